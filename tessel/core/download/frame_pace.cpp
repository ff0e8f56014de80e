#include "tessel/core/download/frame_pace.h"

#include <algorithm>

namespace tessel {
namespace {

constexpr double kSecondsPerUs = 1e-6;

}  // namespace

int64_t FramePace::LastRow(int64_t address, int64_t length) const {
  return pace_.row_bytes > 0 ? (address + length - 1) / pace_.row_bytes : 0;
}

double FramePace::WaitBefore(int64_t address, int64_t length, double now) const {
  if (!paced() || !handed_) return 0;
  const bool new_row = LastRow(address, length) != last_row_;
  const double gap = (pace_.frame_us + (new_row ? pace_.row_us : 0)) * kSecondsPerUs;
  return std::max(0.0, last_at_ + gap - now);
}

void FramePace::HandedOver(int64_t address, int64_t length, double now) {
  handed_ = true;
  last_at_ = now;
  last_row_ = LastRow(address, length);
}

double PacedSeconds(const TargetPace& pace, const std::vector<PacedRegion>& regions) {
  FramePace frames(pace);
  if (!frames.paced()) return 0;
  // The clock of a download that waits exactly as long as the pace asks and no more.
  double now = 0;
  for (const PacedRegion& region : regions) {
    if (region.block <= 0) continue;
    for (int64_t address = region.start; address < region.end; address += region.block) {
      now += frames.WaitBefore(address, region.block, now);
      frames.HandedOver(address, region.block, now);
    }
  }
  return now;
}

}  // namespace tessel
