// power_on_contents.h: what the module's message buffers, filters and masks hold at power-on.
//
// The part leaves them unknown. The model fills them from a seed, never with zeros alone, so
// that a host that reads or relies on a register it never wrote meets the same surprise as on a
// board, and the same seed always gives the same bytes.
#ifndef CAN_POWER_ON_CONTENTS_H_
#define CAN_POWER_ON_CONTENTS_H_

#include <cstdint>
#include <span>

namespace can {

inline constexpr uint64_t kDefaultPowerOnSeed = 0x5EED'CA11'0458'0001;

// Fills the filters, the masks and every buffer's identifier, length and data registers of
// `memory` (the whole data memory) from `seed`.
void FillPowerOnContents(std::span<uint8_t> memory, uint64_t seed);

}  // namespace can

#endif  // CAN_POWER_ON_CONTENTS_H_
