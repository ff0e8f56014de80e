// frame_forgery.h: damage to a whole frame that the protocol's first version could not see.
//
// That version closed each frame with a CRC-16 over every byte after the start byte and
// checked a request's header with a CRC-8. A forged frame keeps its size and kind, has bytes
// changed after its start byte, and has both of those checks mended: its header check, and a
// CRC-16 of the bytes before its last two written into them. Every check of the first version
// passes it; only the CRC-32C of this version finds it. nexosim's --forge-in and --forge-out
// line faults forge whole frames of the line so, to show that none is taken.
#ifndef NEXOSIM_FRAME_FORGERY_H_
#define NEXOSIM_FRAME_FORGERY_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace nexosim {

// What one direction of the line carries.
enum class FrameKind { kRequests, kAnswers };

// The size of the whole, good frame of `kind` that begins at bytes[0]; 0 when none does.
size_t WholeFrameAt(FrameKind kind, std::span<const uint8_t> bytes);

// Forges `frame`, a whole frame of `kind`: one to three of the bytes that leave its size and
// kind alone are changed, as `random` draws them, and the first version's checks mended.
void Forge(FrameKind kind, std::span<uint8_t> frame, uint64_t random);

}  // namespace nexosim

#endif  // NEXOSIM_FRAME_FORGERY_H_
