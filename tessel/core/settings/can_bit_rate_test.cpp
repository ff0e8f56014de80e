#include "tessel/core/settings/can_bit_rate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

// The settings' default timing: 250 kbit/s at 20 MHz, with the booleans of the defaults.
CanTimingValues Defaults() {
  CanTimingValues t;
  t.zant_SJW = 3;
  t.zant_BRP = 1;
  t.zant_SEG2PHTS = -1;
  t.zant_SEG1PH = 7;
  t.zant_PRSEG = 2;
  t.zant_SEG2PH = 7;
  t.zant_ENDRHI = -1;
  return t;
}

TEST(CanBitRateTest, TheTimingValuesOfTheStandardRatesAt20MHz) {
  struct Row {
    uint64_t rate;
    int16_t prescale;
    int32_t proptime, phase1, phase2, sjw;
  };
  // As the keys take them: quanta less one.
  const Row rows[] = {
      {1'000'000, 0, 1, 3, 2, 1}, {500'000, 0, 2, 7, 7, 3}, {250'000, 1, 2, 7, 7, 3},
      {125'000, 3, 2, 7, 7, 3},   {100'000, 4, 2, 7, 7, 3}, {50'000, 9, 2, 7, 7, 3},
      {20'000, 24, 2, 7, 7, 3},   {10'000, 49, 2, 7, 7, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    CanTimingValues t;
    t.zant_SAM = -1;
    t.zant_CANCAP = -1;
    ASSERT_TRUE(SetCanBitRate(r.rate, 20'000'000, t));
    EXPECT_EQ(t.zant_BRP, r.prescale);
    EXPECT_EQ(t.zant_PRSEG, r.proptime);
    EXPECT_EQ(t.zant_SEG1PH, r.phase1);
    EXPECT_EQ(t.zant_SEG2PH, r.phase2);
    EXPECT_EQ(t.zant_SJW, r.sjw);
    EXPECT_EQ(t.zant_SEG2PHTS, -1);
    // What the rate does not choose stays.
    EXPECT_EQ(t.zant_SAM, -1);
    EXPECT_EQ(t.zant_CANCAP, -1);
    EXPECT_EQ(CanBitRateOf(t, 20'000'000).bps, static_cast<double>(r.rate));
  }
}

TEST(CanBitRateTest, EveryRateMadeGivesExactlyThatRateWithinTheRegisters) {
  for (const uint64_t osc : {20'000'000ull, 16'000'000ull, 8'000'000ull, 40'000'000ull}) {
    for (const uint64_t rate : {10'000ull, 20'000ull, 33'333ull, 50'000ull, 83'333ull, 100'000ull,
                                125'000ull, 250'000ull, 500'000ull, 800'000ull, 1'000'000ull}) {
      CanTimingValues t = Defaults();
      if (!SetCanBitRate(rate, osc, t)) continue;
      SCOPED_TRACE(std::to_string(rate) + " at " + std::to_string(osc));
      EXPECT_EQ(CanBitRateOf(t, osc).bps, static_cast<double>(rate));
      EXPECT_GE(t.zant_BRP, 0);
      EXPECT_LE(t.zant_BRP, 63);
      for (int32_t segment : {t.zant_PRSEG, t.zant_SEG1PH, t.zant_SEG2PH}) {
        EXPECT_GE(segment, 0);
        EXPECT_LE(segment, 7);
      }
      // The module needs phase 2 of two quanta at least, and the jump no longer than it.
      EXPECT_GE(t.zant_SEG2PH, 1);
      EXPECT_LE(t.zant_SJW, t.zant_SEG2PH);
      EXPECT_LE(t.zant_SJW, 3);
    }
  }
  CanTimingValues t = Defaults();
  ASSERT_TRUE(SetCanBitRate(800'000, 16'000'000, t));  // the README's 16 MHz row
  EXPECT_EQ(t.zant_BRP, 0);
  EXPECT_EQ(t.zant_PRSEG, 1);
  ASSERT_TRUE(SetCanBitRate(500'000, 16'000'000, t));  // 16 quanta: no 20 nor 10 fits
  EXPECT_EQ(CanBitRateOf(t, 16'000'000).bps, 500'000.0);
}

TEST(CanBitRateTest, ARateThatCannotBeMadeIsRefusedWithTheNearestThatCan) {
  struct Row {
    uint64_t rate, osc;
    std::vector<uint64_t> nearest;
  };
  const Row rows[] = {
      {800'000, 20'000'000, {625'000, 1'000'000}},
      {999'999, 20'000'000, {625'000, 1'000'000}},  // 833,333.3 is no whole rate
      {1'000'000, 1'000'000, {62'500}},             // the fastest: 8 quanta of 2 periods
      {1, 20'000'000, {6'250}},                     // the slowest: prescaler 63, 25 quanta
      {500'000, 1'000'001, {}},                     // an odd frequency makes none
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    CanTimingValues t = Defaults();
    EXPECT_FALSE(SetCanBitRate(r.rate, r.osc, t));
    EXPECT_EQ(t, Defaults());
    EXPECT_EQ(NearestCanBitRates(r.rate, r.osc), r.nearest);
  }
  // Each one offered can be made.
  for (uint64_t offered : NearestCanBitRates(800'000, 20'000'000)) {
    CanTimingValues t = Defaults();
    EXPECT_TRUE(SetCanBitRate(offered, 20'000'000, t)) << offered;
  }
}

TEST(CanBitRateTest, RateAndSamplePointOfTheSettings) {
  const CanBitRate defaults = CanBitRateOf(Defaults(), 20'000'000);
  EXPECT_EQ(defaults.bps, 250'000.0);
  EXPECT_DOUBLE_EQ(defaults.sample_point, 0.6);  // 1 + 3 + 8 of 20 quanta
  CanTimingValues fixed_phase2 = Defaults();
  fixed_phase2.zant_SEG2PHTS = 0;  // phase 2 then is phase 1's length
  fixed_phase2.zant_SEG2PH = 0;
  EXPECT_EQ(CanBitRateOf(fixed_phase2, 20'000'000).bps, 250'000.0);
  CanTimingValues cut = Defaults();
  cut.zant_BRP = 64 + 1;  // the register keeps six bits
  EXPECT_EQ(CanBitRateOf(cut, 20'000'000).bps, 250'000.0);

  EXPECT_EQ(KbitPerSecond(500'000), "500 kbit/s");
  EXPECT_EQ(KbitPerSecond(1'000'000), "1000 kbit/s");
  EXPECT_EQ(KbitPerSecond(20'000'000.0 / 240), "83.333 kbit/s");
  EXPECT_EQ(KbitPerSecond(12'500), "12.5 kbit/s");
  EXPECT_EQ(Megahertz(20'000'000), "20 MHz");
  EXPECT_EQ(Megahertz(14'745'600), "14.7456 MHz");
}

}  // namespace
}  // namespace tessel
