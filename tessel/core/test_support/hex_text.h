// hex_text.h: Intel HEX text for tests, with correct checksums.
#ifndef TESSEL_CORE_TEST_SUPPORT_HEX_TEXT_H_
#define TESSEL_CORE_TEST_SUPPORT_HEX_TEXT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessel::test_support {

// One record line without its line end: ":", count, offset, type, data, checksum.
std::string HexRecordLine(uint32_t type, uint32_t offset, const std::vector<uint8_t>& data);

// A whole file holding `image` (runs of bytes by first address, 0 to 0x7FFFFFFF): an extended
// linear address record before each run and at each 64 KB boundary, data records of up to 16
// bytes, and the end-of-file record; CR LF line ends.
std::string HexFileText(const std::map<int32_t, std::vector<uint8_t>>& image);

}  // namespace tessel::test_support

#endif  // TESSEL_CORE_TEST_SUPPORT_HEX_TEXT_H_
