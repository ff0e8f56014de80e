#include "tessel/core/download/coverage_notice.h"

namespace tessel {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string Bytes(int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string CoverageNotice(const AddressRanges& data, const AddressRanges& regions,
                           const SettingsFileRead& settings) {
  if (data.empty()) return "The HEX file holds no data: the download writes nothing of it.";
  const AddressRanges left = Uncovered(data, regions);
  if (left.empty()) return "";
  const std::string where = RangesText(left);
  if (left != data) {
    const int64_t count = AddressCount(left);
    return Bytes(count) + " of the HEX file " + (count == 1 ? "lies" : "lie") +
           " outside every memory region of " + Quoted(settings.path) + " and " +
           (count == 1 ? "is" : "are") + " not written: " + where + ".";
  }
  const std::string start = "No byte of the HEX file is written: ";
  if (!settings.found) {
    return start + "no settings file " + Quoted(settings.path) +
           " was found, so no memory region is set; the file holds " + Bytes(AddressCount(data)) +
           " at " + where + ".";
  }
  if (regions.empty()) {
    return start + Quoted(settings.path) +
           " sets no memory region (key mem_regions in [TESSEL]); the file holds " +
           Bytes(AddressCount(data)) + " at " + where + ".";
  }
  return start + "no memory region of " + Quoted(settings.path) + " covers its " +
         Bytes(AddressCount(data)) + " at " + where + ".";
}

}  // namespace tessel
