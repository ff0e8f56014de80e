#include "tessel/core/download/frame_log_notice.h"

#include "talvex/port_kind.h"

namespace tessel {

std::string FrameLogNotice(const std::string& port_name, const std::string& device,
                           const char* log_file) {
  if (log_file == nullptr || log_file[0] == '\0') return "";
  const std::string log = log_file;
  switch (talvex::KindOf(device)) {
    case talvex::PortKind::kAdapter:
    case talvex::PortKind::kSocketCan:  // the CAN module runs inside the library, which sees every
                                        // frame
      return "TALVEX_LOG: every frame of " + port_name + " (" + device + ") is recorded in " + log;
    case talvex::PortKind::kOther:
      return "";
    case talvex::PortKind::kWire:
      break;
  }
  return "TALVEX_LOG records nothing on " + port_name + " (" + device +
         "): on a wire port the interface device puts the frames on the bus, and the library "
         "sees none; " +
         log + " stays empty";
}

}  // namespace tessel
