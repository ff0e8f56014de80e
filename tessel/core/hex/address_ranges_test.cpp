#include "tessel/core/hex/address_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {

// Found by argument-dependent lookup, so that a failure shows the runs.
void PrintTo(const AddressRange& r, std::ostream* os) {
  *os << std::hex << "[0x" << r.first << ", 0x" << r.end << ")";
}

namespace {

TEST(AddressRangesTest, NormalizedSortsMergesAndDropsEmptyRuns) {
  const struct {
    const char* what;
    AddressRanges runs;
    AddressRanges normal;
  } cases[] = {
      {"none", {}, {}},
      {"empty and reversed runs", {{5, 5}, {9, 3}}, {}},
      {"out of order", {{20, 30}, {0, 10}}, {{0, 10}, {20, 30}}},
      {"touching", {{0, 10}, {10, 20}}, {{0, 20}}},
      {"overlapping", {{0, 10}, {5, 8}, {7, 15}}, {{0, 15}}},
      {"one inside another", {{0, 100}, {10, 20}}, {{0, 100}}},
      {"a gap of one", {{0, 10}, {11, 12}}, {{0, 10}, {11, 12}}},
      {"up to one past the highest address",
       {{0x7FFFFFFF, 0x80000000}},
       {{0x7FFFFFFF, 0x80000000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Normalized(c.runs), c.normal);
  }
}

TEST(AddressRangesTest, RegionsCoverFromStartUpToEnd) {
  const struct {
    const char* what;
    std::vector<int32_t> starts, ends;
    AddressRanges covered;
  } cases[] = {
      {"no region", {}, {}, {}},
      {"one", {0x800}, {0x2000}, {{0x800, 0x2000}}},
      {"end below start covers nothing", {0x2000, 0}, {0x800, 4}, {{0, 4}}},
      {"overlapping regions", {0x100, 0x80}, {0x200, 0x180}, {{0x80, 0x200}}},
      {"negative start", {-16}, {16}, {{-16, 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RegionRanges(c.starts, c.ends), c.covered);
  }
}

TEST(AddressRangesTest, ARegionSendsWholeBlocks) {
  const struct {
    int64_t start, end, block, sent;
  } cases[] = {
      {0x800, 0x2000, 8, 0x1800},  // a multiple of the block
      {0x2000, 0x2015, 6, 24},     // 21 bytes: a full last block
      {0x10, 0x11, 8, 8},          // one byte: one block
      {0x10, 0x10, 8, 0},          // empty
      {0x20, 0x10, 8, 0},          // end below start
      {0x10, 0x20, 0, 0},          // no block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(WholeBlockBytes(c.start, c.end, c.block), c.sent);
  }
}

TEST(AddressRangesTest, UncoveredKeepsWhatNoCoverHolds) {
  const struct {
    const char* what;
    AddressRanges data, cover, left;
  } cases[] = {
      {"no data", {}, {{0, 10}}, {}},
      {"no cover", {{0, 10}, {20, 30}}, {}, {{0, 10}, {20, 30}}},
      {"all covered", {{0x800, 0x2000}}, {{0x800, 0x2000}}, {}},
      {"cover wider than data", {{5, 6}}, {{0, 100}}, {}},
      {"head left", {{0, 10}}, {{4, 10}}, {{0, 4}}},
      {"tail left", {{0, 10}}, {{0, 4}}, {{4, 10}}},
      {"hole in the middle", {{0, 10}}, {{3, 5}}, {{0, 3}, {5, 10}}},
      {"two covers in one run", {{0, 20}}, {{2, 4}, {6, 8}}, {{0, 2}, {4, 6}, {8, 20}}},
      {"one cover over two runs", {{0, 10}, {20, 30}}, {{5, 25}}, {{0, 5}, {25, 30}}},
      {"cover between runs", {{0, 10}, {20, 30}}, {{12, 18}}, {{0, 10}, {20, 30}}},
      {"cover before and after", {{10, 20}}, {{0, 5}, {25, 30}}, {{10, 20}}},
      {"the example's regions",
       {{0x800, 0x2000}, {0xFFF0, 0x10030}},
       {{0x800, 0x1000}, {0x10000, 0x10030}},
       {{0x1000, 0x2000}, {0xFFF0, 0x10000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Uncovered(c.data, c.cover), c.left);
  }
}

TEST(AddressRangesTest, TextAndCount) {
  const struct {
    AddressRanges ranges;
    std::size_t shown;
    std::string text;
    int64_t count;
  } cases[] = {
      {{}, 8, "", 0},
      {{{0x800, 0x2000}}, 8, "800-1FFF", 0x1800},
      {{{0x800, 0x801}, {0xFFF0, 0x10030}}, 8, "800, FFF0-1002F", 0x41},
      {{{0, 1}, {2, 3}, {4, 5}}, 2, "0, 2, and 1 more range", 3},
      {{{0, 1}, {2, 3}, {4, 5}}, 1, "0, and 2 more ranges", 3},
      {{{0, 1}, {2, 3}}, 0, "2 more ranges", 2},
      {{{0x7FFFFF00, 0x80000000}}, 8, "7FFFFF00-7FFFFFFF", 0x100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RangesText(c.ranges, c.shown), c.text);
    EXPECT_EQ(AddressCount(c.ranges), c.count);
  }
}

}  // namespace
}  // namespace tessel
