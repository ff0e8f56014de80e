/*
 * Lays the command line's options over the settings read from the file and passes some of them on
 * as environment variables. ReadRunSettings drives it: it reads the file, has WithRunOptions
 * replace values, and sets the variables of RunEnvironment only if the result is still good. The
 * CAN rate is worked out before those variables are set, so OscillatorHz looks at the option
 * itself first and at the environment second.
 */
#include "tessel/core/settings/run_options.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "can/bit_timing.h"
#include "tessel/core/platform/process_environment.h"
#include "tessel/core/settings/can_bit_rate.h"

namespace tessel {
namespace {

// The serial boot library's bound for TALVEX_COMn_OSC.
constexpr uint64_t kMaxOscillatorHz = 1'000'000'000;

std::string OscillatorVariable(int32_t port) {
  return "TALVEX_COM" + std::to_string(port) + "_OSC";
}

}  // namespace

uint64_t OscillatorHz(const RunOptions& options, int32_t port) {
  if (options.oscillator_hz) return *options.oscillator_hz;
  if (const char* text = std::getenv(OscillatorVariable(port).c_str())) {
    uint64_t hz = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [stop, error] = std::from_chars(text, end, hz);
    // The whole text must be a number in range: "16M" stops at the M, an empty text is an error,
    // and 0 is too small. Each of them falls through to the default without a message.
    if (error == std::errc() && stop == end && hz >= 1 && hz <= kMaxOscillatorHz) return hz;
  }
  return can::kDefaultOscHz;
}

SettingsOrBadSetting WithRunOptions(Settings settings, const RunOptions& options) {
  if (options.baud) settings.BitRate = *options.baud;
  if (options.can_bit_rate) {
    const uint64_t osc = OscillatorHz(options, settings.CommPort);
    // The timing values go straight into this function's own copy of the settings, which is
    // dropped on failure.
    if (!SetCanBitRate(*options.can_bit_rate, osc, settings.CanTiming)) {
      std::string sentence = "Bad setting: --can-bitrate " + KbitPerSecond(*options.can_bit_rate) +
                             " cannot be made exactly by the CAN module at " + Megahertz(osc);
      const std::vector<uint64_t> nearest = NearestCanBitRates(*options.can_bit_rate, osc);
      // With no neighbouring rate the sentence ends after the oscillator; with two it reads
      // "625000 bit/s and 1000000 bit/s".
      for (std::size_t i = 0; i < nearest.size(); ++i) {
        sentence += (i == 0 ? "; the nearest it can make: " : " and ") +
                    std::to_string(nearest[i]) + " bit/s";
      }
      return BadSetting{sentence + "."};
    }
  }
  return settings;
}

std::vector<std::pair<std::string, std::string>> RunEnvironment(const RunOptions& options,
                                                                int32_t port) {
  std::vector<std::pair<std::string, std::string>> variables;
  if (options.port) variables.emplace_back("TALVEX_COM" + std::to_string(port), *options.port);
  if (options.oscillator_hz) {
    variables.emplace_back(OscillatorVariable(port), std::to_string(*options.oscillator_hz));
  }
  if (options.trace) variables.emplace_back("TALVEX_TRACE", "1");
  return variables;
}

SettingsReading ReadRunSettings(const std::filesystem::path& file, IfMissing if_missing,
                                const RunOptions& options) {
  SettingsReading reading = ReadSettings(file, if_missing);
  if (const Settings* settings = std::get_if<Settings>(&reading.values)) {
    // Copied first, because the next assignment overwrites the variant that `settings` points
    // into.
    const int32_t port = settings->CommPort;
    reading.values = WithRunOptions(*settings, options);
    if (std::holds_alternative<Settings>(reading.values)) {
      for (const auto& [name, value] : RunEnvironment(options, port)) {
        SetProcessVariable(name, value);
      }
    }
  }
  return reading;
}

}  // namespace tessel
