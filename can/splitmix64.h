// splitmix64.h: the one seeded generator of the simulators' reproducible choices (the module's
// power-on contents, the line's faults): small, and the same sequence on every platform.
#ifndef CAN_SPLITMIX64_H_
#define CAN_SPLITMIX64_H_

#include <cstdint>

namespace can {

// The next number of the sequence that `state` holds, advancing it.
inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace can

#endif  // CAN_SPLITMIX64_H_
