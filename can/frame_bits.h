// frame_bits.h: how long a frame occupies the bus, in bits, and who wins arbitration.
#ifndef CAN_FRAME_BITS_H_
#define CAN_FRAME_BITS_H_

#include <cstdint>

#include "can/can_frame.h"

namespace can {

// Bits from start of frame to the last end-of-frame bit, with the stuff bits that the frame's
// own content needs (computed from its real bit stream and CRC). The three intermission bits
// that follow before the next frame may start are not included: see kIntermissionBits.
int FrameBitCount(const CanFrame& frame);

inline constexpr int kIntermissionBits = 3;

// The arbitration field as the bus compares it, most significant bit first: of two frames that
// start together, the one with the lower key wins.
uint32_t ArbitrationKey(const CanFrame& frame);

}  // namespace can

#endif  // CAN_FRAME_BITS_H_
