// run_options.h: what the command line sets over the settings file, for one run only.
//
// The port is the device behind COMn (commport=n of the settings): the run sets TALVEX_COMn for
// itself, so that the serial boot library resolves COMn to it by its own rule (talvex/
// port_name.h) and every kind of port it knows works alike. --osc is the CAN module's oscillator;
// without it the port's TALVEX_COMn_OSC tells it, else 20 MHz. The CAN bit rate becomes the
// timing values that make it exactly at that oscillator (can_bit_rate.h); a rate the module
// cannot make exactly is a bad setting, naming the rates next to it that it can.
#ifndef TESSEL_CORE_SETTINGS_RUN_OPTIONS_H_
#define TESSEL_CORE_SETTINGS_RUN_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessel/core/settings/settings.h"

namespace tessel {

struct RunOptions {
  std::optional<std::string> port;        // --port: a device path or KIND:NAME
  std::optional<int32_t> baud;            // --baud: the serial bit rate, bit/s
  std::optional<uint32_t> can_bit_rate;   // --can-bitrate, bit/s
  std::optional<uint64_t> oscillator_hz;  // --osc
  bool trace = false;                     // -v: the serial boot library's trace

  bool operator==(const RunOptions&) const = default;
};

// The CAN module's oscillator for port COM`port`: --osc, else TALVEX_COMn_OSC when it is a
// frequency, else 20 MHz.
uint64_t OscillatorHz(const RunOptions& options, int32_t port);

// The settings with the options over them; a bad setting when the CAN bit rate cannot be made.
SettingsOrBadSetting WithRunOptions(Settings settings, const RunOptions& options);

// The variables of the environment the run sets for itself, name and value: TALVEX_COMn for
// --port, TALVEX_COMn_OSC for --osc, TALVEX_TRACE for -v.
std::vector<std::pair<std::string, std::string>> RunEnvironment(const RunOptions& options,
                                                                int32_t port);

// ReadSettings of the file `choice` names, with the options over the values; with good values
// the run's environment is set (before the serial boot library is loaded or called).
SettingsReading ReadRunSettings(const std::filesystem::path& file, IfMissing if_missing,
                                const RunOptions& options);

}  // namespace tessel

#endif  // TESSEL_CORE_SETTINGS_RUN_OPTIONS_H_
