#include "nexosim/firmware_reach.h"

#include <gtest/gtest.h>

#include <vector>

#include "nexosim/plain_memory.h"

namespace nexosim {
namespace {

struct Range {
  const char* what;
  uint32_t address;
  size_t size;
  bool reachable;
};

// The firmware's own table (firmware/src/reach.asm), case by case.
const Range kRanges[] = {
    {"the host's RAM, whole", 0x400, 255, true},
    {"the last byte of the host's RAM", 0x5FF, 1, true},
    {"unimplemented memory", 0x600, 16, true},
    {"the CAN module, up to its end", 0xF00, 0x80, true},
    {"the last firmware byte and the first host byte", 0x3FF, 2, false},
    {"the kept answer", 0x100, 1, false},
    {"the receive ring", 0x200, 16, false},
    {"the variables", 0x000, 1, false},
    {"ports A and B", 0xF80, 2, true},
    {"into port C", 0xF80, 3, false},
    {"port B's direction", 0xF93, 1, true},
    {"port C's direction", 0xF94, 1, false},
    {"ports D and E's latches", 0xF8C, 2, true},
    {"the CAN module's end and port A", 0xF7F, 2, true},
    {"the UART", 0xFAB, 5, false},
    {"the pointer registers", 0xFE9, 2, false},
    {"an empty range in the firmware's RAM", 0x100, 0, true},
    {"an empty range at the top", 0xFFF, 0, true},
    {"past the end", 0xFFF, 2, false},
    {"beyond the data memory", 0x1000, 0, false},
};

TEST(FirmwareReachTest, RefusesWhatTheFirmwareRefuses) {
  for (const Range& range : kRanges) {
    EXPECT_EQ(FirmwareReach::Reachable(range.address, range.size), range.reachable) << range.what;
  }
}

TEST(FirmwareReachTest, ARefusedAccessTouchesNothingAndATakenOneGoesThrough) {
  PlainMemory plain;
  FirmwareReach memory(plain);
  const std::vector<uint8_t> data = {1, 2, 3};
  EXPECT_FALSE(memory.Write(0x3FE, data));
  std::vector<uint8_t> out(3, 0xEE);
  ASSERT_TRUE(plain.Read(0x3FE, out));
  EXPECT_EQ(out, std::vector<uint8_t>(3, 0)) << "the part below 0x400 stays unwritten";
  EXPECT_TRUE(memory.Write(0x400, data));
  ASSERT_TRUE(memory.Read(0x400, out));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(memory.Read(0x3FF, out));
}

}  // namespace
}  // namespace nexosim
