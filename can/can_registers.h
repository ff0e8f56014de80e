// can_registers.h: where the CAN module's registers sit in the device's data memory, and the
// bits in them that the module acts on (names as the part's register set has them).
#ifndef CAN_CAN_REGISTERS_H_
#define CAN_CAN_REGISTERS_H_

#include <array>
#include <cstdint>

namespace can {

// Six acceptance filters and two masks, four registers each in the identifier register form.
inline constexpr uint32_t kFilterBase = 0xF00;
inline constexpr int kFilterCount = 6;
inline constexpr uint32_t kMaskBase = 0xF18;
inline constexpr uint32_t kMaskEnd = 0xF20;  // one past the last mask register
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
inline constexpr uint32_t kBufferSize = 14;

// TXBnCON: TXABT, TXLARB and TXERR are read-only status; TXREQ requests transmission and stays
// set until the frame has gone (clearing it asks for an abort); TXPRI is the priority.
inline constexpr uint8_t kTxAborted = 0x40;          // TXABT
inline constexpr uint8_t kTxLostArbitration = 0x20;  // TXLARB
inline constexpr uint8_t kTxError = 0x10;            // TXERR
inline constexpr uint8_t kTxRequest = 0x08;          // TXREQ
inline constexpr uint8_t kTxPriorityMask = 0x03;     // TXPRI1:TXPRI0
inline constexpr uint8_t kTxStatusBits = kTxAborted | kTxLostArbitration | kTxError;

// RXBnCON: RXFUL is set by the module and only cleared by the host; RXM chooses what the buffer
// takes; RXRTRRO and FILHIT are read-only; RXB0DBEN (receive buffer 0 only) lets buffer 0
// overflow into buffer 1, and JTOFF reads as its copy.
inline constexpr uint8_t kRxFull = 0x80;             // RXFUL
inline constexpr uint8_t kRxModeMask = 0x60;         // RXM1:RXM0
inline constexpr uint8_t kRxModeAll = 0x60;          // 11: every frame, filters passed over
inline constexpr uint8_t kRxModeExtended = 0x40;     // 10: extended frames that pass
inline constexpr uint8_t kRxModeStandard = 0x20;     // 01: standard frames that pass
inline constexpr uint8_t kRxRemote = 0x08;           // RXRTRRO
inline constexpr uint8_t kRxDoubleBuffer = 0x04;     // RXB0DBEN
inline constexpr uint8_t kRxJumpTableOffset = 0x02;  // JTOFF
inline constexpr uint8_t kRx0FilterHit = 0x01;       // FILHIT0
inline constexpr uint8_t kRx1FilterHitMask = 0x07;   // FILHIT2:FILHIT0
// Length register: bits 3-0 data length code, bit 6 remote frame.
inline constexpr uint8_t kLengthCodeMask = 0x0F;
inline constexpr uint8_t kLengthRemote = 0x40;

// CANSTAT and its read-only copies at the end of each buffer's register block.
inline constexpr uint32_t kCanStatus = 0xF6E;
inline constexpr std::array<uint32_t, 4> kCanStatusCopies = {0xF5E, 0xF4E, 0xF3E, 0xF2E};
inline constexpr uint32_t kCanControl = 0xF6F;    // CANCON
inline constexpr uint32_t kBitTiming1 = 0xF70;    // BRGCON1
inline constexpr uint32_t kBitTiming2 = 0xF71;    // BRGCON2
inline constexpr uint32_t kBitTiming3 = 0xF72;    // BRGCON3
inline constexpr uint32_t kIoControl = 0xF73;     // CIOCON
inline constexpr uint32_t kComStatus = 0xF74;     // COMSTAT: what `GetStat` reads
inline constexpr uint32_t kRxErrorCount = 0xF75;  // RXERRCNT
inline constexpr uint32_t kTxErrorCount = 0xF76;  // TXERRCNT
inline constexpr uint32_t kPortDirection = 0xF93;

// The window at receive buffer 0's addresses (0xF60 to 0xF6D) that CANCON's WIN bits point.
inline constexpr uint32_t kWindowBase = 0xF60;

// CANCON: REQOP (bits 7-5) asks for a mode, ABAT (bit 4) aborts every pending transmission,
// WIN (bits 3-1) chooses the buffer the window shows. Bit 0 reads 0.
inline constexpr uint8_t kRequestModeMask = 0xE0;  // REQOP2:REQOP0
inline constexpr uint8_t kAbortAll = 0x10;         // ABAT
inline constexpr uint8_t kWindowMask = 0x0E;       // WIN2:WIN0
// CANSTAT: OPMODE (bits 7-5) the mode the module is in, ICODE (bits 3-1) its interrupt code.
inline constexpr uint8_t kOpModeMask = 0xE0;  // OPMODE2:OPMODE0
inline constexpr uint8_t kInterruptCodeMask = 0x0E;

// Mode codes of REQOP and OPMODE, in place (bits 7-5). REQOP 1xx asks for configuration.
inline constexpr uint8_t kModeNormal = 0x00;
inline constexpr uint8_t kModeDisable = 0x20;
inline constexpr uint8_t kModeLoopback = 0x40;
inline constexpr uint8_t kModeListenOnly = 0x60;
inline constexpr uint8_t kModeConfiguration = 0x80;

// ICODE values, in place (bits 3-1).
inline constexpr uint8_t kInterruptNone = 0x00;
inline constexpr uint8_t kInterruptError = 0x02;
inline constexpr uint8_t kInterruptRxBuffer1 = 0x0A;
inline constexpr uint8_t kInterruptRxBuffer0 = 0x0C;

// COMSTAT.
inline constexpr uint8_t kRx0Overflow = 0x80;   // RXB0OVFL, cleared by the host
inline constexpr uint8_t kRx1Overflow = 0x40;   // RXB1OVFL, cleared by the host
inline constexpr uint8_t kTxBusOff = 0x20;      // TXBO
inline constexpr uint8_t kTxPassive = 0x10;     // TXBP
inline constexpr uint8_t kRxPassive = 0x08;     // RXBP
inline constexpr uint8_t kTxWarning = 0x04;     // TXWARN
inline constexpr uint8_t kRxWarning = 0x02;     // RXWARN
inline constexpr uint8_t kErrorWarning = 0x01;  // EWARN
inline constexpr uint8_t kOverflowBits = kRx0Overflow | kRx1Overflow;

// Writes here take effect only in configuration mode (read back unchanged otherwise).
inline constexpr bool IsConfigurationOnly(uint32_t address) {
  return (address >= kFilterBase && address < kMaskEnd) ||
         (address >= kBitTiming1 && address <= kBitTiming3);
}

}  // namespace can

#endif  // CAN_CAN_REGISTERS_H_
