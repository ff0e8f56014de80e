// can_frame.h: one classic CAN frame as it travels on the simulated bus.
//
// A plain value. `length` is the data length code, 0 to 8; a remote frame carries no data
// bytes but keeps its length code. Bytes of `data` beyond `length` are 0.
#ifndef CAN_CAN_FRAME_H_
#define CAN_CAN_FRAME_H_

#include <array>
#include <chrono>
#include <cstdint>

namespace can {

inline constexpr uint32_t kStandardIdMask = 0x7FF;
inline constexpr uint32_t kExtendedIdMask = 0x1FFFFFFF;
inline constexpr uint8_t kMaxDataLength = 8;

struct CanFrame {
  uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  uint8_t length = 0;
  std::array<uint8_t, kMaxDataLength> data{};

  bool operator==(const CanFrame&) const = default;
};

// Bus time: nanoseconds on the simulation's clock.
using Nanos = std::chrono::nanoseconds;

}  // namespace can

#endif  // CAN_CAN_FRAME_H_
