#include "nexosim/bus/can_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "can/can_registers.h"
#include "can/register_access.h"
#include "can/testing/manual_clock.h"

namespace nexosim::bus {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using ::testing::ElementsAre;

// 8-byte extended control frame: 142 bits, 568 us at 250 kbit/s (see frame_bits_test.cpp).
const can::CanFrame kControlFrame{
    4, true, false, 8, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00}};
constexpr can::Nanos kControlFrameTime = microseconds(568);
constexpr can::Nanos kBitTime = microseconds(4);  // default timing at the default oscillator
constexpr can::Nanos kStart = milliseconds(1000);

struct BusRecord {
  can::CanFrame frame;
  can::Nanos end;
  bool operator==(const BusRecord&) const = default;
};

class RecordingObserver : public BusObserver {
 public:
  void OnBusFrame(const can::CanFrame& frame, can::Nanos end) override {
    records.push_back({frame, end});
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const BusRecord& r : records) ids.push_back(r.frame.id);
    return ids;
  }
  std::vector<BusRecord> records;
};

class CanModuleTest : public ::testing::Test {
 protected:
  explicit CanModuleTest(SimulatedBusConfig config = {}) : module_(clock_, config, &observer_) {}

  void SetDefaultTiming() {
    const uint8_t timing[] = {0xC1, 0xBA, 0x07};
    ASSERT_TRUE(module_.Write(can::kBitTiming1, timing));
  }
  // Moves the clock on and lets the module catch up, as the next register access would.
  void Advance(can::Nanos by) {
    clock_.Advance(by);
    module_.CatchUp();
  }
  void GoOnBus() { can::WriteRegister(module_, can::kCanControl, can::kControlOnBus); }
  void GoOffBus() {
    can::WriteRegister(module_, can::kCanControl, 0x40);
    can::WriteRegister(module_, can::kCanControl, 0x60);
  }

  can::ManualClock clock_{kStart};
  RecordingObserver observer_;
  CanModule module_;
};

TEST_F(CanModuleTest, StartsOffTheBusInConfigurationMode) {
  EXPECT_EQ(can::ReadRegister(module_, can::kCanControl), can::kModeConfiguration);
  EXPECT_EQ(can::ReadRegister(module_, can::kStatus), can::kModeConfiguration);
  for (uint32_t buffer : can::kTxBuffers) EXPECT_EQ(can::ReadRegister(module_, buffer), 0);
  for (uint32_t buffer : can::kRxBuffers) EXPECT_EQ(can::ReadRegister(module_, buffer), 0);
}

TEST_F(CanModuleTest, ModeFromTheControlRegisterShowsInTheStatusRegister) {
  struct ModeCase {
    uint8_t control;
    uint8_t status;
    bool on_bus;
  };
  const ModeCase cases[] = {
      {0x00, 0x00, true},  {0x40, 0x40, false}, {0x00, 0x00, true},  {0x60, 0x60, false},
      {0x80, 0x80, false}, {0xE0, 0xE0, false}, {0x07, 0x80, false}, {0x27, 0x20, false},
  };
  SetDefaultTiming();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.control);
    can::WriteRegister(module_, can::kCanControl, c.control);
    EXPECT_EQ(can::ReadRegister(module_, can::kCanControl), c.control);
    EXPECT_EQ(can::ReadRegister(module_, can::kStatus), c.status);
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(1));
    EXPECT_EQ(can::TxPending(module_, 0), !c.on_bus);
    can::WriteRegister(module_, can::kTxBuffers[0], 0);  // withdraw what did not go
  }
}

TEST_F(CanModuleTest, RegistersWithoutBehaviourAndOtherAddressesAreMemory) {
  struct MemoryCase {
    uint32_t address;
    uint8_t written;
    uint8_t read;
  };
  const MemoryCase cases[] = {
      {0x000, 0x5A, 0x5A},
      {0xFFF, 0xA5, 0xA5},
      {can::kFilterBase, 0x12, 0x12},
      {can::kMaskBase + 7, 0x34, 0x34},
      {0xF2E, 0x56, 0x56},
      {can::kBitTiming3, 0x43, 0x43},
      {can::kIoControl, 0x30, 0x30},
      {can::kPortDirection, 0xFB, 0xFB},
      {can::kTxBuffers[1] + 13, 9, 9},
      {can::kStatus, 0xFF, can::kModeConfiguration},  // read-only
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.address);
    can::WriteRegister(module_, c.address, c.written);
    EXPECT_EQ(can::ReadRegister(module_, c.address), c.read);
  }
}

TEST_F(CanModuleTest, AccessesOutsideTheMemoryFailAndTouchNothing) {
  uint8_t bytes[2] = {0x11, 0x22};
  EXPECT_FALSE(module_.Write(0xFFF, bytes));
  EXPECT_FALSE(module_.Read(0xFFF, bytes));
  EXPECT_FALSE(module_.Read(0x1000, std::span(bytes, 0)));
  EXPECT_TRUE(module_.Read(0xFFF, std::span(bytes, 0)));
  EXPECT_EQ(can::ReadRegister(module_, 0xFFF), 0);
}

TEST_F(CanModuleTest, RequestClearsWhenTheFrameTimeHasPassed) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(kControlFrameTime - can::Nanos(1));
  EXPECT_TRUE(can::TxPending(module_, 0));
  EXPECT_TRUE(observer_.records.empty());
  Advance(can::Nanos(1));
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_THAT(observer_.records, ElementsAre(BusRecord{kControlFrame, kStart + kControlFrameTime}));
}

TEST_F(CanModuleTest, FrameTimeFollowsTheBitTimingAndOscillator) {
  // BRP 4: a quantum of 10 periods; 14 quanta a bit; at 20 MHz 7 us a bit.
  const uint8_t timing[] = {0x44, 0xEA, 0x43};
  module_.Write(can::kBitTiming1, timing);
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(microseconds(142 * 7) - can::Nanos(1));
  EXPECT_TRUE(can::TxPending(module_, 0));
  Advance(can::Nanos(1));
  EXPECT_FALSE(can::TxPending(module_, 0));
}

TEST_F(CanModuleTest, OffTheBusNothingIsSentUntilItGoesOn) {
  SetDefaultTiming();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(milliseconds(500));
  EXPECT_TRUE(can::TxPending(module_, 0));
  GoOnBus();
  const can::Nanos on = clock_.Now();
  Advance(kControlFrameTime);
  EXPECT_FALSE(can::TxPending(module_, 0));
  ASSERT_EQ(observer_.records.size(), 1u);
  EXPECT_EQ(observer_.records[0].end, on + kControlFrameTime);
}

TEST_F(CanModuleTest, GoingOffTheBusWaitsForThePendingFramesThenStopsLaterOnes) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  can::SendFrame(module_, 1, kControlFrame);  // waits for the first
  Advance(microseconds(100));
  GoOffBus();
  EXPECT_EQ(can::ReadRegister(module_, can::kStatus),
            0);  // still on the bus while frames are pending
  Advance(milliseconds(100));
  EXPECT_EQ(observer_.records.size(), 2u);
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_FALSE(can::TxPending(module_, 1));
  EXPECT_EQ(can::ReadRegister(module_, can::kStatus), 0x60);

  can::SendFrame(module_, 2, kControlFrame);  // requested off the bus: it waits
  Advance(milliseconds(100));
  EXPECT_EQ(observer_.records.size(), 2u);
  EXPECT_TRUE(can::TxPending(module_, 2));
}

TEST_F(CanModuleTest, RequestsMadeWhileLeavingTheBusWaitForTheNextTimeOn) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(microseconds(100));
  GoOffBus();  // the frame on the wire still has to go
  can::SendFrame(module_, 1, can::CanFrame{1, false, false, 0});
  Advance(microseconds(100));
  can::WriteRegister(module_, can::kCanControl, 0x60);  // a second leave request changes nothing
  can::SendFrame(module_, 2, can::CanFrame{2, false, false, 0});
  Advance(milliseconds(100));
  EXPECT_EQ(observer_.Ids(), std::vector<uint32_t>{4});
  EXPECT_EQ(can::ReadRegister(module_, can::kStatus), 0x60);
  EXPECT_TRUE(can::TxPending(module_, 1));
  EXPECT_TRUE(can::TxPending(module_, 2));

  // Buffer 0 asked again once its frame has gone, while buffer 1 of the first leave is pending.
  observer_.records.clear();
  GoOnBus();
  Advance(milliseconds(100));
  EXPECT_EQ(observer_.Ids(), (std::vector<uint32_t>{2, 1}));
  can::SendFrame(module_, 0, kControlFrame);
  can::SendFrame(module_, 1, can::CanFrame{1, false, false, 0});  // waits behind buffer 0
  GoOffBus();
  Advance(kControlFrameTime + microseconds(10));
  can::SendFrame(module_, 0, kControlFrame);  // after the leave request: must not go
  Advance(milliseconds(100));
  EXPECT_EQ(observer_.Ids(), (std::vector<uint32_t>{2, 1, 4, 1}));
  EXPECT_TRUE(can::TxPending(module_, 0));
  EXPECT_EQ(can::ReadRegister(module_, can::kStatus), 0x60);
}

TEST_F(CanModuleTest, DrainSendsWhatWasRequestedAfterTheHostLetGo) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  GoOffBus();
  module_.Drain();
  EXPECT_EQ(observer_.records.size(), 1u);
  EXPECT_EQ(can::ReadRegister(module_, can::kStatus), 0x60);
}

TEST_F(CanModuleTest, PendingBuffersGoByPriorityThenHigherBufferFirst) {
  struct OrderCase {
    const char* name;
    uint8_t priority[3];
    std::vector<uint32_t> order;  // identifiers, buffer i sends identifier i
  };
  const OrderCase cases[] = {
      {"equal priorities", {0, 0, 0}, {2, 1, 0}},
      {"buffer 0 highest", {3, 0, 0}, {0, 2, 1}},
      {"buffer 1 above 2 above 0", {1, 3, 2}, {1, 2, 0}},
  };
  SetDefaultTiming();
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    observer_.records.clear();
    for (int buffer = 0; buffer < 3; ++buffer) {
      can::SendFrame(module_, buffer, can::CanFrame{static_cast<uint32_t>(buffer), false, false, 1},
                     c.priority[buffer]);
    }
    GoOnBus();
    Advance(milliseconds(10));
    EXPECT_EQ(observer_.Ids(), c.order);
    GoOffBus();
  }
}

TEST_F(CanModuleTest, NextFrameStartsAfterTheIntermission) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(microseconds(10));
  can::SendFrame(module_, 1, kControlFrame);
  Advance(milliseconds(10));
  ASSERT_EQ(observer_.records.size(), 2u);
  EXPECT_EQ(observer_.records[1].end - observer_.records[0].end, 3 * kBitTime + kControlFrameTime);
}

TEST_F(CanModuleTest, TheFrameOnTheWireKeepsItsContentAndCannotBeWithdrawn) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(microseconds(100));
  can::WriteRegister(module_, can::kTxBuffers[0] + can::kBufferData, 0xEE);
  can::WriteRegister(module_, can::kTxBuffers[0], 0x00);
  EXPECT_TRUE(can::TxPending(module_, 0));
  Advance(kControlFrameTime);
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_THAT(observer_.records, ElementsAre(BusRecord{kControlFrame, kStart + kControlFrameTime}));
}

TEST_F(CanModuleTest, ClearingAPendingRequestWithdrawsTheFrame) {
  SetDefaultTiming();
  can::SendFrame(module_, 0, kControlFrame);
  can::WriteRegister(module_, can::kTxBuffers[0], 0x00);
  GoOnBus();
  Advance(milliseconds(10));
  EXPECT_TRUE(observer_.records.empty());
}

TEST_F(CanModuleTest, FramesOfEveryShapeGoOutAsLoaded) {
  const can::CanFrame frames[] = {
      {0x123, false, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0x18DAF110, true, false, 3, {0xAA, 0xBB, 0xCC}},
      {0x7FF, false, true, 2, {}},
      {0x1FFFFFFF, true, true, 0, {}},
      {0x000, false, false, 0, {}},
  };
  SetDefaultTiming();
  GoOnBus();
  for (const can::CanFrame& frame : frames) {
    can::SendFrame(module_, 0, frame);
    Advance(milliseconds(1));
  }
  ASSERT_EQ(observer_.records.size(), std::size(frames));
  for (size_t i = 0; i < std::size(frames); ++i) EXPECT_EQ(observer_.records[i].frame, frames[i]);
}

TEST_F(CanModuleTest, RemoteFrameCarriesNoDataAndLengthCodesAboveEightSendEight) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, can::CanFrame{0x10, false, true, 4, {9, 9, 9, 9}});
  Advance(milliseconds(1));
  can::SendFrame(module_, 0, can::CanFrame{0x11, false, false, 15, {1, 2, 3, 4, 5, 6, 7, 8}});
  Advance(milliseconds(1));
  ASSERT_EQ(observer_.records.size(), 2u);
  EXPECT_EQ(observer_.records[0].frame, (can::CanFrame{0x10, false, true, 4, {}}));
  EXPECT_EQ(observer_.records[1].frame,
            (can::CanFrame{0x11, false, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}}));
}

class NoAckTest : public CanModuleTest {
 protected:
  NoAckTest() : CanModuleTest({can::kDefaultOscHz, 2}) {}
};

TEST_F(NoAckTest, BusStallsAfterTheAcknowledgedFrames) {
  SetDefaultTiming();
  GoOnBus();
  for (int frame = 0; frame < 2; ++frame) {
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(1));
    EXPECT_FALSE(can::TxPending(module_, 0));
  }
  can::SendFrame(module_, 0, kControlFrame);
  can::SendFrame(module_, 1, kControlFrame);
  Advance(std::chrono::seconds(10));
  EXPECT_TRUE(can::TxPending(module_, 0));
  EXPECT_TRUE(can::TxPending(module_, 1));
  EXPECT_EQ(observer_.records.size(), 2u);
  EXPECT_EQ(module_.stats().frames_sent, 2u);
}

TEST_F(NoAckTest, GoingOffTheBusStopsTheStalledFrameAndLeavesItUnsent) {
  SetDefaultTiming();
  GoOnBus();
  for (int frame = 0; frame < 3; ++frame) {
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(1));
  }
  GoOffBus();
  EXPECT_TRUE(can::TxPending(module_, 0));
  can::WriteRegister(module_, can::kTxBuffers[0], 0x00);
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_EQ(observer_.records.size(), 2u);
}

// Receive side: filters 0 and 1 take extended 0x100 and 0x101 exactly into buffer 0; filters
// 2 to 5 take standard 0x123 exactly into buffer 1.
class ReceiveTest : public CanModuleTest {
 protected:
  void SetUp() override {
    SetDefaultTiming();
    can::WriteIdentifierForm(module_, can::kMaskBase, {can::kExtendedIdMask, true});
    can::WriteIdentifierForm(module_, can::kFilterBase + 0, {0x100, true});
    can::WriteIdentifierForm(module_, can::kFilterBase + 4, {0x101, true});
    can::WriteIdentifierForm(module_, can::kMaskBase + 4, {can::kStandardIdMask, false});
    for (int filter = 2; filter < 6; ++filter) {
      can::WriteIdentifierForm(module_, can::kFilterBase + 4 * filter, {0x123, false});
    }
  }
  void Inject(std::vector<can::CanFrame> frames) {
    std::vector<InjectedFrame> injected;
    for (const can::CanFrame& frame : frames) injected.push_back({can::Nanos(0), frame});
    module_.Inject(injected);
  }
};

TEST_F(ReceiveTest, AcceptedFramesArriveIntactAndRejectedOnesNever) {
  const can::CanFrame to_buffer0{0x100, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
  const can::CanFrame to_buffer1{0x123, false, false, 2, {0xAB, 0xCD}};
  const can::CanFrame remote_to_buffer0{0x101, true, true, 3, {}};
  Inject({to_buffer0,
          {0x102, true, false, 1, {7}},
          to_buffer1,
          {0x124, false, false, 0, {}},
          {0x100, false, false, 0, {}},
          remote_to_buffer0});
  GoOnBus();
  Advance(milliseconds(10));
  ASSERT_TRUE(can::RxFull(module_, 0));
  ASSERT_TRUE(can::RxFull(module_, 1));
  EXPECT_EQ(can::TakeFrame(module_, 0), to_buffer0);
  EXPECT_EQ(can::TakeFrame(module_, 1), to_buffer1);
  ASSERT_TRUE(can::RxFull(module_, 0));
  EXPECT_EQ(can::TakeFrame(module_, 0), remote_to_buffer0);
  EXPECT_FALSE(can::RxFull(module_, 0));
  EXPECT_FALSE(can::RxFull(module_, 1));
  EXPECT_EQ(module_.stats().frames_accepted, 3u);
  EXPECT_EQ(module_.stats().frames_rejected, 3u);
  EXPECT_EQ(observer_.records.size(), 6u);  // all of them were on the bus
}

TEST_F(ReceiveTest, AFullBufferMakesTheNextFrameWait) {
  Inject(
      {{0x100, true, false, 1, {1}}, {0x100, true, false, 1, {2}}, {0x123, false, false, 1, {3}}});
  GoOnBus();
  Advance(milliseconds(10));
  EXPECT_FALSE(can::RxFull(module_, 1));  // its frame waits behind the second one
  EXPECT_EQ(module_.stats().overflows, 2u);
  EXPECT_EQ(can::TakeFrame(module_, 0).data[0], 1);
  ASSERT_TRUE(can::RxFull(module_, 0));
  ASSERT_TRUE(can::RxFull(module_, 1));
  EXPECT_EQ(can::TakeFrame(module_, 0).data[0], 2);
  EXPECT_EQ(can::TakeFrame(module_, 1).data[0], 3);
}

TEST_F(ReceiveTest, TheFullBitIsClearedByTheHostButNeverSet) {
  can::WriteRegister(module_, can::kRxBuffers[0], 0x80);
  EXPECT_FALSE(can::RxFull(module_, 0));
}

TEST_F(ReceiveTest, AFrameBothBuffersAcceptTakesTheFreeOne) {
  can::WriteIdentifierForm(module_, can::kFilterBase + 8, {0x100, true});
  can::WriteIdentifierForm(module_, can::kMaskBase + 4, {can::kExtendedIdMask, true});
  Inject({{0x100, true, false, 1, {1}}, {0x100, true, false, 1, {2}}});
  GoOnBus();
  Advance(milliseconds(10));
  EXPECT_EQ(can::TakeFrame(module_, 0).data[0], 1);
  EXPECT_EQ(can::TakeFrame(module_, 1).data[0], 2);
  EXPECT_EQ(module_.stats().overflows, 0u);
}

TEST_F(ReceiveTest, InjectedFramesKeepTheirSpacingFromTheFirstTimeOnTheBus) {
  module_.Inject({{milliseconds(0), {0x100, true}}, {milliseconds(50), {0x101, true}}});
  Advance(milliseconds(100));  // off the bus: nothing yet
  EXPECT_TRUE(observer_.records.empty());
  GoOnBus();
  const can::Nanos on = clock_.Now();
  Advance(milliseconds(49));
  EXPECT_EQ(observer_.records.size(), 1u);
  Advance(milliseconds(2));
  ASSERT_EQ(observer_.records.size(), 2u);
  EXPECT_GT(observer_.records[1].end, on + milliseconds(50));
}

TEST_F(ReceiveTest, InjectedAndModuleFramesArbitrateForTheBus) {
  // Both ready when the bus goes free after the first frame: the lower identifier goes first.
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  module_.Inject({{microseconds(1), {0x123, false}}});
  can::SendFrame(module_, 1, can::CanFrame{0x7FF, false, false, 0});
  Advance(milliseconds(10));
  EXPECT_EQ(observer_.Ids(), (std::vector<uint32_t>{4, 0x123, 0x7FF}));
}

}  // namespace
}  // namespace nexosim::bus
