// The serial port's kernel settings (the low-latency flag where the driver has it) and its reads.
#include "serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/low_latency.h"

namespace serial {
namespace {

constexpr int32_t kBitRate = 115200;

// A pseudo-terminal: `master` is the far end of the port opened at its other side.
struct PseudoTerminal {
  PseudoTerminal() : master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
      return;
    }
    OpenError error;
    port = SerialPort::Open(name, kBitRate, &error);
  }
  ~PseudoTerminal() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  bool Send(const std::string& bytes) const {
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  int master;
  std::unique_ptr<SerialPort> port;
};

TEST(SerialPortTest, APseudoTerminalWithoutTheLowLatencyFlagStillOpens) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.port);
  const int fd = terminal.port->native_handle();
  EXPECT_FALSE(RequestLowLatency(fd)) << "a pseudo-terminal has no such flag";
  EXPECT_FALSE(HasLowLatency(fd));
}

// Generous: the test waits far less unless the machine stalls.
constexpr int kLongWaitMs = 5000;

TEST(SerialPortTest, ReadAvailableTakesEverythingThatCameInOrderOverSeveralCalls) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.port);
  std::vector<uint8_t> got;
  EXPECT_EQ(terminal.port->ReadAvailable(got, 0), IoStatus::kTimeout);
  EXPECT_EQ(terminal.port->ReadAvailable(got, 10), IoStatus::kTimeout);
  EXPECT_TRUE(got.empty());

  // More than one read's worth, so that a call ends after a full read only when it must.
  std::string sent;
  for (int i = 0; i < 1500; ++i) sent += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(terminal.Send(sent));
  for (int calls = 0; calls < 100 && got.size() < sent.size(); ++calls) {
    ASSERT_EQ(terminal.port->ReadAvailable(got, kLongWaitMs), IoStatus::kOk);
  }
  EXPECT_EQ(std::string(got.begin(), got.end()), sent);
  EXPECT_EQ(terminal.port->ReadAvailable(got, 0), IoStatus::kTimeout);
}

TEST(SerialPortTest, AReadThatExpectsACountTakesItInOneCallOrWhatCameByItsTimeOut) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent 50 ms apart
    size_t expected;
    int timeout_ms;
    int gap_ms;
    IoStatus status;
    std::string got;
  } cases[] = {
      {"the count in pieces", {"ab", "cde"}, 5, kLongWaitMs, 0, IoStatus::kOk, "abcde"},
      {"more than the count at once", {"abcdefghi"}, 2, kLongWaitMs, 0, IoStatus::kOk, "abcdefghi"},
      {"fewer than the count", {"abc"}, 5, 300, 0, IoStatus::kOk, "abc"},
      {"nothing", {}, 5, 300, 0, IoStatus::kTimeout, ""},
      {"the count in pieces within the gap",
       {"ab", "cde"},
       5,
       kLongWaitMs,
       1000,
       IoStatus::kOk,
       "abcde"},
      {"fewer than the count, ended by the gap", {"abc"}, 5, kLongWaitMs, 20, IoStatus::kOk, "abc"},
      {"nothing, the gap not begun", {}, 5, 300, 20, IoStatus::kTimeout, ""},
  };
  for (const Case& c : cases) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.port);
    std::thread sender([&] {
      for (const std::string& piece : c.pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        terminal.Send(piece);
      }
    });
    std::vector<uint8_t> got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(terminal.port->Read(got, c.timeout_ms, c.expected, c.gap_ms), c.status) << c.name;
    const auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(std::string(got.begin(), got.end()), c.got) << c.name;
    if (c.got.size() < c.expected && (c.gap_ms == 0 || c.got.empty())) {
      EXPECT_GE(took, std::chrono::milliseconds(c.timeout_ms)) << c.name;
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(kLongWaitMs)) << c.name;
    }
  }
}

TEST(SerialPortTest, ReadAvailableEndsWithLostWhenTheFarEndGoesOrThePortIsInterrupted) {
  for (const bool interrupt : {false, true}) {
    for (const int timeout_ms : {0, kLongWaitMs}) {
      PseudoTerminal terminal;
      ASSERT_TRUE(terminal.port);
      if (interrupt) {
        ASSERT_TRUE(terminal.Send("waiting"));
        terminal.port->Interrupt();
      } else {
        terminal.CloseMaster();
      }
      std::vector<uint8_t> got;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(terminal.port->ReadAvailable(got, timeout_ms), IoStatus::kLost)
          << "interrupt " << interrupt << ", time-out " << timeout_ms;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
    }
  }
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
}  // namespace serial
