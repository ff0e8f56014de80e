// crc16.h: the CRC-8 of request headers, and CRC-16/CCITT-FALSE, the frame check of the
// protocol's first version: nexosim's forging line fault mends it, so that a frame it damages
// would pass that check and only the CRC-32C of this version (crc32.h) finds it.
#ifndef WIRE_CRC16_H_
#define WIRE_CRC16_H_

#include <cstdint>
#include <span>

namespace wire {

inline constexpr uint16_t kCrc16Initial = 0xFFFF;

// Polynomial 0x1021, no reflection, no final XOR; "123456789" gives 0x29B1. Pass the result
// of one call as `crc` to continue over more bytes.
uint16_t Crc16(std::span<const uint8_t> bytes, uint16_t crc = kCrc16Initial);

// CRC-8 with polynomial 0x07, initial value 0, no reflection: the header check of requests.
uint8_t Crc8(std::span<const uint8_t> bytes);

}  // namespace wire

#endif  // WIRE_CRC16_H_
