#include "tessel/core/download/hex_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

namespace tessel {
namespace {

TEST(HexTest, UpperCaseWithoutPrefixOrLeadingZeros) {
  const std::pair<int32_t, std::string> rows[] = {
      {0x800, "800"},          {0x1FFF, "1FFF"},     {0, "0"},
      {-1, "FFFFFFFF"},        {-16, "FFFFFFF0"},    {INT32_MIN, "80000000"},
      {INT32_MAX, "7FFFFFFF"}, {0xABCDEF, "ABCDEF"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(Hex(value), text) << value;
}

}  // namespace
}  // namespace tessel
