// A few rows of the fault matrix, a few seeds each: no wrong image reported complete (a line
// that damages one byte in ten, or forges frames the first version's CRC-16 would pass,
// included), no frame on the bus twice, no run that hangs; and a few rows of the input side's
// table, each ending as it must. ./run faults runs both whole.
#include "tests/faults/fault_matrix.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/faults/input_table.h"

namespace faults {
namespace {

TEST(FaultMatrixTest, NoWrongCompleteNoFrameTwiceNoHang) {
  std::vector<Fault> subset;
  for (const char* name :
       {"damage-in 0.01", "damage-both 0.05", "damage-both 0.1, 8 KB", "forge-both 0.01",
        "forge-both 0.1", "duplicate-out 0.01", "delay-out 1050 ms", "device stops answering",
        "port vanishes", "bus stalls", "Esc"}) {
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

TEST(InputTableTest, EachRowEndsAsItMust) {
  // Row name, and the outcome all its runs must have.
  const std::map<std::string, InputOutcome> expected = {
      {"HEX file replaced (mv) mid-download", InputOutcome::kExact},
      {"no settings file (no region)", InputOutcome::kRefused},
      {"region end below its start", InputOutcome::kRefused},
      {"stop (SIGTERM) before the download", InputOutcome::kRefused},
      {"log on a full disk", InputOutcome::kAbortBusLeft},
      {"SIGHUP mid-download", InputOutcome::kAbortBusLeft},
  };
  std::vector<std::string> names;
  for (const auto& [name, outcome] : expected) names.push_back(name);
  const std::vector<InputRow> rows = RunInputTable(InputCasesNamed(names), 2, 8);
  ASSERT_TRUE(names.empty()) << "no such row: " << names.front();
  const std::string table = FormatInputTable(rows);
  for (const InputRow& r : rows) {
    int runs = 0;
    for (int c : r.count) runs += c;
    EXPECT_EQ(r.count[static_cast<int>(expected.at(r.name))], runs) << table;
  }
}

}  // namespace
}  // namespace faults
