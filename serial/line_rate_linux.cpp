// Only the kernel's termios2 here: <asm/termbits.h> redefines what <termios.h> declares.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial/line_rate.h"

namespace serial {

bool SetLineBitRate(int fd, int32_t bits_per_second) {
  if (bits_per_second <= 0) return false;
  struct termios2 settings;
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_cflag &= ~(CBAUD << IBSHIFT);
  settings.c_cflag |= BOTHER << IBSHIFT;
  settings.c_ispeed = static_cast<speed_t>(bits_per_second);
  settings.c_ospeed = static_cast<speed_t>(bits_per_second);
  return ioctl(fd, TCSETS2, &settings) == 0;
}

std::optional<int32_t> GetLineBitRate(int fd) {
  struct termios2 settings;
  if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  return static_cast<int32_t>(settings.c_ospeed);
}

}  // namespace serial
