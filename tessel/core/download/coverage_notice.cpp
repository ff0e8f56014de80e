#include "tessel/core/download/coverage_notice.h"

namespace tessel {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string Bytes(int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

bool WritesNothing(const AddressRanges& data, const AddressRanges& regions) {
  return Uncovered(data, regions) == data;
}

std::string CoverageNotice(const AddressRanges& data, const AddressRanges& regions,
                           const SettingsFileRead& settings) {
  const std::string refused = "Nothing to download, so no port is opened: ";
  const std::string region_ranges =
      regions.empty() ? "" : "; the regions hold " + RangesText(regions);
  if (data.empty()) return refused + "the HEX file holds no data" + region_ranges + ".";
  const AddressRanges left = Uncovered(data, regions);
  if (left.empty()) return "";
  const std::string where = RangesText(left);
  if (left != data) {
    const int64_t count = AddressCount(left);
    return Bytes(count) + " of the HEX file " + (count == 1 ? "lies" : "lie") +
           " outside every memory region of " + Quoted(settings.path) + " and " +
           (count == 1 ? "is" : "are") + " not written: " + where + ".";
  }
  if (!settings.found) {
    return refused + "no settings file " + Quoted(settings.path) +
           " was found, so no memory region is set; the file holds " + Bytes(AddressCount(data)) +
           " at " + where + ".";
  }
  if (regions.empty()) {
    return refused + Quoted(settings.path) +
           " sets no memory region (key mem_regions in [TESSEL]); the file holds " +
           Bytes(AddressCount(data)) + " at " + where + ".";
  }
  return refused + "no memory region of " + Quoted(settings.path) + " covers any of the file's " +
         Bytes(AddressCount(data)) + " at " + where + region_ranges + ".";
}

}  // namespace tessel
