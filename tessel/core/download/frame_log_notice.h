// frame_log_notice.h: what TALVEX_LOG does for the port a download opens.
//
// The serial boot library's frame journal records the frames of an adapter port (slcan:) or a
// SocketCAN port (socketcan:), whose CAN module runs inside the library. On a wire port the
// frames are put on the bus by the interface device itself, and the library sees none: a user
// who set TALVEX_LOG for such a port would otherwise find an empty file and not know why.
#ifndef TESSEL_CORE_DOWNLOAD_FRAME_LOG_NOTICE_H_
#define TESSEL_CORE_DOWNLOAD_FRAME_LOG_NOTICE_H_

#include <string>

namespace tessel {

// The line for the user about `log_file` (TALVEX_LOG's value; null or empty: not set) on port
// `port_name` ("COM2"), which stands for `device`; empty when there is nothing to tell (no
// TALVEX_LOG, or a kind of port the library does not name).
std::string FrameLogNotice(const std::string& port_name, const std::string& device,
                           const char* log_file);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_FRAME_LOG_NOTICE_H_
