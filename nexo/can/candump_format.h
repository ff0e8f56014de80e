// candump_format.h: one line of the candump log format, as can-utils and python-can read it.
//
//   (seconds.microseconds) interface identifier#data
//   (1734861234.000600) nexo0 00000004#563412001C000000
// The identifier is 8 hex digits for an extended frame and 3 for a standard one; data bytes are
// two hex digits each. A remote frame is written "#R", followed by its length code when that
// is not 0 ("#R2"), as can-utils writes it.
#ifndef NEXO_CAN_CANDUMP_FORMAT_H_
#define NEXO_CAN_CANDUMP_FORMAT_H_

#include <string>
#include <string_view>

#include "nexo/can/can_frame.h"

namespace nexo::can {

// The interface name in every line nexosim writes.
inline constexpr std::string_view kLogInterface = "nexo0";

struct LoggedFrame {
  Nanos time{0};  // since the Unix epoch
  CanFrame frame;
};

// Without a line end. The time is cut to whole microseconds.
std::string FormatCandumpLine(const LoggedFrame& logged, std::string_view interface);

// Parses one line (surrounding blanks allowed). Also takes data bytes separated by '.', as
// can-utils does. Refuses, with a reason in `error`: CAN FD frames, error frames, lengths over
// 8, an identifier too large for its kind, and anything not of the form above.
bool ParseCandumpLine(std::string_view line, LoggedFrame* logged, std::string* error);

}  // namespace nexo::can

#endif  // NEXO_CAN_CANDUMP_FORMAT_H_
