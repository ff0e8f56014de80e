// log_window_notice.h: how the windowed faces show a notice and the end of a download: in the
// log window, after the lines so far, each ending CR LF as the log's own lines do.
#ifndef TESSEL_CORE_FACE_LOG_WINDOW_NOTICE_H_
#define TESSEL_CORE_FACE_LOG_WINDOW_NOTICE_H_

#include <optional>
#include <string>

#include "tessel/core/face/front_end.h"

namespace tessel {

// The log window's text `log` with `line` added as its last line.
std::string WithNotice(const std::string& log, const std::string& line);

// The line the windows add once the download has ended: the summary the terminal prints.
// Nothing while it runs.
std::optional<std::string> EndNotice(const FrontEnd::Payload& payload);

}  // namespace tessel

#endif  // TESSEL_CORE_FACE_LOG_WINDOW_NOTICE_H_
