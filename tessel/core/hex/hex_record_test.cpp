#include "tessel/core/hex/hex_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessel {
namespace {

struct FieldCase {
  std::string line;
  std::size_t position;
  std::size_t width;
  uint32_t plain;
  uint32_t with_placed_one;
};

TEST(HexRecordTest, FieldsReadTheirLeadingDigits) {
  const FieldCase cases[] = {
      {":10ABCD00", 4, 4, 0xABCD, 0xABCD},  // complete: both readings agree
      {":10abcd00", 4, 4, 0xABCD, 0xABCD},  // either case
      {":10FFFF00", 4, 4, 0xFFFF, 0xFFFF},
      {":100000FF", 8, 2, 0xFF, 0xFF},
      {":1000", 4, 4, 0x00, 0x100},    // the line ends inside the field
      {":10A", 4, 4, 0x0A, 0x1A},      // one character left
      {":10", 4, 4, 0x0, 0x1},         // none left
      {":10G1", 4, 4, 0x0, 0x1},       // stops at the first non-digit
      {":1012:4", 4, 4, 0x12, 0x112},  // ... wherever it stands
      {":0400000011A", 12, 2, 0xA, 0x1A},
      {":0400000011A", 14, 2, 0x0, 0x01},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.line + " at " + std::to_string(c.position));
    EXPECT_EQ(HexFieldValue(c.line, c.position, c.width), c.plain);
    EXPECT_EQ(HexFieldWithPlacedOne(c.line, c.position, c.width), c.with_placed_one);
  }
}

TEST(HexRecordTest, ByteGroupNeedsTwoHexadecimalDigits) {
  const struct {
    std::string line;
    std::size_t position;
    std::optional<uint8_t> byte;
  } cases[] = {
      {":1A", 2, 0x1A},       {":fe", 2, 0xFE},         {":1", 2, std::nullopt},
      {":", 2, std::nullopt}, {":1G", 2, std::nullopt}, {": 1", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HexByteGroup(c.line, c.position), c.byte);
  }
}

TEST(HexRecordTest, RecordLengthCountsMarkAndAllGroups) {
  EXPECT_EQ(RecordLength(0), std::string(":00000001FF").size());
  EXPECT_EQ(RecordLength(255), 1u + 2u * 260u);
}

}  // namespace
}  // namespace tessel
