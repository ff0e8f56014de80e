// can_registers.h: where the CAN module's registers sit in the device's data memory, and the
// bits in them that the module acts on.
#ifndef CAN_CAN_REGISTERS_H_
#define CAN_CAN_REGISTERS_H_

#include <array>
#include <cstdint>

namespace can {

// Six acceptance filters and two masks, four registers each in the identifier register form.
inline constexpr uint32_t kFilterBase = 0xF00;
inline constexpr int kFilterCount = 6;
inline constexpr uint32_t kMaskBase = 0xF18;
inline constexpr uint32_t kIdentifierFormSize = 4;

// Message buffers, named by their control register. Index i of each array is buffer i.
inline constexpr std::array<uint32_t, 3> kTxBuffers = {0xF40, 0xF30, 0xF20};
inline constexpr std::array<uint32_t, 2> kRxBuffers = {0xF60, 0xF50};

// Message buffer layout: control (1 byte), identifier register form (4 bytes), length (1 byte),
// data (8 bytes).
inline constexpr uint32_t kBufferControl = 0;
inline constexpr uint32_t kBufferIdentifier = 1;
inline constexpr uint32_t kBufferLength = 5;
inline constexpr uint32_t kBufferData = 6;

// Transmit buffer control: bit 3 requests transmission and stays set until the frame has gone;
// bits 1-0 are its priority among pending buffers.
inline constexpr uint8_t kTxRequest = 0x08;
inline constexpr uint8_t kTxPriorityMask = 0x03;
// Receive buffer control: bit 7 set while the buffer holds a message.
inline constexpr uint8_t kRxFull = 0x80;
// Length register: bits 3-0 data length code, bit 6 remote frame.
inline constexpr uint8_t kLengthCodeMask = 0x0F;
inline constexpr uint8_t kLengthRemote = 0x40;

inline constexpr uint32_t kCanControl = 0xF6F;
inline constexpr uint32_t kBitTiming1 = 0xF70;
inline constexpr uint32_t kBitTiming2 = 0xF71;
inline constexpr uint32_t kBitTiming3 = 0xF72;
inline constexpr uint32_t kIoControl = 0xF73;
inline constexpr uint32_t kStatus = 0xF74;
inline constexpr uint32_t kPortDirection = 0xF93;

// CAN control register: 0x00 is normal operation on the bus; the top three bits are the mode,
// which the status register mirrors in its own top three bits.
inline constexpr uint8_t kControlOnBus = 0x00;
inline constexpr uint8_t kModeMask = 0xE0;
inline constexpr uint8_t kModeConfiguration = 0x80;

}  // namespace can

#endif  // CAN_CAN_REGISTERS_H_
