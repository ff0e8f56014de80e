/*
 * Turns text files written during a run into values a test can compare: a byte map, timed frames,
 * or a yes or no about the last requests. ReadFile supplies the text and the parsers work on
 * strings alone, so they can be fed literals too.
 */
#include "tests/support/bus_files.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Image ParseIntelHex(const std::string& text) {
  Image image;
  std::istringstream in(text);
  std::string line;
  uint32_t upper = 0;
  while (std::getline(in, line)) {
    // A colon and five bytes, the shortest record there is, make 11 characters.
    if (line.size() < 11 || line[0] != ':') continue;
    auto byte = [&](size_t i) {
      return static_cast<uint8_t>(std::stoi(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    const int count = byte(0), type = byte(3);
    const uint32_t address = uint32_t{byte(1)} << 8 | byte(2);
    // Upper half 0x0800 makes the base 0x08000000, so a later data record at 0x0010 lands at
    // 0x08000010. The base holds until the next type 04 record.
    if (type == 4) upper = (uint32_t{byte(4)} << 8 | byte(5)) << 16;
    if (type == 0) {
      for (int i = 0; i < count; ++i) image[upper + address + i] = byte(4 + i);
    }
  }
  return image;
}

std::vector<LoggedLine> ParseCandumpLog(const std::string& text) {
  std::vector<LoggedLine> lines;
  std::istringstream in(text);
  std::string stamp, interface, frame;
  while (in >> stamp >> interface >> frame) {
    // "(1700000000.123456)"
    const size_t dot = stamp.find('.');
    const int64_t seconds = std::stoll(stamp.substr(1, dot - 1));
    // The fraction must have six digits to count as microseconds. Integers keep the stamp exact.
    const int64_t micros = std::stoll(stamp.substr(dot + 1, 6));
    lines.push_back({seconds * 1'000'000 + micros, frame});
  }
  return lines;
}

bool LeftTheBusLast(const std::string& exec_log) {
  std::vector<std::string> requests;
  std::istringstream in(exec_log);
  for (std::string line; std::getline(in, line);) requests.push_back(line);
  if (requests.size() < 2) return false;
  const std::string off_bus = "cmd=write addr=0x0F6F count=1";
  auto is_off_bus = [&](const std::string& r) {
    // The size test comes first because the subtraction below would wrap on a shorter line.
    return r.size() >= off_bus.size() &&
           r.compare(r.size() - off_bus.size(), off_bus.size(), off_bus) == 0;
  };
  return is_off_bus(requests[requests.size() - 2]) && is_off_bus(requests.back());
}

}  // namespace test_support
