/*
 * Feeds raw register bytes through the decoder and compares the quanta and bit rate with a table
 * of settings, then checks how durations round when the bit time is not a whole number of
 * nanoseconds.
 */
#include "can/bit_timing.h"

#include <gtest/gtest.h>

namespace can {
namespace {

struct TimingCase {
  const char* name;
  uint8_t registers[3];
  uint64_t osc_hz;
  int quanta_per_bit;
  // Whole bits per second, rounded down: 20 MHz / (14 * 2 * 5) is 142857.14, so that row expects
  // 142'857.
  uint64_t bit_rate;
};

TEST(BitTimingTest, QuantaAndBitRateFromTheRegisters) {
  const TimingCase cases[] = {
      // The download program's defaults: jump width 4, BRP 1, phase 2 free, phase 1 and 2 of 8,
      // propagation 3.
      {"default settings at the default oscillator", {0xC1, 0xBA, 0x07}, 20'000'000, 20, 250'000},
      {"default settings at 40 MHz", {0xC1, 0xBA, 0x07}, 40'000'000, 20, 500'000},
      {"BRP 4, phase 1 of 6, propagation 3, phase 2 of 4",
       {0x44, 0xEA, 0x43},
       20'000'000,
       14,
       142'857},
      {"all zeros: phase 2 follows phase 1 but is at least 2",
       {0x00, 0x00, 0x00},
       16'000'000,
       5,
       1'600'000},
      {"phase 2 not free follows phase 1", {0x00, 0x38, 0x01}, 16'000'000, 18, 444'444},
      {"largest prescaler", {0x3F, 0xBF, 0x07}, 32'000'000, 25, 10'000},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BitTiming timing =
        BitTiming::FromRegisters(c.registers[0], c.registers[1], c.registers[2]);
    EXPECT_EQ(timing.quanta_per_bit, c.quanta_per_bit);
    EXPECT_EQ(timing.BitRate(c.osc_hz), c.bit_rate);
  }
}

TEST(BitTimingTest, DurationIsExactOrRoundedUp) {
  const BitTiming timing = BitTiming::FromRegisters(0xC1, 0xBA, 0x07);
  EXPECT_EQ(timing.Duration(142, 20'000'000), Nanos(568'000));  // 4 us a bit
  // 12 MHz: a quantum of 4 / 12 MHz, a bit of 6666.67 ns.
  EXPECT_EQ(timing.Duration(1, 12'000'000), Nanos(6667));
  // The total is rounded once, not bit by bit: 3 * 80 periods at 12 MHz are exactly 20'000 ns,
  // where three rounded bits would give 20'001.
  EXPECT_EQ(timing.Duration(3, 12'000'000), Nanos(20'000));
}

}  // namespace
}  // namespace can
