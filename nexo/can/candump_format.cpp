/*
 * Turns a time-stamped CAN frame into one line of log text and back. Parsing cuts the line from
 * left to right into time, interface, identifier and data, and builds the frame in a local result,
 * so the caller's frame changes only when the whole line is good. Each refusal goes through
 * Fail(), which stores the reason. Formatting drops what is finer than a microsecond, while
 * parsing takes up to nine fraction digits.
 */
#include "nexo/can/candump_format.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace nexo::can {
namespace {

constexpr int kExtendedIdDigits = 8;
constexpr int kStandardIdDigits = 3;
// Keeps every time, and the difference of any two, inside 64-bit nanoseconds.
constexpr uint64_t kMaxSeconds = 4'000'000'000;

// Takes either case; -1 marks a character that is no hex digit, which callers must test before
// shifting.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of blanks only gives an empty view; past this test the search for the last character must
  // succeed.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Needs digits on both sides of the dot, at most nine after it. Comparing the end pointers refuses
// trailing characters, as in "12x.5", and the unsigned type refuses a minus sign.
bool ParseTime(std::string_view text, Nanos* time) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
  const std::string_view fraction = text.substr(dot + 1);
  if (fraction.size() > 9) return false;
  uint64_t seconds = 0;
  uint64_t part = 0;
  const auto s = std::from_chars(text.data(), text.data() + dot, seconds);
  const auto f = std::from_chars(fraction.data(), fraction.data() + fraction.size(), part);
  if (s.ec != std::errc() || s.ptr != text.data() + dot || f.ec != std::errc() ||
      f.ptr != fraction.data() + fraction.size() || seconds > kMaxSeconds) {
    return false;
  }
  // Scales the fraction to nanoseconds by its digit count: "000600" reads as 600 and three more
  // steps make it 600000.
  for (size_t i = fraction.size(); i < 9; ++i) part *= 10;
  *time = Nanos(seconds * 1'000'000'000 + part);
  return true;
}

// Returns false so that a caller can set the reason and leave in one statement.
bool Fail(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

}  // namespace

std::string FormatCandumpLine(const LoggedFrame& logged, std::string_view interface) {
  // Division cuts rather than rounds: 1999 ns becomes 1 microsecond.
  const int64_t micros = logged.time.count() / 1000;
  const CanFrame& frame = logged.frame;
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

bool ParseCandumpLine(std::string_view line, LoggedFrame* logged, std::string* error) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '(') return Fail(error, "expected \"(seconds.micros)\"");
  const auto close = line.find(')');
  if (close == std::string_view::npos) return Fail(error, "expected \")\" after the time");
  LoggedFrame result;
  if (!ParseTime(line.substr(1, close - 1), &result.time)) return Fail(error, "bad time stamp");

  std::string_view rest = Trim(line.substr(close + 1));
  const auto blank = rest.find_first_of(" \t");
  if (blank == std::string_view::npos) return Fail(error, "expected an interface and a frame");
  // The interface name is skipped without being checked or kept.
  rest = Trim(rest.substr(blank));

  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return Fail(error, "expected \"identifier#data\"");
  const std::string_view id_text = rest.substr(0, hash);
  std::string_view body = rest.substr(hash + 1);
  // A second '#' right after the first marks a CAN FD frame in this format.
  if (!body.empty() && body.front() == '#') return Fail(error, "CAN FD frames are not supported");

  CanFrame& frame = result.frame;
  // The number of digits, not the value, selects the kind: "004" is standard and "00000004"
  // extended. Eight digits at most also keep the shifts below within 32 bits.
  if (id_text.size() != kExtendedIdDigits && id_text.size() != kStandardIdDigits) {
    return Fail(error, "the identifier must have 3 or 8 hex digits");
  }
  for (char c : id_text) {
    const int digit = HexValue(c);
    if (digit < 0) return Fail(error, "bad hex digit in the identifier");
    frame.id = frame.id << 4 | static_cast<uint32_t>(digit);
  }
  frame.extended = id_text.size() == kExtendedIdDigits;
  // Eight digits can hold 32 bits but an identifier has 29; the format puts its error frame flag
  // in the bits above.
  if (frame.extended && frame.id > kExtendedIdMask) {
    return Fail(error, "error frames and identifiers above 29 bits are not supported");
  }
  if (!frame.extended && frame.id > kStandardIdMask) {
    return Fail(error, "a standard identifier must not be above 7FF");
  }

  // 'R' is no hex digit, so it cannot be mistaken for data. "R" alone means length 0, and "R9" is
  // refused.
  if (!body.empty() && (body.front() == 'R' || body.front() == 'r')) {
    frame.remote = true;
    if (body.size() > 2) return Fail(error, "bad remote frame length");
    if (body.size() == 2) {
      const int length = HexValue(body[1]);
      if (length < 0 || length > kMaxDataLength) return Fail(error, "bad remote frame length");
      frame.length = static_cast<uint8_t>(length);
    }
    *logged = result;
    return true;
  }
  for (size_t i = 0; i < body.size();) {
    // Dots are skipped between bytes only: "11.22" gives two bytes, while "1.122" fails on the dot
    // as a bad digit.
    if (body[i] == '.') {
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return Fail(error, "odd number of hex digits in the data");
    const int high = HexValue(body[i]);
    const int low = HexValue(body[i + 1]);
    if (high < 0 || low < 0) return Fail(error, "bad hex digit in the data");
    // Tested before the store, so a ninth byte never gets written past the data array.
    if (frame.length == kMaxDataLength) return Fail(error, "more than 8 data bytes");
    frame.data[frame.length++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  *logged = result;
  return true;
}

}  // namespace nexo::can
