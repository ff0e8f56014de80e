/*
 * Turns runs of bytes into Intel HEX records. HexFileText splits each run into records and
 * HexRecordLine formats each one with its checksum.
 */
#include "tessel/core/test_support/hex_text.h"

#include <algorithm>
#include <cstdio>

namespace tessel::test_support {
namespace {

constexpr uint32_t kData = 0x00;
constexpr uint32_t kEndOfFile = 0x01;
constexpr uint32_t kExtendedLinearAddress = 0x04;
constexpr std::size_t kBytesPerRecord = 16;

}  // namespace

// The checksum brings the sum of all the record's bytes to 0 modulo 256. Data 01 02 at offset 0x10
// sums to 0x15, so it ends in EB: ":020010000102EB". The offset must fit in 16 bits and the data
// in 255 bytes.
std::string HexRecordLine(uint32_t type, uint32_t offset, const std::vector<uint8_t>& data) {
  unsigned sum = data.size() + (offset >> 8) + (offset & 0xFF) + type;
  std::string line(":");
  auto put = [&line](unsigned byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    line += text;
  };
  put(data.size());
  put(offset >> 8);
  put(offset);
  put(type);
  for (uint8_t byte : data) {
    put(byte);
    sum += byte;
  }
  put(0x100 - (sum & 0xFF));
  return line;
}

std::string HexFileText(const std::map<int32_t, std::vector<uint8_t>>& image) {
  std::string text;
  for (const auto& [first, bytes] : image) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const uint32_t address = static_cast<uint32_t>(first) + i;
      // An empty run never gets here and so leaves no record.
      if (i == 0 || (address & 0xFFFF) == 0) {
        const uint32_t upper = address >> 16;
        text += HexRecordLine(kExtendedLinearAddress, 0,
                              {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}) +
                "\r\n";
      }
      // A record stops at the 64 KB boundary, so that the next one is announced.
      std::size_t count = std::min(kBytesPerRecord, bytes.size() - i);
      // A 20-byte run at 0x1FFF8 gives 8 bytes under upper address 1, then 12 bytes at offset 0
      // under upper address 2.
      count = std::min<std::size_t>(count, 0x10000 - (address & 0xFFFF));
      text += HexRecordLine(kData, address & 0xFFFF,
                            std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + count)) +
              "\r\n";
      i += count;
    }
  }
  return text + HexRecordLine(kEndOfFile, 0, {}) + "\r\n";
}

}  // namespace tessel::test_support
