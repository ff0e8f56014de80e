/*
 * Pins the exact text of the progress line for transfers at widths from 120 columns down to 3, and
 * checks that each line leaves at least one column free.
 */
#include "tessel/term/transfer_line.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(TransferLineTest, FitsTheWidthGivingUpTheBarThenTheFieldsFromTheRight) {
  struct Row {
    Transfer transfer;
    int columns;
    const char* line;
  };
  // At 20 columns the bar comes back: with every field dropped, 19 - 7 leaves 12 cells. At 17 it
  // leaves 9, under the least of 10, so the percentage stands alone; at 3 even that is cut to two
  // characters.
  const Row rows[] = {
      {{2608, 6208, 3.57},
       120,
       "[################........................]  42%  2,608 of 6,208 B  731 B/s  0:05 left  "
       "0:04 elapsed"},
      {{2608, 6208, 3.57},
       80,
       "[########............]  42%  2,608 of 6,208 B  731 B/s  0:05 left  0:04 elapsed"},
      {{2608, 6208, 3.57}, 60, " 42%  2,608 of 6,208 B  731 B/s  0:05 left  0:04 elapsed"},
      {{2608, 6208, 3.57}, 40, " 42%  2,608 of 6,208 B  731 B/s"},
      {{2608, 6208, 3.57}, 20, "[#####.......]  42%"},
      {{2608, 6208, 3.57}, 17, " 42%"},
      {{2608, 6208, 3.57}, 3, " 4"},
      // No rate yet: at the start, and before a rate means anything.
      {{0, 6208, 0},
       80,
       "[........................]   0%  0 of 6,208 B  -- B/s  --:-- left  0:00 elapsed"},
      {{16, 6208, 0.01}, 60, "  0%  16 of 6,208 B  -- B/s  --:-- left  0:00 elapsed"},
      {{6208, 6208, 8.5},
       80,
       "[####################] 100%  6,208 of 6,208 B  730 B/s  0:00 left  0:09 elapsed"},
      {{0, 0, 1}, 40, "  0%  0 of 0 B  -- B/s  --:-- left"},  // nothing to send
  };
  for (const Row& row : rows) {
    const std::string line = FormatTransferLine(row.transfer, row.columns);
    EXPECT_EQ(line, row.line) << row.columns;
    EXPECT_LT(static_cast<int>(line.size()), row.columns);
  }
}

}  // namespace
}  // namespace tessel
