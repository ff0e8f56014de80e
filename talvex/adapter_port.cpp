#include "talvex/adapter_port.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "talvex/adapter_link.h"
#include "talvex/port_kind.h"
#include "talvex/talvex.h"

namespace talvex {
namespace {

constexpr uint64_t kMaxOscHz = 1'000'000'000;

// A decimal number from 1 to `max`.
std::optional<uint64_t> ParseCount(std::string_view text, uint64_t max) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > max) {
    return std::nullopt;
  }
  return value;
}

// The variable TALVEX_<port>_<suffix>, when set and not empty.
const char* PortVariable(const std::string& port_name, const char* suffix, std::string* name) {
  *name = "TALVEX_" + port_name + "_" + suffix;
  const char* value = std::getenv(name->c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::string> AdapterDevice(std::string_view resolved) {
  if (!resolved.starts_with(kAdapterPrefix) || resolved.size() == kAdapterPrefix.size()) {
    return std::nullopt;
  }
  return std::string(resolved.substr(kAdapterPrefix.size()));
}

std::optional<AdapterPortSettings> AdapterSettings(const char* port_name, int32_t time_out_ms,
                                                   int32_t* failure, int default_window) {
  AdapterPortSettings settings;
  settings.bus.port_name = port_name;
  settings.bus.time_out_ms = time_out_ms;
  settings.bus.window = default_window;
  std::string variable;
  if (const char* osc = PortVariable(settings.bus.port_name, "OSC", &variable)) {
    const std::optional<uint64_t> hz = ParseCount(osc, kMaxOscHz);
    if (!hz) {
      std::fprintf(stderr, "talvex: %s=%s: not a frequency in Hz (1 to %llu)\n", variable.c_str(),
                   osc, static_cast<unsigned long long>(kMaxOscHz));
      *failure = TALVEX_ERR_BAD_ARGUMENT;
      return std::nullopt;
    }
    settings.bus.osc_hz = *hz;
  }
  if (const char* window = PortVariable(settings.bus.port_name, "WINDOW", &variable)) {
    const std::optional<uint64_t> frames = ParseCount(window, kMaxWindow);
    if (!frames) {
      std::fprintf(stderr, "talvex: %s=%s: not a number of frames (1 to %d)\n", variable.c_str(),
                   window, kMaxWindow);
      *failure = TALVEX_ERR_BAD_ARGUMENT;
      return std::nullopt;
    }
    settings.bus.window = static_cast<int>(*frames);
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
