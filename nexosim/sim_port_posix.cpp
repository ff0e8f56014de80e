#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nexosim/sim_port.h"
#include "serial/serial_port.h"

namespace nexosim {
namespace {

std::string Describe(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SimPort::SimPort(int fd, std::string path, int held_fd, std::unique_ptr<serial::SerialPort> device)
    : fd_(fd), path_(std::move(path)), held_fd_(held_fd), device_(std::move(device)) {}

SimPort::~SimPort() {
  if (held_fd_ >= 0) close(held_fd_);
  if (!device_) close(fd_);
}

std::unique_ptr<SimPort> SimPort::CreatePseudoTerminal(std::string* error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    *error = Describe("posix_openpt");
    return nullptr;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    *error = Describe("pseudo-terminal set-up");
    close(master);
    return nullptr;
  }
  int held = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios settings;
  if (held < 0 || tcgetattr(held, &settings) != 0) {
    *error = Describe(name);
    if (held >= 0) close(held);
    close(master);
    return nullptr;
  }
  // Raw from the start: no echo of what the host sends before it sets the line up itself.
  cfmakeraw(&settings);
  tcsetattr(held, TCSANOW, &settings);
  return std::unique_ptr<SimPort>(new SimPort(master, name, held, nullptr));
}

std::unique_ptr<SimPort> SimPort::OpenDevice(const std::string& path, int32_t bit_rate,
                                             std::string* error) {
  serial::OpenError open_error;
  auto device = serial::SerialPort::Open(path, bit_rate, &open_error);
  if (!device) {
    *error = path + (open_error == serial::OpenError::kBusy ? ": in use" : ": cannot be opened");
    return nullptr;
  }
  int fd = device->native_handle();
  return std::unique_ptr<SimPort>(new SimPort(fd, path, -1, std::move(device)));
}

void SimPort::HostHeard(bool watch_close) {
  if (watch_close && held_fd_ >= 0) {
    close(held_fd_);
    held_fd_ = -1;
  }
}

}  // namespace nexosim
