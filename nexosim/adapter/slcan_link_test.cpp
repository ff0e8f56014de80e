// The adapter's end of the line: bytes in, bytes out, over the firmware and a CAN module on a
// clock that the tests move by hand.
#include "nexosim/adapter/slcan_link.h"

#include <gtest/gtest.h>

#include <string>

#include "can/testing/manual_clock.h"
#include "nexosim/bus/can_module.h"

namespace nexosim::adapter {
namespace {

using can::Nanos;
using std::chrono::milliseconds;

class LinkTest : public ::testing::Test {
 protected:
  explicit LinkTest(SlcanFaults faults = {})
      : module_(clock_, {kAdapterOscHz, std::nullopt}, nullptr),
        adapter_(module_, clock_, Confirm::kLetter),
        link_(adapter_, faults) {}

  // What the host is sent back for `bytes`.
  std::string Send(std::string_view bytes) {
    std::vector<uint8_t> out;
    last_verdict_ =
        link_.Receive(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), out);
    // O is answered once the module has reached normal mode, at the wake that the link asks for.
    for (int i = 0; i < 1000 && link_.opening(); ++i) {
      clock_.Advance(link_.WakeWithin().value_or(can::Nanos(1000)));
      link_.Idle(out);
    }
    return std::string(out.begin(), out.end());
  }

  // What the host is sent, unasked, while the clock runs for `span`.
  std::string IdleFor(can::Nanos span) {
    std::vector<uint8_t> out;
    const can::Nanos end = clock_.Now() + span;
    // The same stepping as a host loop would do: sleep no longer than WakeWithin says, then call
    // Idle. The last step is cut so that Idle also runs exactly at `end`.
    while (clock_.Now() < end) {
      const auto within = link_.WakeWithin();
      clock_.Advance(within ? std::min<can::Nanos>(*within, end - clock_.Now())
                            : end - clock_.Now());
      link_.Idle(out);
    }
    return std::string(out.begin(), out.end());
  }

  can::ManualClock clock_;
  bus::CanModule module_;
  SlcanAdapter adapter_;
  SlcanLink link_;
  LineDevice::Verdict last_verdict_ = LineDevice::Verdict::kServe;
};

TEST_F(LinkTest, AnswersLinesInOrderHoweverTheBytesArrive) {
  struct Case {
    std::string_view bytes;
    std::string_view answer;
  };
  // One link runs through all the cases, so their order matters: "S" leaves half a line that "5\r"
  // completes, and the rate set by it is what lets the later O succeed.
  const Case cases[] = {
      {"V\rN\r", "V0101\rNNEXO\r"},
      {"S", ""},
      {"5\r", "\r"},  // the rest of a line
      {"\r\r", ""},   // empty lines, as hosts send to clear the line: no answer
      {"\n", ""},
      {"X\r", "\a"},             // no command
      {"t12\r", "\a"},           // cut short
      {"\x01\xFFjunk\r", "\a"},  // noise
      {"\a", "\a"},              // a BEL is no command either
      {"O\rt1230\r", "\rz\r"},
      {"t1230\r\n", "z\r"},  // CR LF
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.bytes), c.answer) << c.bytes;
}

TEST_F(LinkTest, CommandsBehindAWaitingCloseWaitWithIt) {
  // The frame needs at least 44 bits, 176 us at 250 kbit/s, and the clock stands still, so C gets
  // no answer and V stays unread behind it.
  EXPECT_EQ(Send("S5\rO\rt1230\rC\rV\r"), "\r\rz\r");
  EXPECT_EQ(Send("N\r"), "") << "still waiting for the frame to go";
  // Once the frame has gone, Idle answers C with CR and then works through V and N in the order
  // they came.
  EXPECT_EQ(IdleFor(milliseconds(1)), "\rV0101\rNNEXO\r");
}

TEST_F(LinkTest, ReceivedFramesGoToTheHostAsLines) {
  module_.Inject({{can::Nanos(0), {0x123, false, false, 2, {0xAB, 0xCD}}},
                  {milliseconds(5), {0x1234567, true, true, 0, {}}}});
  EXPECT_EQ(Send("S5\rO\r"), "\r\r");
  // The first line reads as t, identifier 123, length 2, data ABCD; the second as R, the eight
  // digits 01234567 and length 0.
  EXPECT_EQ(IdleFor(milliseconds(10)), "t1232ABCD\rR012345670\r");
}

// The member pointer picks which of the counted faults to set; the others stay off.
SlcanFaults Faults(std::optional<uint64_t> SlcanFaults::*fault, uint64_t value) {
  SlcanFaults faults;
  faults.*fault = value;
  return faults;
}

class StopAfterTest : public LinkTest {
 protected:
  StopAfterTest() : LinkTest(Faults(&SlcanFaults::stop_after, 2)) {}
};

TEST_F(StopAfterTest, AnswersNothingAfterItsCommands) {
  module_.Inject({{milliseconds(2), {0x10, false, false, 0, {}}}});
  // S5 and O are the two commands allowed. V is the third and starts the silence, which covers N
  // too.
  EXPECT_EQ(Send("S5\r\rO\rV\rN\r"), "\r\r") << "the empty line does not count";
  EXPECT_EQ(IdleFor(milliseconds(5)), "") << "nor are frames sent";
}

class CloseAfterTest : public LinkTest {
 protected:
  CloseAfterTest() : LinkTest(Faults(&SlcanFaults::close_after, 2)) {}
};

TEST_F(CloseAfterTest, ClosesThePortWhenOneMoreCommandComes) {
  EXPECT_EQ(Send("V\rN\r"), "V0101\rNNEXO\r");
  EXPECT_EQ(last_verdict_, LineDevice::Verdict::kServe);
  // The command over the limit is neither executed nor answered: the verdict comes before the
  // adapter sees it.
  EXPECT_EQ(Send("F\r"), "");
  EXPECT_EQ(last_verdict_, LineDevice::Verdict::kClosePort);
}

class GarbageTest : public LinkTest {
 protected:
  GarbageTest() : LinkTest(Faults(&SlcanFaults::garbage_every, 2)) {}
};

TEST_F(GarbageTest, PutsAGarbageLineBeforeEverySecondLine) {
  module_.Inject({{can::Nanos(0), {0x10, false, false, 0, {}}}});
  // The lines count V's answer, the BEL, then the CRs of S5 and O, so garbage comes before the
  // second and the fourth.
  EXPECT_EQ(Send("V\rX\rS5\rO\r"), "V0101\r!garbage\r\a\r!garbage\r\r");
  EXPECT_EQ(IdleFor(milliseconds(2)), "t0100\r") << "frames are lines too: the fifth";
  EXPECT_EQ(Send("F\r"), "!garbage\rF00\r");
}

class FirstOfBurstTest : public LinkTest {
 protected:
  // Static, because it runs before the base class is constructed.
  static SlcanFaults FirstOnly() {
    SlcanFaults faults;
    faults.first_of_burst = true;
    return faults;
  }
  FirstOfBurstTest() : LinkTest(FirstOnly()) {}
};

TEST_F(FirstOfBurstTest, OnlyTheFirstCommandOfWhatArrivesAtOnceIsAnsweredAndDone) {
  EXPECT_EQ(Send("V\rN\r"), "V0101\r");
  EXPECT_EQ(Send("S"), "");
  // The S came in an earlier call, but the command is complete only now, so it counts as the first
  // of this burst and O is passed over.
  EXPECT_EQ(Send("5\rO\r"), "\r") << "a command ends the burst it ends in";
  EXPECT_EQ(Send("O\r"), "\r");
  EXPECT_EQ(Send("t1230\rt1240\rt1250\r"), "z\r");
  EXPECT_EQ(IdleFor(milliseconds(5)), "");
  EXPECT_EQ(Send("C\r"), "\r") << "the one frame taken has gone";
}

}  // namespace
}  // namespace nexosim::adapter
