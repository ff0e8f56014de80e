// device_memory.h: the data memory of the simulated interface device, as the link sees it.
//
// The link half of nexosim executes each read and write request against one DeviceMemory.
// A plain memory is just bytes; the CAN module is a DeviceMemory whose registers act when
// they are read or written. Calls come from the simulator's single thread.
#ifndef CAN_DEVICE_MEMORY_H_
#define CAN_DEVICE_MEMORY_H_

#include <cstdint>
#include <span>

namespace can {

// Addresses 0x000 to 0xFFF.
inline constexpr uint32_t kDataMemorySize = 0x1000;

class DeviceMemory {
 public:
  virtual ~DeviceMemory() = default;

  // Both return false, touching nothing, when [address, address + size) is not inside the
  // data memory; a size of 0 at an address inside it is a valid, empty access.
  virtual bool Read(uint32_t address, std::span<uint8_t> out) = 0;
  virtual bool Write(uint32_t address, std::span<const uint8_t> data) = 0;
};

}  // namespace can

#endif  // CAN_DEVICE_MEMORY_H_
