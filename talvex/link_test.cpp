// The link's retries and its at-most-once promise, against nexosim with faults on the line.
#include "talvex/link.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "can/can_registers.h"
#include "talvex/talvex.h"
#include "talvex/testing/stderr_capture.h"
#include "tests/support/sim_link.h"

namespace talvex {
namespace {

using test_support::Lines;
using test_support::OpenSim;
using test_support::Request;
using test_support::StartSimAs;
using test_support::TempPath;
using testing::StderrCapture;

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

TEST(LinkTest, DamagedFramesBothWaysAreRecoveredWithinOneAttempt) {
  const std::string log = TempPath("exec.log");
  auto sim = StartSimAs(
      2, {"--damage-in", "0.05", "--damage-out", "0.05", "--seed", "11", "--exec-log", log});
  ASSERT_TRUE(sim);
  // No retries: every damaged request or answer is asked for again inside the one attempt. The
  // time-out is far beyond what that takes, even on a loaded machine.
  const int32_t handle = OpenNexo("COM2", kBitRate, 2000);
  ASSERT_GT(handle, 0);
  constexpr int kWrites = 1000;
  std::vector<std::string> expected;
  int failed = 0;
  for (int i = 0; i < kWrites; ++i) {
    if (WriteByte(handle, i, static_cast<uint8_t>(i * 7), 0) <= 0) ++failed;
    expected.push_back(ExecLine(i % 255 + 1, "write", i, 1));
  }
  EXPECT_EQ(failed, 0);
  CloseNexo(handle);
  sim.reset();  // all executed requests are in the log once nexosim has gone
  EXPECT_EQ(Lines(log), expected);
}

// What only the trace lines of requests sent hold.
constexpr const char* kSent = " attempt=";

int CountLines(const std::string& path, const char* part) {
  int count = 0;
  for (const std::string& line : Lines(path)) count += line.find(part) != std::string::npos;
  return count;
}

TEST(LinkTest, ADroppedByteIsNoticedInMillisecondsAndAskedForAgain) {
  struct Case {
    const char* name;
    const char* option;
  };
  for (const Case& c : {Case{"in requests", "--drop-in"}, Case{"in answers", "--drop-out"}}) {
    const std::string log = TempPath(std::string(c.option) + ".exec.log");
    const std::string trace = TempPath(std::string(c.option) + ".trace");
    auto sim = StartSimAs(2, {c.option, "0.01", "--seed", "3", "--exec-log", log});
    ASSERT_TRUE(sim);
    constexpr int32_t kTimeOutMs = 2000;
    const int32_t handle = OpenNexo("COM2", kBitRate, kTimeOutMs);
    ASSERT_GT(handle, 0);
    constexpr int kWrites = 300;
    const std::vector<uint8_t> data(13, 0x5C);  // a transmit buffer's worth
    std::vector<std::string> expected;
    int failed = 0;
    std::chrono::steady_clock::duration longest{};
    {
      StderrCapture capture(trace);
      for (int i = 0; i < kWrites; ++i) {
        DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 13, 0x100 + i, 0);
        const auto start = std::chrono::steady_clock::now();
        if (WriteNexo(handle, &write, data.data()) <= 0) ++failed;
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        expected.push_back(ExecLine(i % 255 + 1, "write", 0x100 + i, 13));
      }
    }
    EXPECT_EQ(failed, 0) << c.name;
    // One drop in every few requests: without noticing the pause each would cost a time-out.
    EXPECT_GT(CountLines(trace, kSent), kWrites + 10) << c.name << ": bytes were dropped";
    EXPECT_LT(longest, std::chrono::milliseconds(kTimeOutMs / 4)) << c.name;
    CloseNexo(handle);
    sim.reset();
    EXPECT_EQ(Lines(log), expected) << c.name;
  }
}

// A loaded machine deschedules either end for milliseconds, also in the middle of a frame on a
// paced line. Pausing nexosim over and over stands for that: a pause mid-answer is a stall the
// host recovers from by asking again, and nothing may run twice or fail. The pauses leave room
// for a whole frame between them: a device that stops inside every answer is never heard.
TEST(LinkTest, ADevicePausedAgainAndAgainMidFrameLosesNoRequestAndRunsNoneTwice) {
  const std::string log = TempPath("exec.log");
  const std::string trace = TempPath("trace");
  auto sim = StartSimAs(2, {"--pace", "--exec-log", log});
  ASSERT_TRUE(sim);
  // At 9,600 bit/s a write of 13 bytes is 22 ms on the line: many pauses fall inside a frame.
  const int32_t handle = OpenNexo("COM2", 9600, 2000);
  ASSERT_GT(handle, 0);
  std::atomic<bool> done{false};
  std::thread pauser([&] {
    while (!done) {
      sim->Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
      sim->Signal(SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  constexpr int kWrites = 60;
  const std::vector<uint8_t> data(13, 0x5C);
  std::vector<std::string> expected;
  int failed = 0;
  {
    StderrCapture capture(trace);
    for (int i = 0; i < kWrites; ++i) {
      DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 13, 0x100 + i, 0);
      if (WriteNexo(handle, &write, data.data()) <= 0) ++failed;
      expected.push_back(ExecLine(i + 1, "write", 0x100 + i, 13));
    }
  }
  done = true;
  pauser.join();
  sim->Signal(SIGCONT);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(CountLines(trace, kSent), kWrites) << "no pause fell inside a frame";
  CloseNexo(handle);
  sim.reset();
  EXPECT_EQ(Lines(log), expected);
}

TEST(LinkTest, ALineThatSpoilsEveryFrameEndsAfterRetriesPlusOneTimeOuts) {
  constexpr int32_t kTimeOutMs = 150;
  constexpr int16_t kRetries = 2;
  for (const char* option : {"--damage-in", "--damage-out"}) {
    const std::string trace = TempPath(std::string(option) + ".trace");
    auto [sim, handle] = OpenSim(2, {option, "1"}, kBitRate, kTimeOutMs);
    ASSERT_GT(handle, 0);
    int16_t result;
    const auto start = std::chrono::steady_clock::now();
    {
      StderrCapture capture(trace);
      result = WriteByte(handle, 0x10, 1, kRetries);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, TALVEX_ERR_DAMAGED) << option;
    EXPECT_GE(took, std::chrono::milliseconds((kRetries + 1) * kTimeOutMs)) << option;
    EXPECT_LT(took, std::chrono::milliseconds((kRetries + 1) * kTimeOutMs + 5000)) << option;
    // The session request is the one sent: asked for again, but not without end.
    const int sent = CountLines(trace, kSent);
    EXPECT_GT(sent, kRetries + 1) << option;
    EXPECT_LE(sent, (kRetries + 1) * 257) << option;  // 256 resends an attempt at most
    CloseNexo(handle);
  }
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
    EXPECT_EQ(CountLines(trace, kSent), c.attempts) << c.retries;
    EXPECT_GE(took, std::chrono::milliseconds(100 * c.attempts)) << c.retries;
    EXPECT_LT(took, std::chrono::seconds(60)) << c.retries;
  }
  CloseNexo(handle);
}

// SIGALRM every few milliseconds, its handler installed without SA_RESTART, while it lives.
class PeriodicAlarm {
 public:
  explicit PeriodicAlarm(std::chrono::microseconds every) {
    struct sigaction action {};
    action.sa_handler = [](int) { ++alarms; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &saved_);
    const timeval interval = {0, static_cast<suseconds_t>(every.count())};
    const itimerval timer = {interval, interval};
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~PeriodicAlarm() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_, nullptr);
  }
  static inline std::atomic<int> alarms{0};

 private:
  struct sigaction saved_ {};
};

TEST(LinkTest, ASignalEveryFewMillisecondsDoesNotStopATimeOut) {
  auto [sim, handle] = OpenSim(2, {"--stop-after", "0"}, kBitRate, 1000);
  ASSERT_GT(handle, 0);
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0x10, 1);
  uint8_t byte = 0;
  int16_t result;
  {
    PeriodicAlarm alarm(std::chrono::milliseconds(5));
    // The session opens; the read is never answered. Each attempt's wait is cut into pieces
    // by the signal, and must end all the same.
    result = ReadNexo(handle, &read, &byte);
  }
  EXPECT_EQ(result, TALVEX_ERR_TIMEOUT);
  EXPECT_GT(PeriodicAlarm::alarms.load(), 100) << "the signal came while the call waited";
  CloseNexo(handle);
}

// Both kinds of port: the wire protocol to an interface device, and an adapter port, where the
// CAN module is the library's and only its commands to the adapter wait for answers.
struct PortKind {
  const char* name;
  std::vector<std::string> sim_args;  // a device that stops answering after the first requests
  const char* prefix;                 // of the device in TALVEX_COM2
  int16_t (*answered)(int32_t handle);
  int16_t (*in_flight)(int32_t handle);  // waits four times 30 s for an answer, or one
  const char* sent;                      // in the trace line of each request the call sends
  // What opening the port again gives: an adapter port asks the adapter, which stays silent.
  int32_t reopened;
};

int16_t JoinAt250k(int32_t handle) {
  // The bit timing registers are the library's own; going on the bus asks the adapter.
  const uint8_t timing[] = {0xC1, 0xBA, 0x07};
  DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 3, can::kBitTiming1, 3);
  if (WriteNexo(handle, &write, timing) <= 0) return -1;
  return WriteByte(handle, can::kCanControl, can::kModeNormal, 3);
}

const PortKind kPortKinds[] = {
    {"wire",
     {"--stop-after", "1"},
     "",
     [](int32_t handle) { return WriteByte(handle, 0x10, 1, 0); },
     [](int32_t handle) { return WriteByte(handle, 0x11, 2, 3); },
     kSent,
     1},
    // Opening sends C and Z0; then the bit rate's S5 gets no answer.
    {"adapter",
     {"--slcan", "--stop-after", "2"},
     "slcan:",
     [](int32_t handle) { return WriteByte(handle, 0x10, 1, 0); },
     JoinAt250k,
     " send cmd=",
     TALVEX_ERR_TIMEOUT},
};

TEST(LinkTest, CloseNexoEndsACallInFlightAndFreesThePortAtOnce) {
  for (const PortKind& kind : kPortKinds) {
    SCOPED_TRACE(kind.name);
    auto sim = StartSimAs(2, kind.sim_args);
    ASSERT_TRUE(sim);
    const std::string device = kind.prefix + sim->port_path();
    setenv("TALVEX_COM2", device.c_str(), 1);
    const int32_t handle = OpenNexo("COM2", kBitRate, 30000);
    ASSERT_GT(handle, 0);
    ASSERT_GT(kind.answered(handle), 0);
    const std::string trace = TempPath(std::string(kind.name) + ".trace");
    std::future<int16_t> in_flight;
    {
      StderrCapture capture(trace);
      in_flight =
          std::async(std::launch::async, [&kind, handle] { return kind.in_flight(handle); });
      // The call is in flight once its request is on the line.
      for (int i = 0; i < 1000 && CountLines(trace, kind.sent) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_EQ(CountLines(trace, kind.sent), 1);
      EXPECT_EQ(CloseNexo(handle), 1);
      ASSERT_EQ(in_flight.wait_for(std::chrono::seconds(10)), std::future_status::ready)
          << "ended long before its time-out";
    }
    EXPECT_EQ(in_flight.get(), TALVEX_ERR_PORT_LOST);
    EXPECT_EQ(WriteByte(handle, 0x11, 2, 0), TALVEX_ERR_UNKNOWN_HANDLE);
    const int32_t reopened = OpenNexo("COM2", kBitRate, 200);
    EXPECT_EQ(std::min(reopened, 1), kind.reopened) << "the port is free at once";
    CloseNexo(reopened);
  }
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
