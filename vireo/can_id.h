// can_id.h: the identifier register form, four bytes in which the CAN module holds an
// identifier (filters, masks, and the identifier of every message buffer).
//
//   extended: b0 = id 28-21 | b1 = id 20-18 (bits 7-5), 1 (bit 3), id 17-16 (bits 1-0)
//             b2 = id 15-8  | b3 = id 7-0
//   standard: b0 = id 10-3  | b1 = id 2-0 (bits 7-5), extended flag clear | b2 = b3 = 0
// Both conversions are pure: no device access and no error of their own.
#ifndef VIREO_CAN_ID_H_
#define VIREO_CAN_ID_H_

#include "automation/byte_array.h"
#include "vireo/include/zantcan.h"

namespace vireo {

inline constexpr uint8_t kExtendedFlag = 0x08;  // in byte 1

// Elements 0 to 3 hold the register form of CANId (extended when CANExtnd is non-zero);
// element 4 is 0. Bits beyond the identifier's width are dropped.
automation::ByteArray PackCANId(const zantCAN::zantCANmsg& record);

// The identifier in elements 0 to 3 (counted from the lowest index; at least four are needed):
// CANId and CANExtnd set, CANRTR False, CANDatLen 0, CANData empty.
zantCAN::zantCANmsg UnpackCANId(const automation::ByteArray& bytes);

}  // namespace vireo

#endif  // VIREO_CAN_ID_H_
