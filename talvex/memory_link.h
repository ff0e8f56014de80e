// memory_link.h: what an open handle stands for: reads and writes of the interface device's data
// memory, with the results of talvex.h. Either the wire protocol to an interface device
// (link.h) or the CAN module hosted in the library over an adapter (adapter_link.h).
#ifndef TALVEX_MEMORY_LINK_H_
#define TALVEX_MEMORY_LINK_H_

#include <cstdint>
#include <span>

namespace talvex {

class MemoryLink {
 public:
  virtual ~MemoryLink() = default;
  // Places `count` bytes from `address` on into buffer[0, count).
  virtual int16_t Read(uint16_t address, uint8_t count, int16_t retries, uint8_t* buffer) = 0;
  virtual int16_t Write(uint16_t address, std::span<const uint8_t> data, int16_t retries) = 0;
  // Called once, when the handle is closed, before the link is let go: the result of CloseNexo.
  virtual int16_t Close() = 0;
};

}  // namespace talvex

#endif  // TALVEX_MEMORY_LINK_H_
