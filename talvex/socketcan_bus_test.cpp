#include "talvex/socketcan_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/can/error.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "can/identifier_form.h"
#include "can/register_access.h"
#include "can/testing/manual_clock.h"
#include "talvex/testing/fake_can_socket.h"

namespace talvex {
namespace {

using ::testing::ElementsAre;
using testing::FakeCanSocket;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uint8_t kRate250k[] = {0xC1, 0xBA, 0x07};  // Tessel's default at 20 MHz
constexpr uint8_t kRate500k[] = {0xC0, 0xBA, 0x07};
const can::CanFrame kFrame{0x5, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
const can::CanFrame kOther{0x6, true, false, 1, {9}};
constexpr int kTimeOutMs = 100;

// A controller on a SocketCAN bus to the fake interface, whose driver echoes frames itself unless
// told otherwise.
struct SocketRig {
  explicit SocketRig(std::optional<uint32_t> interface_rate = std::nullopt,
                     int window = kDefaultSocketCanWindow, bool driver_echoes = true)
      : bus_(socket_, clock_,
             {"COM2", "can0", can::kDefaultOscHz, kTimeOutMs, 1, interface_rate, window,
              driver_echoes},
             nullptr),
        controller_(clock_, bus_) {}

  bool SetTiming(std::span<const uint8_t> timing) {
    return controller_.Write(can::kBitTiming1, timing);
  }
  bool GoOnBus() {
    const uint8_t on = can::kModeNormal;
    return controller_.Write(can::kCanControl, std::span(&on, 1));
  }
  // The component's two writes that take the module off the bus.
  void GoOffBus() {
    can::WriteRegister(controller_, can::kCanControl, 0x40);
    can::WriteRegister(controller_, can::kCanControl, 0x60);
  }
  void JoinAt250k() {
    ASSERT_TRUE(SetTiming(kRate250k));
    ASSERT_TRUE(GoOnBus());
  }
  // Lets the controller play the bus forward, as a register access does.
  void Access() { can::ReadRegister(controller_, can::kCanStatus); }
  can::Nanos FrameTime(const can::CanFrame& frame) const {
    return controller_.timing().Duration(can::FrameBitCount(frame), can::kDefaultOscHz);
  }
  // The time after a frame is taken before the next may be offered.
  can::Nanos BusTime(const can::CanFrame& frame) const {
    return controller_.timing().Duration(can::FrameBitCount(frame) + can::kIntermissionBits,
                                         can::kDefaultOscHz);
  }

  // The order of these members matters: bus_ is constructed from the socket and the clock, and
  // controller_ from the clock and the bus.
  can::ManualClock clock_{std::chrono::seconds(1000)};
  FakeCanSocket socket_;
  SocketCanBus bus_;
  can::CanController controller_;
};

class SocketCanBusTest : public ::testing::Test, protected SocketRig {};

TEST_F(SocketCanBusTest, ARequestClearsWhenTheKernelTakesItsFrameAndItsOwnEchoConfirmsIt) {
  JoinAt250k();
  socket_.echo = false;
  can::SendFrame(controller_, 0, kFrame);
  for (int i = 0; i < 3; ++i) Access();
  EXPECT_THAT(socket_.taken, ElementsAre(kFrame));
  EXPECT_FALSE(can::TxPending(controller_, 0));
  EXPECT_EQ(bus_.in_flight(), 1u);
  // Someone else's frame that looks the same is no confirmation.
  socket_.Arrive(kFrame);
  clock_.Advance(kLookInterval);
  Access();
  EXPECT_EQ(bus_.in_flight(), 1u);
  socket_.Echo(kFrame);
  clock_.Advance(kLookInterval);
  Access();
  EXPECT_EQ(bus_.in_flight(), 0u);
  EXPECT_EQ(socket_.sends, 1);
}

// A USB adapter's echoes, a millisecond or more late, through a window of 3 frames.
TEST(SocketCanBusWindowTest, UpToAWindowOfFramesGoBeforeTheirEchoesComeEachConfirmedInOrder) {
  SocketRig rig(std::nullopt, 3);
  rig.JoinAt250k();
  rig.socket_.echo = false;
  // Back to back: the window is the pace, not the bus time.
  const can::CanFrame frames[] = {kFrame, kOther, kFrame, kOther};
  for (const can::CanFrame& frame : frames) {
    can::SendFrame(rig.controller_, 0, frame);
    rig.Access();
  }
  EXPECT_THAT(rig.socket_.taken, ElementsAre(kFrame, kOther, kFrame));
  EXPECT_TRUE(can::TxPending(rig.controller_, 0)) << "the fourth waits while the window is full";
  rig.socket_.Echo(kOther);  // not the oldest: confirms nothing
  rig.Access();
  EXPECT_EQ(rig.bus_.in_flight(), 3u);
  EXPECT_TRUE(can::TxPending(rig.controller_, 0));
  rig.socket_.Echo(kFrame);
  rig.Access();
  EXPECT_TRUE(can::TxPending(rig.controller_, 0)) << "the window drains to half before a run";
  rig.socket_.Echo(kOther);
  rig.Access();
  EXPECT_THAT(rig.socket_.taken, ElementsAre(kFrame, kOther, kFrame, kOther));
  EXPECT_FALSE(can::TxPending(rig.controller_, 0));
  EXPECT_EQ(rig.bus_.in_flight(), 2u);
  for (const can::CanFrame& frame : {kFrame, kOther}) rig.socket_.Echo(frame);
  rig.clock_.Advance(kLookInterval);
  rig.Access();
  EXPECT_EQ(rig.bus_.in_flight(), 0u);
  EXPECT_EQ(rig.socket_.sends, 4);
}

// A host polling the buffer of a frame that waits for the window waits for the echo that frees
// it, then finds the frame gone.
TEST(SocketCanBusWindowTest, AReaderOfABusyBufferWaitsForTheEchoThatFreesTheWindow) {
  SocketRig rig(std::nullopt, 1);
  rig.JoinAt250k();
  rig.socket_.echo = false;
  can::SendFrame(rig.controller_, 0, kFrame);
  rig.Access();
  can::SendFrame(rig.controller_, 0, kOther);
  rig.Access();
  EXPECT_TRUE(can::TxPending(rig.controller_, 0));
  rig.socket_.Echo(kFrame);
  rig.bus_.AwaitProgress(rig.controller_, 1);
  EXPECT_GT(rig.socket_.paused, can::Nanos(0)) << "slept the echo's time on the bus first";
  rig.bus_.Step(rig.controller_, rig.clock_.Now());
  EXPECT_THAT(rig.socket_.taken, ElementsAre(kFrame, kOther));
  EXPECT_FALSE(can::TxPending(rig.controller_, 0));
}

TEST_F(SocketCanBusTest, AFullQueueIsTriedAgainOnceTheFrameCouldHaveGoneNeverTwice) {
  JoinAt250k();
  // Two refusals and then an acceptance make three sends in all, with one frame taken.
  socket_.refusals = 2;
  can::SendFrame(controller_, 0, kFrame);
  Access();
  EXPECT_EQ(socket_.sends, 1);
  EXPECT_TRUE(can::TxPending(controller_, 0));
  Access();  // too soon: not offered again
  EXPECT_EQ(socket_.sends, 1);
  // The same larger-of-two that Offer computes, so the checks one nanosecond before and exactly at
  // the limit hold for either term.
  const can::Nanos requeue = std::max<can::Nanos>(kMinRequeueDelay, FrameTime(kFrame));
  clock_.Advance(requeue - can::Nanos(1));
  Access();
  EXPECT_EQ(socket_.sends, 1);
  clock_.Advance(can::Nanos(1));
  Access();
  EXPECT_EQ(socket_.sends, 2);
  // The second refusal starts a new delay from its own time, so a full requeue has to pass again.
  clock_.Advance(requeue);
  Access();
  EXPECT_EQ(socket_.sends, 3);
  EXPECT_THAT(socket_.taken, ElementsAre(kFrame));
  EXPECT_FALSE(can::TxPending(controller_, 0));
  // A long wait after the acceptance would bring out a fourth send if the frame were still
  // pending.
  clock_.Advance(std::chrono::seconds(1));
  Access();
  EXPECT_EQ(socket_.sends, 3);
}

TEST_F(SocketCanBusTest, RefusalsForAWholeTimeOutAreAStalledBusThatLetsTheModuleLeave) {
  JoinAt250k();
  // Far more refusals than this test makes attempts, so the queue stays full throughout.
  socket_.refusals = 1'000'000;
  can::SendFrame(controller_, 0, kFrame);
  Access();
  can::WriteRegister(controller_, can::kCanControl, 0x40);
  EXPECT_TRUE(controller_.on_bus());  // a queue only full still sends what was asked before
  // The time-out runs from the first refusal, and no time has passed since then. The stall test
  // uses >=, so exactly 100 ms is enough.
  clock_.Advance(std::chrono::milliseconds(kTimeOutMs));
  can::WriteRegister(controller_, can::kCanControl, 0x60);
  EXPECT_FALSE(controller_.on_bus());
  // Leaving the bus does not withdraw the request: the buffer still asks for the frame, though the
  // kernel never took it.
  EXPECT_TRUE(can::TxPending(controller_, 0));
  EXPECT_THAT(socket_.taken, IsEmpty());
}

TEST_F(SocketCanBusTest, NoEchoForAWholeTimeOutIsAStalledBusAndNothingMoreGoesUntilItComes) {
  JoinAt250k();
  socket_.echo = false;
  can::SendFrame(controller_, 0, kFrame);
  Access();
  clock_.Advance(std::chrono::milliseconds(kTimeOutMs / 2));
  can::WriteRegister(controller_, can::kCanControl, 0x40);
  EXPECT_TRUE(controller_.on_bus());  // waits for the frame in flight to be confirmed
  clock_.Advance(std::chrono::milliseconds(kTimeOutMs));
  can::WriteRegister(controller_, can::kCanControl, 0x60);
  EXPECT_FALSE(controller_.on_bus());
  EXPECT_EQ(bus_.in_flight(), 1u);

  // On the bus again, the frame the kernel may still send holds it: nothing is offered.
  ASSERT_TRUE(GoOnBus());
  can::SendFrame(controller_, 1, kOther);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(std::chrono::seconds(1));
    Access();
  }
  EXPECT_THAT(socket_.taken, ElementsAre(kFrame));
  EXPECT_TRUE(can::TxPending(controller_, 1));
  // It goes after all: the bus is free for the next.
  socket_.echo = true;
  socket_.Echo(kFrame);
  Access();
  EXPECT_FALSE(can::TxPending(controller_, 1));
  EXPECT_THAT(socket_.taken, ElementsAre(kFrame, kOther));
  clock_.Advance(kLookInterval);
  Access();
  EXPECT_EQ(bus_.in_flight(), 0u);
}

TEST_F(SocketCanBusTest, BusOffIsAStalledBusUntilTheControllerRestarts) {
  JoinAt250k();
  socket_.echo = false;
  can::SendFrame(controller_, 0, kFrame);
  Access();
  socket_.Error(CAN_ERR_ACK);
  Access();
  can::WriteRegister(controller_, can::kCanControl, 0x40);
  EXPECT_TRUE(controller_.on_bus());  // no acknowledge: the time-out decides
  socket_.Error(CAN_ERR_BUSOFF);
  Access();
  can::WriteRegister(controller_, can::kCanControl, 0x60);
  EXPECT_FALSE(controller_.on_bus());
  EXPECT_EQ(bus_.error_frames(), 2u);

  socket_.Error(CAN_ERR_RESTARTED);
  socket_.Echo(kFrame);
  ASSERT_TRUE(GoOnBus());
  Access();
  EXPECT_EQ(bus_.in_flight(), 0u);
  socket_.echo = true;
  can::SendFrame(controller_, 1, kOther);
  clock_.Advance(std::chrono::milliseconds(1));
  Access();
  Access();
  EXPECT_FALSE(can::TxPending(controller_, 1)) << "a restarted controller is no stalled bus";
  EXPECT_THAT(socket_.taken, ElementsAre(kFrame, kOther));
}

TEST_F(SocketCanBusTest, FramesOfOtherNodesGoThroughMasksAndFiltersWhileOnTheBus) {
  // Receive buffer 0 takes extended identifier 0x100 exactly; buffer 1 takes every standard one.
  can::WriteIdentifierForm(controller_, can::kMaskBase, {0x1FFFFFFF, true});
  can::WriteIdentifierForm(controller_, can::kFilterBase, {0x100, true});
  can::WriteIdentifierForm(controller_, can::kFilterBase + 4, {0x100, true});
  can::WriteIdentifierForm(controller_, can::kMaskBase + 4, {0, false});
  for (int f = 2; f < 6; ++f)
    can::WriteIdentifierForm(controller_, can::kFilterBase + 4 * f, {0, false});
  socket_.Arrive({0x100, true, false, 1, {1}});  // off the bus: not taken
  Access();
  JoinAt250k();
  socket_.Arrive({0x101, true, false, 1, {2}});  // no filter passes it
  socket_.Arrive({0x100, true, false, 1, {3}});
  socket_.Arrive({0x7FF, false, false, 1, {4}});
  Access();
  EXPECT_FALSE(can::RxFull(controller_, 0)) << "looked at the socket again within the interval";
  clock_.Advance(kLookInterval);
  Access();
  ASSERT_TRUE(can::RxFull(controller_, 0));
  ASSERT_TRUE(can::RxFull(controller_, 1));
  EXPECT_EQ(can::TakeFrame(controller_, 0), (can::CanFrame{0x100, true, false, 1, {3}}));
  EXPECT_EQ(can::TakeFrame(controller_, 1), (can::CanFrame{0x7FF, false, false, 1, {4}}));
  EXPECT_EQ(controller_.stats().frames_rejected, 1u);
}

// The serial-line driver and vcan's default: the CAN core gives a frame back as it is written.
class CoreEchoTest : public ::testing::Test {
 protected:
  CoreEchoTest() : rig_(std::nullopt, kDefaultSocketCanWindow, false) { rig_.JoinAt250k(); }
  SocketRig rig_;
};

TEST_F(CoreEchoTest, OneFrameGoesAtATimeItsRequestClearingWhenItComesBack) {
  rig_.socket_.echo = false;
  can::SendFrame(rig_.controller_, 0, kFrame);
  can::SendFrame(rig_.controller_, 2, kOther);
  for (int i = 0; i < 3; ++i) rig_.Access();
  EXPECT_THAT(rig_.socket_.taken, ElementsAre(kFrame));
  EXPECT_TRUE(can::TxPending(rig_.controller_, 0));
  // Someone else's frame that looks the same is no confirmation.
  rig_.socket_.Arrive(kFrame);
  rig_.Access();
  EXPECT_TRUE(can::TxPending(rig_.controller_, 0));
  rig_.socket_.Echo(kFrame);
  rig_.Access();
  EXPECT_FALSE(can::TxPending(rig_.controller_, 0));
  rig_.clock_.Advance(std::chrono::seconds(1));
  rig_.Access();
  EXPECT_THAT(rig_.socket_.taken, ElementsAre(kFrame, kOther));
  EXPECT_EQ(rig_.socket_.sends, 2);
}

TEST_F(CoreEchoTest, NoEchoForAWholeTimeOutLetsTheFrameGoItsRequestSetUntilItComesAfterAll) {
  rig_.socket_.echo = false;
  can::SendFrame(rig_.controller_, 0, kFrame);
  rig_.Access();
  rig_.clock_.Advance(std::chrono::milliseconds(kTimeOutMs / 2));
  can::WriteRegister(rig_.controller_, can::kCanControl, 0x40);
  EXPECT_TRUE(rig_.controller_.on_bus());  // waits for the frame on its way
  rig_.clock_.Advance(std::chrono::milliseconds(kTimeOutMs));
  can::WriteRegister(rig_.controller_, can::kCanControl, 0x60);
  EXPECT_FALSE(rig_.controller_.on_bus());
  EXPECT_TRUE(can::TxPending(rig_.controller_, 0));

  // On the bus again, the frame the kernel may still send holds it: nothing is offered.
  ASSERT_TRUE(rig_.GoOnBus());
  can::SendFrame(rig_.controller_, 1, kOther);
  for (int i = 0; i < 3; ++i) {
    rig_.clock_.Advance(std::chrono::seconds(1));
    rig_.Access();
  }
  EXPECT_THAT(rig_.socket_.taken, ElementsAre(kFrame));
  // It goes after all: its request clears, and the bus is free for the next.
  rig_.socket_.echo = true;
  rig_.socket_.Echo(kFrame);
  rig_.Access();
  EXPECT_FALSE(can::TxPending(rig_.controller_, 0));
  EXPECT_FALSE(can::TxPending(rig_.controller_, 1));
  EXPECT_THAT(rig_.socket_.taken, ElementsAre(kFrame, kOther));
}

// The serial-line driver confirms a frame when it has it, not when the adapter has put it on
// the bus.
TEST_F(CoreEchoTest, FramesGoNoFasterThanTheBusCarriesThem) {
  can::SendFrame(rig_.controller_, 0, kFrame);
  rig_.Access();
  EXPECT_FALSE(can::TxPending(rig_.controller_, 0));
  can::SendFrame(rig_.controller_, 0, kOther);
  rig_.clock_.Advance(rig_.BusTime(kFrame) - can::Nanos(1));
  rig_.Access();
  EXPECT_THAT(rig_.socket_.taken, ElementsAre(kFrame));
  EXPECT_TRUE(can::TxPending(rig_.controller_, 0));
  rig_.clock_.Advance(can::Nanos(1));
  rig_.Access();
  EXPECT_THAT(rig_.socket_.taken, ElementsAre(kFrame, kOther));
  EXPECT_FALSE(can::TxPending(rig_.controller_, 0));
}

TEST(SocketCanBusErrorsTest, TheInterfacesErrorStateAtTheOpenShowsInComstat) {
  can::ManualClock clock;
  FakeCanSocket socket;
  SocketCanBus bus(socket, clock,
                   {"COM2", "can0", can::kDefaultOscHz, kTimeOutMs, 1, std::nullopt,
                    kDefaultSocketCanWindow, true, ErrorCounts{128, 0}},
                   nullptr);
  can::CanController controller(clock, bus);
  EXPECT_EQ(can::ReadRegister(controller, can::kComStatus), 0);
  can::WriteRegister(controller, can::kCanControl, can::kModeNormal);
  EXPECT_EQ(can::ReadRegister(controller, can::kComStatus),
            can::kTxPassive | can::kTxWarning | can::kErrorWarning);
  EXPECT_EQ(can::ReadRegister(controller, can::kTxErrorCount), 128);
}

struct RateCase {
  const char* name;
  std::optional<uint32_t> interface_rate;
  const uint8_t* timing;
  bool joins;
};

TEST(SocketCanBusRateTest, TheInterfacesOwnRateMustBeTheRegistersRate) {
  const RateCase cases[] = {
      {"an interface without a rate is taken as it is", std::nullopt, kRate500k, true},
      {"the same rate", 250000, kRate250k, true},
      {"within 1 %", 252000, kRate250k, true},
      {"more than 1 % apart", 253000, kRate250k, false},
      {"the interface at 250 kbit/s, the registers at 500", 250000, kRate500k, false},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a rig of its own, so neither a join nor a refusal carries over to the next.
    SocketRig rig(c.interface_rate);
    // The row holds a bare pointer, which has lost the array's length, so the three registers are
    // given here.
    ASSERT_TRUE(rig.SetTiming(std::span(c.timing, 3)));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(rig.GoOnBus(), c.joins);
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.controller_.on_bus(), c.joins);
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), c.joins ? 0 : 1) << error;
  }
}

TEST(SocketCanBusRateTest, TheRefusalNamesBothRatesAndTheCommandThatSetsTheInterfaces) {
  SocketRig rig(250000);
  ASSERT_TRUE(rig.SetTiming(kRate500k));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(rig.GoOnBus());
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(error, HasSubstr("talvex: COM2: CAN bit rate 500000 bit/s"));
  EXPECT_THAT(error, HasSubstr("0xC0 0xBA 0x07 at 20000000 Hz"));
  EXPECT_THAT(error, HasSubstr("can0's 250000 bit/s"));
  // The command proposes the registers' rate, 500000, not the 250000 the interface has now.
  EXPECT_THAT(error, HasSubstr("ip link set can0 type can bitrate 500000\n"));
}

TEST(SocketCanBusLossTest, AnInterfaceDownOrGoneLosesThePortAtOnceWithTheReason) {
  struct Case {
    const char* name;
    bool on_send;
    int error;
  };
  for (const Case& c : {Case{"down, as a send finds it", true, ENETDOWN},
                        Case{"gone, as the socket reports it", false, ENODEV}}) {
    SCOPED_TRACE(c.name);
    SocketRig rig;
    rig.JoinAt250k();
    (c.on_send ? rig.socket_.send_error : rig.socket_.receive_error) = c.error;
    ::testing::internal::CaptureStderr();
    can::SendFrame(rig.controller_, 0, kFrame);
    // With no echo awaited the socket is read only once kLookInterval has passed since the last
    // look, so the clock is moved on for the reported error to be found.
    rig.clock_.Advance(kLookInterval);
    rig.Access();
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.bus_.lost());
    // Exact equality also shows that the reason is printed once, however many accesses follow:
    // Lose returns early when the port is already lost.
    EXPECT_EQ(error, "talvex: COM2: can0: " + std::string(std::strerror(c.error)) + "\n");
    EXPECT_THAT(rig.socket_.taken, IsEmpty());
  }
}

}  // namespace
}  // namespace talvex
