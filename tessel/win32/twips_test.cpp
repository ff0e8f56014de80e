/*
 * Checks the twip and pixel conversion in both directions at fixed DPI values, so the results
 * don't depend on the screen, and the log text box's size inside its window.
 */
#include "tessel/win32/twips.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tessel/win32/f_debug_window.h"

namespace tessel::win32 {
namespace {

// SIZE is a plain C struct without an equality of its own.
bool operator==(SIZE a, SIZE b) { return a.cx == b.cx && a.cy == b.cy; }

TEST(TwipScaleTest, SizesConvertAtTheScreensLogicalDpi) {
  struct Row {
    int dpi_x, dpi_y;
    SIZE twips, pixels;
  };
  const Row rows[] = {
      {96, 96, {4470, 375}, {298, 25}},     // the main window's client area at 100 %
      {120, 120, {4470, 375}, {373, 31}},   // at 125 %, rounded to the nearest pixel
      {144, 96, {7200, 2805}, {720, 187}},  // a screen whose axes differ
  };
  for (const Row& row : rows) {
    const TwipScale scale(row.dpi_x, row.dpi_y);
    EXPECT_TRUE(scale.ToPixels(row.twips) == row.pixels) << row.dpi_x;
    const SIZE back = scale.ToTwips(row.pixels);
    // One pixel's worth of twips is the tolerance: at 120 DPI that is 12, and 373 pixels go back
    // to 4476, 6 off.
    EXPECT_LE(std::abs(back.cx - row.twips.cx), 1440 / row.dpi_x) << row.dpi_x;
    EXPECT_LE(std::abs(back.cy - row.twips.cy), 1440 / row.dpi_y) << row.dpi_y;
  }
}

TEST(DebugBoxSizeTest, TheBoxIsTheOuterSizeLessItsMarginsAndNeverNegative) {
  EXPECT_TRUE(DebugBoxSizeTwips({6000, 3000}) == (SIZE{5880, 2650}));
  EXPECT_TRUE(DebugBoxSizeTwips({120, 350}) == (SIZE{0, 0}));
  // Less the margins of 120 and 350 this would be -20 by -150; both are held at 0.
  EXPECT_TRUE(DebugBoxSizeTwips({100, 200}) == (SIZE{0, 0}));
}

}  // namespace
}  // namespace tessel::win32
