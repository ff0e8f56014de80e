#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "talvex/line_rate.h"
#include "talvex/serial_port.h"

namespace talvex {
namespace {

// The one place where an errno from opening becomes our error.
OpenError OpenErrorFromErrno(int error) {
  switch (error) {
    case EBUSY:
    case EWOULDBLOCK:
      return OpenError::kBusy;
    default:
      return OpenError::kNotAvailable;
  }
}

bool SetRaw(int fd) {
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// A failed Open leaves errno telling why; closing the descriptor must not change it.
void CloseKeepingErrno(int fd) {
  const int reason = errno;
  close(fd);
  errno = reason;
}

// Hang-up, error or an invalid descriptor: the port will not come back.
bool IsLost(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& path, int32_t bit_rate,
                                             OpenError* error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenErrorFromErrno(errno);
    return nullptr;
  }
  // flock holds against root too and against a second open within this process; TIOCEXCL
  // keeps other programs that do not lock from opening it at all.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = OpenErrorFromErrno(errno);
    CloseKeepingErrno(fd);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0 || !SetRaw(fd)) {
    *error = OpenError::kNotAvailable;
    CloseKeepingErrno(fd);
    return nullptr;
  }
  if (!SetLineBitRate(fd, bit_rate)) {
    *error = OpenError::kBadBitRate;
    ioctl(fd, TIOCNXCL);
    CloseKeepingErrno(fd);
    return nullptr;
  }
  tcflush(fd, TCIOFLUSH);
  *error = OpenError::kNone;
  return std::unique_ptr<SerialPort>(new SerialPort(fd));
}

SerialPort::~SerialPort() {
  ioctl(fd_, TIOCNXCL);
  close(fd_);
}

IoStatus SerialPort::Write(std::span<const uint8_t> bytes, int timeout_ms) {
  while (!bytes.empty()) {
    ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno != EAGAIN) return IoStatus::kLost;
    struct pollfd waiting = {fd_, POLLOUT, 0};
    int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || IsLost(waiting.revents)) return IoStatus::kLost;
    if (ready == 0) return IoStatus::kTimeout;
  }
  return IoStatus::kOk;
}

IoStatus SerialPort::Read(std::vector<uint8_t>& out, int timeout_ms) {
  struct pollfd waiting = {fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return IoStatus::kLost;
  if (ready == 0) return IoStatus::kTimeout;
  if (!(waiting.revents & POLLIN)) return IoStatus::kLost;
  uint8_t chunk[512];
  for (;;) {
    ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      out.insert(out.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return IoStatus::kOk;
    return IoStatus::kLost;  // end of file (hang-up) or an I/O error
  }
}

}  // namespace talvex
