// The link's retries and its at-most-once promise, against nexosim with faults on the line.
#include "talvex/link.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "talvex/talvex.h"
#include "talvex/testing/sim_link.h"

namespace talvex {
namespace {

using testing::Lines;
using testing::OpenSim;
using testing::Request;
using testing::StartSimAs;
using testing::TempPath;

constexpr int32_t kBitRate = 115200;

std::string ExecLine(int sequence, const char* command, int address, int count) {
  char line[64];
  std::snprintf(line, sizeof line, "seq=%d cmd=%s addr=0x%04X count=%d", sequence, command, address,
                count);
  return line;
}

int16_t WriteByte(int32_t handle, int32_t address, uint8_t value, int16_t retries) {
  DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 1, address, retries);
  return WriteNexo(handle, &write, &value);
}

// Sends what the library writes to standard error (its trace) into a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path)
      : saved_(dup(STDERR_FILENO)), file_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
  }

 private:
  int saved_;
  int file_;
};

TEST(LinkTest, DamagedBytesBothWaysCostRetriesButNeverADoubleWrite) {
  const std::string log = TempPath("exec.log");
  auto sim = StartSimAs(
      2, {"--damage-in", "0.05", "--damage-out", "0.05", "--seed", "11", "--exec-log", log});
  ASSERT_TRUE(sim);
  // A time-out only ends an attempt whose request vanished without a trace; generous
  // enough not to expire on a loaded machine, short enough to keep the test quick.
  const int32_t handle = OpenNexo("COM2", kBitRate, 250);
  ASSERT_GT(handle, 0);
  constexpr int kWrites = 1000;
  std::vector<std::string> expected;
  int failed = 0;
  for (int i = 0; i < kWrites; ++i) {
    if (WriteByte(handle, i, static_cast<uint8_t>(i * 7), 10) <= 0) ++failed;
    expected.push_back(ExecLine(i % 255 + 1, "write", i, 1));
  }
  EXPECT_EQ(failed, 0);
  CloseNexo(handle);
  sim.reset();  // all executed requests are in the log once nexosim has gone
  EXPECT_EQ(Lines(log), expected);
}

TEST(LinkTest, DroppedDuplicatedAndDelayedBytesNeverCauseADoubleWrite) {
  const std::string log = TempPath("exec.log");
  auto [sim, handle] = OpenSim(2,
                               {"--drop-in", "0.01", "--drop-out", "0.01", "--duplicate-in", "0.01",
                                "--duplicate-out", "0.01", "--delay-in", "0.01", "--delay-out",
                                "0.01", "--delay-ms", "150", "--seed", "5", "--exec-log", log},
                               kBitRate, 100);
  ASSERT_GT(handle, 0);
  // Every lost or late byte costs a time-out, so fewer writes than with damage alone.
  constexpr int kWrites = 100;
  std::vector<std::string> expected;
  int failed = 0;
  for (int i = 0; i < kWrites; ++i) {
    if (WriteByte(handle, i, static_cast<uint8_t>(i), 10) <= 0) ++failed;
    expected.push_back(ExecLine(i % 255 + 1, "write", i, 1));
  }
  EXPECT_EQ(failed, 0);
  CloseNexo(handle);
  sim.reset();
  EXPECT_EQ(Lines(log), expected);
}

TEST(LinkTest, ALostAnswerIsRetriedAndItsRequestExecutedOnce) {
  const std::string log = TempPath("exec.log");
  auto [sim, handle] = OpenSim(2, {"--drop-answer", "2", "--exec-log", log}, kBitRate, 300);
  ASSERT_GT(handle, 0);
  EXPECT_GT(WriteByte(handle, 0x10, 1, 0), 0);
  EXPECT_GT(WriteByte(handle, 0x11, 2, 3), 0) << "answered from the device's copy";
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 2, 0x10, 0);
  uint8_t bytes[2] = {};
  EXPECT_GT(ReadNexo(handle, &read, bytes), 0);
  EXPECT_THAT(bytes, ::testing::ElementsAre(1, 2));
  CloseNexo(handle);
  sim.reset();
  EXPECT_THAT(Lines(log),
              ::testing::ElementsAre(ExecLine(1, "write", 0x10, 1), ExecLine(2, "write", 0x11, 1),
                                     ExecLine(3, "read", 0x10, 2)));
}

TEST(LinkTest, NoAnswerGivesTheTimeOutAfterRetriesPlusOneAttempts) {
  auto [sim, handle] = OpenSim(2, {"--stop-after", "1"}, kBitRate, 100);
  ASSERT_GT(handle, 0);
  ASSERT_GT(WriteByte(handle, 0x10, 1, 0), 0);
  const std::string trace = TempPath("trace");
  struct Case {
    int16_t retries;
    int attempts;
  };
  for (const Case& c : {Case{0, 1}, Case{4, 5}, Case{-1, 1}, Case{-32768, 1}}) {
    int16_t result;
    const auto start = std::chrono::steady_clock::now();
    {
      StderrCapture capture(trace);
      result = WriteByte(handle, 0x11, 2, c.retries);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, TALVEX_ERR_TIMEOUT) << c.retries;
    int sent = 0;
    for (const std::string& line : Lines(trace)) {
      sent += line.find(" send ") != std::string::npos && line.find("cmd=write") != line.npos;
    }
    EXPECT_EQ(sent, c.attempts) << c.retries;
    EXPECT_GE(took, std::chrono::milliseconds(100 * c.attempts)) << c.retries;
    EXPECT_LT(took, std::chrono::seconds(60)) << c.retries;
  }
  CloseNexo(handle);
}

TEST(LinkTest, APortThatVanishesMidRequestIsReportedLostAtOnce) {
  // A long time-out: a lost port must not wait for it.
  auto [sim, handle] = OpenSim(2, {"--close-after", "1"}, kBitRate, 30000);
  ASSERT_GT(handle, 0);
  ASSERT_GT(WriteByte(handle, 0x10, 1, 5), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WriteByte(handle, 0x11, 2, 5), TALVEX_ERR_PORT_LOST);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  uint8_t byte;
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0x10, 5);
  EXPECT_EQ(ReadNexo(handle, &read, &byte), TALVEX_ERR_PORT_LOST) << "and stays lost";
  EXPECT_EQ(CloseNexo(handle), 1);
}

TEST(LinkTest, ADeviceRestartMidRequestNeverExecutesItTwice) {
  const std::string log = TempPath("exec.log");
  auto [sim, handle] = OpenSim(2, {"--restart-after", "2", "--exec-log", log}, kBitRate, 200);
  ASSERT_GT(handle, 0);
  EXPECT_GT(WriteByte(handle, 0x10, 1, 3), 0);
  // Executed, then the device restarts before answering: the retry finds no session.
  EXPECT_EQ(WriteByte(handle, 0x11, 2, 3), TALVEX_ERR_SESSION_LOST);
  EXPECT_GT(WriteByte(handle, 0x12, 3, 3), 0) << "the next request opens a new session";
  CloseNexo(handle);
  sim.reset();
  EXPECT_THAT(Lines(log),
              ::testing::ElementsAre(ExecLine(1, "write", 0x10, 1), ExecLine(2, "write", 0x11, 1),
                                     ExecLine(3, "write", 0x12, 1)));
}

TEST(LinkTest, ADeviceRestartBetweenRequestsIsBridgedWithoutARepeat) {
  const std::string log = TempPath("exec.log");
  auto [sim, handle] = OpenSim(2, {"--restart-before", "2", "--exec-log", log}, kBitRate, 1000);
  ASSERT_GT(handle, 0);
  EXPECT_GT(WriteByte(handle, 0x10, 1, 3), 0);
  // "No session" to its only transmission: not executed, so sent anew in a new session.
  EXPECT_GT(WriteByte(handle, 0x11, 2, 3), 0);
  CloseNexo(handle);
  sim.reset();
  EXPECT_THAT(Lines(log),
              ::testing::ElementsAre(ExecLine(1, "write", 0x10, 1), ExecLine(3, "write", 0x11, 1)));
}

TEST(LinkTest, AReopenedLinkIsNeverTakenForARepeatOfTheOldOne) {
  const std::string log = TempPath("exec.log");
  auto sim = StartSimAs(2, {"--exec-log", log});
  ASSERT_TRUE(sim);
  for (uint8_t value : {0x11, 0x22}) {
    const int32_t handle = OpenNexo("COM2", kBitRate, 1000);
    ASSERT_GT(handle, 0);
    // The same first sequence number and address on both links, other data.
    EXPECT_GT(WriteByte(handle, 0x10, value, 3), 0);
    uint8_t back = 0;
    DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0x10, 3);
    EXPECT_GT(ReadNexo(handle, &read, &back), 0);
    EXPECT_EQ(back, value);
    EXPECT_EQ(CloseNexo(handle), 1);
  }
  sim.reset();
  EXPECT_EQ(Lines(log).size(), 4u);
}

}  // namespace
}  // namespace talvex
