#include "tessel/core/settings/can_bit_rate.h"

#include <algorithm>
#include <cstdio>

#include "can/bit_timing.h"

namespace tessel {
namespace {

constexpr int kMaxPrescaler = 63;
constexpr int kLeastQuanta = 8;
constexpr int kMostQuanta = 25;
constexpr int kSegmentMax = 8;
constexpr int kJumpMax = 4;
// CAN's highest rate: no rate above it is offered instead of one refused.
constexpr uint64_t kMaxCanBitRate = 1'000'000;

// One bit's segments in quanta, the synchronisation quantum besides.
struct Layout {
  int propagation, phase1, phase2, jump;

  int Quanta() const { return 1 + propagation + phase1 + phase2; }
};

// Phase 2 about 30 % of the bit (2 at least, the module's processing time), the rest split
// between propagation and phase 1.
Layout LayoutOf(int quanta) {
  const int phase2 = std::clamp((quanta * 3 + 5) / 10, 2, kSegmentMax);
  const int rest = quanta - 1 - phase2;
  const int propagation = std::min(kSegmentMax, rest / 2);
  return {propagation, rest - propagation, phase2, std::min(kJumpMax, phase2)};
}

// The layouts in the order they are tried.
std::vector<Layout> Layouts() {
  std::vector<Layout> layouts = {{3, 8, 8, 4}, {2, 4, 3, 2}};
  for (int quanta = kMostQuanta; quanta >= kLeastQuanta; --quanta) {
    if (quanta != 20 && quanta != 10) layouts.push_back(LayoutOf(quanta));
  }
  return layouts;
}

// The prescaler that makes `rate_bps` exactly with `layout`.
std::optional<int> PrescalerFor(uint64_t rate_bps, uint64_t oscillator_hz, const Layout& layout) {
  const uint64_t periods_per_bit = 2 * static_cast<uint64_t>(layout.Quanta());
  if (rate_bps == 0 || oscillator_hz % (periods_per_bit * rate_bps) != 0) return std::nullopt;
  const uint64_t divisor = oscillator_hz / (periods_per_bit * rate_bps);
  if (divisor < 1 || divisor > kMaxPrescaler + 1) return std::nullopt;
  return static_cast<int>(divisor - 1);
}

// `value` with at most `places` decimals, no trailing zeros.
std::string Decimal(double value, int places) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  std::string decimal = text;
  decimal.erase(decimal.find_last_not_of('0') + 1);
  if (decimal.back() == '.') decimal.pop_back();
  return decimal;
}

}  // namespace

bool SetCanBitRate(uint64_t rate_bps, uint64_t oscillator_hz, CanTimingValues& timing) {
  for (const Layout& layout : Layouts()) {
    if (const std::optional<int> prescaler = PrescalerFor(rate_bps, oscillator_hz, layout)) {
      timing.zant_BRP = static_cast<int16_t>(*prescaler);
      timing.zant_PRSEG = layout.propagation - 1;
      timing.zant_SEG1PH = layout.phase1 - 1;
      timing.zant_SEG2PH = layout.phase2 - 1;
      timing.zant_SJW = layout.jump - 1;
      timing.zant_SEG2PHTS = -1;
      return true;
    }
  }
  return false;
}

std::vector<uint64_t> NearestCanBitRates(uint64_t rate_bps, uint64_t oscillator_hz) {
  std::optional<uint64_t> below, above;
  for (int quanta = kLeastQuanta; quanta <= kMostQuanta; ++quanta) {
    for (int prescaler = 0; prescaler <= kMaxPrescaler; ++prescaler) {
      const uint64_t periods = 2 * static_cast<uint64_t>(quanta) * (prescaler + 1);
      if (oscillator_hz % periods != 0) continue;
      const uint64_t rate = oscillator_hz / periods;
      if (rate > kMaxCanBitRate) continue;
      if (rate < rate_bps && (!below || rate > *below)) below = rate;
      if (rate > rate_bps && (!above || rate < *above)) above = rate;
    }
  }
  std::vector<uint64_t> rates;
  if (below) rates.push_back(*below);
  if (above) rates.push_back(*above);
  return rates;
}

CanBitRate CanBitRateOf(const CanTimingValues& t, uint64_t oscillator_hz) {
  // The register bytes as the component writes them (vireo's SetBitRate).
  const auto timing1 = static_cast<uint8_t>((t.zant_SJW & 3) * 64 + (t.zant_BRP & 63));
  const auto timing2 = static_cast<uint8_t>((t.zant_SEG1PH & 7) * 8 + (t.zant_PRSEG & 7) +
                                            (t.zant_SEG2PHTS != 0 ? 128 : 0));
  const auto timing3 = static_cast<uint8_t>(t.zant_SEG2PH & 7);
  const can::BitTiming bit = can::BitTiming::FromRegisters(timing1, timing2, timing3);
  const int before_sample = 1 + (t.zant_PRSEG & 7) + 1 + (t.zant_SEG1PH & 7) + 1;
  const double periods = 2.0 * (bit.prescaler + 1) * bit.quanta_per_bit;
  return {static_cast<double>(oscillator_hz) / periods,
          static_cast<double>(before_sample) / bit.quanta_per_bit};
}

std::string KbitPerSecond(double bps) { return Decimal(bps / 1000, 3) + " kbit/s"; }

std::string Megahertz(uint64_t hz) { return Decimal(static_cast<double>(hz) / 1e6, 6) + " MHz"; }

}  // namespace tessel
