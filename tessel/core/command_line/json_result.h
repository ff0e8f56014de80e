// json_result.h: --json, the result of a run as one JSON object for a test rig or a script.
//
// One line: {"outcome": ..., "exit_status": ..., "bytes": ..., "seconds": ..., "port": ...,
// "regions": [{"start": ..., "end": ..., "bytes": ...}, ...], "sha256": ..., "reason": ...}. The outcome is
// "complete", "failed", "stopped", "timed out", "invalid file", "bad settings" or "port busy";
// "reason" is there only when it is not "complete". "bytes" are the data bytes in frames that
// reached the bus; "sha256", the HEX file's digest, once the file was read and found valid. Texts are escaped as JSON asks, and bytes that are no
// UTF-8 (a file name may hold any) become U+FFFD, so that every parser takes the line.
#ifndef TESSEL_CORE_COMMAND_LINE_JSON_RESULT_H_
#define TESSEL_CORE_COMMAND_LINE_JSON_RESULT_H_

#include <string>

#include "tessel/core/download/download_result.h"
#include "tessel/core/download/outcome.h"

namespace tessel {

// "complete", "failed", ...
const char* OutcomeName(Outcome outcome);

// The object and a line end.
std::string JsonResult(const RunResult& result);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_JSON_RESULT_H_
