#include "tessel/core/download/hex_number.h"

#include <cstdio>

namespace tessel {

std::string Hex(int32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%X", static_cast<uint32_t>(value));
  return text;
}

}  // namespace tessel
