// line_rate.h: the bit rate of a terminal device, any rate the driver takes.
//
// Standard rates and arbitrary ones alike, through the Linux interface for arbitrary rates.
// Kept apart because that interface's kernel header cannot be included beside <termios.h>.
#ifndef SERIAL_LINE_RATE_H_
#define SERIAL_LINE_RATE_H_

#include <cstdint>
#include <optional>

namespace serial {

// Sets input and output rate of the open terminal fd; false when the driver refuses.
bool SetLineBitRate(int fd, int32_t bits_per_second);

// The output rate of the open terminal fd (for a pseudo-terminal's master, the rate its
// other end set), or std::nullopt when it cannot be read.
std::optional<int32_t> GetLineBitRate(int fd);

}  // namespace serial

#endif  // SERIAL_LINE_RATE_H_
