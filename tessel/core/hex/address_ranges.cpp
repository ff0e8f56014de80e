#include "tessel/core/hex/address_ranges.h"

#include <algorithm>
#include <cstdio>

namespace tessel {
namespace {

std::string HexAddress(int64_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
  return text;
}

}  // namespace

AddressRanges Normalized(AddressRanges runs) {
  std::erase_if(runs, [](const AddressRange& r) { return r.end <= r.first; });
  std::sort(runs.begin(), runs.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
  AddressRanges merged;
  for (const AddressRange& run : runs) {
    if (!merged.empty() && run.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, run.end);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

AddressRanges RegionRanges(const std::vector<int32_t>& starts, const std::vector<int32_t>& ends) {
  AddressRanges runs;
  for (std::size_t i = 0; i < std::min(starts.size(), ends.size()); ++i) {
    runs.push_back({starts[i], ends[i]});
  }
  return Normalized(std::move(runs));
}

int64_t WholeBlockBytes(int64_t start, int64_t end, int64_t block) {
  if (end <= start || block <= 0) return 0;
  return (end - start + block - 1) / block * block;
}

AddressRanges Uncovered(const AddressRanges& data, const AddressRanges& cover) {
  AddressRanges left;
  auto c = cover.begin();
  for (const AddressRange& run : data) {
    int64_t from = run.first;
    // Cover runs that end before this run cannot touch any later one either.
    while (c != cover.end() && c->end <= from) ++c;
    for (auto k = c; k != cover.end() && k->first < run.end; ++k) {
      if (k->first > from) left.push_back({from, k->first});
      from = std::max(from, k->end);
    }
    if (from < run.end) left.push_back({from, run.end});
  }
  return left;
}

int64_t AddressCount(const AddressRanges& ranges) {
  int64_t count = 0;
  for (const AddressRange& run : ranges) count += run.size();
  return count;
}

std::string RangesText(const AddressRanges& ranges, std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < ranges.size() && i < shown; ++i) {
    if (i > 0) text += ", ";
    text += HexAddress(ranges[i].first);
    if (ranges[i].size() > 1) text += "-" + HexAddress(ranges[i].end - 1);
  }
  if (ranges.size() > shown) {
    const std::size_t more = ranges.size() - shown;
    text += (text.empty() ? "" : ", and ") + std::to_string(more) +
            (more == 1 ? " more range" : " more ranges");
  }
  return text;
}

}  // namespace tessel
