// bit_timing.h: the bit time that the three bit timing registers give at an oscillator
// frequency.
//
// Register layout (bit 7 first):
//   bit timing 1: bits 7-6 jump width - 1, bits 5-0 prescaler BRP
//   bit timing 2: bit 7 phase 2 freely programmable, bit 6 sample three times,
//                 bits 5-3 phase segment 1 - 1, bits 2-0 propagation segment - 1
//   bit timing 3: bit 6 wake-up filter, bits 2-0 phase segment 2 - 1
// One time quantum is 2 * (BRP + 1) oscillator periods. A bit is the synchronisation quantum
// plus the propagation and the two phase segments. When phase segment 2 is not freely
// programmable it is the longer of phase segment 1 and two quanta (the time the module needs to
// process a sample). Jump width, sampling and the wake-up filter do not change the bit time.
#ifndef CAN_BIT_TIMING_H_
#define CAN_BIT_TIMING_H_

#include <cstdint>

#include "can/can_frame.h"

namespace can {

// The interface device's oscillator. With the default bit timing (prescaler 1, 3 + 8 + 8 quanta
// plus sync, 20 quanta per bit) it gives 250 kbit/s.
inline constexpr uint64_t kDefaultOscHz = 20'000'000;

struct BitTiming {
  int prescaler = 0;       // BRP, 0 to 63
  int quanta_per_bit = 0;  // 4 to 25

  static BitTiming FromRegisters(uint8_t timing1, uint8_t timing2, uint8_t timing3);

  // Time of `bits` bits at `osc_hz`, rounded up to the next nanosecond.
  Nanos Duration(int64_t bits, uint64_t osc_hz) const;
  // Bits per second, rounded down.
  uint64_t BitRate(uint64_t osc_hz) const;
};

}  // namespace can

#endif  // CAN_BIT_TIMING_H_
