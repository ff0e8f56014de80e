// A few rows of the fault matrix, a few seeds each: no wrong image reported complete, no frame
// on the bus twice, no run that hangs. ./run faults runs the whole matrix.
#include "tests/faults/fault_matrix.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

TEST(FaultMatrixTest, NoWrongCompleteNoFrameTwiceNoHang) {
  std::vector<Fault> subset;
  for (const char* name : {"damage-in 0.01", "duplicate-out 0.01", "delay-out 1050 ms",
                           "device stops answering", "port vanishes", "bus stalls", "Esc"}) {
    subset.push_back(FaultNamed(name));
  }
  const std::vector<RowCounts> rows = RunMatrix(subset, 3, 8);
  const std::string table = FormatTable(rows);
  for (const RowCounts& r : rows) {
    EXPECT_EQ(r.count[static_cast<int>(Outcome::kWrongComplete)], 0) << table;
    EXPECT_EQ(r.count[static_cast<int>(Outcome::kFrameTwice)], 0) << table;
    EXPECT_EQ(r.count[static_cast<int>(Outcome::kHung)], 0) << table;
  }
}

}  // namespace
}  // namespace faults
