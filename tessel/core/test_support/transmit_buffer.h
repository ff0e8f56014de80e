// transmit_buffer.h: transmit buffer 0 of the interface device for the recording TALVEX, and
// the CAN frames read back from the component's recorded writes.
//
// The component hands a frame over by writing its image (identifier register form, length
// byte, data) from the buffer's address + 1, then 0x08 to the buffer's control register; it
// reports the buffer free while bit 3 of that register is clear. Here a frame's request is
// cleared after a chosen number of polls (reads of the control register) that still see it
// pending, or never: a bus on which nothing acknowledges.
#ifndef TESSEL_CORE_TEST_SUPPORT_TRANSMIT_BUFFER_H_
#define TESSEL_CORE_TEST_SUPPORT_TRANSMIT_BUFFER_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "vireo/testing/recording_talvex.h"

namespace tessel::test_support {

class TransmitBuffer0 {
 public:
  static constexpr int kNever = -1;

  // Polls that see frame n (counted from 0) still pending: busy_polls, or kNever from frame
  // stall_from on.
  int busy_polls = 0;
  int stall_from = kNever;

  // Becomes the device's behaviour; `device` must outlive the download, and so must this.
  void Attach(vireo::testing::RecordingState& device);

  // Frames handed over so far; polls that have seen the latest one pending; whether it is
  // pending for good.
  int frames_requested() const { return frames_; }
  int busy_polls_seen() const { return busy_polls_seen_; }
  bool stalled() const { return polls_left_ == kNever; }

 private:
  void AfterCall(const vireo::testing::RecordedCall& call);

  vireo::testing::RecordingState* device_ = nullptr;
  int frames_ = 0;
  int busy_polls_seen_ = 0;
  int polls_left_ = 0;  // kNever: the pending request never clears
};

// One frame as the component put it into transmit buffer 0.
struct SentFrame {
  int32_t id = 0;
  bool extended = false;
  bool remote = false;
  uint8_t length = 0;
  std::vector<uint8_t> data;  // `length` bytes, at most 8

  bool operator==(const SentFrame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SentFrame& frame);

// Every frame whose transmission was requested, in order.
std::vector<SentFrame> SentFrames(const std::vector<vireo::testing::RecordedCall>& calls);

}  // namespace tessel::test_support

#endif  // TESSEL_CORE_TEST_SUPPORT_TRANSMIT_BUFFER_H_
