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
  // Asks for normal mode and waits the 11 recessive bits it takes to get there.
  void GoOnBus() {
    can::WriteRegister(module_, can::kCanControl, can::kModeNormal);
    for (int i = 0; i < 10000 && Mode() != can::kModeNormal; ++i) Advance(microseconds(1));
    ASSERT_EQ(Mode(), can::kModeNormal);
  }
  uint8_t Mode() { return can::ReadRegister(module_, can::kCanStatus) & can::kOpModeMask; }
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
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), can::kModeConfiguration);
  for (uint32_t buffer : can::kTxBuffers) EXPECT_EQ(can::ReadRegister(module_, buffer), 0);
  for (uint32_t buffer : can::kRxBuffers) EXPECT_EQ(can::ReadRegister(module_, buffer), 0);
}

TEST_F(CanModuleTest, RequestedModesShowInOperationModeOnceReachedAndOnlyNormalSends) {
  struct ModeCase {
    uint8_t control;  // written to CANCON
    uint8_t mode;     // OPMODE then
    bool sends;
  };
  // From configuration mode, and back to it after each.
  const ModeCase cases[] = {
      {0x00, can::kModeNormal, true},         {0x40, can::kModeLoopback, false},
      {0x60, can::kModeListenOnly, false},    {0x20, can::kModeDisable, false},
      {0x80, can::kModeConfiguration, false}, {0xE0, can::kModeConfiguration, false},
      {0xAE, can::kModeConfiguration, false}, {0x07, can::kModeNormal, true},
      {0x2F, can::kModeDisable, false},
  };
  SetDefaultTiming();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.control);
    can::WriteRegister(module_, can::kCanControl, c.control);
    EXPECT_EQ(can::ReadRegister(module_, can::kCanControl), c.control & 0xFE);
    Advance(milliseconds(1));
    EXPECT_EQ(Mode(), c.mode);
    for (uint32_t copy : can::kCanStatusCopies) {
      EXPECT_EQ(can::ReadRegister(module_, copy), can::ReadRegister(module_, can::kCanStatus));
    }
    const size_t before = observer_.records.size();
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(1));
    EXPECT_EQ(observer_.records.size() - before, c.sends ? 1u : 0u);
    can::WriteRegister(module_, can::kTxBuffers[0], 0);  // withdraw what did not go
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
    Advance(milliseconds(1));
    ASSERT_EQ(Mode(), can::kModeConfiguration);
  }
}

TEST_F(CanModuleTest, LeavingConfigurationTakesElevenRecessiveBitsAndComingBackIsImmediate) {
  struct WaitCase {
    uint8_t from;
    uint8_t to;
    can::Nanos wait;
  };
  const can::Nanos sync = 11 * kBitTime;
  const WaitCase cases[] = {
      {can::kModeConfiguration, can::kModeNormal, sync},
      {can::kModeConfiguration, can::kModeListenOnly, sync},
      {can::kModeConfiguration, can::kModeLoopback, sync},
      {can::kModeDisable, can::kModeNormal, sync},
      {can::kModeConfiguration, can::kModeDisable, can::Nanos(0)},
      {can::kModeListenOnly, can::kModeConfiguration, can::Nanos(0)},
      {can::kModeListenOnly, can::kModeNormal, can::Nanos(0)},
      {can::kModeNormal, can::kModeConfiguration, can::Nanos(0)},  // nothing pending
      {can::kModeLoopback, can::kModeDisable, can::Nanos(0)},
  };
  SetDefaultTiming();
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    can::WriteRegister(module_, can::kCanControl, c.from);
    Advance(milliseconds(1));
    ASSERT_EQ(Mode(), c.from);
    can::WriteRegister(module_, can::kCanControl, c.to);
    if (c.wait > can::Nanos(0)) {
      EXPECT_EQ(Mode(), c.from);
      Advance(c.wait - can::Nanos(1));
      EXPECT_EQ(Mode(), c.from);
      Advance(can::Nanos(1));
    }
    EXPECT_EQ(Mode(), c.to);
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
  }
}

TEST_F(CanModuleTest, ConfigurationOnlyRegistersRefuseWritesOutsideConfigurationMode) {
  const uint32_t locked[] = {can::kBitTiming1,  can::kBitTiming2,      can::kBitTiming3,
                             can::kFilterBase,  can::kFilterBase + 23, can::kMaskBase,
                             can::kMaskBase + 7};
  SetDefaultTiming();
  for (uint8_t mode :
       {can::kModeNormal, can::kModeListenOnly, can::kModeLoopback, can::kModeDisable}) {
    SCOPED_TRACE(mode);
    can::WriteRegister(module_, can::kCanControl, mode);
    Advance(milliseconds(1));
    ASSERT_EQ(Mode(), mode);
    for (uint32_t address : locked) {
      const uint8_t before = can::ReadRegister(module_, address);
      can::WriteRegister(module_, address, static_cast<uint8_t>(~before));
      EXPECT_EQ(can::ReadRegister(module_, address), before) << address;
    }
    can::WriteRegister(module_, can::kIoControl, 0x20);  // not locked
    EXPECT_EQ(can::ReadRegister(module_, can::kIoControl), 0x20);
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
    Advance(milliseconds(1));
  }
  for (uint32_t address : locked) {
    can::WriteRegister(module_, address, 0x5A);
    EXPECT_EQ(can::ReadRegister(module_, address), 0x5A) << address;
  }
}

TEST_F(CanModuleTest, PowerOnContentsAreSeededAndAResetKeepsThemButNotTheControls) {
  // Two modules of one seed agree; the buffers, filters and masks are not all zero.
  can::ManualClock clock{kStart};
  CanModule other(clock, {}, nullptr);
  int non_zero = 0;
  for (uint32_t address = can::kFilterBase; address < can::kMaskEnd; ++address) {
    EXPECT_EQ(can::ReadRegister(module_, address), can::ReadRegister(other, address));
    if (can::ReadRegister(module_, address) != 0) ++non_zero;
  }
  EXPECT_GT(non_zero, 16);
  const uint32_t data = can::kTxBuffers[1] + can::kBufferData;
  const uint8_t powered_on = can::ReadRegister(module_, data);
  SetDefaultTiming();
  can::WriteRegister(module_, data, static_cast<uint8_t>(~powered_on));
  GoOnBus();
  can::SendFrame(module_, 2, kControlFrame);
  module_.Reset(can::ResetKind::kOther);
  EXPECT_EQ(Mode(), can::kModeConfiguration);
  EXPECT_EQ(can::ReadRegister(module_, can::kCanControl), can::kModeConfiguration);
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[2]), 0);  // nothing pending
  EXPECT_EQ(can::ReadRegister(module_, can::kBitTiming1), 0);
  EXPECT_EQ(can::ReadRegister(module_, data), static_cast<uint8_t>(~powered_on));
  module_.Reset(can::ResetKind::kPowerOn);
  EXPECT_EQ(can::ReadRegister(module_, data), powered_on);
  Advance(milliseconds(10));
  EXPECT_TRUE(observer_.records.empty()) << "the frame cut off by the reset never completes";
}

TEST_F(CanModuleTest, TheWindowShowsTheBufferWinChooses) {
  struct WindowCase {
    uint8_t win;  // CANCON bits 3-1
    uint32_t buffer;
  };
  const WindowCase cases[] = {
      {0b000, can::kRxBuffers[0]}, {0b001, can::kRxBuffers[0]}, {0b010, can::kTxBuffers[2]},
      {0b011, can::kTxBuffers[1]}, {0b100, can::kTxBuffers[0]}, {0b101, can::kRxBuffers[1]},
      {0b110, can::kRxBuffers[0]}, {0b111, can::kRxBuffers[0]},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.win);
    can::WriteRegister(module_, can::kCanControl,
                       static_cast<uint8_t>(can::kModeConfiguration | (c.win << 1)));
    can::WriteRegister(module_, can::kWindowBase + can::kBufferData + 7, c.win);
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
    EXPECT_EQ(can::ReadRegister(module_, c.buffer + can::kBufferData + 7), c.win);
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
      {can::kBitTiming3, 0x43, 0x43},
      {can::kIoControl, 0x30, 0x30},
      {can::kPortDirection, 0xFB, 0xFB},
      {can::kTxBuffers[1] + 13, 9, 9},
      {can::kCanStatus, 0xFF, can::kModeConfiguration},  // read-only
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
  const can::Nanos requested = clock_.Now();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(kControlFrameTime - can::Nanos(1));
  EXPECT_TRUE(can::TxPending(module_, 0));
  EXPECT_TRUE(observer_.records.empty());
  Advance(can::Nanos(1));
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_THAT(observer_.records,
              ElementsAre(BusRecord{kControlFrame, requested + kControlFrameTime}));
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
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus),
            0);  // still on the bus while frames are pending
  Advance(milliseconds(100));
  EXPECT_EQ(observer_.records.size(), 2u);
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_FALSE(can::TxPending(module_, 1));
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), 0x60);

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
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), 0x60);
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
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), 0x60);
}

TEST_F(CanModuleTest, DrainSendsWhatWasRequestedAfterTheHostLetGo) {
  SetDefaultTiming();
  GoOnBus();
  can::SendFrame(module_, 0, kControlFrame);
  GoOffBus();
  module_.Drain();
  EXPECT_EQ(observer_.records.size(), 1u);
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), 0x60);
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
  const can::Nanos requested = clock_.Now();
  can::SendFrame(module_, 0, kControlFrame);
  Advance(microseconds(100));
  can::WriteRegister(module_, can::kTxBuffers[0] + can::kBufferData, 0xEE);
  can::WriteRegister(module_, can::kTxBuffers[0], 0x00);
  EXPECT_TRUE(can::TxPending(module_, 0));
  Advance(kControlFrameTime);
  EXPECT_FALSE(can::TxPending(module_, 0));
  // Sent whole: not aborted.
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[0]) & can::kTxAborted, 0);
  EXPECT_THAT(observer_.records,
              ElementsAre(BusRecord{kControlFrame, requested + kControlFrameTime}));
}

TEST_F(CanModuleTest, ClearingAPendingRequestWithdrawsTheFrame) {
  SetDefaultTiming();
  can::SendFrame(module_, 0, kControlFrame);
  can::WriteRegister(module_, can::kTxBuffers[0], 0x00);
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[0]), can::kTxAborted);
  GoOnBus();
  Advance(milliseconds(10));
  EXPECT_TRUE(observer_.records.empty());
  can::SendFrame(module_, 0, kControlFrame);  // a new request clears TXABT
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[0]), can::kTxRequest);
}

TEST_F(CanModuleTest, AbortAllAbortsEveryRequestNotYetOnTheWire) {
  SetDefaultTiming();
  GoOnBus();
  for (int buffer = 2; buffer >= 0; --buffer) {
    can::SendFrame(module_, buffer, can::CanFrame{static_cast<uint32_t>(buffer), false, false, 0});
  }
  Advance(microseconds(10));  // buffer 2's frame is on the wire
  can::WriteRegister(module_, can::kCanControl, can::kAbortAll);
  EXPECT_EQ(can::ReadRegister(module_, can::kCanControl), can::kAbortAll);
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[0]), can::kTxAborted);
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[1]), can::kTxAborted);
  Advance(milliseconds(1));
  EXPECT_EQ(observer_.Ids(), std::vector<uint32_t>{2});
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[2]), 0) << "sent whole: not aborted";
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

TEST_F(NoAckTest, UnacknowledgedFramesClimbToErrorPassiveAndStayThereNeverBusOff) {
  SetDefaultTiming();
  GoOnBus();
  for (int frame = 0; frame < 2; ++frame) {
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(1));
    EXPECT_FALSE(can::TxPending(module_, 0));
  }
  can::SendFrame(module_, 0, kControlFrame);
  // Each attempt: 142 bits less the 8 after the acknowledgement slot, 14 of error flag and
  // delimiter, 3 of intermission.
  const can::Nanos attempt = (142 - 8 + 14 + 3) * kBitTime;
  struct Step {
    int attempts;
    uint8_t tx_count;
    uint8_t comstat;
  };
  const Step steps[] = {
      {1, 8, 0x00},
      {12, 96, can::kTxWarning | can::kErrorWarning},
      {16, 128, can::kTxPassive | can::kTxWarning | can::kErrorWarning},
      {1000, 128, can::kTxPassive | can::kTxWarning | can::kErrorWarning},
  };
  int done = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.attempts);
    Advance((step.attempts - done) * attempt);
    done = step.attempts;
    EXPECT_EQ(can::ReadRegister(module_, can::kTxErrorCount), step.tx_count);
    EXPECT_EQ(can::ReadRegister(module_, can::kComStatus), step.comstat);
    EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[0]), can::kTxRequest | can::kTxError);
  }
  EXPECT_EQ(can::ReadRegister(module_, can::kRxErrorCount), 0);
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), can::kModeNormal | can::kInterruptError);
  EXPECT_EQ(observer_.records.size(), 2u) << "a failed attempt is no frame on the log";
  EXPECT_EQ(module_.stats().frames_sent, 2u);
}

TEST_F(NoAckTest, TheRetriedFrameIsAbortedByClearingItsRequestOrByAbortAll) {
  SetDefaultTiming();
  GoOnBus();
  for (int frame = 0; frame < 2; ++frame) {  // the two that are acknowledged
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(1));
  }
  for (const bool abort_all : {false, true}) {
    SCOPED_TRACE(abort_all);
    GoOnBus();
    can::SendFrame(module_, 0, kControlFrame);
    can::SendFrame(module_, 1, kControlFrame);
    Advance(milliseconds(100));
    if (abort_all) {
      can::WriteRegister(module_, can::kCanControl, can::kAbortAll);
    } else {
      can::WriteRegister(module_, can::kTxBuffers[0], 0);
      can::WriteRegister(module_, can::kTxBuffers[1], 0);
    }
    for (int buffer = 0; buffer < 2; ++buffer) {
      EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[buffer]) & ~can::kTxError,
                can::kTxAborted)
          << buffer;
    }
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
    Advance(milliseconds(1));
    EXPECT_EQ(Mode(), can::kModeConfiguration);
    EXPECT_EQ(can::ReadRegister(module_, can::kComStatus), 0) << "configuration clears the counts";
  }
}

TEST_F(NoAckTest, GoingOffTheBusStopsTheRetriedFrameAndLeavesItPending) {
  SetDefaultTiming();
  GoOnBus();
  for (int frame = 0; frame < 3; ++frame) {
    can::SendFrame(module_, 0, kControlFrame);
    Advance(milliseconds(20));
  }
  GoOffBus();
  EXPECT_EQ(Mode(), can::kModeListenOnly);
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
  module_.Inject({{can::Nanos(0), to_buffer0},
                  {can::Nanos(0), {0x102, true, false, 1, {7}}},
                  {can::Nanos(0), to_buffer1},
                  {can::Nanos(0), {0x124, false, false, 0, {}}},
                  {can::Nanos(0), {0x100, false, false, 0, {}}},
                  {milliseconds(20), remote_to_buffer0}});
  GoOnBus();
  Advance(milliseconds(10));
  ASSERT_TRUE(can::RxFull(module_, 0));
  ASSERT_TRUE(can::RxFull(module_, 1));
  EXPECT_EQ(can::ReadRegister(module_, can::kRxBuffers[0]), can::kRxFull);      // filter 0
  EXPECT_EQ(can::ReadRegister(module_, can::kRxBuffers[1]), can::kRxFull | 2);  // filter 2
  EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus) & can::kInterruptCodeMask,
            can::kInterruptRxBuffer1);
  EXPECT_EQ(can::TakeFrame(module_, 0), to_buffer0);
  EXPECT_EQ(can::TakeFrame(module_, 1), to_buffer1);
  Advance(milliseconds(20));
  ASSERT_TRUE(can::RxFull(module_, 0));
  EXPECT_EQ(can::ReadRegister(module_, can::kRxBuffers[0]),
            can::kRxFull | can::kRxRemote | can::kRx0FilterHit);
  EXPECT_EQ(can::TakeFrame(module_, 0), remote_to_buffer0);
  EXPECT_FALSE(can::RxFull(module_, 0));
  EXPECT_FALSE(can::RxFull(module_, 1));
  EXPECT_EQ(module_.stats().frames_accepted, 3u);
  EXPECT_EQ(module_.stats().frames_rejected, 3u);
  EXPECT_EQ(can::ReadRegister(module_, can::kComStatus), 0);
  EXPECT_EQ(observer_.records.size(), 6u);  // all of them were on the bus
}

TEST_F(ReceiveTest, ThreeFramesIntoTwoBuffersLoseOneAndSayWhere) {
  struct OverflowCase {
    const char* name;
    uint8_t buffer0_control;
    uint32_t ids[3];  // 0x100: buffer 0's, 0x123: buffer 1's
    uint8_t kept[2];  // data byte of the frame each buffer keeps; 0: empty
    uint8_t comstat;
  };
  const OverflowCase cases[] = {
      {"buffer 0 full", 0, {0x100, 0x100, 0x123}, {1, 3}, can::kRx0Overflow},
      {"buffer 1 full", 0, {0x123, 0x123, 0x123}, {0, 1}, can::kRx1Overflow},
      {"double buffered", can::kRxDoubleBuffer, {0x100, 0x100, 0x100}, {1, 2}, can::kRx1Overflow},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.name);
    can::WriteRegister(module_, can::kRxBuffers[0], c.buffer0_control);
    std::vector<InjectedFrame> injected;
    for (uint8_t i = 0; i < 3; ++i) {
      const bool extended = c.ids[i] == 0x100;
      injected.push_back(
          {can::Nanos(0), {c.ids[i], extended, false, 1, {static_cast<uint8_t>(i + 1)}}});
    }
    module_.Inject(injected);
    GoOnBus();
    Advance(milliseconds(10));
    for (int buffer = 0; buffer < 2; ++buffer) {
      EXPECT_EQ(can::RxFull(module_, buffer), c.kept[buffer] != 0) << buffer;
      if (c.kept[buffer] != 0) {
        EXPECT_EQ(can::ReadFrame(module_, buffer).data[0], c.kept[buffer]);
      }
    }
    EXPECT_EQ(can::ReadRegister(module_, can::kComStatus), c.comstat);
    EXPECT_EQ(can::ReadRegister(module_, can::kCanStatus), can::kModeNormal | can::kInterruptError);
    // The host clears the flag; a freed buffer finds no frame that waited.
    can::WriteRegister(module_, can::kComStatus, 0);
    EXPECT_EQ(can::ReadRegister(module_, can::kComStatus), 0);
    can::WriteRegister(module_, can::kRxBuffers[0], 0);
    can::WriteRegister(module_, can::kRxBuffers[1], 0);
    Advance(milliseconds(10));
    EXPECT_FALSE(can::RxFull(module_, 0));
    EXPECT_FALSE(can::RxFull(module_, 1));
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
  }
  EXPECT_EQ(module_.stats().overflows, 4u);
}

TEST_F(ReceiveTest, TheFullBitIsClearedByTheHostButNeverSet) {
  can::WriteRegister(module_, can::kRxBuffers[0], 0x80);
  EXPECT_FALSE(can::RxFull(module_, 0));
}

TEST_F(ReceiveTest, ReceiveModesChooseTheKindsABufferTakes) {
  struct ModeCase {
    uint8_t rx_mode;
    can::CanFrame frame;
    bool taken;
  };
  const ModeCase cases[] = {
      {0x00, {0x100, true}, true},      {0x00, {0x555, true}, false}, {0x60, {0x555, false}, true},
      {0x60, {0x1FFFFFFF, true}, true}, {0x40, {0x100, true}, true},  {0x20, {0x100, true}, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.rx_mode) << " " << c.frame.id);
    can::WriteRegister(module_, can::kRxBuffers[0], c.rx_mode);
    can::WriteRegister(module_, can::kRxBuffers[1], c.rx_mode);
    module_.Inject({{can::Nanos(0), c.frame}});
    GoOnBus();
    Advance(milliseconds(10));
    EXPECT_EQ(can::RxFull(module_, 0), c.taken);
    EXPECT_EQ(can::ReadRegister(module_, can::kRxBuffers[0]) & can::kRxModeMask, c.rx_mode);
    can::WriteRegister(module_, can::kRxBuffers[0], 0);
    can::WriteRegister(module_, can::kRxBuffers[1], 0);
    can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
  }
}

TEST_F(ReceiveTest, LoopbackReceivesItsOwnFramesThroughTheFiltersAndNeverSendsThem) {
  can::WriteRegister(module_, can::kCanControl, can::kModeLoopback);
  Advance(milliseconds(1));
  can::SendFrame(module_, 0, {0x100, true, false, 2, {7, 8}});
  can::SendFrame(module_, 1, {0x555, true, false, 0});  // no filter passes it
  Advance(milliseconds(10));
  EXPECT_FALSE(can::TxPending(module_, 0));
  EXPECT_FALSE(can::TxPending(module_, 1));
  ASSERT_TRUE(can::RxFull(module_, 0));
  EXPECT_EQ(can::TakeFrame(module_, 0), (can::CanFrame{0x100, true, false, 2, {7, 8}}));
  EXPECT_FALSE(can::RxFull(module_, 1));
  EXPECT_TRUE(observer_.records.empty());
}

TEST_F(ReceiveTest, ListenOnlySendsNothingAndStillReceives) {
  module_.Inject({{milliseconds(1), {0x123, false, false, 1, {9}}}});
  can::WriteRegister(module_, can::kCanControl, can::kModeListenOnly);
  Advance(microseconds(100));
  can::SendFrame(module_, 0, kControlFrame);
  Advance(milliseconds(10));
  EXPECT_TRUE(can::TxPending(module_, 0));
  ASSERT_TRUE(can::RxFull(module_, 1));
  EXPECT_EQ(can::TakeFrame(module_, 1).data[0], 9);
  EXPECT_EQ(observer_.Ids(), std::vector<uint32_t>{0x123});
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
  // Buffer 1 lost arbitration once (TXLARB stays until it is asked again); buffer 0 never did.
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[1]), can::kTxLostArbitration);
  EXPECT_EQ(can::ReadRegister(module_, can::kTxBuffers[0]), 0);
}

}  // namespace
}  // namespace nexosim::bus
