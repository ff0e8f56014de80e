// line_gap.h: how long a frame's bytes may pause before either end gives the frame up.
//
// The bytes of a frame follow each other without a pause on the line. When they stop before the
// frame is whole (a byte was dropped, and the rest will never make up the count), the receiver
// waits this long after the last byte and then gives up what it holds: the device reports a
// damaged request, the host asks again. A few byte times at the line's bit rate, and never less
// than the floor: a pseudo-terminal's other end may be scheduled late, and a USB adapter passes
// on what it received in packets, a millisecond apart at best.
#ifndef WIRE_LINE_GAP_H_
#define WIRE_LINE_GAP_H_

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "wire/wire_format.h"

namespace wire {

inline constexpr int64_t kGapBytes = 4;
inline constexpr std::chrono::microseconds kGapFloor{2000};

// How long `bytes` take on the line, rounded up; none at an unknown bit rate.
constexpr std::chrono::microseconds LineTime(int32_t bit_rate, size_t bytes) {
  if (bit_rate <= 0) return std::chrono::microseconds(0);
  const int64_t bits = static_cast<int64_t>(bytes) * kBitsPerByte * 1'000'000;
  return std::chrono::microseconds((bits + bit_rate - 1) / bit_rate);
}

constexpr std::chrono::microseconds StallGap(int32_t bit_rate) {
  if (bit_rate <= 0) return kGapFloor;
  return std::max(kGapFloor,
                  std::chrono::microseconds(kGapBytes * kBitsPerByte * 1'000'000 / bit_rate));
}

}  // namespace wire

#endif  // WIRE_LINE_GAP_H_
