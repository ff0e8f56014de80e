// Windows has no SocketCAN: a socketcan: port fails to open, as on a Linux kernel without CAN
// sockets.
#include <cerrno>

#include "talvex/socketcan_port.h"

namespace talvex {

std::shared_ptr<MemoryLink> OpenSocketCanLink(const std::string&, AdapterPortSettings) {
  errno = EAFNOSUPPORT;
  return nullptr;
}

}  // namespace talvex
