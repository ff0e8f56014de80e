#include "nexosim/bus/candump_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "digits/hex_digit.h"

namespace nexosim::bus {
namespace {

constexpr int kExtendedIdDigits = 8;
constexpr int kStandardIdDigits = 3;
// Keeps every time, and the difference of any two, inside 64-bit nanoseconds.
constexpr uint64_t kMaxSeconds = 4'000'000'000;

// The value of a hex digit, -1 for any other character.
int HexValue(char c) { return digits::HexDigitValue(c).value_or(-1); }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool ParseTime(std::string_view text, can::Nanos* time) {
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
  for (size_t i = fraction.size(); i < 9; ++i) part *= 10;
  *time = can::Nanos(seconds * 1'000'000'000 + part);
  return true;
}

bool Fail(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

}  // namespace

bool ParseCandumpLine(std::string_view line, candump::LoggedFrame* logged, std::string* error) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '(') return Fail(error, "expected \"(seconds.micros)\"");
  const auto close = line.find(')');
  if (close == std::string_view::npos) return Fail(error, "expected \")\" after the time");
  candump::LoggedFrame result;
  if (!ParseTime(line.substr(1, close - 1), &result.time)) return Fail(error, "bad time stamp");

  std::string_view rest = Trim(line.substr(close + 1));
  const auto blank = rest.find_first_of(" \t");
  if (blank == std::string_view::npos) return Fail(error, "expected an interface and a frame");
  rest = Trim(rest.substr(blank));

  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return Fail(error, "expected \"identifier#data\"");
  const std::string_view id_text = rest.substr(0, hash);
  std::string_view body = rest.substr(hash + 1);
  if (!body.empty() && body.front() == '#') return Fail(error, "CAN FD frames are not supported");

  can::CanFrame& frame = result.frame;
  if (id_text.size() != kExtendedIdDigits && id_text.size() != kStandardIdDigits) {
    return Fail(error, "the identifier must have 3 or 8 hex digits");
  }
  for (char c : id_text) {
    const int digit = HexValue(c);
    if (digit < 0) return Fail(error, "bad hex digit in the identifier");
    frame.id = frame.id << 4 | static_cast<uint32_t>(digit);
  }
  frame.extended = id_text.size() == kExtendedIdDigits;
  if (frame.extended && frame.id > can::kExtendedIdMask) {
    return Fail(error, "error frames and identifiers above 29 bits are not supported");
  }
  if (!frame.extended && frame.id > can::kStandardIdMask) {
    return Fail(error, "a standard identifier must not be above 7FF");
  }

  if (!body.empty() && (body.front() == 'R' || body.front() == 'r')) {
    frame.remote = true;
    if (body.size() > 2) return Fail(error, "bad remote frame length");
    if (body.size() == 2) {
      const int length = HexValue(body[1]);
      if (length < 0 || length > can::kMaxDataLength) return Fail(error, "bad remote frame length");
      frame.length = static_cast<uint8_t>(length);
    }
    *logged = result;
    return true;
  }
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '.') {
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return Fail(error, "odd number of hex digits in the data");
    const int high = HexValue(body[i]);
    const int low = HexValue(body[i + 1]);
    if (high < 0 || low < 0) return Fail(error, "bad hex digit in the data");
    if (frame.length == can::kMaxDataLength) return Fail(error, "more than 8 data bytes");
    frame.data[frame.length++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  *logged = result;
  return true;
}

bool ReadCandumpFile(const std::string& path, std::vector<InjectedFrame>* frames,
                     std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::vector<InjectedFrame> read;
  std::optional<can::Nanos> first;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    candump::LoggedFrame logged;
    std::string reason;
    if (!ParseCandumpLine(line, &logged, &reason)) {
      *error = path + ":" + std::to_string(number) + ": " + reason;
      return false;
    }
    if (!first) first = logged.time;
    read.push_back({std::max(can::Nanos(0), logged.time - *first), logged.frame});
  }
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  frames->insert(frames->end(), read.begin(), read.end());
  return true;
}

}  // namespace nexosim::bus
