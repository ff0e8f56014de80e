// nexosim --slcan over its real pseudo-terminal, driven by a small host written with the
// adapter protocol's codec.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "can/can_frame.h"
#include "can/frame_bits.h"
#include "nexosim/adapter/slcan_adapter.h"
#include "nexosim/bus/testing/boot_stream.h"
#include "nexosim/testing/sim_process.h"
#include "serial/serial_port.h"
#include "slcan/slcan_codec.h"
#include "slcan/slcan_line_splitter.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tests/support/bus_files.h"

namespace nexosim::adapter {
namespace {

using can::CanFrame;
using tessel::test_support::TempDir;

// An upper limit for slow machines: waits end as soon as the answer comes, so only a failing test
// takes this long.
constexpr int kGenerousMs = 20000;
// No piece from the splitter looks like this: lines are returned with a CR, and the other two
// kinds as a BEL or "(garbage)".
constexpr char kLost[] = "(lost)";

std::string In(const TempDir& dir, const std::string& name) { return (dir.path() / name).string(); }

// `data` must fit the frame's data array, since the copy does not check its length.
can::CanFrame Frame(uint32_t id, bool extended, std::vector<uint8_t> data) {
  can::CanFrame frame{id, extended, false, static_cast<uint8_t>(data.size())};
  std::copy(data.begin(), data.end(), frame.data.begin());
  return frame;
}

// The host's end: commands out, and what comes back piece by piece.
class Host {
 public:
  // A port that fails to open leaves port_ null, so ok() has to be checked before anything is sent
  // or read.
  explicit Host(const std::string& path, int32_t bit_rate = 115200) {
    serial::OpenError error;
    port_ = serial::SerialPort::Open(path, bit_rate, &error);
  }
  bool ok() const { return port_ != nullptr; }

  void Send(std::string_view text) {
    port_->Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                 kGenerousMs);
  }

  // The next piece as it came: a line with its CR, a lone BEL, "(garbage)"; kLost when the port
  // went away, empty when nothing came within timeout_ms.
  std::string Next(int timeout_ms = kGenerousMs) {
    // Fixed once, before the loop, so that bytes trickling in without completing a piece cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Pieces already held come before any reading. One read may bring several answers, and each
      // call hands out just one of them.
      if (const auto piece = splitter_.Next()) {
        switch (piece->kind) {
          case slcan::PieceKind::kLine:
            return std::string(piece->text) + "\r";
          case slcan::PieceKind::kBell:
            return "\a";
          case slcan::PieceKind::kGarbage:
            return "(garbage)";
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Tested after the splitter, so a piece completed by the last read is still returned when
      // the time is up.
      if (left.count() <= 0) return {};
      std::vector<uint8_t> bytes;
      if (port_->Read(bytes, static_cast<int>(left.count())) == serial::IoStatus::kLost) {
        return kLost;
      }
      splitter_.Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }

  // Returns the first piece that comes, whatever it is. Where garbage goes ahead of the answer,
  // the answer itself takes a further Next().
  std::string Ask(std::string_view line) {
    Send(std::string(line) + "\r");
    return Next();
  }

  std::string SendFrame(const can::CanFrame& frame) {
    slcan::Command command;
    command.kind = slcan::CommandKind::kFrame;
    command.frame = frame;
    std::string line;
    slcan::AppendCommand(command, line);
    // No CR is added here, unlike in Ask: AppendCommand has written the whole line.
    Send(line);
    return Next();
  }

  // Offers the frame again while the adapter's queue is full; false when it never takes it.
  bool SendFrameWhenTaken(const can::CanFrame& frame, std::string_view confirmation) {
    // With 500 us between attempts this gives a full queue at least 5 s to free a place.
    for (int attempt = 0; attempt < 10000; ++attempt) {
      const std::string answer = SendFrame(frame);
      if (answer == confirmation) return true;
      // Only BEL means that the frame may be offered again. A wrong confirmation, a lost port or
      // no answer ends the attempts at once.
      if (answer != "\a") return false;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }

 private:
  std::unique_ptr<serial::SerialPort> port_;
  slcan::LineSplitter splitter_;
};

// nexosim --slcan with `args`, and a host on its port.
struct Session {
  // Members are destroyed in reverse order, so the host closes its port before the process object
  // goes.
  std::unique_ptr<testing::SimProcess> sim;
  std::unique_ptr<Host> host;  // none when nexosim did not start
};

Session Connect(std::vector<std::string> args, int32_t bit_rate = 115200) {
  args.insert(args.begin(), "--slcan");
  std::string error;
  Session session;
  session.sim = testing::SimProcess::Start(args, &error, kGenerousMs);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value. Callers test
  // `sim` before they touch `host`, which is null when the start failed.
  EXPECT_TRUE(session.sim) << error;
  if (session.sim) session.host = std::make_unique<Host>(session.sim->port_path(), bit_rate);
  return session;
}

// Ends nexosim as a host would leave it, and gives its exit status.
std::optional<int> Stop(testing::SimProcess& sim) {
  // Tests read the log and image files only after this, when the process has ended and writes no
  // more.
  sim.Signal(SIGTERM);
  return sim.WaitForExit(kGenerousMs);
}

std::string Confirmation(std::string_view dialect, bool extended) {
  if (dialect == "cr") return "\r";
  return extended ? "Z\r" : "z\r";
}

class DialectTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DialectTest, AnswersEveryCommand) {
  const std::string dialect = GetParam();
  auto [sim, host_end] = Connect({"--slcan-confirm", dialect});
  ASSERT_TRUE(sim && host_end->ok());
  Host& host = *host_end;
  struct Step {
    std::string line;
    std::string answer;
  };
  // The order carries the channel through its states: closed without a rate, closed with one,
  // open, closed again. The four frames are fewer than the queue holds, so F shows no flag whether
  // or not some have gone.
  const Step steps[] = {
      {"V", "V0101\r"},
      {"N", "NNEXO\r"},
      {"O", "\a"},  // no rate yet
      {"t1230", "\a"},
      {"S5", "\r"},
      {"Z0", "\r"},
      {"O", "\r"},
      {"t1230", Confirmation(dialect, false)},
      {"T1234567881122334455667788", Confirmation(dialect, true)},
      {"r7FF2", Confirmation(dialect, false)},
      {"R000000000", Confirmation(dialect, true)},
      {"S5", "\a"},
      {"Q", "\a"},
      {"F", "F00\r"},
      {"C", "\r"},
      {"t1230", "\a"},
      {"s011C", "\r"},
  };
  for (const Step& step : steps) EXPECT_EQ(host.Ask(step.line), step.answer) << step.line;
}

INSTANTIATE_TEST_SUITE_P(BothDialects, DialectTest, ::testing::Values("z", "cr"));

TEST(SlcanNexosimTest, FramesGoOnTheBusAsSentAtTheRate) {
  const std::vector<can::CanFrame> frames = {
      Frame(0x123, false, {1, 2}), Frame(0x1ABCDEF0, true, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}),
      can::CanFrame{0x7FF, false, true, 3}, Frame(0x5, true, {})};
  // Three identifier digits mark a standard frame and eight an extended one; R3 is a remote frame
  // that asks for three bytes and carries none.
  const std::vector<std::string> logged = {"123#0102", "1ABCDEF0#FF00FF00FF00FF00", "7FF#R3",
                                           "00000005#"};
  for (const uint8_t rate_code : {0, 5, 8}) {
    const TempDir dir;
    const std::string log = In(dir, "bus.log");
    auto [sim, host_end] = Connect({"--log", log});
    ASSERT_TRUE(sim && host_end->ok());
    Host& host = *host_end;
    ASSERT_EQ(host.Ask("S" + std::to_string(rate_code)), "\r");
    ASSERT_EQ(host.Ask("O"), "\r");
    // Four frames fit in the queue of eight, so none is refused even at the slowest rate, and all
    // are confirmed before C is sent.
    for (const can::CanFrame& frame : frames) {
      ASSERT_EQ(host.SendFrame(frame), Confirmation("z", frame.extended));
    }
    EXPECT_EQ(host.Ask("C"), "\r") << "once the frames have gone";
    EXPECT_EQ(Stop(*sim), 0);

    const std::vector<test_support::LoggedLine> lines =
        test_support::ParseCandumpLog(test_support::ReadFile(log));
    ASSERT_EQ(lines.size(), frames.size()) << int{rate_code};
    const int64_t bit_ns = 1'000'000'000 / slcan::kStandardRates[rate_code];
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].frame, logged[i]) << i;
      if (i == 0) continue;
      // Queued together, each follows the one before after its own bits and the intermission,
      // never sooner (the log keeps whole microseconds).
      const int64_t least_us =
          (can::FrameBitCount(frames[i]) + can::kIntermissionBits) * bit_ns / 1000 - 1;
      // For the last frame at S5: 64 bits before stuffing and 3 of intermission, at 4 us each,
      // make at least 268 us, checked as 267 or more. No upper bound is set, since the process
      // runs in real time.
      EXPECT_GE(lines[i].micros - lines[i - 1].micros, least_us)
          << "S" << int{rate_code} << " " << i;
    }
  }
}

TEST(SlcanNexosimTest, ABusWhereNothingAcknowledgesFillsTheQueueThenRefuses) {
  struct Case {
    std::vector<std::string> args;
    size_t acknowledged;
  };
  const Case cases[] = {{{"--no-ack"}, 0}, {{"--no-ack-after", "3"}, 3}};
  for (const Case& c : cases) {
    const TempDir dir;
    const std::string log = In(dir, "bus.log");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log", log});
    auto [sim, host_end] = Connect(args);
    ASSERT_TRUE(sim && host_end->ok());
    Host& host = *host_end;
    ASSERT_EQ(host.Ask("S5"), "\r");
    ASSERT_EQ(host.Ask("O"), "\r");
    // Until refused, and again once the frames that could go have gone.
    size_t confirmed = 0;
    // The first round fills the queue until a BEL. The pause lets the acknowledged frames leave,
    // and the second round takes their places: with three acknowledged, 8 + 3 = 11 in all. Only
    // the sum is checked, as some frames may already go during the first round.
    for (int round = 0; round < 2; ++round) {
      while (confirmed < 100 && host.Ask("t0011AA") == "z\r") ++confirmed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(confirmed, SlcanAdapter::kQueueFrames + c.acknowledged) << c.args[0];
    EXPECT_EQ(host.Ask("C"), "\r") << "a stalled bus is left at once";
    EXPECT_EQ(Stop(*sim), 0);
    // Frames that were queued but not acknowledged are absent from the log.
    EXPECT_EQ(test_support::ParseCandumpLog(test_support::ReadFile(log)).size(), c.acknowledged);
  }
}

TEST(SlcanNexosimTest, InjectedFramesArriveAsLinesWithTimeStampsWhenOn) {
  const TempDir dir;
  // The two log times are 100 ms apart; this gap, not the absolute times, is what the stamps are
  // checked against.
  const std::string inject =
      dir.Write("inject.log", "(100.000000) can0 123#11\n(100.100000) can0 1234ABCD#R\n");
  for (const bool stamps : {true, false}) {
    auto [sim, host_end] = Connect({"--inject", inject});
    ASSERT_TRUE(sim && host_end->ok());
    Host& host = *host_end;
    ASSERT_EQ(host.Ask("S5"), "\r");
    ASSERT_EQ(host.Ask(stamps ? "Z1" : "Z0"), "\r");
    ASSERT_EQ(host.Ask("O"), "\r");
    std::vector<slcan::Reply> replies;
    for (int i = 0; i < 2; ++i) {
      const std::string line = host.Next();
      // Guards the next statement, where size() - 1 would wrap round for an empty line. The CR is
      // cut there because ParseReply takes the line without it.
      ASSERT_FALSE(line.empty()) << i;
      const auto reply = slcan::ParseReply(line.substr(0, line.size() - 1));
      ASSERT_TRUE(reply) << line;
      ASSERT_EQ(reply->kind, slcan::ReplyKind::kFrame) << line;
      EXPECT_EQ(reply->timestamp_ms.has_value(), stamps) << line;
      replies.push_back(*reply);
    }
    EXPECT_EQ(replies[0].frame, Frame(0x123, false, {0x11}));
    EXPECT_EQ(replies[1].frame, (can::CanFrame{0x1234ABCD, true, true, 0}));
    if (stamps) {
      // Stamps wrap at 60000, so the later one may be the smaller: 59980 and then 80 give -59900,
      // plus 60000, which is 100.
      const int apart = (*replies[1].timestamp_ms - *replies[0].timestamp_ms + 60'000) % 60'000;
      EXPECT_GE(apart, 50);  // 100 ms, with room for a slow machine either way
      EXPECT_LE(apart, 5000);
    }
  }
}

TEST(SlcanNexosimTest, PutsGarbageLinesBetweenItsLines) {
  auto [sim, host_end] = Connect({"--slcan-garbage-every", "2"});
  ASSERT_TRUE(sim && host_end->ok());
  Host& host = *host_end;
  EXPECT_EQ(host.Ask("V"), "V0101\r");
  // N's answer is the second line, so the garbage comes first and Ask returns that; Next then
  // fetches the answer. V's answer below is the fourth line.
  EXPECT_EQ(host.Ask("N"), "!garbage\r");
  EXPECT_EQ(host.Next(), "NNEXO\r");
  EXPECT_EQ(host.Ask("F"), "F00\r");
  EXPECT_EQ(host.Ask("V"), "!garbage\r");
  EXPECT_EQ(host.Next(), "V0101\r");
}

TEST(SlcanNexosimTest, PortFaultsCountCommands) {
  {
    auto [sim, host_end] = Connect({"--close-after", "2"});
    ASSERT_TRUE(sim && host_end->ok());
    Host& host = *host_end;
    EXPECT_EQ(host.Ask("V"), "V0101\r");
    EXPECT_EQ(host.Ask("N"), "NNEXO\r");
    EXPECT_EQ(host.Ask("F"), kLost) << "the port closes as the third command comes";
    // No signal is sent: closing the port by this fault ends the process by itself, with status 0.
    EXPECT_EQ(sim->WaitForExit(kGenerousMs), 0);
  }
  {
    auto [sim, host_end] = Connect({"--stop-after", "1"});
    ASSERT_TRUE(sim && host_end->ok());
    Host& host = *host_end;
    EXPECT_EQ(host.Ask("V"), "V0101\r");
    // Send and a short Next instead of Ask, because silence is the expected result and the whole
    // timeout is spent waiting for it.
    host.Send("N\r");
    EXPECT_EQ(host.Next(300), "") << "silent from the second command on";
  }
}

TEST(SlcanNexosimTest, PacesEachByteAtTheHostsRate) {
  constexpr int32_t kBitRate = 9600;
  auto [sim, host_end] = Connect({"--pace"}, kBitRate);
  ASSERT_TRUE(sim && host_end->ok());
  Host& host = *host_end;
  ASSERT_EQ(host.Ask("S5"), "\r");
  ASSERT_EQ(host.Ask("O"), "\r");
  // Taken after the setup commands, so that only one exchange is measured: 290 bits at 9600 bit/s,
  // about 30.2 ms.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host.Ask("T1234567881122334455667788"), "Z\r");
  // 27 bytes there and 2 back, 10 bits each: a lower bound, however fast the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::microseconds(29 * 10 * 1'000'000LL / kBitRate));
}

class BootTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BootTest, ADownloadThroughTheAdapterReachesTheBootTarget) {
  const std::string dialect = GetParam();
  // The second region has 16 bytes below 0x10000 and 24 from there on, so its addresses need more
  // than 16 bits.
  std::vector<bus::BootRegion> regions = {{0x200, std::vector<uint8_t>(21)},
                                          {0xFFF0, std::vector<uint8_t>(40)}};  // across 64 KB
  test_support::Image expected;
  for (bus::BootRegion& region : regions) {
    for (size_t i = 0; i < region.bytes.size(); ++i) {
      // The cast keeps the low byte, so the regions start differently: 0x00, 0x07, 0x0E in the
      // first and 0xF0, 0xF7, 0xFE, 0x05 in the second. Misplaced bytes show up in the comparison.
      region.bytes[i] = static_cast<uint8_t>(region.start + 7 * i);
      expected[region.start + static_cast<uint32_t>(i)] = region.bytes[i];
    }
  }
  struct Case {
    uint16_t checksum_error;
    int exit_status;
  };
  // The wrong checksum changes the exit status under --expect-complete, but not the image: the
  // bytes written are compared in both cases.
  for (const Case c : {Case{0, 0}, Case{1, 1}}) {
    const TempDir dir;
    const std::string image = In(dir, "image.hex");
    const std::string log = In(dir, "bus.log");
    auto [sim, host_end] =
        Connect({"--slcan-confirm", dialect, "--image", image, "--log", log, "--expect-complete"});
    ASSERT_TRUE(sim && host_end->ok());
    Host& host = *host_end;
    ASSERT_EQ(host.Ask("S5"), "\r");
    ASSERT_EQ(host.Ask("O"), "\r");
    const std::vector<can::CanFrame> frames = bus::BootStreamFrames(regions, c.checksum_error);
    for (const can::CanFrame& frame : frames) {
      // A stream longer than the queue meets BEL on the way; each frame is offered until taken
      // before the next is sent, which keeps the order.
      ASSERT_TRUE(host.SendFrameWhenTaken(frame, Confirmation(dialect, frame.extended)));
    }
    EXPECT_EQ(host.Ask("C"), "\r");
    EXPECT_EQ(Stop(*sim), c.exit_status) << "checksum error " << c.checksum_error;
    EXPECT_EQ(test_support::ParseIntelHex(test_support::ReadFile(image)), expected);
    // A refused frame must leave no trace on the bus: however often frames were offered, the log
    // holds each one once.
    EXPECT_EQ(test_support::ParseCandumpLog(test_support::ReadFile(log)).size(), frames.size());
  }
}

INSTANTIATE_TEST_SUITE_P(BothDialects, BootTest, ::testing::Values("z", "cr"));

}  // namespace
}  // namespace nexosim::adapter
