// register_driver.h: loads and reads the module's message buffers the way a host does, for
// the tests and the benchmark that drive the module directly as a DeviceMemory, and for the
// adapter firmware of nexosim --slcan, which runs over the module's registers.
#ifndef NEXO_CAN_REGISTER_DRIVER_H_
#define NEXO_CAN_REGISTER_DRIVER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "nexo/can/boot_target.h"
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

// Called while transmit buffer 0 is busy, to let time pass; false gives up.
using BusyWait = std::function<bool()>;

// Waits for transmit buffer 0, as the download program does, then loads and requests `frame`.
// False when `wait` gave up.
inline bool SendWhenFree(DeviceMemory& memory, const CanFrame& frame, const BusyWait& wait) {
  while (TxPending(memory, 0)) {
    if (!wait()) return false;
  }
  SendFrame(memory, 0, frame);
  return true;
}

struct BootRegion {
  uint32_t start = 0;
  std::vector<uint8_t> bytes;
};

// The frames of a whole download to a target with the default identifiers and code: start, each
// region in data frames of up to 8 bytes, end with the checksum field plus `checksum_error`.
inline std::vector<CanFrame> BootStreamFrames(const std::vector<BootRegion>& regions,
                                              uint16_t checksum_error = 0) {
  const BootTargetConfig target;
  std::vector<CanFrame> frames;
  uint16_t sum = 0;
  frames.push_back(BootControlFrame(target, kBootStart, 0x200, 0));
  for (const BootRegion& region : regions) {
    frames.push_back(BootControlFrame(target, kBootSetAddress, region.start, 0));
    for (size_t offset = 0; offset < region.bytes.size(); offset += kMaxDataLength) {
      CanFrame frame{
          target.data_id, true, false,
          static_cast<uint8_t>(std::min<size_t>(kMaxDataLength, region.bytes.size() - offset))};
      for (int i = 0; i < frame.length; ++i) {
        frame.data[i] = region.bytes[offset + i];
        sum = static_cast<uint16_t>(sum + frame.data[i]);
      }
      frames.push_back(frame);
    }
  }
  const uint16_t field = static_cast<uint16_t>(0x10000 - sum + checksum_error);
  frames.push_back(BootControlFrame(target, kBootEnd, 0x200, field));
  return frames;
}

// Sends the frames of BootStreamFrames() one by one as each finds transmit buffer 0 free, then
// waits for the end command to leave. False when `wait` gave up.
inline bool SendBootStream(DeviceMemory& memory, const std::vector<BootRegion>& regions,
                           const BusyWait& wait, uint16_t checksum_error = 0) {
  for (const CanFrame& frame : BootStreamFrames(regions, checksum_error)) {
    if (!SendWhenFree(memory, frame, wait)) return false;
  }
  while (TxPending(memory, 0)) {
    if (!wait()) return false;
  }
  return true;
}

}  // namespace nexo::can

#endif  // NEXO_CAN_REGISTER_DRIVER_H_
