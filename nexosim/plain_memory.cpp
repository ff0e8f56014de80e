#include "nexosim/plain_memory.h"

#include <algorithm>

namespace nexosim {
namespace {

bool Inside(uint32_t address, size_t size) {
  return address < can::kDataMemorySize && size <= can::kDataMemorySize - address;
}

}  // namespace

bool PlainMemory::Read(uint32_t address, std::span<uint8_t> out) {
  if (!Inside(address, out.size())) return false;
  std::copy_n(bytes_.begin() + address, out.size(), out.begin());
  return true;
}

bool PlainMemory::Write(uint32_t address, std::span<const uint8_t> data) {
  if (!Inside(address, data.size())) return false;
  std::copy(data.begin(), data.end(), bytes_.begin() + address);
  return true;
}

}  // namespace nexosim
