#include <linux/serial.h>
#include <sys/ioctl.h>

#include "serial/low_latency.h"

namespace serial {

bool RequestLowLatency(int fd) {
  struct serial_struct settings {};
  if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return false;
  if (settings.flags & ASYNC_LOW_LATENCY) return true;
  settings.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &settings) == 0;
}

bool HasLowLatency(int fd) {
  struct serial_struct settings {};
  return ioctl(fd, TIOCGSERIAL, &settings) == 0 && (settings.flags & ASYNC_LOW_LATENCY) != 0;
}

}  // namespace serial
