#include "tessel/core/download/frame_pace.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// A frame of 8 bytes at `address`, the previous one handed over at time 0 at `previous`.
double WaitAfter(const TargetPace& pace, int64_t previous, int64_t address, double now) {
  FramePace frames(pace);
  frames.HandedOver(previous, 8, 0);
  return frames.WaitBefore(address, 8, now);
}

TEST(FramePaceTest, WaitsFromThePreviousDataFrameWithTheRowPauseOnANewRow) {
  const TargetPace rows{.frame_us = 2000, .row_bytes = 64, .row_us = 1000};
  const struct {
    const char* what;
    TargetPace pace;
    int64_t previous, address;
    double now, wait;
  } cases[] = {
      {"no pace", {}, 0x200, 0x208, 0, 0},
      {"within a row", rows, 0x200, 0x208, 0, 0.002},
      {"part of the gap gone", rows, 0x200, 0x208, 0.0015, 0.0005},
      {"the gap gone", rows, 0x200, 0x208, 0.0025, 0},
      {"the next row", rows, 0x238, 0x240, 0, 0.003},
      {"a jump into another row", rows, 0x208, 0x1000, 0.001, 0.002},
      {"back into the same row", rows, 0x230, 0x210, 0, 0.002},
      {"a row pause alone", {.row_bytes = 64, .row_us = 500}, 0x238, 0x240, 0, 0.0005},
      {"no row pause within a row", {.row_bytes = 64, .row_us = 500}, 0x200, 0x208, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(WaitAfter(c.pace, c.previous, c.address, c.now), c.wait, 1e-9);
  }
}

TEST(FramePaceTest, AFrameReachingIntoTheNextRowStartsIt) {
  // Blocks of 8 from 0x23C: the frame 0x23C-0x243 is the first to reach row 0x240.
  FramePace frames({.frame_us = 1000, .row_bytes = 64, .row_us = 1000});
  frames.HandedOver(0x234, 8, 0);
  EXPECT_NEAR(frames.WaitBefore(0x23C, 8, 0), 0.002, 1e-9);
  frames.HandedOver(0x23C, 8, 0);
  EXPECT_NEAR(frames.WaitBefore(0x244, 8, 0), 0.001, 1e-9);
}

TEST(FramePaceTest, TheFirstDataFrameWaitsForNone) {
  const FramePace frames({.frame_us = 2000, .row_bytes = 64, .row_us = 2000});
  EXPECT_EQ(frames.WaitBefore(0x200, 8, 5.0), 0);
}

TEST(FramePaceTest, PacedSecondsCountsTheGapsBetweenFrames) {
  const TargetPace pace{.frame_us = 2000, .row_bytes = 64, .row_us = 1000};
  // 0x200-0x27F: 16 frames, 15 gaps, one of them into the row 0x240; then a region in a row of
  // its own: one more gap with its row pause.
  EXPECT_NEAR(PacedSeconds(pace, {{0x200, 0x280, 8}}), 15 * 0.002 + 0.001, 1e-9);
  EXPECT_NEAR(PacedSeconds(pace, {{0x200, 0x280, 8}, {0x1000, 0x1008, 8}}),
              16 * 0.002 + 2 * 0.001, 1e-9);
  EXPECT_EQ(PacedSeconds({}, {{0x200, 0x8000, 8}}), 0);
}

}  // namespace
}  // namespace tessel
