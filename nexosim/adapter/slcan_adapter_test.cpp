// The adapter firmware over a CAN module on a clock that the tests move by hand.
#include "nexosim/adapter/slcan_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "can/register_access.h"
#include "can/testing/manual_clock.h"
#include "nexosim/bus/can_module.h"

namespace nexosim::adapter {
namespace {

using can::CanFrame;
using can::Nanos;
using slcan::Command;
using slcan::Reply;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr char kWaits[] = "(waits)";

struct BusRecord final : bus::BusObserver {
  struct Entry {
    can::CanFrame frame;
    can::Nanos end;
  };
  void OnBusFrame(const can::CanFrame& frame, can::Nanos end) override {
    frames.push_back({frame, end});
  }
  std::vector<Entry> frames;
};

can::CanFrame Frame(uint32_t id, bool extended, std::vector<uint8_t> data) {
  can::CanFrame frame{id, extended, false, static_cast<uint8_t>(data.size())};
  std::copy(data.begin(), data.end(), frame.data.begin());
  return frame;
}

class AdapterTest : public ::testing::Test {
 protected:
  explicit AdapterTest(Confirm confirm = Confirm::kLetter,
                       std::optional<uint64_t> ack_limit = std::nullopt,
                       size_t queue_frames = SlcanAdapter::kQueueFrames)
      : module_(clock_, {kAdapterOscHz, ack_limit}, &bus_),
        adapter_(module_, clock_, confirm, queue_frames) {}

  // The answer to one command line (without CR) as it goes to the host.
  std::string Run(std::string_view line) {
    const std::optional<Command> command = slcan::ParseCommand(line);
    EXPECT_TRUE(command) << line;
    if (!command) return {};
    const std::optional<Reply> reply = adapter_.Execute(*command);
    if (!reply) return kWaits;
    std::string text;
    slcan::AppendReply(*reply, text);
    return text;
  }

  // O, asked again as the link does until the module shows normal mode (11 bits on).
  std::string RunOpen() {
    std::string answer = Run("O");
    for (int i = 0; i < 100 && answer == kWaits; ++i) {
      clock_.Advance(adapter_.ServiceWithin().value_or(microseconds(1)));
      answer = Run("O");
    }
    return answer;
  }

  void OpenAt250k() {
    ASSERT_EQ(Run("S5"), "\r");
    ASSERT_EQ(RunOpen(), "\r");
  }

  // Lets the clock run to each time the adapter asks for, serving it there, for `span`.
  std::vector<Reply> ServeFor(can::Nanos span) {
    std::vector<Reply> received;
    const can::Nanos end = clock_.Now() + span;
    while (clock_.Now() < end) {
      const std::optional<can::Nanos> within = adapter_.ServiceWithin();
      clock_.Advance(within ? std::min(*within, end - clock_.Now()) : end - clock_.Now());
      adapter_.Service(received);
    }
    return received;
  }

  can::ManualClock clock_{can::Nanos(std::chrono::seconds(1'000'000))};
  BusRecord bus_;
  bus::CanModule module_;
  SlcanAdapter adapter_;
};

TEST_F(AdapterTest, AnswersEachCommandAsTheChannelStateAllows) {
  struct Step {
    std::string_view line;
    std::string_view answer;
  };
  const Step steps[] = {
      // Closed, no rate yet.
      {"O", "\a"},
      {"t1230", "\a"},
      {"V", "V0101\r"},
      {"N", "NNEXO\r"},
      {"F", "F00\r"},
      {"C", "\r"},
      {"s0010", "\a"},  // a time segment of one quantum
      {"s011C", "\r"},
      {"S5", "\r"},
      {"Z1", "\r"},
      {"Z0", "\r"},
      {"O", "\r"},
      // Open.
      {"O", "\a"},
      {"S4", "\a"},
      {"s011C", "\a"},
      {"Z1", "\a"},
      {"t1230", "z\r"},
      {"T1234567821122", "Z\r"},
      {"r7FF8", "z\r"},
      {"R000000000", "Z\r"},
      {"V", "V0101\r"},
      {"F", "F00\r"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.line == "O" ? RunOpen() : Run(step.line), step.answer) << step.line;
  }
}

TEST_F(AdapterTest, SetsEachStandardRateExactly) {
  const can::CanFrame frame = Frame(0x123, false, {1, 2, 3, 4});
  for (uint8_t code = 0; code < slcan::kStandardRates.size(); ++code) {
    bus_.frames.clear();
    ASSERT_EQ(Run("S" + std::to_string(code)), "\r");
    ASSERT_EQ(RunOpen(), "\r");
    const can::Nanos sent = clock_.Now();
    ASSERT_EQ(Run("t123401020304"), "z\r");
    ServeFor(milliseconds(50));
    ASSERT_EQ(bus_.frames.size(), 1u) << int{code};
    EXPECT_EQ(bus_.frames[0].frame, frame);
    EXPECT_EQ((bus_.frames[0].end - sent).count(),
              int64_t{can::FrameBitCount(frame)} * 1'000'000'000 / slcan::kStandardRates[code])
        << "S" << int{code};
    ASSERT_EQ(Run("C"), "\r");
  }
}

// A queue of another depth: the frames it holds are accepted, the next refused until one goes.
class QueueDepthTest : public AdapterTest, public ::testing::WithParamInterface<size_t> {
 protected:
  QueueDepthTest() : AdapterTest(Confirm::kLetter, std::nullopt, GetParam()) {}
};

TEST_P(QueueDepthTest, TakesItsFramesThenRefusesUntilOneHasGone) {
  OpenAt250k();
  for (size_t i = 0; i < GetParam(); ++i) ASSERT_EQ(Run("t1000"), "z\r") << i;
  EXPECT_EQ(Run("t1000"), "\a");
  EXPECT_EQ(Run("F"), "F02\r");
  ServeFor(microseconds(300));  // the first, 47 bits, has gone at 250 kbit/s
  EXPECT_EQ(Run("t1000"), "z\r");
  EXPECT_EQ(Run("t1000"), "\a");
}

INSTANTIATE_TEST_SUITE_P(Depths, QueueDepthTest, ::testing::Values(1, 2, 5, 20));

TEST_F(AdapterTest, QueuedFramesGoInOrderBackToBackAndAFullQueueRefuses) {
  OpenAt250k();
  std::vector<can::CanFrame> frames;
  for (uint8_t i = 0; i < SlcanAdapter::kQueueFrames; ++i) {
    frames.push_back(Frame(0x100 + i, i % 2 == 1, {i, 0xFF, i}));
    std::string line;
    slcan::AppendFrame(frames.back(), line);
    ASSERT_EQ(Run(line), i % 2 == 1 ? "Z\r" : "z\r") << line;
  }
  EXPECT_EQ(Run("t7FF0"), "\a") << "the queue is full";
  EXPECT_EQ(Run("F"), "F02\r");

  const can::Nanos start = clock_.Now();
  ServeFor(milliseconds(20));
  ASSERT_EQ(bus_.frames.size(), frames.size());
  constexpr can::Nanos kBit = microseconds(4);
  can::Nanos expected_end = start - can::kIntermissionBits * kBit;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(bus_.frames[i].frame, frames[i]) << i;
    // Each starts when the intermission after the one before is over.
    expected_end += (can::kIntermissionBits + can::FrameBitCount(frames[i])) * kBit;
    EXPECT_EQ(bus_.frames[i].end, expected_end) << i;
  }
  EXPECT_EQ(Run("F"), "F00\r");
  EXPECT_EQ(Run("t7FF0"), "z\r");
}

TEST_F(AdapterTest, AHostOfferingFramesAgainAndAgainKeepsTheBusBusyInOrder) {
  OpenAt250k();
  std::vector<can::CanFrame> frames;
  for (uint8_t i = 0; i < 40; ++i) frames.push_back(Frame(0x700 - i, false, {i}));
  for (const can::CanFrame& frame : frames) {
    std::string line;
    slcan::AppendFrame(frame, line);
    while (Run(line) == "\a") ServeFor(microseconds(100));
  }
  ServeFor(milliseconds(20));
  ASSERT_EQ(bus_.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(bus_.frames[i].frame, frames[i]) << i;
    if (i == 0) continue;
    EXPECT_EQ(bus_.frames[i].end - bus_.frames[i - 1].end,
              (can::kIntermissionBits + can::FrameBitCount(frames[i])) * microseconds(4))
        << "back to back: " << i;
  }
}

TEST_F(AdapterTest, QueuedFramesKeepTheirOrderWhileAnotherNodeHoldsTheBus) {
  // Identifier 0 wins arbitration: the adapter's frames wait behind it, all loaded together.
  module_.Inject({{can::Nanos(0), Frame(0x000, false, {1, 2, 3, 4, 5, 6, 7, 8})},
                  {microseconds(1500), Frame(0x000, false, {9})}});
  OpenAt250k();
  std::vector<can::CanFrame> frames;
  for (uint8_t i = 0; i < SlcanAdapter::kQueueFrames; ++i) {
    frames.push_back(Frame(0x100 + 3 * i, i % 3 == 0, {i}));
    std::string line;
    slcan::AppendFrame(frames.back(), line);
    ASSERT_NE(Run(line), "\a");
  }
  ServeFor(milliseconds(20));
  std::vector<can::CanFrame> mine;
  for (const BusRecord::Entry& entry : bus_.frames) {
    if (entry.frame.id != 0) mine.push_back(entry.frame);
  }
  EXPECT_EQ(bus_.frames.size(), frames.size() + 2);
  EXPECT_EQ(bus_.frames.front().frame.id, 0u) << "the other node first";
  EXPECT_EQ(mine, frames);
}

TEST_F(AdapterTest, CloseAnswersOnceTheQueuedFramesHaveGone) {
  OpenAt250k();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("t0011AA"), "z\r");
  EXPECT_EQ(Run("C"), kWaits);
  EXPECT_EQ(Run("t0011AA"), "\a") << "closing: no new frames";
  ServeFor(milliseconds(5));
  EXPECT_EQ(bus_.frames.size(), 3u);
  EXPECT_EQ(Run("C"), "\r");
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus) & can::kOpModeMask,
            can::kModeConfiguration);
  EXPECT_EQ(Run("S6"), "\r") << "closed";
}

class StalledAdapterTest : public AdapterTest {
 protected:
  StalledAdapterTest() : AdapterTest(Confirm::kLetter, 1) {}
};

TEST_F(StalledAdapterTest, ABusWhereNothingAcknowledgesFillsTheQueueAndCloseDropsIt) {
  OpenAt250k();
  for (size_t i = 0; i < SlcanAdapter::kQueueFrames; ++i) ASSERT_EQ(Run("t0010"), "z\r") << i;
  ServeFor(milliseconds(10));
  EXPECT_EQ(bus_.frames.size(), 1u) << "only the first frame is acknowledged";
  EXPECT_EQ(Run("t0010"), "z\r") << "in the place of the first";
  EXPECT_EQ(Run("t0010"), "\a");
  EXPECT_EQ(Run("C"), "\r") << "long past the frame's time, the bus has stalled";
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus) & can::kOpModeMask,
            can::kModeConfiguration);
  for (int buffer = 0; buffer < 3; ++buffer) {
    EXPECT_FALSE(can::TxPending(module_, buffer)) << "nothing stale goes when the channel opens";
  }
  EXPECT_EQ(adapter_.Flush(), std::nullopt);
}

TEST_F(StalledAdapterTest, FlushEndsOnAStalledBus) {
  OpenAt250k();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("t0010"), "z\r");
  int calls = 0;
  while (const std::optional<can::Nanos> within = adapter_.Flush()) {
    clock_.Advance(*within);
    ASSERT_LT(++calls, 1000);
  }
  EXPECT_EQ(bus_.frames.size(), 1u);
}

TEST_F(AdapterTest, FlushSendsWhatIsQueued) {
  OpenAt250k();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Run("t0010"), "z\r");
  while (const std::optional<can::Nanos> within = adapter_.Flush()) clock_.Advance(*within);
  EXPECT_EQ(bus_.frames.size(), 5u);
}

class CrAdapterTest : public AdapterTest {
 protected:
  CrAdapterTest() : AdapterTest(Confirm::kCr) {}
};

TEST_F(CrAdapterTest, ConfirmsFramesWithABareCr) {
  OpenAt250k();
  EXPECT_EQ(Run("t1230"), "\r");
  EXPECT_EQ(Run("T000000010"), "\r");
  EXPECT_EQ(Run("r1230"), "\r");
}

TEST_F(AdapterTest, ReceivedFramesComeOutInOrderWithTimeStampsWhenOn) {
  // Three frames close together (more than the two receive buffers hold) and one later.
  const std::vector<bus::InjectedFrame> injected = {
      {can::Nanos(0), Frame(0x10, false, {1})},
      {can::Nanos(0), Frame(0x1ABCDE, true, {2, 3})},
      {can::Nanos(0), can::CanFrame{0x7FF, false, true, 3}},
      {milliseconds(30), Frame(0x11, false, {})},
  };
  module_.Inject(injected);
  ASSERT_EQ(Run("S5"), "\r");
  ASSERT_EQ(Run("Z1"), "\r");
  const int64_t opened_ms = std::chrono::duration_cast<milliseconds>(clock_.Now()).count() % 60'000;
  ASSERT_EQ(RunOpen(), "\r");
  const std::vector<Reply> received = ServeFor(milliseconds(40));
  ASSERT_EQ(received.size(), injected.size());
  for (size_t i = 0; i < injected.size(); ++i) {
    EXPECT_EQ(received[i].kind, slcan::ReplyKind::kFrame);
    EXPECT_EQ(received[i].frame, injected[i].frame) << i;
    ASSERT_TRUE(received[i].timestamp_ms) << i;
  }
  // Stamped within the millisecond the adapter looks at its buffers.
  EXPECT_LE(*received[0].timestamp_ms - opened_ms, 2);
  EXPECT_NEAR(*received[3].timestamp_ms - *received[0].timestamp_ms, 30, 2);
}

TEST_F(AdapterTest, ReceivesWithoutTimeStampsAndNothingWhileClosed) {
  module_.Inject(
      {{can::Nanos(0), Frame(0x10, false, {1})}, {milliseconds(10), Frame(0x11, false, {})}});
  OpenAt250k();
  std::vector<Reply> received = ServeFor(milliseconds(5));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].timestamp_ms);
  ASSERT_EQ(Run("C"), "\r");
  EXPECT_TRUE(ServeFor(milliseconds(20)).empty()) << "off the bus, nothing is received";
  EXPECT_EQ(adapter_.ServiceWithin(), std::nullopt) << "closed and idle: no wake-ups";
}

// A clock that moves on by `step` at every reading: a firmware so slow that frames land in the
// receive buffers between any two of its register accesses.
class SteppingClock final : public can::Clock {
 public:
  explicit SteppingClock(Nanos step) : step_(step) {}
  Nanos Now() override { return now_ += step_; }

 private:
  Nanos now_{std::chrono::seconds(1)};
  const Nanos step_;
};

TEST(SlowAdapterTest, AFirmwareThatLooksLateLosesFramesAndSaysSoButNeverReordersThem) {
  // Pairs of short frames (53 bit times with the intermission, 212 us at 250 kbit/s) back to
  // back, a pair every 3 ms, and a burst of eight at the end.
  std::vector<bus::InjectedFrame> injected;
  for (uint32_t i = 0; i < 24; ++i) {
    const can::Nanos at = i < 16 ? milliseconds(3 * (i / 2)) : milliseconds(50);
    injected.push_back({at, Frame(0x100 + i, false, {})});
  }
  struct SlowCase {
    microseconds step;
    bool loses;
  };
  // Faster than a frame, nothing is lost; slower, the module loses what finds both buffers
  // full, as the part does.
  const SlowCase cases[] = {{microseconds(10), false},
                            {microseconds(30), false},
                            {microseconds(150), true},
                            {microseconds(900), true}};
  for (const SlowCase& c : cases) {
    SCOPED_TRACE(c.step.count());
    SteppingClock clock(c.step);
    bus::CanModule module(clock, {kAdapterOscHz, std::nullopt}, nullptr);
    SlcanAdapter adapter(module, clock, Confirm::kLetter);
    module.Inject(injected);
    auto run = [&](std::string_view line) {
      std::optional<Reply> reply;
      for (int i = 0; i < 1000 && !reply; ++i) reply = adapter.Execute(*slcan::ParseCommand(line));
      return reply;
    };
    ASSERT_TRUE(run("S5"));
    ASSERT_TRUE(run("O"));
    std::vector<Reply> received;
    for (int i = 0; i < 20000; ++i) adapter.Service(received);
    EXPECT_EQ(received.size() < injected.size(), c.loses) << received.size();
    for (size_t i = 1; i < received.size(); ++i) {
      EXPECT_LT(received[i - 1].frame.id, received[i].frame.id) << i;
    }
    const std::optional<Reply> status = run("F");
    ASSERT_TRUE(status);
    EXPECT_EQ((status->flags & slcan::kStatusDataOverrun) != 0, c.loses);
    EXPECT_EQ(run("F")->flags & slcan::kStatusDataOverrun, 0) << "told once";
    // Closed and opened again: nothing comes a second time.
    ASSERT_TRUE(run("C"));
    ASSERT_TRUE(run("O"));
    received.clear();
    for (int i = 0; i < 100; ++i) adapter.Service(received);
    EXPECT_TRUE(received.empty()) << std::hex << received.front().frame.id;
  }
}

}  // namespace
}  // namespace nexosim::adapter
