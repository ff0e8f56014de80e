/*
 * Checks the whole text of a ten-cell bar against a table of values inside and outside their
 * range.
 */
#include "tessel/term/progress_bar.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(ProgressBarTest, ShowsTheFractionAndClampsWhatIsOutOfRange) {
  struct Row {
    float min, max, value;
    const char* bar;
  };
  const Row rows[] = {
      {0, 100, 0, "[..........]   0%"},   {0, 100, 50, "[#####.....]  50%"},
      {0, 100, 100, "[##########] 100%"}, {0, 100, 250, "[##########] 100%"},  // past the maximum
      {0, 100, -5, "[..........]   0%"},  {0, 0, 8, "[..........]   0%"},      // a maximum of 0
      {0, -16, 8, "[..........]   0%"},                                        // a maximum below 0
  };
  for (const Row& row : rows) {
    // The std::string on the left makes this compare contents, not pointers; the value printed on
    // failure helps find the row.
    EXPECT_EQ(FormatProgressBar(row.min, row.max, row.value, 10), row.bar) << row.value;
  }
}

}  // namespace
}  // namespace tessel
