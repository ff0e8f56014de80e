// boot_stream.h: a whole download's frames, and a host loop that sends them through the module's
// registers as the download program does, for tests that drive the simulated bus directly.
#ifndef NEXOSIM_BUS_TESTING_BOOT_STREAM_H_
#define NEXOSIM_BUS_TESTING_BOOT_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "can/can_frame.h"
#include "can/device_memory.h"
#include "can/register_access.h"
#include "nexosim/bus/boot_target.h"

namespace nexosim::bus {

// Called while transmit buffer 0 is busy, to let time pass; false gives up.
using BusyWait = std::function<bool()>;

// Waits for transmit buffer 0, as the download program does, then loads and requests `frame`.
// False when `wait` gave up.
inline bool SendWhenFree(can::DeviceMemory& memory, const can::CanFrame& frame,
                         const BusyWait& wait) {
  while (can::TxPending(memory, 0)) {
    if (!wait()) return false;
  }
  can::SendFrame(memory, 0, frame);
  return true;
}

struct BootRegion {
  uint32_t start = 0;
  std::vector<uint8_t> bytes;
};

// The frames of a whole download to a target with the default identifiers and code: start, each
// region in data frames of up to 8 bytes, end with the checksum field plus `checksum_error`.
inline std::vector<can::CanFrame> BootStreamFrames(const std::vector<BootRegion>& regions,
                                                   uint16_t checksum_error = 0) {
  const BootTargetConfig target;
  std::vector<can::CanFrame> frames;
  uint16_t sum = 0;
  frames.push_back(BootControlFrame(target, kBootStart, 0x200, 0));
  for (const BootRegion& region : regions) {
    frames.push_back(BootControlFrame(target, kBootSetAddress, region.start, 0));
    for (size_t offset = 0; offset < region.bytes.size(); offset += can::kMaxDataLength) {
      can::CanFrame frame{target.data_id, true, false,
                          static_cast<uint8_t>(
                              std::min<size_t>(can::kMaxDataLength, region.bytes.size() - offset))};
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
inline bool SendBootStream(can::DeviceMemory& memory, const std::vector<BootRegion>& regions,
                           const BusyWait& wait, uint16_t checksum_error = 0) {
  for (const can::CanFrame& frame : BootStreamFrames(regions, checksum_error)) {
    if (!SendWhenFree(memory, frame, wait)) return false;
  }
  while (can::TxPending(memory, 0)) {
    if (!wait()) return false;
  }
  return true;
}

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_TESTING_BOOT_STREAM_H_
