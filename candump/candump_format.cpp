#include "candump/candump_format.h"

#include <cstdio>

namespace candump {

std::string FormatCandumpLine(const LoggedFrame& logged, std::string_view interface) {
  const int64_t micros = logged.time.count() / 1000;
  const can::CanFrame& frame = logged.frame;
  char head[64];
  std::snprintf(
      head, sizeof head, frame.extended ? "(%lld.%06lld) %.*s %08X#" : "(%lld.%06lld) %.*s %03X#",
      static_cast<long long>(micros / 1'000'000), static_cast<long long>(micros % 1'000'000),
      static_cast<int>(interface.size()), interface.data(), static_cast<unsigned>(frame.id));
  std::string line = head;
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (frame.remote) {
    line += 'R';
    if (frame.length != 0) line += kHex[frame.length & 0x0F];
    return line;
  }
  for (int i = 0; i < frame.length; ++i) {
    line += kHex[frame.data[i] >> 4];
    line += kHex[frame.data[i] & 0x0F];
  }
  return line;
}

}  // namespace candump
