// sparse_image.h: the bytes a target received, by address, with gaps.
//
// Stored in 256-byte pages, so that a large image costs about its own size. A byte written
// twice keeps the later value.
#ifndef NEXOSIM_BUS_SPARSE_IMAGE_H_
#define NEXOSIM_BUS_SPARSE_IMAGE_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace nexosim::bus {

struct Region {
  uint64_t start = 0;  // first address
  uint64_t end = 0;    // first address after it
  bool operator==(const Region&) const = default;
};

class SparseImage {
 public:
  void Write(uint64_t address, std::span<const uint8_t> bytes);
  std::optional<uint8_t> At(uint64_t address) const;

  // The maximal runs of written addresses, in ascending order.
  std::vector<Region> Regions() const;
  uint64_t ByteCount() const { return byte_count_; }
  bool Empty() const { return byte_count_ == 0; }

 private:
  static constexpr uint64_t kPageSize = 256;
  struct Page {
    std::array<uint8_t, kPageSize> bytes{};
    std::bitset<kPageSize> present;
  };
  std::map<uint64_t, Page> pages_;  // by page number
  uint64_t byte_count_ = 0;
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_SPARSE_IMAGE_H_
