#include "tessel/core/download/frame_log_notice.h"

namespace tessel {
namespace {

constexpr std::string_view kAdapterPrefix = "slcan:";

// A device path: no KIND: in front of it.
bool IsWirePort(const std::string& device) {
  const std::size_t colon = device.find(':');
  return colon == std::string::npos || device.find('/') < colon;
}

}  // namespace

std::string FrameLogNotice(const std::string& port_name, const std::string& device,
                           const char* log_file) {
  if (log_file == nullptr || log_file[0] == '\0') return "";
  const std::string log = log_file;
  if (device.starts_with(kAdapterPrefix)) {
    return "TALVEX_LOG: every frame of " + port_name + " (" + device + ") is recorded in " + log;
  }
  if (!IsWirePort(device)) return "";
  return "TALVEX_LOG records nothing on " + port_name + " (" + device +
         "): on a wire port the interface device puts the frames on the bus, and the library "
         "sees none; " +
         log + " stays empty";
}

}  // namespace tessel
