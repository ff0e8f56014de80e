// identifier_form.h: the module's four-register identifier form, and acceptance filtering.
//
// Byte 0 is at the lowest address. Bit 3 of byte 1 is the extended flag.
//   extended: byte 0 id 28-21; byte 1 bits 7-5 id 20-18, bit 3 = 1, bits 1-0 id 17-16;
//             byte 2 id 15-8; byte 3 id 7-0
//   standard: byte 0 id 10-3; byte 1 bits 7-5 id 2-0; bytes 2 and 3 unused
#ifndef CAN_IDENTIFIER_FORM_H_
#define CAN_IDENTIFIER_FORM_H_

#include <array>
#include <cstdint>
#include <span>

namespace can {

using IdentifierForm = std::array<uint8_t, 4>;

inline constexpr uint8_t kIdentifierExtendedFlag = 0x08;

struct Identifier {
  uint32_t id = 0;
  bool extended = false;
  bool operator==(const Identifier&) const = default;
};

IdentifierForm PackIdentifier(Identifier identifier);
// Reads bytes 0 to 3 of `form`, which must hold at least four.
Identifier UnpackIdentifier(std::span<const uint8_t> form);

// Whether a frame with `identifier` passes `filter` under `mask` (both in the register form).
// A filter takes frames of its own kind only (its extended flag). A mask bit of 1 makes that
// identifier bit count; for standard frames only the eleven standard bits are compared.
bool Accepts(std::span<const uint8_t> mask, std::span<const uint8_t> filter, Identifier identifier);

}  // namespace can

#endif  // CAN_IDENTIFIER_FORM_H_
