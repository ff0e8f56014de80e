// json_result.h: --json, the result of a run as one JSON object for a test rig or a script.
//
// One line: {"outcome": ..., "exit_status": ..., "bytes": ..., "seconds": ..., "port": ...,
// "regions": [{"start": ..., "end": ..., "bytes": ...}, ...], "reason": ...}. The outcome is
// "complete", "failed", "stopped", "timed out", "invalid file" or "bad settings"; "reason" is
// there only when it is not "complete". Texts are escaped as JSON asks, and bytes that are no
// UTF-8 (a file name may hold any) become U+FFFD, so that every parser takes the line.
#ifndef TESSEL_CORE_COMMAND_LINE_JSON_RESULT_H_
#define TESSEL_CORE_COMMAND_LINE_JSON_RESULT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/core/download/outcome.h"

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
};

// "complete", "failed", ...
const char* OutcomeName(Outcome outcome);

// The object and a line end.
std::string JsonResult(const RunResult& result);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_JSON_RESULT_H_
