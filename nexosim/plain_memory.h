// plain_memory.h: 4 KB of data memory that only stores bytes, all 0 at the start.
#ifndef NEXOSIM_PLAIN_MEMORY_H_
#define NEXOSIM_PLAIN_MEMORY_H_

#include <array>

#include "can/device_memory.h"

namespace nexosim {

class PlainMemory : public can::DeviceMemory {
 public:
  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;

 private:
  std::array<uint8_t, can::kDataMemorySize> bytes_{};
};

}  // namespace nexosim

#endif  // NEXOSIM_PLAIN_MEMORY_H_
