/*
 * Checks the identifier conversions against fixed register bytes in each direction, then against
 * each other. The two tables pin the bit layout itself, which a round trip alone could not: a
 * mistake made alike in packing and unpacking would cancel out. The round trip then covers single
 * bits, limits and random identifiers of both widths.
 */
#include "vireo/can_id.h"

#include <gtest/gtest.h>

#include <random>

namespace vireo {
namespace {

using zantCAN::zantCANmsg;

zantCANmsg Id(int32_t id, int16_t extended) {
  zantCANmsg m;
  m.CANId = id;
  m.CANExtnd = extended;
  return m;
}

TEST(CanIdTest, PacksIntoTheRegisterForm) {
  struct Row {
    int32_t id;
    int16_t extended;
    automation::ByteArray bytes;
  };
  const Row rows[] = {
      {0x123, 0, {0x24, 0x60, 0x00, 0x00, 0x00}},
      {0x7FF, 0, {0xFF, 0xE0, 0x00, 0x00, 0x00}},
      {0x800, 0, {0x00, 0x00, 0x00, 0x00, 0x00}},  // beyond 11 bits: dropped
      {0x18DAF110, -1, {0xC6, 0xCA, 0xF1, 0x10, 0x00}},
      {0x1FFFFFFF, -1, {0xFF, 0xEB, 0xFF, 0xFF, 0x00}},
      {-1, -1, {0xFF, 0xEB, 0xFF, 0xFF, 0x00}},
      {0x20000000, -1, {0x00, 0x08, 0x00, 0x00, 0x00}},  // bit 29 alone packs like 0
      {0, -1, {0x00, 0x08, 0x00, 0x00, 0x00}},
      {0x18DAF110, 1, {0xC6, 0xCA, 0xF1, 0x10, 0x00}},  // any non-zero flag is extended
  };
  for (const Row& row : rows) {
    // The identifier is printed in hexadecimal so that a failing row can be found in the table.
    EXPECT_EQ(PackCANId(Id(row.id, row.extended)), row.bytes) << std::hex << row.id;
  }
}

TEST(CanIdTest, UnpacksAndLeavesTheRestOfTheRecordEmpty) {
  struct Row {
    automation::ByteArray bytes;
    int32_t id;
    int16_t extended;
  };
  const Row rows[] = {
      {{0xC6, 0xCA, 0xF1, 0x10}, 0x18DAF110, -1},
      {{0x24, 0x60, 0xAB, 0xCD}, 0x123, 0},  // standard: bytes 2 and 3 play no part
      {{0x24, 0x77, 0x00, 0x00}, 0x123, 0},  // nor the low bits of byte 1 beside the flag
      {automation::ByteArray::FromVector({0xFF, 0xEB, 0xFF, 0xFF}, 5), 0x1FFFFFFF, -1},
  };
  for (const Row& row : rows) {
    // The last row's array starts at index 5, so it passes only if the bytes are counted from the
    // lower bound and not from 0.
    const zantCANmsg m = UnpackCANId(row.bytes);
    EXPECT_EQ(m.CANId, row.id);
    EXPECT_EQ(m.CANExtnd, row.extended);
    EXPECT_EQ(m.CANRTR, 0);
    EXPECT_EQ(m.CANDatLen, 0);
    EXPECT_TRUE(m.CANData.empty());
  }
}

TEST(CanIdTest, EveryIdentifierWithinItsWidthComesBack) {
  // The fixed seed gives the same identifiers in each run, so a failure can be repeated.
  std::mt19937 random(20261222);
  std::vector<std::pair<int32_t, int16_t>> ids = {{0, 0}, {0x7FF, 0}, {0, -1}, {0x1FFFFFFF, -1}};
  for (int i = 0; i < 20000; ++i) {
    ids.emplace_back(static_cast<int32_t>(random() & 0x7FF), 0);
    ids.emplace_back(static_cast<int32_t>(random() & 0x1FFFFFFF), -1);
  }
  // One bit at a time shows directly which shift or mask has lost or moved a bit.
  for (int bit = 0; bit < 29; ++bit) ids.emplace_back(1 << bit, -1);
  for (int bit = 0; bit < 11; ++bit) ids.emplace_back(1 << bit, 0);
  for (const auto& [id, extended] : ids) {
    const zantCANmsg m = UnpackCANId(PackCANId(Id(id, extended)));
    // ASSERT stops at the first mismatch instead of reporting thousands of them.
    ASSERT_EQ(m.CANId, id);
    ASSERT_EQ(m.CANExtnd, extended);
  }
}

}  // namespace
}  // namespace vireo
