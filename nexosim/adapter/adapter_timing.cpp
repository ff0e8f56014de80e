/*
 * Packs bit segment lengths into the three timing register values, from a constant table for the
 * standard rates or from the two bytes of a controller's layout; segment lengths are stored less
 * one.
 */
#include "nexosim/adapter/adapter_timing.h"

#include <array>

namespace nexosim::adapter {
namespace {

// Segment lengths in quanta; the synchronisation quantum comes on top.
struct Segments {
  uint8_t prescaler;
  uint8_t propagation;
  uint8_t phase1;
  uint8_t phase2;
};

// 1 + 8 + 5 + 2 = 16 quanta; with prescaler 0 a quantum is 125 ns, so a bit takes 2 us: 500
// kbit/s.
constexpr Segments kSixteenQuanta = {0, 8, 5, 2};

constexpr Segments WithPrescaler(Segments segments, uint8_t prescaler) {
  segments.prescaler = prescaler;
  return segments;
}

// S0 to S8 at 16 MHz: 10, 20, 50, 100, 125, 250, 500, 800 and 1000 kbit/s.
constexpr std::array<Segments, 9> kStandardSegments = {
    WithPrescaler(kSixteenQuanta, 49),
    WithPrescaler(kSixteenQuanta, 24),
    WithPrescaler(kSixteenQuanta, 9),
    WithPrescaler(kSixteenQuanta, 4),
    WithPrescaler(kSixteenQuanta, 3),
    WithPrescaler(kSixteenQuanta, 1),
    WithPrescaler(kSixteenQuanta, 0),
    Segments{0, 4, 3, 2},
    Segments{0, 3, 2, 2},
};

constexpr uint8_t kPhase2Free = 0x80;
constexpr uint8_t kThreeSamples = 0x40;
constexpr uint8_t kControllerThreeSamples = 0x80;

}  // namespace

TimingRegisters StandardRateTiming(uint8_t rate_code) {
  const Segments& s = kStandardSegments[rate_code];
  // For rate code 5, phase 1 of 5 and propagation of 8 give 0x80 | 0x20 | 0x07 = 0xA7.
  return {s.prescaler,
          static_cast<uint8_t>(kPhase2Free | (s.phase1 - 1) << 3 | (s.propagation - 1)),
          static_cast<uint8_t>(s.phase2 - 1)};
}

std::optional<TimingRegisters> ControllerTiming(uint8_t btr0, uint8_t btr1) {
  const int segment1 = (btr1 & 0x0F) + 1;
  const int phase2 = ((btr1 >> 4) & 0x07) + 1;
  if (segment1 < 2) return std::nullopt;
  // Rounding down leaves the odd quantum to propagation: 13 splits into 6 and 7. A single quantum
  // would leave phase 1 with none.
  const int phase1 = segment1 / 2;
  const int propagation = segment1 - phase1;  // 1 to 8, as segment1 is 2 to 16
  const uint8_t samples = (btr1 & kControllerThreeSamples) ? kThreeSamples : 0;
  return TimingRegisters{
      btr0, static_cast<uint8_t>(kPhase2Free | samples | (phase1 - 1) << 3 | (propagation - 1)),
      static_cast<uint8_t>(phase2 - 1)};
}

}  // namespace nexosim::adapter
