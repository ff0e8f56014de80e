#include "tessel/core/hex/hex_record.h"

#include "digits/hex_digit.h"

namespace tessel {
namespace {

// The value of a hex digit, -1 for any other character.
int HexDigit(char c) { return digits::HexDigitValue(c).value_or(-1); }

uint32_t AccumulateDigits(uint32_t value, std::string_view line, std::size_t position,
                          std::size_t width) {
  for (std::size_t index = position - 1; index < position - 1 + width && index < line.size();
       ++index) {
    int digit = HexDigit(line[index]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

uint32_t HexFieldValue(std::string_view line, std::size_t position, std::size_t width) {
  return AccumulateDigits(0, line, position, width);
}

uint32_t HexFieldWithPlacedOne(std::string_view line, std::size_t position, std::size_t width) {
  const uint32_t mask = (uint32_t{1} << (4 * width)) - 1;
  return AccumulateDigits(1, line, position, width) & mask;
}

std::optional<uint8_t> HexByteGroup(std::string_view line, std::size_t position) {
  if (position + 1 > line.size()) return std::nullopt;
  int high = HexDigit(line[position - 1]);
  int low = HexDigit(line[position]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<uint8_t>(high * 16 + low);
}

}  // namespace tessel
