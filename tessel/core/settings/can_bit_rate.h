// can_bit_rate.h: the CAN module's bit timing values for a CAN bit rate, and the rate and sample
// point that timing values give.
//
// One time quantum is 2 * (prescaler + 1) oscillator periods (can/bit_timing.h). A rate takes
// the first layout of a bit, in this order, whose prescaler (0 to 63) gives the rate exactly:
// 20 quanta (3 propagation, 8 phase 1, 8 phase 2, jump 4: the settings' defaults), 10 quanta
// (2, 4, 3, jump 2), then 25 down to 8 quanta with phase 2 about 30 % of the bit. So at 20 MHz
// 500 kbit/s is prescaler 0 with the default segments and 1 Mbit/s prescaler 0 with 10 quanta,
// and 800 kbit/s cannot be made at all. Rates are whole bits per second.
#ifndef TESSEL_CORE_SETTINGS_CAN_BIT_RATE_H_
#define TESSEL_CORE_SETTINGS_CAN_BIT_RATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessel/core/settings/settings.h"

namespace tessel {

// The prescaler, the three segments, the jump width (each as the key takes it: quanta less one)
// and phase 2 freely programmable, for `rate_bps` at `oscillator_hz`; the other fields of
// `timing` (sampling, capture, drive, filter) stay as they are. False, and `timing` untouched,
// when no layout gives the rate exactly.
bool SetCanBitRate(uint64_t rate_bps, uint64_t oscillator_hz, CanTimingValues& timing);

// The rates next to `rate_bps` that the module can make exactly at `oscillator_hz`: the
// highest below it and the lowest above it up to 1 Mbit/s, where there are such.
std::vector<uint64_t> NearestCanBitRates(uint64_t rate_bps, uint64_t oscillator_hz);

// The bit rate and the sample point that `timing` gives at `oscillator_hz`, with the register
// fields cut as the component writes them.
struct CanBitRate {
  double bps = 0;
  double sample_point = 0;  // share of the bit before the sample, 0 to 1
};
CanBitRate CanBitRateOf(const CanTimingValues& timing, uint64_t oscillator_hz);

// "500 kbit/s", "83.333 kbit/s", "1000 kbit/s".
std::string KbitPerSecond(double bps);
// "20 MHz", "14.7456 MHz".
std::string Megahertz(uint64_t hz);

}  // namespace tessel

#endif  // TESSEL_CORE_SETTINGS_CAN_BIT_RATE_H_
