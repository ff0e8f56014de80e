// check_report.h: --check, what a download would do, told without opening any port.
//
// Reads the settings and the HEX file as a download does, and tells: the settings file read,
// the port and rates, the boot frames, each region with its blocks (a region is sent in whole
// blocks, so the last one may send bytes past the region's end), the file's address ranges and
// the bytes of the file that no region covers. Nothing is loaded or opened beyond the two files.
#ifndef TESSEL_CORE_COMMAND_LINE_CHECK_REPORT_H_
#define TESSEL_CORE_COMMAND_LINE_CHECK_REPORT_H_

#include <filesystem>
#include <string>
#include <vector>

#include "tessel/core/download/outcome.h"
#include "tessel/core/platform/program_file.h"

namespace tessel {

struct CheckReport {
  // kComplete when a download would run, kNoValidFile, or kBadSetting.
  Outcome outcome = Outcome::kComplete;
  std::vector<std::string> lines;  // without line ends
};

// The HEX file `hex_file` (a name as the command line gives it) with the settings file that
// `settings_named` (--settings; empty: none) or the lookup order chooses.
CheckReport Check(const std::string& hex_file, const std::string& settings_named,
                  const std::filesystem::path& self_link = kSelfExeLink);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_CHECK_REPORT_H_
