// check_report.h: --check, what a download would do and what it would refuse, told without a
// byte sent.
//
// Reads the settings and the HEX file as a download does, and tells: the settings file read (and
// any passed over), the port and rates, whether the port's device opens (it is opened and closed
// again at once, as the serial port opens: flushed, nothing written), the CAN bit rate with its
// sample point and whether an adapter port can set it, the boot frames, each region with its
// blocks (a region is sent in whole blocks, so the last one may send bytes past the region's
// end), the file's address ranges, the bytes of the file that no region covers, and the refusal
// of a download that would write none of them. Neither the component nor the serial boot
// library is loaded.
#ifndef TESSEL_CORE_COMMAND_LINE_CHECK_REPORT_H_
#define TESSEL_CORE_COMMAND_LINE_CHECK_REPORT_H_

#include <filesystem>
#include <string>
#include <vector>

#include "tessel/core/download/outcome.h"
#include "tessel/core/platform/program_file.h"
#include "tessel/core/settings/run_options.h"

namespace tessel {

struct CheckReport {
  // As the download would end: kComplete when it would run, kBadSetting (no download would
  // run, or nothing of the file would be written), kNoValidFile, or kError (the port's device
  // cannot be opened, or an adapter port cannot set the CAN bit rate).
  Outcome outcome = Outcome::kComplete;
  std::vector<std::string> lines;  // without line ends
  bool port_ok = true;             // the port's device opened, its CAN bit rate one it can set
  bool port_busy = false;          // another program holds the port's device
};

// The HEX file `hex_file` (a name as the command line gives it) with the settings file that
// `settings_named` (--settings; empty: none) or the lookup order chooses.
CheckReport Check(const std::string& hex_file, const std::string& settings_named,
                  const RunOptions& run, const std::filesystem::path& self_link = kSelfExeLink);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_CHECK_REPORT_H_
