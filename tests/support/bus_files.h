// bus_files.h: test helper: reads what nexosim writes, the boot target's image (Intel HEX),
// the frame log (candump log format) and the request log.
#ifndef TESTS_SUPPORT_BUS_FILES_H_
#define TESTS_SUPPORT_BUS_FILES_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// Target address to byte.
using Image = std::map<uint32_t, uint8_t>;

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The bytes of the data records, placed by the type 04 records; other lines are passed over.
Image ParseIntelHex(const std::string& text);

// One line of a candump log, "(seconds.micros) interface frame".
struct LoggedLine {
  int64_t micros = 0;  // the time stamp
  std::string frame;   // as written: "123#0102", "00000005#R3"
};
std::vector<LoggedLine> ParseCandumpLog(const std::string& text);

// Whether the last two requests of nexosim's request log (`--exec-log`) are the component's two
// writes of the CAN control register that take the module off the bus.
bool LeftTheBusLast(const std::string& exec_log);

}  // namespace test_support

#endif  // TESTS_SUPPORT_BUS_FILES_H_
