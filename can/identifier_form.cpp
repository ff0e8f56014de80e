#include "can/identifier_form.h"

#include "can/can_frame.h"

namespace can {
namespace {

// The register form read as one 29-bit number with the standard bits on top (bits 28-18),
// which is how filters and masks line up with either kind of identifier.
uint32_t AlignedBits(std::span<const uint8_t> form) {
  return (uint32_t{form[0]} << 21) | (uint32_t{form[1] & 0xE0u} << 13) |
         (uint32_t{form[1] & 0x03u} << 16) | (uint32_t{form[2]} << 8) | form[3];
}

constexpr uint32_t kStandardBitsAligned = kStandardIdMask << 18;

}  // namespace

IdentifierForm PackIdentifier(Identifier identifier) {
  const uint32_t id = identifier.id;
  if (identifier.extended) {
    return {
        static_cast<uint8_t>(id >> 21),
        static_cast<uint8_t>(((id >> 13) & 0xE0) | ((id >> 16) & 0x03) | kIdentifierExtendedFlag),
        static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  }
  return {static_cast<uint8_t>(id >> 3), static_cast<uint8_t>((id & 0x07) << 5), 0, 0};
}

Identifier UnpackIdentifier(std::span<const uint8_t> form) {
  if (form[1] & kIdentifierExtendedFlag) return {AlignedBits(form), true};
  return {(uint32_t{form[0]} << 3) | (form[1] >> 5), false};
}

bool Accepts(std::span<const uint8_t> mask, std::span<const uint8_t> filter,
             Identifier identifier) {
  const bool filter_extended = (filter[1] & kIdentifierExtendedFlag) != 0;
  if (filter_extended != identifier.extended) return false;
  const uint32_t frame_bits = identifier.extended ? identifier.id & kExtendedIdMask
                                                  : (identifier.id & kStandardIdMask) << 18;
  const uint32_t compared =
      AlignedBits(mask) & (identifier.extended ? kExtendedIdMask : kStandardBitsAligned);
  return ((frame_bits ^ AlignedBits(filter)) & compared) == 0;
}

}  // namespace can
