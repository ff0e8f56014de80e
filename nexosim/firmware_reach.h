// firmware_reach.h: the data memory as the PIC18 firmware lets the host reach it
// (docs/firmware.md), so that nexosim --firmware-map refuses what the firmware refuses.
//
// A read or write that touches the firmware's own RAM (0x000-0x3FF) or a special function
// register from 0xF80 on other than the port registers of ports A, B, D and E is refused whole;
// the rest goes to the memory beneath, which must outlive this one.
#ifndef NEXOSIM_FIRMWARE_REACH_H_
#define NEXOSIM_FIRMWARE_REACH_H_

#include <cstddef>
#include <cstdint>

#include "can/device_memory.h"

namespace nexosim {

class FirmwareReach final : public can::DeviceMemory {
 public:
  explicit FirmwareReach(can::DeviceMemory& memory) : memory_(memory) {}

  // Whether the firmware takes [address, address + size); an empty range anywhere in the data
  // memory is taken.
  static bool Reachable(uint32_t address, size_t size);

  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;

 private:
  can::DeviceMemory& memory_;
};

}  // namespace nexosim

#endif  // NEXOSIM_FIRMWARE_REACH_H_
