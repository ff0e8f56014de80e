// address_ranges.h: sets of target addresses as sorted runs, to tell which bytes of the HEX file
// a download writes and which it leaves out.
//
// An AddressRanges value is normal: its runs are sorted, none is empty, and no two overlap or
// touch. Every function here takes and gives normal values (Normalized makes one of any runs).
// Addresses are 64-bit so that a run may end at 0x80000000, one past the highest address.
#ifndef TESSEL_CORE_HEX_ADDRESS_RANGES_H_
#define TESSEL_CORE_HEX_ADDRESS_RANGES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// The addresses from `first` up to `end`, exclusive.
struct AddressRange {
  int64_t first = 0;
  int64_t end = 0;

  int64_t size() const { return end - first; }
  bool operator==(const AddressRange&) const = default;
};

using AddressRanges = std::vector<AddressRange>;

// The union of any runs: sorted, empty runs dropped, overlapping and touching runs merged.
AddressRanges Normalized(AddressRanges runs);

// The addresses the download's regions cover: region i from starts[i] up to ends[i], exclusive
// (a region whose end is not above its start covers nothing). The vectors have one entry per
// region, as the settings hold them.
AddressRanges RegionRanges(const std::vector<int32_t>& starts, const std::vector<int32_t>& ends);

// The bytes a region sends: it goes in whole blocks of `block` bytes, so a length that is no
// multiple of the block takes a full last block, past the region's end. 0 for a region whose end
// is not above its start, or a block of 0 or less.
int64_t WholeBlockBytes(int64_t start, int64_t end, int64_t block);

// The addresses of `data` that no run of `cover` holds.
AddressRanges Uncovered(const AddressRanges& data, const AddressRanges& cover);

// The number of addresses in all runs.
int64_t AddressCount(const AddressRanges& ranges);

// The runs as the log writes addresses: "800-1FFF, FFF0-1002F" (upper-case hexadecimal, no
// prefix, the last address of each run; a run of one address as "800"). Past `shown` runs the
// rest is summed up: "..., and 12 more ranges".
std::string RangesText(const AddressRanges& ranges, std::size_t shown = 8);

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_ADDRESS_RANGES_H_
