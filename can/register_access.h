// register_access.h: loads and reads the module's message buffers through its registers, the way
// a host does: for firmware that runs over the module (the simulated adapter of nexosim --slcan),
// and for tests and benchmarks that drive the module directly as a DeviceMemory.
#ifndef CAN_REGISTER_ACCESS_H_
#define CAN_REGISTER_ACCESS_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "can/can_frame.h"
#include "can/can_registers.h"
#include "can/device_memory.h"
#include "can/identifier_form.h"

namespace can {

// A message buffer from its identifier to its last data byte, as one access moves it.
inline constexpr uint32_t kImageLength = kBufferLength - kBufferIdentifier;
inline constexpr uint32_t kImageData = kBufferData - kBufferIdentifier;
using BufferImage = std::array<uint8_t, kImageData + kMaxDataLength>;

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
  BufferImage image{};
  const IdentifierForm form = PackIdentifier({frame.id, frame.extended});
  std::copy(form.begin(), form.end(), image.begin());
  image[kImageLength] = static_cast<uint8_t>(frame.length | (frame.remote ? kLengthRemote : 0));
  std::copy(frame.data.begin(), frame.data.end(), image.begin() + kImageData);
  memory.Write(kTxBuffers[buffer] + kBufferIdentifier, image);
  WriteRegister(memory, kTxBuffers[buffer], static_cast<uint8_t>(kTxRequest | priority));
}

inline bool TxPending(DeviceMemory& memory, int buffer) {
  return ReadRegister(memory, kTxBuffers[buffer]) & kTxRequest;
}

inline bool RxFull(DeviceMemory& memory, int buffer) {
  return ReadRegister(memory, kRxBuffers[buffer]) & kRxFull;
}

// Reads receive buffer `buffer`, leaving it full.
inline CanFrame ReadFrame(DeviceMemory& memory, int buffer) {
  BufferImage image{};
  memory.Read(kRxBuffers[buffer] + kBufferIdentifier, image);
  const Identifier identifier = UnpackIdentifier(image);
  CanFrame frame{identifier.id, identifier.extended, (image[kImageLength] & kLengthRemote) != 0,
                 static_cast<uint8_t>(image[kImageLength] & kLengthCodeMask)};
  std::copy(image.begin() + kImageData, image.end(), frame.data.begin());
  return frame;
}

// Reads receive buffer `buffer` and releases it.
inline CanFrame TakeFrame(DeviceMemory& memory, int buffer) {
  const CanFrame frame = ReadFrame(memory, buffer);
  WriteRegister(memory, kRxBuffers[buffer], 0);
  return frame;
}

// Whether `bytes`, read from `address` on, show a transmit buffer's request bit still set: a
// host polling a buffer sees it busy.
inline bool ShowsTxRequest(uint32_t address, std::span<const uint8_t> bytes) {
  return std::any_of(kTxBuffers.begin(), kTxBuffers.end(), [&](uint32_t control) {
    return control >= address && control - address < bytes.size() &&
           (bytes[control - address] & kTxRequest);
  });
}

// Writes an identifier in the register form at a filter or mask address.
inline void WriteIdentifierForm(DeviceMemory& memory, uint32_t address, Identifier identifier) {
  const IdentifierForm form = PackIdentifier(identifier);
  memory.Write(address, form);
}

}  // namespace can

#endif  // CAN_REGISTER_ACCESS_H_
