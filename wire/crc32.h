// crc32.h: CRC-32C, the check of every frame on the serial line.
#ifndef WIRE_CRC32_H_
#define WIRE_CRC32_H_

#include <cstdint>
#include <span>

namespace wire {

// CRC-32C (Castagnoli): polynomial 0x1EDC6F41 reflected (0x82F63B78), initial value and final
// XOR 0xFFFFFFFF; "123456789" gives 0xE3069283. Of the standard 32-bit CRCs it keeps Hamming
// distance 6 over the longest frame of the line (2,160 bits), and every 32-bit CRC finds every
// burst of up to 32 bits.
uint32_t Crc32c(std::span<const uint8_t> bytes);

}  // namespace wire

#endif  // WIRE_CRC32_H_
