#include "talvex/adapter_port.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "talvex/adapter_link.h"
#include "talvex/talvex.h"

namespace talvex {
namespace {

constexpr std::string_view kAdapterPrefix = "slcan:";
constexpr uint64_t kMaxOscHz = 1'000'000'000;

std::optional<uint64_t> ParseHz(std::string_view text) {
  uint64_t hz = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz);
  if (error != std::errc() || end != text.data() + text.size() || hz == 0 || hz > kMaxOscHz) {
    return std::nullopt;
  }
  return hz;
}

}  // namespace

std::optional<std::string> AdapterDevice(std::string_view resolved) {
  if (!resolved.starts_with(kAdapterPrefix) || resolved.size() == kAdapterPrefix.size()) {
    return std::nullopt;
  }
  return std::string(resolved.substr(kAdapterPrefix.size()));
}

std::optional<AdapterPortSettings> AdapterSettings(const char* port_name, int32_t time_out_ms,
                                                   int32_t* failure) {
  AdapterPortSettings settings;
  settings.bus.port_name = port_name;
  settings.bus.time_out_ms = time_out_ms;
  const std::string osc_variable = "TALVEX_" + settings.bus.port_name + "_OSC";
  if (const char* osc = std::getenv(osc_variable.c_str()); osc != nullptr && *osc != '\0') {
    const std::optional<uint64_t> hz = ParseHz(osc);
    if (!hz) {
      std::fprintf(stderr, "talvex: %s=%s: not a frequency in Hz (1 to %llu)\n",
                   osc_variable.c_str(), osc, static_cast<unsigned long long>(kMaxOscHz));
      *failure = TALVEX_ERR_BAD_ARGUMENT;
      return std::nullopt;
    }
    settings.bus.osc_hz = *hz;
  }
  std::string error;
  settings.journal = FrameJournal::FromEnvironment(&error);
  if (!error.empty()) {
    std::fprintf(stderr, "talvex: TALVEX_LOG: %s\n", error.c_str());
    *failure = TALVEX_ERR_OPEN_FAILED;
    return std::nullopt;
  }
  return settings;
}

std::shared_ptr<MemoryLink> OpenAdapterLink(std::unique_ptr<serial::SerialPort> port,
                                            AdapterPortSettings settings) {
  return AdapterLink::Open(std::make_unique<SerialAdapterLine>(std::move(port)),
                           std::make_unique<can::SystemClock>(), std::move(settings.bus),
                           std::move(settings.journal));
}

}  // namespace talvex
