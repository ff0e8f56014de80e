// coverage_notice.h: the line that tells the user what of the HEX file a download leaves out.
//
// The default settings give no memory region, and a mistyped key or section name in the settings
// file falls back on them silently, so a download could write nothing of the file, or only a
// part of it, and still end "complete". A download that would write part of it tells the user
// so, in one line that names the settings file and the file's addresses that no region covers.
// One that would write nothing (no region, no data, or no region over the data) is refused
// before any port opens: the target would otherwise be told that an empty image is whole. The
// refusal names the settings file (or says that none was found), the file's and the regions'
// ranges.
#ifndef TESSEL_CORE_DOWNLOAD_COVERAGE_NOTICE_H_
#define TESSEL_CORE_DOWNLOAD_COVERAGE_NOTICE_H_

#include <filesystem>
#include <string>

#include "tessel/core/hex/address_ranges.h"

namespace tessel {

// The settings file a download ran with, and whether it was there (a missing one gives the
// defaults).
struct SettingsFileRead {
  std::filesystem::path path;
  bool found = false;
};

// Whether the regions hold no address of `data` (the HEX file's), or `data` is empty.
bool WritesNothing(const AddressRanges& data, const AddressRanges& regions);

// Empty when the regions cover every address of `data`; otherwise the one line for the user,
// without line end: the notice of what is left out, or the refusal when WritesNothing.
std::string CoverageNotice(const AddressRanges& data, const AddressRanges& regions,
                           const SettingsFileRead& settings);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_COVERAGE_NOTICE_H_
