// download_result.h: how the one download of a run went, as a test rig or a script reads it.
#ifndef TESSEL_CORE_DOWNLOAD_DOWNLOAD_RESULT_H_
#define TESSEL_CORE_DOWNLOAD_DOWNLOAD_RESULT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessel/core/download/outcome.h"
#include "tessel/core/download/target_verdict.h"

namespace tessel {

struct RunResult {
  struct Region {
    int64_t start = 0;
    int64_t end = 0;    // the first address after it
    int64_t bytes = 0;  // the data bytes it sends, in whole blocks
  };

  Outcome outcome = Outcome::kComplete;
  int exit_status = 0;  // the process's own
  int64_t bytes = 0;    // data bytes handed to the component
  double seconds = 0;   // from joining the bus to the end of the download
  std::string port;     // the device or port the download used, or would have
  std::vector<Region> regions;
  std::string reason;  // why it is not complete
  std::string sha256 = {};  // of the HEX file as read, once it was found valid
  // When the settings ask for the target's verdict and the end command went.
  std::optional<TargetVerdict> target_verdict = {};
};

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_DOWNLOAD_RESULT_H_
