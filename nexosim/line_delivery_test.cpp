// How a link loop that woke late hands the device what the line brought meanwhile.
#include "nexosim/line_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nexosim/adapter/adapter_timing.h"
#include "nexosim/adapter/slcan_adapter.h"
#include "nexosim/adapter/slcan_link.h"
#include "nexosim/bus/can_module.h"

namespace nexosim {
namespace {

using Clock = FaultyLine::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Records what each call brought and the clock's reading then; closes the port when told.
struct RecordingDevice final : LineDevice {
  explicit RecordingDevice(LineClock& clock) : clock(clock) {}
  Verdict Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>&) override {
    calls.push_back({{bytes.begin(), bytes.end()}, clock.Now()});
    return calls.size() == close_at_call ? Verdict::kClosePort : Verdict::kServe;
  }
  Verdict Idle(std::vector<uint8_t>&) override { return Verdict::kServe; }

  struct Call {
    std::vector<uint8_t> bytes;
    can::Nanos time;
  };
  LineClock& clock;
  std::vector<Call> calls;
  size_t close_at_call = 0;  // 0: never
};

TEST(LineDeliveryTest, ALateLoopHandsOverEachByteAtItsOwnTimeThenTheClockRunsOn) {
  LineClock clock;
  RecordingDevice device(clock);
  FaultyLine line({}, 1, FrameKind::kRequests);
  const Clock::time_point start = Clock::now() - milliseconds(100);
  line.Push(std::vector<uint8_t>{1, 2, 3}, start, milliseconds(1));  // paced: a byte a ms
  line.Push(std::vector<uint8_t>{4}, start + milliseconds(50), milliseconds(1));

  std::vector<uint8_t> answers;
  const Delivery delivery = DeliverDue(line, start + milliseconds(10), device, clock, answers);
  ASSERT_EQ(device.calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(device.calls[i].bytes, std::vector<uint8_t>{static_cast<uint8_t>(i + 1)});
  }
  EXPECT_EQ(device.calls[1].time - device.calls[0].time, milliseconds(1));
  EXPECT_EQ(device.calls[2].time - device.calls[0].time, milliseconds(2));
  EXPECT_EQ(delivery.last_due, start + milliseconds(3));
  EXPECT_EQ(line.NextDue(), start + milliseconds(51)) << "not due yet: stays on the line";
  // Released: the system's time, 90 ms on.
  EXPECT_GE(clock.Now() - device.calls[2].time, milliseconds(90));
  EXPECT_FALSE(DeliverDue(line, start + milliseconds(10), device, clock, answers).last_due);
}

TEST(LineDeliveryTest, AVerdictToCloseStopsTheDeliveryThere) {
  LineClock clock;
  RecordingDevice device(clock);
  device.close_at_call = 2;
  FaultyLine line({}, 1, FrameKind::kRequests);
  const Clock::time_point start = Clock::now();
  line.Push(std::vector<uint8_t>{1, 2, 3}, start, microseconds(10));
  std::vector<uint8_t> answers;
  const Delivery delivery = DeliverDue(line, start + milliseconds(1), device, clock, answers);
  EXPECT_EQ(delivery.verdict, LineDevice::Verdict::kClosePort);
  EXPECT_EQ(device.calls.size(), 2u);
  EXPECT_EQ(delivery.last_due, start + microseconds(20));
  EXPECT_EQ(line.NextDue(), start + microseconds(30));
}

// A dozen frame commands on a 115200 bit/s line take 23 ms, and the bus carries each in half a
// millisecond: however late the loop, the adapter's queue of eight never fills.
TEST(LineDeliveryTest, AnAdapterReachedLateTakesEveryFrameTheLineBroughtMeanwhile) {
  LineClock clock;
  bus::CanModule module(clock, {adapter::kAdapterOscHz, std::nullopt}, nullptr);
  adapter::SlcanAdapter adapter(module, clock, adapter::Confirm::kLetter);
  adapter::SlcanLink link(adapter, {});
  std::string commands = "S5\rO\r";
  std::string expected = "\r\r";
  for (int i = 0; i < 12; ++i) {
    commands += "t10" + std::to_string(i % 10) + "81122334455667788\r";
    expected += "z\r";
  }
  FaultyLine line({}, 1, FrameKind::kRequests);
  const Clock::time_point start = Clock::now() - milliseconds(200);
  const Clock::duration byte_time = microseconds(87);  // 10 bits at 115200 bit/s
  line.Push(std::vector<uint8_t>(commands.begin(), commands.end()), start, byte_time);
  std::vector<uint8_t> answers;
  DeliverDue(line, Clock::now(), link, clock, answers);
  EXPECT_EQ(std::string(answers.begin(), answers.end()), expected);
}

}  // namespace
}  // namespace nexosim
