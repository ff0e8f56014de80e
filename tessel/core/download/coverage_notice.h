// coverage_notice.h: the line that tells the user what of the HEX file a download leaves out.
//
// The default settings give no memory region, and a mistyped key or section name in the settings
// file falls back on them silently, so a download can write nothing of the file, or only a part
// of it, and still end "complete". Before the download the user is told so, in one line that
// names the settings file (or says that none was found) and the file's addresses that no region
// covers.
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

// Empty when the regions cover every address of `data` (the HEX file's); otherwise the one
// line for the user, without line end.
std::string CoverageNotice(const AddressRanges& data, const AddressRanges& regions,
                           const SettingsFileRead& settings);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_COVERAGE_NOTICE_H_
