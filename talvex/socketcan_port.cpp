#include "talvex/socketcan_port.h"

namespace talvex {
namespace {

constexpr std::string_view kSocketCanPrefix = "socketcan:";

}  // namespace

std::optional<std::string> SocketCanInterface(std::string_view resolved) {
  if (!resolved.starts_with(kSocketCanPrefix) || resolved.size() == kSocketCanPrefix.size()) {
    return std::nullopt;
  }
  return std::string(resolved.substr(kSocketCanPrefix.size()));
}

}  // namespace talvex
