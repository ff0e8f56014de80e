#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "serial/deadline.h"
#include "serial/line_rate.h"
#include "serial/low_latency.h"
#include "serial/serial_port.h"

namespace serial {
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

// A failed Open gives the port back, exclusive use included, and leaves errno telling why.
void CloseKeepingErrno(int fd) {
  const int reason = errno;
  ioctl(fd, TIOCNXCL);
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
    CloseKeepingErrno(fd);
    return nullptr;
  }
  const int interrupt_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (interrupt_fd < 0) {
    *error = OpenError::kNotAvailable;
    CloseKeepingErrno(fd);
    return nullptr;
  }
  RequestLowLatency(fd);  // where the driver does not take it, the port works as it is
  tcflush(fd, TCIOFLUSH);
  *error = OpenError::kNone;
  return std::unique_ptr<SerialPort>(new SerialPort(fd, interrupt_fd));
}

SerialPort::~SerialPort() {
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  close(interrupt_fd_);
}

void SerialPort::Interrupt() {
  interrupted_.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(interrupt_fd_, &one, sizeof one);
}

IoStatus SerialPort::Wait(short events, int timeout_ms) {
  // A signal ends poll() early; the wait goes on against the same deadline, never a new one.
  const Deadline deadline(timeout_ms);
  for (;;) {
    struct pollfd waits[2] = {{fd_, events, 0}, {interrupt_fd_, POLLIN, 0}};
    const int ready = poll(waits, 2, deadline.RemainingMs());
    if (ready < 0 && errno == EINTR) {
      if (deadline.Passed()) return IoStatus::kTimeout;
      continue;
    }
    if (ready < 0 || waits[1].revents != 0) return IoStatus::kLost;
    if (ready == 0) return IoStatus::kTimeout;
    // Bytes that came before a hang-up are still read; the read then finds the end.
    return (waits[0].revents & events) != 0 && (events == POLLIN || !IsLost(waits[0].revents))
               ? IoStatus::kOk
               : IoStatus::kLost;
  }
}

IoStatus SerialPort::Write(std::span<const uint8_t> bytes, int timeout_ms) {
  const Deadline deadline(timeout_ms);
  while (!bytes.empty()) {
    ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno != EAGAIN) return IoStatus::kLost;
    if (IoStatus room = Wait(POLLOUT, deadline.RemainingMs()); room != IoStatus::kOk) return room;
  }
  return IoStatus::kOk;
}

IoStatus SerialPort::Read(std::vector<uint8_t>& out, int timeout_ms, size_t expected, int gap_ms) {
  const Deadline deadline(timeout_ms);
  const size_t before = out.size();
  uint8_t chunk[512];
  for (;;) {
    // A wake-up that finds nothing after all is no failure: the wait goes on.
    const bool heard = out.size() > before;
    const int wait =
        heard && gap_ms > 0 ? std::min(gap_ms, deadline.RemainingMs()) : deadline.RemainingMs();
    const IoStatus ready = Wait(POLLIN, wait);
    if (ready == IoStatus::kLost) return ready;
    if (ready == IoStatus::kTimeout) return heard ? IoStatus::kOk : ready;
    for (;;) {
      ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got > 0) {
        out.insert(out.end(), chunk, chunk + got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) break;
      return IoStatus::kLost;  // end of file (hang-up) or an I/O error
    }
    if (out.size() - before >= std::max<size_t>(expected, 1)) return IoStatus::kOk;
  }
}

IoStatus SerialPort::Drain(std::vector<uint8_t>& out) {
  uint8_t chunk[512];
  bool got_any = false;
  for (;;) {
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      out.insert(out.end(), chunk, chunk + got);
      got_any = true;
      if (static_cast<size_t>(got) == sizeof chunk) continue;
      return IoStatus::kOk;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return got_any ? IoStatus::kOk : IoStatus::kTimeout;
    return IoStatus::kLost;  // end of file (hang-up) or an I/O error
  }
}

IoStatus SerialPort::ReadAvailable(std::vector<uint8_t>& out, int timeout_ms) {
  if (interrupted_.load()) return IoStatus::kLost;
  if (timeout_ms == 0) {
    // A look: the flag above stands in for the interrupt descriptor, and on a terminal a poll
    // that finds nothing is cheaper than a read that does.
    struct pollfd look = {fd_, POLLIN, 0};
    const int ready = poll(&look, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return IoStatus::kTimeout;
    if (ready < 0 || (look.revents & POLLIN) == 0) return IoStatus::kLost;
  } else if (IoStatus ready = Wait(POLLIN, timeout_ms); ready != IoStatus::kOk) {
    return ready;
  }
  // As with Read, a wake-up that finds nothing after all is no failure.
  const IoStatus status = Drain(out);
  return status == IoStatus::kTimeout ? IoStatus::kOk : status;
}

}  // namespace serial
