#include "nexosim/bus/intel_hex_writer.h"

#include <algorithm>
#include <vector>

namespace nexosim::bus {
namespace {

constexpr uint64_t kBytesPerRecord = 16;
constexpr uint64_t kBlockSize = 0x10000;
constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeEndOfFile = 0x01;
constexpr uint8_t kTypeExtendedLinearAddress = 0x04;

void AppendRecord(std::string& out, uint16_t address, uint8_t type,
                  const std::vector<uint8_t>& data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum));
  out += ':';
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  out += '\n';
}

}  // namespace

std::string FormatIntelHex(const SparseImage& image) {
  std::string out;
  uint64_t current_block = 0;
  for (const Region& region : image.Regions()) {
    for (uint64_t address = region.start; address < region.end;) {
      const uint64_t block = address / kBlockSize;
      if (block != current_block) {
        AppendRecord(out, 0, kTypeExtendedLinearAddress,
                     {static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)});
        current_block = block;
      }
      const uint64_t end =
          std::min({region.end, address + kBytesPerRecord, (block + 1) * kBlockSize});
      std::vector<uint8_t> data;
      for (uint64_t a = address; a < end; ++a) data.push_back(*image.At(a));
      AppendRecord(out, static_cast<uint16_t>(address % kBlockSize), kTypeData, data);
      address = end;
    }
  }
  AppendRecord(out, 0, kTypeEndOfFile, {});
  return out;
}

}  // namespace nexosim::bus
