// plain_memory.h: 4 KB of data memory that only stores bytes, all 0 at the start.
#ifndef NEXO_PLAIN_MEMORY_H_
#define NEXO_PLAIN_MEMORY_H_

#include <array>

#include "nexo/device_memory.h"

namespace nexo {

class PlainMemory : public DeviceMemory {
 public:
  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;

 private:
  std::array<uint8_t, kDataMemorySize> bytes_{};
};

}  // namespace nexo

#endif  // NEXO_PLAIN_MEMORY_H_
