#include "talvex/socketcan_port.h"

#include "talvex/port_kind.h"

namespace talvex {

std::optional<std::string> SocketCanInterface(std::string_view resolved) {
  if (!resolved.starts_with(kSocketCanPrefix) || resolved.size() == kSocketCanPrefix.size()) {
    return std::nullopt;
  }
  return std::string(resolved.substr(kSocketCanPrefix.size()));
}

}  // namespace talvex
