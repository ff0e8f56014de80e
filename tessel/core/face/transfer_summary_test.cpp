#include "tessel/core/face/transfer_summary.h"

#include <gtest/gtest.h>

#include <utility>

namespace tessel {
namespace {

TEST(TransferSummaryTest, TellsWhatWasWrittenOrWhereItStopped) {
  EXPECT_EQ(FormatTransferSummary({6208, 6208, 8.5}), "Wrote 6,208 bytes in 8.5 s (730 B/s)");
  EXPECT_EQ(FormatTransferSummary({2048, 6208, 3.1}),
            "Stopped after 2,048 of 6,208 bytes in 3.1 s (661 B/s)");
  EXPECT_EQ(FormatTransferSummary({0, 6208, 0.04}), "Stopped after 0 of 6,208 bytes in 0.0 s");
  EXPECT_EQ(FormatTransferSummary({1234567, 1234567, 3600}),
            "Wrote 1,234,567 bytes in 3600.0 s (343 B/s)");
}

TEST(TransferSummaryTest, GroupsDigitsInThrees) {
  const std::pair<int64_t, const char*> rows[] = {
      {0, "0"},        {999, "999"},        {1000, "1,000"},
      {6208, "6,208"}, {-12345, "-12,345"}, {1234567890, "1,234,567,890"}};
  for (const auto& [value, text] : rows) EXPECT_EQ(GroupedDecimal(value), text);
}

}  // namespace
}  // namespace tessel
