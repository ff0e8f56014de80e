// candump_format.h: one line of the candump log format, as can-utils and python-can read it:
// how every bus log of the system is written.
//
//   (seconds.microseconds) interface identifier#data
//   (1734861234.000600) nexo0 00000004#563412001C000000
// The identifier is 8 hex digits for an extended frame and 3 for a standard one; data bytes are
// two hex digits each. A remote frame is written "#R", followed by its length code when that
// is not 0 ("#R2"), as can-utils writes it.
#ifndef CANDUMP_CANDUMP_FORMAT_H_
#define CANDUMP_CANDUMP_FORMAT_H_

#include <string>
#include <string_view>

#include "can/can_frame.h"

namespace candump {

struct LoggedFrame {
  can::Nanos time{0};  // since the Unix epoch
  can::CanFrame frame;
};

// Without a line end. The time is cut to whole microseconds.
std::string FormatCandumpLine(const LoggedFrame& logged, std::string_view interface);

// The frame alone, as the line ends: "00000005#0102", "123#R2".
std::string FormatCandumpFrame(const can::CanFrame& frame);

}  // namespace candump

#endif  // CANDUMP_CANDUMP_FORMAT_H_
