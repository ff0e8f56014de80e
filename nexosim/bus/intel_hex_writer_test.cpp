#include "nexosim/bus/intel_hex_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace nexosim::bus {
namespace {

TEST(IntelHexWriterTest, EmptyImageIsTheEndRecordAlone) {
  EXPECT_EQ(FormatIntelHex(SparseImage()), ":00000001FF\n");
}

TEST(IntelHexWriterTest, RecordsSplitAtSixteenBytesAndAtGaps) {
  SparseImage image;
  std::vector<uint8_t> bytes(18);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  image.Write(0x0100, bytes);
  const uint8_t tail[] = {0xAA};
  image.Write(0x0200, tail);
  EXPECT_EQ(FormatIntelHex(image),
            ":10010000000102030405060708090A0B0C0D0E0F77\n"
            ":020110001011CC\n"
            ":01020000AA53\n"
            ":00000001FF\n");
}

TEST(IntelHexWriterTest, ExtendedLinearAddressRecordsWhereTheUpperBitsChange) {
  SparseImage image;
  const uint8_t bytes[] = {1, 2, 3, 4};
  image.Write(0x1FFFE, bytes);  // crosses from block 1 into block 2
  const uint8_t low[] = {0x55};
  image.Write(0x10, low);
  EXPECT_EQ(FormatIntelHex(image),
            ":01001000559A\n"
            ":020000040001F9\n"
            ":02FFFE000102FE\n"
            ":020000040002F8\n"
            ":020000000304F7\n"
            ":00000001FF\n");
}

}  // namespace
}  // namespace nexosim::bus
