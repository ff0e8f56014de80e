#include "can/bit_timing.h"

#include <algorithm>

namespace can {
namespace {

constexpr int kSyncQuanta = 1;
constexpr int kMinPhase2Quanta = 2;
constexpr uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

BitTiming BitTiming::FromRegisters(uint8_t timing1, uint8_t timing2, uint8_t timing3) {
  const int propagation = (timing2 & 0x07) + 1;
  const int phase1 = ((timing2 >> 3) & 0x07) + 1;
  const bool phase2_free = (timing2 & 0x80) != 0;
  const int phase2 = phase2_free ? (timing3 & 0x07) + 1 : std::max(phase1, kMinPhase2Quanta);
  return {timing1 & 0x3F, kSyncQuanta + propagation + phase1 + phase2};
}

Nanos BitTiming::Duration(int64_t bits, uint64_t osc_hz) const {
  // Exact in 64 bits up to about five million bits; the module asks for one frame at a time.
  const uint64_t periods = static_cast<uint64_t>(bits) * quanta_per_bit * 2 * (prescaler + 1);
  return Nanos((periods * kNanosPerSecond + osc_hz - 1) / osc_hz);
}

uint64_t BitTiming::BitRate(uint64_t osc_hz) const {
  return osc_hz / (static_cast<uint64_t>(quanta_per_bit) * 2 * (prescaler + 1));
}

}  // namespace can
