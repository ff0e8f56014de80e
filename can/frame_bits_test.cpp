#include "can/frame_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace can {
namespace {

// The boot protocol's control frame for address 0x123456 with code 28 and command 0: extended
// identifier 4, eight bytes 56 34 12 00 1C 00 00 00, laid out by hand. Stuff bits in brackets.
//   SOF 0 | base id 00000000000 | SRR 1 IDE 1 | extension 000000000000000100 | RTR 0 r1 r0 00 |
//   DLC 1000 | data 01010110 00110100 00010010 00000000 00011100 00000000 00000000 00000000 |
//   CRC 110110000100100 (0x6C24)
// Stuffed, start of frame to CRC:
constexpr const char* kStuffedControlFrame =
    "00000[1]00000[1]001100000[1]00000[1]00000[1]100000[1]10000101011000110100000[1]"
    "100100000[1]00000[1]0011100000[1]00000[1]00000[1]00000[1]00000[1]0110110000100100";
// CRC delimiter 1, acknowledgement slot and delimiter 2, end of frame 7.
constexpr int kTrailer = 10;

TEST(FrameBitsTest, EightByteExtendedFrameCountedByHand) {
  const std::string stuffed = kStuffedControlFrame;
  const int bits = static_cast<int>(std::count(stuffed.begin(), stuffed.end(), '0') +
                                    std::count(stuffed.begin(), stuffed.end(), '1'));
  const int stuff_bits = static_cast<int>(std::count(stuffed.begin(), stuffed.end(), '['));
  ASSERT_EQ(bits, 132);
  ASSERT_EQ(stuff_bits, 14);  // 118 bits before stuffing
  const CanFrame frame{4, true, false, 8, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00}};
  EXPECT_EQ(FrameBitCount(frame), bits + kTrailer);
}

struct BitCase {
  const char* name;
  CanFrame frame;
  int bits;
};

TEST(FrameBitsTest, BitCountsWithStuffing) {
  // Counts from an independent reckoning of each frame's bit stream and CRC.
  const BitCase cases[] = {
      {"extended, all ones",
       {0x1FFFFFFF, true, false, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       146},
      {"extended, all zeros", {0, true, false, 8, {}}, 147},
      {"extended, alternating data",
       {5, true, false, 8, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
       133},
      {"standard, eight bytes", {0x123, false, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, 116},
      {"standard remote, length 2", {0x123, false, true, 2, {}}, 44},
      {"standard, empty, identifier 0", {0, false, false, 0, {}}, 50},
      {"standard, empty, identifier 7FF", {0x7FF, false, false, 0, {}}, 47},
  };
  for (const BitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameBitCount(c.frame), c.bits);
  }
}

TEST(FrameBitsTest, ArbitrationFavoursLowerIdentifiersThenStandardThenData) {
  const CanFrame standard_data{0x100, false, false};
  const CanFrame standard_remote{0x100, false, true};
  const CanFrame extended_same_base{0x100u << 18, true, false};
  const CanFrame standard_higher{0x101, false, false};
  EXPECT_LT(ArbitrationKey(standard_data), ArbitrationKey(standard_remote));
  EXPECT_LT(ArbitrationKey(standard_remote), ArbitrationKey(extended_same_base));
  EXPECT_LT(ArbitrationKey(extended_same_base), ArbitrationKey(standard_higher));
  EXPECT_LT(ArbitrationKey(CanFrame{4, true}), ArbitrationKey(CanFrame{5, true}));
}

}  // namespace
}  // namespace can
