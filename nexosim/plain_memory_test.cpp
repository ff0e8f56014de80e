#include "nexosim/plain_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace nexosim {
namespace {

struct RangeCase {
  uint32_t address;
  size_t size;
  bool inside;
};

TEST(PlainMemoryTest, TakesAccessesInsideAndRefusesAnyOtherUntouched) {
  const RangeCase cases[] = {
      {0x000, 0, true},   {0x000, 1, true},    {0xFFF, 1, true},       {0xFFF, 0, true},
      {0xF01, 255, true}, {0x000, 4096, true}, {0x1000, 0, false},     {0x1000, 1, false},
      {0xFFF, 2, false},  {0xF02, 255, false}, {0xFFFFFFFF, 1, false},
  };
  for (const RangeCase& c : cases) {
    PlainMemory memory;
    std::vector<uint8_t> data(c.size, 0x5C);
    EXPECT_EQ(memory.Write(c.address, data), c.inside) << std::hex << c.address << " " << c.size;
    std::vector<uint8_t> back(c.size, 0xEE);
    EXPECT_EQ(memory.Read(c.address, back), c.inside) << std::hex << c.address << " " << c.size;
    EXPECT_EQ(back, c.inside ? data : std::vector<uint8_t>(c.size, 0xEE));
  }
}

}  // namespace
}  // namespace nexosim
