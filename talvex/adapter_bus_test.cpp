#include "talvex/adapter_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "can/identifier_form.h"
#include "can/register_access.h"
#include "can/testing/manual_clock.h"
#include "talvex/testing/fake_adapter.h"

namespace talvex {
namespace {

using ::testing::ElementsAre;
using testing::FakeAdapter;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uint8_t kRate250k[] = {0xC1, 0xBA, 0x07};  // Tessel's default at 20 MHz
// The fields are identifier, extended, remote, length and data, so this frame goes out as
// T000123452ABCD and the next one as t123142; the expected commands below spell these out.
const can::CanFrame kExtended{0x12345, true, false, 2, {0xAB, 0xCD}};
const can::CanFrame kStandard{0x123, false, false, 1, {0x42}};

// Short, as the tests of a silent adapter wait it out.
constexpr int kTimeOutMs = 100;

// A controller on an adapter bus to the fake adapter.
struct AdapterRig {
  explicit AdapterRig(uint64_t osc_hz = can::kDefaultOscHz, int window = kDefaultWindow)
      : bus_(adapter_, clock_, {"COM2", osc_hz, kTimeOutMs, 0, window}, nullptr),
        controller_(clock_, bus_, {osc_hz}) {}

  bool SetTiming(std::span<const uint8_t> timing) {
    return controller_.Write(can::kBitTiming1, timing);
  }
  bool GoOnBus() {
    const uint8_t on = can::kModeNormal;
    return controller_.Write(can::kCanControl, std::span(&on, 1));
  }
  void GoOffBus() { can::WriteRegister(controller_, can::kCanControl, can::kModeConfiguration); }
  // On the bus at 250 kbit/s, the commands of that forgotten.
  void JoinAt250k() {
    ASSERT_TRUE(SetTiming(kRate250k));
    ASSERT_TRUE(GoOnBus());
    adapter_.commands.clear();
  }
  // Lets the controller play the bus forward, as a register access does.
  void Access() { can::ReadRegister(controller_, can::kCanStatus); }
  // Requests frame `n` (identifier 0x100 + n) in buffer 0 once it is free, then looks at the
  // line: the frames a host streams through the buffer. False while the buffer is busy.
  bool Stream(int n) {
    Access();
    if (can::TxPending(controller_, 0)) return false;
    can::SendFrame(controller_, 0, {static_cast<uint32_t>(0x100 + n), false, false, 0, {}});
    Access();
    return true;
  }

  // The tests on the delay before a new offer stop one microsecond short of it, so time has to
  // stand still between calls to Advance.
  can::ManualClock clock_{std::chrono::seconds(1000)};
  FakeAdapter adapter_;
  AdapterBus bus_;
  can::CanController controller_;
};

// Each TEST_F gets a new rig, so a lost line or a dialect learned in one test cannot leak into the
// next. The inheritance is protected to let the test bodies use the members directly.
class AdapterBusTest : public ::testing::Test, protected AdapterRig {};

// BEL counts as an answer here because an adapter whose channel is already closed may refuse C;
// the reset must still go on to Z0 and succeed.
TEST_F(AdapterBusTest, ResetClosesTheChannelAndTurnsTimeStampsOff) {
  for (const char* answer : {"\r", "\a"}) {
    SCOPED_TRACE(answer == std::string("\r") ? "CR" : "BEL");
    adapter_.command_answer = answer;
    adapter_.commands.clear();
    EXPECT_TRUE(bus_.Reset(controller_));
    EXPECT_THAT(adapter_.commands, ElementsAre("C", "Z0"));
  }
}

// The silent adapter has to come first: a lost line stays lost, so in the other order the second
// call would fail whatever the time-out did.
TEST_F(AdapterBusTest, ResetFailsWhenTheAdapterDoesNotAnswer) {
  adapter_.command_answer = "";
  EXPECT_FALSE(bus_.Reset(controller_));
  adapter_.lost = true;
  EXPECT_FALSE(bus_.Reset(controller_));
}

// The timing bytes are in register order, and rate_command chooses which half of the rate test
// applies.
struct RateCase {
  const char* name;
  uint64_t osc_hz;
  std::array<uint8_t, 3> timing;
  const char* rate_command;  // nullptr: refused
};

// With 0xBA 0x07 behind it, the first register divides the rate by its low six bits plus one: 0xC0
// gives 500 kbit/s, 0xC1 half of that, 0xC4 a fifth and 0xF1 a fiftieth, 10 kbit/s. The rate also
// scales with the oscillator, so the registers for 1000 kbit/s at 20 MHz give 800 at 16 MHz, and
// those for 250 give 200, which is refused.
const RateCase kRates[] = {
    // The README's table of Tessel's timing settings for each standard rate.
    {"1000 kbit/s", can::kDefaultOscHz, {0x40, 0x99, 0x02}, "S8"},
    {"800 kbit/s at 16 MHz", 16'000'000, {0x40, 0x99, 0x02}, "S7"},
    {"500 kbit/s", can::kDefaultOscHz, {0xC0, 0xBA, 0x07}, "S6"},
    {"Tessel's default, 250 kbit/s", can::kDefaultOscHz, {0xC1, 0xBA, 0x07}, "S5"},
    {"125 kbit/s", can::kDefaultOscHz, {0xC3, 0xBA, 0x07}, "S4"},
    {"100 kbit/s", can::kDefaultOscHz, {0xC4, 0xBA, 0x07}, "S3"},
    {"50 kbit/s", can::kDefaultOscHz, {0xC9, 0xBA, 0x07}, "S2"},
    {"20 kbit/s", can::kDefaultOscHz, {0xD8, 0xBA, 0x07}, "S1"},
    {"10 kbit/s", can::kDefaultOscHz, {0xF1, 0xBA, 0x07}, "S0"},
    // Other segments to the same rates.
    {"500 kbit/s in 10 quanta", can::kDefaultOscHz, {0x01, 0x99, 0x02}, "S6"},
    {"10 kbit/s in 25 quanta", can::kDefaultOscHz, {0x27, 0xBF, 0x07}, "S0"},
    // Rates no adapter sets.
    {"83.333 kbit/s is no standard rate", can::kDefaultOscHz, {0x05, 0xBA, 0x07}, nullptr},
    {"the default timing at 16 MHz: 200 kbit/s", 16'000'000, {0xC1, 0xBA, 0x07}, nullptr},
    {"320 kbit/s at 16 MHz", 16'000'000, {0x00, 0xBF, 0x07}, nullptr},
};

TEST(AdapterBusRateTest, GoingOnTheBusSetsTheStandardRateThenOpensOrRefusesAtOnce) {
  for (const RateCase& rate : kRates) {
    SCOPED_TRACE(rate.name);
    AdapterRig fixture(rate.osc_hz);
    ASSERT_TRUE(fixture.SetTiming(rate.timing));
    ::testing::internal::CaptureStderr();
    const bool joined = fixture.GoOnBus();
    const std::string error = ::testing::internal::GetCapturedStderr();
    if (rate.rate_command) {
      EXPECT_TRUE(joined);
      EXPECT_THAT(fixture.adapter_.commands, ElementsAre(rate.rate_command, "O"));
      EXPECT_EQ(can::ReadRegister(fixture.controller_, can::kCanStatus), 0);
      EXPECT_THAT(error, IsEmpty());
    } else {
      EXPECT_FALSE(joined);
      EXPECT_THAT(fixture.adapter_.commands, IsEmpty());
      EXPECT_EQ(can::ReadRegister(fixture.controller_, can::kCanStatus), can::kModeConfiguration);
      EXPECT_EQ(can::ReadRegister(fixture.controller_, can::kCanControl), can::kModeConfiguration);
      EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
      char registers[40];
      std::snprintf(registers, sizeof registers, "0x%02X 0x%02X 0x%02X", rate.timing[0],
                    rate.timing[1], rate.timing[2]);
      EXPECT_THAT(error, HasSubstr(registers));
      EXPECT_THAT(error, HasSubstr(std::to_string(rate.osc_hz) + " Hz"));
      EXPECT_THAT(error, HasSubstr("10000 20000 50000 100000 125000 250000 500000 800000 1000000"));
    }
  }
}

// 0x05 divides by six where 0xC0 divides by one, so the rate is 500000 / 6 = 83333.3, printed in
// whole bits per second.
TEST(AdapterBusRateTest, TheRefusalNamesTheRateComputed) {
  AdapterRig fixture;
  const uint8_t timing[] = {0x05, 0xBA, 0x07};
  ASSERT_TRUE(fixture.SetTiming(timing));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fixture.GoOnBus());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("talvex: COM2: CAN bit rate 83333 bit/s"));
}

TEST_F(AdapterBusTest, AnAdapterThatRefusesOrIsSilentKeepsTheModuleOffTheBus) {
  struct Case {
    const char* name;
    std::string answer;
  };
  for (const Case& c : {Case{"BEL", "\a"}, Case{"no answer", ""}}) {
    SCOPED_TRACE(c.name);
    adapter_.command_answer = c.answer;
    ASSERT_TRUE(SetTiming(kRate250k));
    EXPECT_FALSE(GoOnBus());
    EXPECT_EQ(can::ReadRegister(controller_, can::kCanStatus), can::kModeConfiguration);
    EXPECT_FALSE(controller_.on_bus());
  }
}

struct FrameCase {
  const char* name;
  can::CanFrame frame;
  const char* command;
};

// A command is a letter (t or r with three identifier digits, T or R with eight), one length
// digit, then the data in hex: t, 123, 2, AA55. A remote frame keeps its length but carries no
// data, so length 4 gives r7FF4. The fake lists commands without their CR.
const FrameCase kFrames[] = {
    {"standard data", {0x123, false, false, 2, {0xAA, 0x55}}, "t1232AA55"},
    {"extended data",
     {0x1FFFFFFF, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
     "T1FFFFFFF80102030405060708"},
    {"standard remote", {0x7FF, false, true, 4, {}}, "r7FF4"},
    {"extended remote", {0x4, true, true, 0, {}}, "R000000040"},
    {"empty", {0x0, false, false, 0, {}}, "t0000"},
};

TEST_F(AdapterBusTest, ARequestSendsItsFrameOnceAsOneCommandAndFreesItsBufferAtOnce) {
  JoinAt250k();
  adapter_.frame_answer = "";  // no answer yet: the frame stays on its way
  for (const FrameCase& c : kFrames) {
    SCOPED_TRACE(c.name);
    adapter_.commands.clear();
    can::SendFrame(controller_, 0, c.frame);
    EXPECT_FALSE(can::TxPending(controller_, 0));
    // Further accesses while the answer is awaited must not send the frame again; the list still
    // has to hold one command.
    for (int i = 0; i < 3; ++i) Access();
    EXPECT_THAT(adapter_.commands, ElementsAre(c.command));
    EXPECT_EQ(bus_.in_flight(), 1u);
    adapter_.output = "z\r";
    // At 250 kbit/s a millisecond is 250 bit times, longer than any of these frames, so the next
    // case does not find the adapter's queue still occupied.
    clock_.Advance(std::chrono::milliseconds(1));
    Access();
    EXPECT_EQ(bus_.in_flight(), 0u);
  }
}

// z and Z belong to one dialect and a bare CR to the other. Each case needs its own rig because
// the first confirmation settles the dialect for the frames that follow.
TEST(AdapterBusDialectTest, EitherConfirmationClearsTheRequestAndFixesTheDialect) {
  struct Case {
    const char* name;
    std::string confirmation;
    std::string other;
  };
  for (const Case& c : {Case{"z", "z\r", "\r"}, Case{"Z", "Z\r", "\r"}, Case{"CR", "\r", "z\r"}}) {
    SCOPED_TRACE(c.name);
    AdapterRig f;
    f.JoinAt250k();
    f.adapter_.frame_answer = c.confirmation;
    can::SendFrame(f.controller_, 0, kExtended);
    f.Access();  // sent
    f.Access();  // confirmed
    EXPECT_EQ(f.bus_.in_flight(), 0u);
    // Once the adapter has shown its dialect, the other kind of answer confirms nothing.
    f.adapter_.frame_answer = c.other;
    f.clock_.Advance(std::chrono::milliseconds(1));
    can::SendFrame(f.controller_, 0, kExtended);
    f.Access();
    f.Access();
    // The wrong kind of answer leaves the second frame awaited and adds one unknown line. The
    // right kind then releases it, and the total of two commands shows that it was not sent again
    // meanwhile.
    EXPECT_EQ(f.bus_.in_flight(), 1u);
    EXPECT_EQ(f.bus_.unknown_lines(), 1u);
    f.adapter_.output = c.confirmation;
    f.Access();
    EXPECT_EQ(f.bus_.in_flight(), 0u);
    EXPECT_EQ(f.adapter_.commands.size(), 2u);
  }
}

TEST(AdapterBusRefusalTest, ARefusedFrameStaysInFlightAndIsOfferedAgainLater) {
  struct Case {
    const char* name;
    std::array<uint8_t, 3> timing;
    can::Nanos delay;  // before the frame is offered again
  };
  // The delay is the longer of the frame's own time and the least delay. At 4 us a bit, 1 ms spans
  // 250 bits, more than this frame has; at 100 us a bit it spans only 10, so the frame's time
  // decides.
  const Case kCases[] = {
      // The frame is shorter than the least delay.
      {"250 kbit/s", {0xC1, 0xBA, 0x07}, kMinReofferDelay},
      // The time of the frame itself, at 100 us a bit.
      {"10 kbit/s",
       {0x27, 0xBF, 0x07},
       can::FrameBitCount(kStandard) * std::chrono::microseconds(100)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AdapterRig rig;
    ASSERT_TRUE(rig.SetTiming(c.timing));
    ASSERT_TRUE(rig.GoOnBus());
    rig.adapter_.commands.clear();
    // The queued answers are used up first, one for each offer; after these two refusals the fake
    // returns to its usual confirmation, which ends the third offer.
    rig.adapter_.frame_answers = {"\a", "\a"};
    can::SendFrame(rig.controller_, 0, kStandard);
    rig.Access();  // offered
    rig.Access();  // refused
    EXPECT_THAT(rig.adapter_.commands, ElementsAre("t123142"));
    EXPECT_EQ(rig.bus_.in_flight(), 1u);
    // Not again before the delay, however often the host looks.
    rig.clock_.Advance(c.delay - std::chrono::microseconds(1));
    for (int i = 0; i < 5; ++i) rig.Access();
    EXPECT_EQ(rig.adapter_.commands.size(), 1u);
    rig.clock_.Advance(std::chrono::microseconds(1));
    rig.Access();  // offered again, and refused again
    rig.Access();
    EXPECT_EQ(rig.adapter_.commands.size(), 2u);
    EXPECT_EQ(rig.bus_.in_flight(), 1u);
    // The delay counts anew from the second refusal, so the whole of it has to pass again.
    rig.clock_.Advance(c.delay);
    rig.Access();  // the third offer is confirmed
    rig.Access();
    EXPECT_THAT(rig.adapter_.commands, ElementsAre("t123142", "t123142", "t123142"));
    EXPECT_EQ(rig.bus_.in_flight(), 0u);
  }
}

// The ten seconds are a hundred time-outs. The adapter may have sent the frame without its answer
// getting through, so a second offer could put it on the bus twice.
TEST_F(AdapterBusTest, AFrameWithoutAnAnswerIsNeverOfferedAgain) {
  JoinAt250k();
  adapter_.frame_answer = "";
  can::SendFrame(controller_, 0, kStandard);
  for (int i = 0; i < 10; ++i) {
    clock_.Advance(std::chrono::seconds(1));
    Access();
  }
  EXPECT_EQ(adapter_.commands.size(), 1u);
  EXPECT_EQ(bus_.in_flight(), 1u) << "still on its way";
}

// 0x101 goes first only because nothing else is pending yet. Then 0x100 goes for its priority 3,
// and of the two with priority 1, 0x102 in buffer 2 goes before 0x111 in buffer 1. Buffer 1 can be
// used again at once because its first frame has already been taken from it.
TEST_F(AdapterBusTest, PendingBuffersGoByPriorityThenHigherBufferFirst) {
  JoinAt250k();
  adapter_.frame_answer = "";
  auto confirm = [&] {
    adapter_.output = "z\r";
    clock_.Advance(std::chrono::milliseconds(1));  // the adapter's queue has room again
    Access();
  };
  can::SendFrame(controller_, 1, {0x101, false, false, 0, {}});
  Access();  // on its way while the others are asked for
  can::SendFrame(controller_, 0, {0x100, false, false, 0, {}}, 3);
  can::SendFrame(controller_, 2, {0x102, false, false, 0, {}}, 1);
  confirm();
  can::SendFrame(controller_, 1, {0x111, false, false, 0, {}}, 1);
  confirm();
  confirm();
  confirm();
  EXPECT_THAT(adapter_.commands, ElementsAre("t1010", "t1000", "t1020", "t1110"));
  EXPECT_EQ(controller_.stats().frames_sent, 4u);
}

TEST_F(AdapterBusTest, LeavingWaitsForTheRequestedFramesThenCloses) {
  JoinAt250k();
  adapter_.frame_answer = "";
  can::SendFrame(controller_, 0, kStandard);
  can::SendFrame(controller_, 1, kExtended);
  Access();
  GoOffBus();
  EXPECT_EQ(can::ReadRegister(controller_, can::kCanStatus), 0);  // still on the bus
  can::SendFrame(controller_, 2, kStandard);                      // asked after the leave: waits
  for (int i = 0; i < 2; ++i) {
    adapter_.output = "z\r";
    Access();
  }
  EXPECT_THAT(adapter_.commands, ElementsAre("t123142", "T000123452ABCD", "C"));
  EXPECT_EQ(can::ReadRegister(controller_, can::kCanStatus), can::kModeConfiguration);
  EXPECT_TRUE(can::TxPending(controller_, 2));
}

TEST_F(AdapterBusTest, LeavingWhileTheAdapterQueueIsFullStillSendsTheFrameFirst) {
  JoinAt250k();
  adapter_.frame_answers = {"\a"};
  can::SendFrame(controller_, 0, kStandard);
  Access();    // offered
  GoOffBus();  // finds it refused
  EXPECT_EQ(can::ReadRegister(controller_, can::kCanStatus), 0);
  clock_.Advance(kMinReofferDelay);
  Access();  // offered again, and confirmed
  Access();
  EXPECT_THAT(adapter_.commands, ElementsAre("t123142", "t123142", "C"));
  EXPECT_FALSE(can::TxPending(controller_, 0));
  EXPECT_EQ(can::ReadRegister(controller_, can::kCanStatus), can::kModeConfiguration);
}

TEST_F(AdapterBusTest, LeavingABusThatRefusedEverythingForATimeOutClosesAtOnce) {
  JoinAt250k();
  adapter_.frame_answer = "\a";
  can::SendFrame(controller_, 0, kStandard);
  Access();
  for (int ms = 0; ms <= kTimeOutMs; ++ms) {
    clock_.Advance(kMinReofferDelay);
    Access();
  }
  const size_t offers = adapter_.commands.size();
  EXPECT_GT(offers, 10u);
  GoOffBus();
  ASSERT_EQ(adapter_.commands.size(), offers + 1);
  EXPECT_EQ(adapter_.commands.back(), "C");
  EXPECT_EQ(can::ReadRegister(controller_, can::kCanStatus), can::kModeConfiguration);
  EXPECT_EQ(bus_.in_flight(), 0u) << "dropped with the stalled bus";
}

TEST(AdapterBusWindowTest, FramesGatherWhileABurstIsOnItsWayAndGoTogetherUpToTheWindow) {
  for (const int window : {1, 2, 5, kDefaultWindow}) {
    SCOPED_TRACE(window);
    AdapterRig rig(can::kDefaultOscHz, window);
    rig.JoinAt250k();
    rig.adapter_.frame_answer = "";  // answers come only when the test says
    int requested = 0;
    // Twenty tries are more than the largest window needs: for 8 it is 17 requests, of which 1 is
    // on its way, 15 are gathered and 1 is left in the buffer. A larger window in the list needs
    // more tries.
    for (int i = 0; i < 20; ++i) {
      rig.clock_.Advance(std::chrono::milliseconds(10));  // the adapter's queue long empty
      if (rig.Stream(requested)) ++requested;
    }
    // The first on its way alone, all but one of two windows' worth gathered behind it, the next
    // in its buffer.
    EXPECT_EQ(requested, 2 * window + 1);
    EXPECT_TRUE(can::TxPending(rig.controller_, 0));
    EXPECT_EQ(rig.adapter_.commands.size(), 1u);
    rig.adapter_.output = "z\r";
    rig.Access();
    // The oldest window's worth of those gathered in one write; the one from the buffer gathers.
    ASSERT_EQ(rig.adapter_.commands.size(), static_cast<size_t>(window) + 1);
    for (int n = 0; n <= window; ++n) {
      // Decimal 100 + n matches the hex digits of 0x100 + n only while n is below 10, which holds
      // for windows up to 9.
      EXPECT_EQ(rig.adapter_.commands[n], "t" + std::to_string(100 + n) + "0") << n;
    }
    EXPECT_EQ(rig.adapter_.writes, 2 + 2) << "the two commands of joining, then two bursts";
    EXPECT_FALSE(can::TxPending(rig.controller_, 0));
  }
}

struct RefusalCase {
  const char* name;
  std::string answers;                // to the burst of frames 1, 2 and 3
  std::vector<std::string> commands;  // after the burst, until all are confirmed
  bool lost;
};

// Answers are matched to frames 1, 2 and 3 in order. With z, BEL, BEL, frame 1 is done, and 2 and
// 3 go again ahead of 4. With BEL, BEL, z, frame 3 has reached the bus before 1 and 2; the order
// cannot be restored, so the line fails and nothing more is sent.
TEST(AdapterBusInFlightRefusalTest, FramesRefusedGoAgainInOrderWithTheNextBurstOrTheLineFails) {
  const RefusalCase kCases[] = {
      {"all refused", "\a\a\a", {"t1010", "t1020", "t1030", "t1040"}, false},
      {"the second and third refused", "z\r\a\a", {"t1020", "t1030", "t1040"}, false},
      {"the second refused and the third taken: out of order", "z\r\az\r", {}, true},
      {"the first refused and a later one taken", "\a\az\r", {}, true},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    AdapterRig rig;
    rig.JoinAt250k();
    rig.adapter_.frame_answer = "";
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(rig.Stream(n));  // 0 goes, 1 to 3 gather
    rig.adapter_.output = "z\r";
    rig.Access();  // 0 confirmed: 1 to 3 go as one burst
    ASSERT_THAT(rig.adapter_.commands, ElementsAre("t1000", "t1010", "t1020", "t1030"));
    rig.adapter_.commands.clear();
    rig.adapter_.frame_answer = "z\r";
    // The answers are in place before frame 4 is streamed, so its first access takes in the
    // refusals, and the delay before a new offer leaves time for it to join the same burst.
    rig.adapter_.output = c.answers;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.Stream(4));  // gathers behind those refused
    // Ten steps of 500 us make 5 ms, well past the 1 ms before a new offer, with accesses left
    // over to read the confirmations.
    for (int i = 0; i < 10; ++i) {
      rig.clock_.Advance(std::chrono::microseconds(500));
      rig.Access();
    }
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.adapter_.commands, c.commands);
    EXPECT_EQ(rig.bus_.lost(), c.lost);
    if (c.lost) {
      EXPECT_THAT(error, HasSubstr("talvex: COM2: the adapter refused a frame and took one sent "
                                   "after it"));
    } else {
      EXPECT_THAT(error, IsEmpty());
      EXPECT_EQ(rig.bus_.in_flight(), 0u);
    }
  }
}

struct ReceiveCase {
  const char* name;
  std::string lines;
  std::vector<uint32_t> ids;  // of the frames in receive buffers 0 then 1
};

TEST_F(AdapterBusTest, ReceivedFramesPassTheMasksAndFiltersIntoTheBuffers) {
  // Buffer 0: standard 0x123 exactly; buffer 1: extended 0x12300 to 0x123FF.
  can::WriteIdentifierForm(controller_, can::kMaskBase, {0x7FF, false});
  can::WriteIdentifierForm(controller_, can::kFilterBase, {0x123, false});
  can::WriteIdentifierForm(controller_, can::kFilterBase + 4, {0x123, false});
  can::WriteIdentifierForm(controller_, can::kMaskBase + 4, {0x1FFFFF00, true});
  for (int f = 2; f < 6; ++f)
    can::WriteIdentifierForm(controller_, can::kFilterBase + 4 * f, {0x12300, true});
  JoinAt250k();

  adapter_.output = "t1241AA\rT000123451BB\rt1232AABB\rT000124001CC\r";
  Access();
  EXPECT_TRUE(can::RxFull(controller_, 0));
  EXPECT_TRUE(can::RxFull(controller_, 1));
  EXPECT_EQ(can::TakeFrame(controller_, 0), (can::CanFrame{0x123, false, false, 2, {0xAA, 0xBB}}));
  EXPECT_EQ(can::TakeFrame(controller_, 1), (can::CanFrame{0x12345, true, false, 1, {0xBB}}));
  EXPECT_EQ(controller_.stats().frames_accepted, 2u);
  EXPECT_EQ(controller_.stats().frames_rejected, 2u);

  // Time-stamped lines, a remote frame, and two that find its buffer full: lost.
  adapter_.output = "r1230EA5F\rt1231011234\rt1231020001\r";
  Access();
  EXPECT_EQ(can::TakeFrame(controller_, 0), (can::CanFrame{0x123, false, true, 0, {}}));
  EXPECT_EQ(controller_.stats().overflows, 2u);
  EXPECT_EQ(can::ReadRegister(controller_, can::kComStatus), can::kRx0Overflow);
  EXPECT_FALSE(can::RxFull(controller_, 0));
  EXPECT_EQ(bus_.unknown_lines(), 0u);
}

TEST_F(AdapterBusTest, FramesInTheReadThatOpensTheChannelAreKeptAndNoneAfterItCloses) {
  // Masks of 0 and standard filters: buffer 0 takes every standard frame, and overflows into
  // buffer 1. The third finds both full and is lost.
  can::WriteRegister(controller_, can::kRxBuffers[0], can::kRxDoubleBuffer);
  for (int mask = 0; mask < 2; ++mask) {
    can::WriteIdentifierForm(controller_, can::kMaskBase + 4 * mask, {0, false});
  }
  for (int f = 0; f < 6; ++f)
    can::WriteIdentifierForm(controller_, can::kFilterBase + 4 * f, {0, false});
  adapter_.after_open = "t1001AA\rt2001BB\rt3001CC\r";
  JoinAt250k();
  EXPECT_EQ(can::TakeFrame(controller_, 0), (can::CanFrame{0x100, false, false, 1, {0xAA}}));
  EXPECT_EQ(can::TakeFrame(controller_, 1), (can::CanFrame{0x200, false, false, 1, {0xBB}}));
  EXPECT_EQ(controller_.stats().frames_accepted, 3u);
  EXPECT_EQ(controller_.stats().overflows, 1u);
  EXPECT_EQ(can::ReadRegister(controller_, can::kComStatus), can::kRx1Overflow);

  GoOffBus();
  adapter_.output = "t4001DD\r";
  Access();
  EXPECT_FALSE(can::RxFull(controller_, 0));
  EXPECT_FALSE(can::RxFull(controller_, 1));
  EXPECT_EQ(controller_.stats().frames_accepted, 3u);
}

TEST_F(AdapterBusTest, LinesThatAreNeitherAnswersNorFramesAreCountedAndPassedOver) {
  JoinAt250k();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kUnknown[] = {
      {"garbage", "x!?\r"},
      {"noise bytes", "\x01\xFF\r"},
      {"a confirmation with nothing sent", "z\r"},
      {"a bell with nothing asked", "\a"},
      {"a bare CR with nothing asked", "\r"},
      {"a broken frame", "t12\r"},
      {"a status answer never asked for", "F00\r"},
  };
  // The count runs on through the cases, so each input must add exactly one, including a lone BEL,
  // which has no CR to end it.
  uint64_t count = 0;
  for (const Case& c : kUnknown) {
    SCOPED_TRACE(c.name);
    adapter_.output = c.bytes;
    Access();
    EXPECT_EQ(bus_.unknown_lines(), ++count);
  }
  // The line goes on working.
  can::SendFrame(controller_, 0, kStandard);
  Access();
  EXPECT_FALSE(can::TxPending(controller_, 0));
}

// The adapter comes back after one failed access, but the bus must neither recover nor write the
// requested frame to it.
TEST_F(AdapterBusTest, ALostLineIsLostForGood) {
  JoinAt250k();
  adapter_.lost = true;
  Access();
  EXPECT_TRUE(bus_.lost());
  adapter_.lost = false;
  can::SendFrame(controller_, 0, kStandard);
  Access();
  EXPECT_TRUE(bus_.lost());
  EXPECT_THAT(adapter_.commands, IsEmpty());
}

}  // namespace
}  // namespace talvex
