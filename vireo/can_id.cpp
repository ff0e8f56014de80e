/*
 * Converts an identifier to and from its register bytes with shifts and masks alone. kExtendedFlag
 * in byte 1 joins the two directions: packing sets it for any non-zero CANExtnd, and unpacking
 * tests it to choose between the 29-bit and the 11-bit layout.
 */
#include "vireo/can_id.h"

#include "automation/variant.h"

namespace vireo {

automation::ByteArray PackCANId(const zantCAN::zantCANmsg& record) {
  const int32_t id = record.CANId;  // right shifts below are arithmetic; every result is masked
  automation::ByteArray packed = automation::ByteArray::WithBounds(0, 4);
  if (record.CANExtnd != 0) {
    packed[0] = static_cast<uint8_t>((id >> 21) & 0xFF);
    // For 0x18DAF110, bits 20-18 are 110 and bits 17-16 are 10, so 0xC0 | 0x02 | 0x08 gives 0xCA.
    packed[1] = static_cast<uint8_t>(((id >> 13) & 0xE0) | ((id >> 16) & 0x03) | kExtendedFlag);
    packed[2] = static_cast<uint8_t>((id >> 8) & 0xFF);
    packed[3] = static_cast<uint8_t>(id & 0xFF);
  } else {
    // Bytes 2 and 3 are not written here, so they rely on the new array starting as zeros.
    packed[0] = static_cast<uint8_t>((id >> 3) & 0xFF);
    packed[1] = static_cast<uint8_t>((id & 0x07) << 5);
  }
  return packed;
}

zantCAN::zantCANmsg UnpackCANId(const automation::ByteArray& bytes) {
  const int32_t first = bytes.lower();
  const uint32_t b0 = bytes[first], b1 = bytes[first + 1], b2 = bytes[first + 2],
                 b3 = bytes[first + 3];
  zantCAN::zantCANmsg record;
  if (b1 & kExtendedFlag) {
    record.CANId = static_cast<int32_t>((b0 << 21) + ((b1 & 0xE0) << 13) + ((b1 & 0x03) << 16) +
                                        (b2 << 8) + b3);
    record.CANExtnd = automation::kTrue;
  } else {
    // Bytes 0x24 and 0x60 give 36 * 8 + 3 = 291, which is 0x123.
    record.CANId = static_cast<int32_t>(b0 * 8 + (b1 >> 5));
    record.CANExtnd = automation::kFalse;
  }
  return record;
}

}  // namespace vireo
