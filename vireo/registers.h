// registers.h: the register map of the interface device's CAN module, as the component uses it.
//
// Addresses are 16-bit data-memory addresses. Filters, masks and message buffers are named by
// the enumerations of zantcan.h; the rest are fixed here.
#ifndef VIREO_REGISTERS_H_
#define VIREO_REGISTERS_H_

#include <cstdint>

namespace vireo {

inline constexpr int16_t kCanControlRegister = 0xF6F;
inline constexpr int16_t kBitTimingRegister1 = 0xF70;  // then 2 and 3 at 0xF71 and 0xF72
inline constexpr int16_t kIoControlRegister = 0xF73;
inline constexpr int16_t kStatusRegister = 0xF74;
inline constexpr int16_t kPortDirectionRegister = 0xF93;

// CAN control register values.
inline constexpr uint8_t kModeOnBus = 0x00;
inline constexpr uint8_t kModeOffBusFirst = 0x40;
inline constexpr uint8_t kModeOffBusSecond = 0x60;
// Port direction: every bit set but bit 2.
inline constexpr uint8_t kPortDirection = 0xFB;

// Message buffer, relative to its control register:
//   +0 control  +1..+4 identifier register form  +5 length  +6..+13 data bytes 0 to 7
inline constexpr int kImageSize = 13;       // the registers at +1 to +13
inline constexpr int kImageLengthByte = 4;  // image byte of the length register
inline constexpr int kImageDataByte = 5;    // image byte of data byte 0
inline constexpr uint8_t kLengthMask = 0x0F;
inline constexpr uint8_t kRemoteFlag = 0x40;
inline constexpr uint8_t kTransmitPending = 0x08;  // transmit buffer control, bit 3
inline constexpr uint8_t kReceiveFull = 0x80;      // receive buffer control, bit 7

}  // namespace vireo

#endif  // VIREO_REGISTERS_H_
