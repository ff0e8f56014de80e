#include "tessel/core/hex/hex_line_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "tessel/core/hex/hex_record.h"

namespace tessel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

LineCheck Faulty(const char* fault) { return {LineKind::kFaulty, fault}; }

LineCheck CheckRecordLine(std::string_view line) {
  std::optional<uint8_t> count = HexByteGroup(line, kCountPosition);
  if (!count) return Faulty("record without a byte count");
  const std::size_t length = RecordLength(*count);
  // A checksum sum wider than 16 bits must not turn a record of more than 123 bytes away.
  unsigned sum = 0;
  for (std::size_t group = 0; group < *count + kRecordOverheadBytes; ++group) {
    const std::size_t position = kCountPosition + 2 * group;
    if (position + 1 > line.size()) return Faulty("record cut short");
    std::optional<uint8_t> byte = HexByteGroup(line, position);
    if (!byte) return Faulty("character that is no hexadecimal digit in a record");
    sum += *byte;
  }
  if ((sum & 0xFF) != 0) return Faulty("bad checksum");
  // Anything after the checksum, a second record above all, would be lost unseen.
  if (!std::all_of(line.begin() + length, line.end(), IsBlank)) {
    return Faulty("characters after the checksum");
  }

  const uint32_t type = HexFieldValue(line, kTypePosition, 2);
  if (type == kTypeEndOfFile) return {LineKind::kEndOfFile};
  if (type == kTypeExtendedLinearAddress && *count != 2) {
    return Faulty("extended linear address record without its two bytes");
  }
  if (type == kTypeExtendedSegmentAddress) {
    for (std::size_t i = 0; i < *count; ++i) {
      if (HexFieldValue(line, kDataPosition + 2 * i, 2) != 0) {
        return Faulty("extended segment address other than 0");
      }
    }
  }
  return {LineKind::kRecord};
}

}  // namespace

LineCheck CheckHexLine(std::string_view line) {
  if (!line.empty() && line.front() == kRecordMark) return CheckRecordLine(line);
  if (std::all_of(line.begin(), line.end(), IsBlank)) return {LineKind::kBlank};
  return Faulty(IsBlank(line.front()) ? "indented record or text"
                                      : "neither a record nor a blank line");
}

}  // namespace tessel
