// The serial port's kernel settings: the low-latency flag where the driver has it.
#include "talvex/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "talvex/low_latency.h"

namespace talvex {
namespace {

constexpr int32_t kBitRate = 115200;

TEST(SerialPortTest, APseudoTerminalWithoutTheLowLatencyFlagStillOpens) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
  OpenError error;
  auto port = SerialPort::Open(name, kBitRate, &error);
  ASSERT_TRUE(port);
  EXPECT_EQ(error, OpenError::kNone);
  EXPECT_FALSE(RequestLowLatency(port->native_handle())) << "a pseudo-terminal has no such flag";
  EXPECT_FALSE(HasLowLatency(port->native_handle()));
  close(master);
}

// Puts the port's serial and terminal settings back, so that the machine's port is left as found.
class SettingsRestorer {
 public:
  explicit SettingsRestorer(const char* path)
      : fd_(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)),
        had_serial_settings_(fd_ >= 0 && ioctl(fd_, TIOCGSERIAL, &serial_) == 0 &&
                             tcgetattr(fd_, &terminal_) == 0) {}
  ~SettingsRestorer() {
    if (had_serial_settings_) {
      ioctl(fd_, TIOCSSERIAL, &serial_);
      tcsetattr(fd_, TCSANOW, &terminal_);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool has_serial_settings() const { return had_serial_settings_; }

 private:
  int fd_;
  struct serial_struct serial_ {};
  struct termios terminal_ {};
  bool had_serial_settings_;
};

TEST(SerialPortTest, ARealTerminalDeviceIsOpenedWithTheLowLatencyFlag) {
  // The first real serial port this machine lets the test have, if any.
  for (const char* path : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
    SettingsRestorer restorer(path);
    if (!restorer.has_serial_settings()) continue;
    OpenError error;
    auto port = SerialPort::Open(path, kBitRate, &error);
    if (!port) continue;  // busy, or refused by its driver
    EXPECT_TRUE(HasLowLatency(port->native_handle())) << path;
    return;
  }
  GTEST_SKIP() << "no serial port with serial settings that this test may open";
}

}  // namespace
}  // namespace talvex
