#include "nexosim/adapter/adapter_timing.h"

#include <gtest/gtest.h>

#include "can/bit_timing.h"
#include "slcan/slcan_codec.h"

namespace nexosim::adapter {
namespace {

using can::BitTiming;

can::BitTiming Timing(const TimingRegisters& r) {
  return can::BitTiming::FromRegisters(r.timing1, r.timing2, r.timing3);
}

TEST(AdapterTimingTest, EveryStandardRateIsExactAtTheAdaptersOscillator) {
  for (uint8_t code = 0; code < slcan::kStandardRates.size(); ++code) {
    const uint32_t rate = slcan::kStandardRates[code];
    const can::BitTiming timing = Timing(StandardRateTiming(code));
    EXPECT_EQ(timing.BitRate(kAdapterOscHz), rate) << "S" << int{code};
    // Exact, not rounded down: a million bits take exactly a million bit times.
    EXPECT_EQ(timing.Duration(1'000'000, kAdapterOscHz).count(),
              int64_t{1'000'000} * 1'000'000'000 / rate)
        << "S" << int{code};
  }
}

TEST(AdapterTimingTest, StandardRatesSampleLateInTheBit) {
  // 16 quanta sampled after 14, as adapters set them up; the two fastest rates have fewer.
  EXPECT_EQ(StandardRateTiming(5), (TimingRegisters{0x01, 0xA7, 0x01}));
  EXPECT_EQ(StandardRateTiming(7), (TimingRegisters{0x00, 0x93, 0x01}));
  EXPECT_EQ(StandardRateTiming(8), (TimingRegisters{0x00, 0x8A, 0x01}));
}

TEST(AdapterTimingTest, ControllerTimingBytesGiveTheirBitTime) {
  struct Case {
    uint8_t btr0, btr1;
    uint64_t bit_rate;
  };
  const Case cases[] = {
      {0x00, 0x1C, 500'000},  // 1 + 13 + 2 quanta of 125 ns
      {0x01, 0x1C, 250'000},   {0x03, 0x1C, 125'000}, {0x00, 0x16, 800'000},  // 1 + 7 + 2
      {0x00, 0x14, 1'000'000},                                                // 1 + 5 + 2
      {0x00, 0x7F, 320'000},  // the longest bit: 1 + 16 + 8 = 25 quanta
      {0xC1, 0x9C, 250'000},  // jump width and three samples change nothing of the bit time
  };
  for (const Case& c : cases) {
    const std::optional<TimingRegisters> registers = ControllerTiming(c.btr0, c.btr1);
    ASSERT_TRUE(registers) << std::hex << int{c.btr0} << " " << int{c.btr1};
    EXPECT_EQ(Timing(*registers).BitRate(kAdapterOscHz), c.bit_rate)
        << std::hex << int{c.btr0} << " " << int{c.btr1};
    EXPECT_EQ(registers->timing1, c.btr0) << "bit timing register 1 as given";
  }
  EXPECT_EQ(ControllerTiming(0xC1, 0x9C)->timing2 & 0x40, 0x40) << "three samples kept";
}

TEST(AdapterTimingTest, RefusesATimeSegmentOfOneQuantum) {
  EXPECT_FALSE(ControllerTiming(0x00, 0x10));
  EXPECT_FALSE(ControllerTiming(0x3F, 0x70));
  EXPECT_TRUE(ControllerTiming(0x00, 0x01));
}

}  // namespace
}  // namespace nexosim::adapter
