// frame_pace.h: when the next data frame may be handed over, at the pace the target needs.
//
// A target that writes its own flash stalls for every erase and block write and takes no frame
// meanwhile; its two receive buffers hold what comes during a stall, and a third frame is lost.
// So the download keeps at least frame_us between the hand-overs of two data frames, and
// row_us more before a data frame that reaches a row of row_bytes bytes the previous data frame
// did not (the target erases that row first). The time counts from the previous data frame,
// whatever control frames came between; the download's first data frame waits for none. With
// a pace of all 0 every frame may go at once. Times are seconds of one monotonic clock. Not thread-safe.
#ifndef TESSEL_CORE_DOWNLOAD_FRAME_PACE_H_
#define TESSEL_CORE_DOWNLOAD_FRAME_PACE_H_

#include <cstdint>
#include <vector>

#include "tessel/core/settings/settings.h"

namespace tessel {

class FramePace {
 public:
  explicit FramePace(TargetPace pace) : pace_(pace) {}

  bool paced() const { return pace_.frame_us > 0 || pace_.row_us > 0; }
  // Seconds still to wait at `now` before the data frame of `length` bytes from `address`; 0
  // when it may go.
  double WaitBefore(int64_t address, int64_t length, double now) const;
  // That data frame was handed over at `now`.
  void HandedOver(int64_t address, int64_t length, double now);

 private:
  int64_t LastRow(int64_t address, int64_t length) const;

  TargetPace pace_;
  bool handed_ = false;   // a data frame has been handed over
  double last_at_ = 0;    // the previous data frame's hand-over
  int64_t last_row_ = -1;  // the row its last byte lies in
};

// One region as the download sends it: whole blocks of `block` bytes from `start` up to `end`.
struct PacedRegion {
  int64_t start = 0;
  int64_t end = 0;
  int64_t block = 0;
};

// The least time the data frames of `regions` take at `pace`, in seconds: the pauses alone,
// since a port that is slower than the pace sets the time itself.
double PacedSeconds(const TargetPace& pace, const std::vector<PacedRegion>& regions);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_FRAME_PACE_H_
