/*
 * Converts a Guid to its registry text and back. Both directions put the most significant digits
 * of each field first, so parsing a printed Guid gives an equal one.
 */
#include "automation/guid.h"

#include <cstdio>

#include "digits/hex_digit.h"

namespace automation {

std::string Guid::ToString() const {
  // The text is 38 characters long; the 39th holds the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    // Positions of the four dashes. The groups between them have 8, 4, 4, 4 and 12 digits, all
    // even, so text[i + 1] stays in range and exactly 16 bytes are filled.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const auto hi = digits::HexDigitValue(text[i]), lo = digits::HexDigitValue(text[i + 1]);
    if (!hi || !lo) return std::nullopt;
    bytes[n++] = static_cast<uint8_t>(*hi << 4 | *lo);
    i += 2;
  }
  Guid g;
  g.data1 =
      uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  g.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

}  // namespace automation
