#include "nexosim/bus/sparse_image.h"

namespace nexosim::bus {

void SparseImage::Write(uint64_t address, std::span<const uint8_t> bytes) {
  Page* page = nullptr;
  uint64_t page_number = 0;
  for (uint8_t byte : bytes) {
    if (!page || address / kPageSize != page_number) {
      page_number = address / kPageSize;
      page = &pages_[page_number];
    }
    const uint64_t offset = address % kPageSize;
    if (!page->present[offset]) ++byte_count_;
    page->present[offset] = true;
    page->bytes[offset] = byte;
    ++address;
  }
}

std::optional<uint8_t> SparseImage::At(uint64_t address) const {
  const auto it = pages_.find(address / kPageSize);
  if (it == pages_.end() || !it->second.present[address % kPageSize]) return std::nullopt;
  return it->second.bytes[address % kPageSize];
}

std::vector<Region> SparseImage::Regions() const {
  std::vector<Region> regions;
  for (const auto& [number, page] : pages_) {
    for (uint64_t offset = 0; offset < kPageSize; ++offset) {
      if (!page.present[offset]) continue;
      const uint64_t address = number * kPageSize + offset;
      if (!regions.empty() && regions.back().end == address) {
        ++regions.back().end;
      } else {
        regions.push_back({address, address + 1});
      }
    }
  }
  return regions;
}

}  // namespace nexosim::bus
