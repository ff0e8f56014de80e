// hex_digit.h: the value of one hexadecimal digit, for every reader of hex text in the system
// (adapter commands, frame logs, HEX records, class identifiers). Locale-free on purpose: a
// digit means the same whatever the user's locale says of letters.
#ifndef DIGITS_HEX_DIGIT_H_
#define DIGITS_HEX_DIGIT_H_

#include <optional>

namespace digits {

// 0 to 15 for '0'-'9', 'A'-'F' and 'a'-'f'; nothing for any other character.
constexpr std::optional<int> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

}  // namespace digits

#endif  // DIGITS_HEX_DIGIT_H_
