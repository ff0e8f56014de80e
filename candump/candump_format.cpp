#include "candump/candump_format.h"

#include <cstdio>

namespace candump {

std::string FormatCandumpLine(const LoggedFrame& logged, std::string_view interface) {
  const int64_t micros = logged.time.count() / 1000;
  char head[64];
  std::snprintf(head, sizeof head, "(%lld.%06lld) %.*s ",
                static_cast<long long>(micros / 1'000'000),
                static_cast<long long>(micros % 1'000'000), static_cast<int>(interface.size()),
                interface.data());
  return head + FormatCandumpFrame(logged.frame);
}

std::string FormatCandumpFrame(const can::CanFrame& frame) {
  char id[16];
  std::snprintf(id, sizeof id, frame.extended ? "%08X#" : "%03X#", static_cast<unsigned>(frame.id));
  std::string text = id;
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (frame.remote) {
    text += 'R';
    if (frame.length != 0) text += kHex[frame.length & 0x0F];
    return text;
  }
  for (int i = 0; i < frame.length; ++i) {
    text += kHex[frame.data[i] >> 4];
    text += kHex[frame.data[i] & 0x0F];
  }
  return text;
}

}  // namespace candump
