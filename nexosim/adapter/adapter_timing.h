// adapter_timing.h: the bit timing registers that the adapter firmware writes for its rate
// commands.
//
// The adapter's CAN module runs from a 16 MHz oscillator, at which every rate of S0 to S8 is
// exact: 16 time quanta a bit (sample point at 87.5 %) from 10 to 500 kbit/s, the prescaler
// making up the rest, 10 quanta at 800 kbit/s and 8 at 1 Mbit/s.
//
// `sxxyy` gives the two timing bytes in the layout that adapters taking it share:
//   xx: bits 7-6 jump width - 1, bits 5-0 prescaler BRP (a quantum is 2 * (BRP + 1) periods)
//   yy: bit 7 sample three times, bits 6-4 phase segment 2 - 1, bits 3-0 time segment 1 - 1
// The first byte is the module's bit timing register 1 as it stands. Time segment 1 is split
// into the module's propagation and phase 1 segments (1 to 8 quanta each), and phase segment 2
// is made freely programmable; a time segment 1 of one quantum cannot be split and is refused.
#ifndef NEXOSIM_ADAPTER_ADAPTER_TIMING_H_
#define NEXOSIM_ADAPTER_ADAPTER_TIMING_H_

#include <cstdint>
#include <optional>

namespace nexosim::adapter {

inline constexpr uint64_t kAdapterOscHz = 16'000'000;

struct TimingRegisters {
  uint8_t timing1 = 0;
  uint8_t timing2 = 0;
  uint8_t timing3 = 0;
  bool operator==(const TimingRegisters&) const = default;
};

// rate_code: the digit of S0 to S8, at most 8.
TimingRegisters StandardRateTiming(uint8_t rate_code);

// The registers for `sxxyy`; none when time segment 1 is a single quantum.
std::optional<TimingRegisters> ControllerTiming(uint8_t btr0, uint8_t btr1);

}  // namespace nexosim::adapter

#endif  // NEXOSIM_ADAPTER_ADAPTER_TIMING_H_
