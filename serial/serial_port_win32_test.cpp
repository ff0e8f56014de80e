// The Win32 serial port on two real COM ports joined like a null-modem cable (the test's CMake
// runs it so, COM7 to COM8): settings, bytes both ways, waits, exclusive use, interrupts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_port.h"

namespace serial {
namespace {

const std::string kHere = "\\\\.\\COM7";
const std::string kThere = "COM8";  // the short name that Windows also takes
constexpr int32_t kBitRate = 115200;
// Generous: the tests wait there less unless the machine stalls.
constexpr int kLongWaitMs = 10000;

std::unique_ptr<SerialPort> OpenPort(const std::string& path, OpenError* error) {
  return SerialPort::Open(path, kBitRate, error);
}

struct Pair {
  Pair() {
    OpenError error;
    here = OpenPort(kHere, &error);
    there = OpenPort(kThere, &error);
  }
  std::unique_ptr<SerialPort> here;
  std::unique_ptr<SerialPort> there;
};

// Reads from `port` until `count` bytes have come or a read fails.
std::vector<uint8_t> ReadCount(SerialPort& port, size_t count) {
  std::vector<uint8_t> got;
  while (got.size() < count && port.ReadAvailable(got, kLongWaitMs) == IoStatus::kOk) {
  }
  return got;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST(SerialPortWin32Test, OpensEightDataBitsNoParityOneStopBitWithoutFlowControl) {
  for (const int32_t rate : {9600, 57600, 115200}) {
    OpenError error;
    auto port = SerialPort::Open(kHere, rate, &error);
    ASSERT_TRUE(port) << rate;
    EXPECT_EQ(error, OpenError::kNone);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port->native_handle(), &dcb));
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(rate));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_NE(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_NE(dcb.fDtrControl, DTR_CONTROL_HANDSHAKE);
  }
}

TEST(SerialPortWin32Test, CarriesBytesBothWaysInOrderOverManyReads) {
  Pair ports;
  ASSERT_TRUE(ports.here && ports.there);
  for (const size_t size : {1u, 511u, 512u, 513u, 5000u}) {
    const std::vector<uint8_t> out = Pattern(size, static_cast<uint8_t>(size));
    ASSERT_EQ(ports.here->Write(out, kLongWaitMs), IoStatus::kOk);
    EXPECT_EQ(ReadCount(*ports.there, size), out) << size;
    ASSERT_EQ(ports.there->Write(out, kLongWaitMs), IoStatus::kOk);
    std::vector<uint8_t> back;
    while (back.size() < size && ports.here->Read(back, kLongWaitMs) == IoStatus::kOk) {
    }
    EXPECT_EQ(back, out) << size;
  }
}

TEST(SerialPortWin32Test, AWaitWithNothingToReadEndsByItsTimeOutAndNotBefore) {
  Pair ports;
  ASSERT_TRUE(ports.here && ports.there);
  std::vector<uint8_t> got;
  EXPECT_EQ(ports.here->ReadAvailable(got, 0), IoStatus::kTimeout);
  for (const int timeout_ms : {1, 50, 200}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ports.here->Read(got, timeout_ms), IoStatus::kTimeout) << timeout_ms;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout_ms));
  }
  EXPECT_TRUE(got.empty());
  // The port still works after its waits ran out.
  ASSERT_EQ(ports.there->Write(Pattern(3, 1), kLongWaitMs), IoStatus::kOk);
  EXPECT_EQ(ReadCount(*ports.here, 3), Pattern(3, 1));
}

TEST(SerialPortWin32Test, AByteThatComesDuringAWaitEndsItAtOnce) {
  Pair ports;
  ASSERT_TRUE(ports.here && ports.there);
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ports.there->Write(Pattern(2, 9), kLongWaitMs);
  });
  std::vector<uint8_t> got;
  const auto start = std::chrono::steady_clock::now();
  while (got.size() < 2 && ports.here->ReadAvailable(got, kLongWaitMs) == IoStatus::kOk) {
  }
  sender.join();
  EXPECT_EQ(got, Pattern(2, 9));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
}

TEST(SerialPortWin32Test, AReadThatExpectsACountTakesItInOneCallOrWhatCameByItsTimeOut) {
  struct Case {
    const char* name;
    std::vector<size_t> pieces;  // written 50 ms apart
    size_t expected;
    int timeout_ms;
    int gap_ms;
    IoStatus status;
    size_t got;
  } cases[] = {
      {"the count in pieces", {2, 3}, 5, kLongWaitMs, 0, IoStatus::kOk, 5},
      {"more than the count at once", {9}, 2, kLongWaitMs, 0, IoStatus::kOk, 9},
      {"fewer than the count", {3}, 5, 300, 0, IoStatus::kOk, 3},
      {"nothing", {}, 5, 300, 0, IoStatus::kTimeout, 0},
      {"the count in pieces within the gap", {2, 3}, 5, kLongWaitMs, 1000, IoStatus::kOk, 5},
      {"fewer than the count, ended by the gap", {3}, 5, kLongWaitMs, 20, IoStatus::kOk, 3},
      {"nothing, the gap not begun", {}, 5, 300, 20, IoStatus::kTimeout, 0},
  };
  for (const Case& c : cases) {
    Pair ports;
    ASSERT_TRUE(ports.here && ports.there);
    const std::vector<uint8_t> sent = Pattern(c.got, 5);
    std::thread sender([&] {
      size_t at = 0;
      for (const size_t piece : c.pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ports.there->Write(std::span(sent).subspan(at, piece), kLongWaitMs);
        at += piece;
      }
    });
    std::vector<uint8_t> got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ports.here->Read(got, c.timeout_ms, c.expected, c.gap_ms), c.status) << c.name;
    const auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(got, sent) << c.name;
    if (c.got < c.expected && (c.gap_ms == 0 || c.got == 0)) {
      EXPECT_GE(took, std::chrono::milliseconds(c.timeout_ms)) << c.name;
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(kLongWaitMs)) << c.name;
    }
  }
}

// Reads that wait for more than comes, each cut short by its time-out while bytes keep arriving:
// every cancel crosses a read that has taken some of its bytes. None may be lost or doubled,
// and no read may go on waiting once its time-out has ended it.
TEST(SerialPortWin32Test, ReadsCutShortWhileBytesStreamLoseNoneAndEndByTheirTimeOut) {
  Pair ports;
  ASSERT_TRUE(ports.here && ports.there);
  const std::vector<uint8_t> sent = Pattern(3000, 1);
  std::thread sender([&] {
    for (size_t at = 0; at < sent.size(); ++at) {
      ports.there->Write(std::span(sent).subspan(at, 1), kLongWaitMs);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::vector<uint8_t> got;
  int cut_short = 0;
  for (int reads = 0; got.size() < sent.size() && reads < 100000; ++reads) {
    const size_t before = got.size();
    const auto start = std::chrono::steady_clock::now();
    const IoStatus status = ports.here->Read(got, 1, 64);
    ASSERT_NE(status, IoStatus::kLost);
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
    cut_short += status == IoStatus::kOk && got.size() - before < 64;
  }
  sender.join();
  EXPECT_EQ(got, sent);
  EXPECT_GT(cut_short, 0) << "every read was whole: no cancel crossed a read's progress";
}

TEST(SerialPortWin32Test, APortIsHeldForOneUserAndFreeAgainOnceClosed) {
  OpenError error;
  auto first = OpenPort(kHere, &error);
  ASSERT_TRUE(first);
  for (const std::string& alias : {kHere, std::string("COM7"), std::string("\\\\.\\com7")}) {
    EXPECT_FALSE(OpenPort(alias, &error)) << alias;
    EXPECT_EQ(error, OpenError::kBusy) << alias;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << alias;
    EXPECT_EQ(errno, EBUSY) << alias;
  }
  first.reset();
  EXPECT_TRUE(OpenPort(kHere, &error));
}

TEST(SerialPortWin32Test, APortThatIsNotThereOrNoPortIsNotAvailableWithTheReasonInErrno) {
  const struct {
    std::string path;
    int reason;
  } cases[] = {{"\\\\.\\COM250", ENOENT}, {"NUL", ENOTTY}};
  for (const auto& c : cases) {
    OpenError error;
    errno = 0;
    EXPECT_FALSE(OpenPort(c.path, &error)) << c.path;
    EXPECT_EQ(error, OpenError::kNotAvailable) << c.path;
    EXPECT_EQ(errno, c.reason) << c.path;
  }
}

TEST(SerialPortWin32Test, BytesThatCameBeforeTheOpenAreDropped) {
  OpenError error;
  auto there = OpenPort(kThere, &error);
  ASSERT_TRUE(there);
  {
    auto here = OpenPort(kHere, &error);
    ASSERT_TRUE(here);
  }
  ASSERT_EQ(there->Write(Pattern(100, 3), kLongWaitMs), IoStatus::kOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let them arrive
  auto here = OpenPort(kHere, &error);
  ASSERT_TRUE(here);
  std::vector<uint8_t> got;
  EXPECT_EQ(here->Read(got, 100), IoStatus::kTimeout);
  EXPECT_TRUE(got.empty());
}

TEST(SerialPortWin32Test, AnInterruptFreesAWaitInFlightAtOnceAndEveryLaterCall) {
  struct Case {
    const char* name;
    size_t there_before;  // bytes that came before the wait, fewer than it waits for
    IoStatus (*wait)(SerialPort& port, std::vector<uint8_t>& got);
  } cases[] = {
      {"ReadAvailable", 0,
       [](SerialPort& port, std::vector<uint8_t>& got) {
         return port.ReadAvailable(got, kLongWaitMs);
       }},
      {"Read", 0,
       [](SerialPort& port, std::vector<uint8_t>& got) { return port.Read(got, kLongWaitMs); }},
      {"Read of a count that has partly come", 4,
       [](SerialPort& port, std::vector<uint8_t>& got) { return port.Read(got, kLongWaitMs, 9); }},
  };
  for (const Case& c : cases) {
    Pair ports;
    ASSERT_TRUE(ports.here && ports.there);
    ASSERT_EQ(ports.there->Write(Pattern(c.there_before, 2), kLongWaitMs), IoStatus::kOk);
    IoStatus status = IoStatus::kOk;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
      std::vector<uint8_t> got;
      status = c.wait(*ports.here, got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ports.here->Interrupt();
    waiter.join();
    EXPECT_EQ(status, IoStatus::kLost) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
    std::vector<uint8_t> got;
    EXPECT_EQ(ports.here->ReadAvailable(got, 0), IoStatus::kLost) << c.name;
    EXPECT_EQ(ports.here->Write(Pattern(1, 0), kLongWaitMs), IoStatus::kLost) << c.name;
  }
}

}  // namespace
}  // namespace serial
