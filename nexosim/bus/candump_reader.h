// candump_reader.h: reads candump log files, the frames other nodes send on nexosim's bus.
#ifndef NEXOSIM_BUS_CANDUMP_READER_H_
#define NEXOSIM_BUS_CANDUMP_READER_H_

#include <string>
#include <string_view>
#include <vector>

#include "candump/candump_format.h"
#include "nexosim/bus/simulated_bus.h"

namespace nexosim::bus {

// The interface name in every line nexosim writes.
inline constexpr std::string_view kLogInterface = "nexo0";

// Parses one line (surrounding blanks allowed). Also takes data bytes separated by '.', as
// can-utils does. Refuses, with a reason in `error`: CAN FD frames, error frames, lengths over
// 8, an identifier too large for its kind, and anything not of the form above.
bool ParseCandumpLine(std::string_view line, candump::LoggedFrame* logged, std::string* error);

// Reads every frame of a candump log; blank lines are skipped. Each frame's offset is its time
// after the first line's (0 for a time before it). On a bad line, fails with the line number
// and the reason in `error`, and `frames` is left as it was.
bool ReadCandumpFile(const std::string& path, std::vector<InjectedFrame>* frames,
                     std::string* error);

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_CANDUMP_READER_H_
