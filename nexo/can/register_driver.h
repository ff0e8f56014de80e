// register_driver.h: loads and reads the module's message buffers the way a host does, for
// the tests and the benchmark that drive the module directly as a DeviceMemory.
#ifndef NEXO_CAN_REGISTER_DRIVER_H_
#define NEXO_CAN_REGISTER_DRIVER_H_

#include <array>
#include <cstdint>

#include "nexo/can/can_frame.h"
#include "nexo/can/can_registers.h"
#include "nexo/can/identifier_form.h"
#include "nexo/device_memory.h"

namespace nexo::can {

inline uint8_t ReadRegister(DeviceMemory& memory, uint32_t address) {
  uint8_t value = 0;
  memory.Read(address, std::span(&value, 1));
  return value;
}

inline void WriteRegister(DeviceMemory& memory, uint32_t address, uint8_t value) {
  memory.Write(address, std::span(&value, 1));
}

// Identifier, length and data of transmit buffer `buffer`, then its request bit.
inline void SendFrame(DeviceMemory& memory, int buffer, const CanFrame& frame,
                      uint8_t priority = 0) {
  std::array<uint8_t, 13> image{};
  const IdentifierForm form = PackIdentifier({frame.id, frame.extended});
  std::copy(form.begin(), form.end(), image.begin());
  image[4] = static_cast<uint8_t>(frame.length | (frame.remote ? kLengthRemote : 0));
  std::copy(frame.data.begin(), frame.data.end(), image.begin() + 5);
  memory.Write(kTxBuffers[buffer] + kBufferIdentifier, image);
  WriteRegister(memory, kTxBuffers[buffer], static_cast<uint8_t>(kTxRequest | priority));
}

inline bool TxPending(DeviceMemory& memory, int buffer) {
  return ReadRegister(memory, kTxBuffers[buffer]) & kTxRequest;
}

inline bool RxFull(DeviceMemory& memory, int buffer) {
  return ReadRegister(memory, kRxBuffers[buffer]) & kRxFull;
}

// Reads receive buffer `buffer` and releases it.
inline CanFrame TakeFrame(DeviceMemory& memory, int buffer) {
  std::array<uint8_t, 13> image{};
  memory.Read(kRxBuffers[buffer] + kBufferIdentifier, image);
  const Identifier identifier = UnpackIdentifier(image);
  CanFrame frame{identifier.id, identifier.extended, (image[4] & kLengthRemote) != 0,
                 static_cast<uint8_t>(image[4] & kLengthCodeMask)};
  std::copy(image.begin() + 5, image.end(), frame.data.begin());
  WriteRegister(memory, kRxBuffers[buffer], 0);
  return frame;
}

// Writes an identifier in the register form at a filter or mask address.
inline void WriteIdentifierForm(DeviceMemory& memory, uint32_t address, Identifier identifier) {
  const IdentifierForm form = PackIdentifier(identifier);
  memory.Write(address, form);
}

}  // namespace nexo::can

#endif  // NEXO_CAN_REGISTER_DRIVER_H_
