// hex_record.h: the layout of an Intel HEX record line and the reading of its fields.
//
// Record line, positions counted from 1:
//   1         record mark ':'
//   2-3       data byte count n
//   4-7       16-bit address offset
//   8-9       record type
//   10 + 2i   data byte i (two digits), for i = 0 to n - 1
//   10 + 2n   checksum byte (two digits): the low 8 bits of the sum of all n + 5 byte groups
//             from position 2 on are 0
// Characters after the checksum are never looked at.
#ifndef TESSEL_CORE_HEX_HEX_RECORD_H_
#define TESSEL_CORE_HEX_HEX_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessel {

inline constexpr char kRecordMark = ':';
inline constexpr std::size_t kCountPosition = 2;
inline constexpr std::size_t kOffsetPosition = 4;
inline constexpr std::size_t kTypePosition = 8;
inline constexpr std::size_t kDataPosition = 10;
// Byte groups of a record besides its data: count, two offset bytes, type, checksum.
inline constexpr std::size_t kRecordOverheadBytes = 5;

inline constexpr uint32_t kTypeData = 0x00;
inline constexpr uint32_t kTypeEndOfFile = 0x01;
inline constexpr uint32_t kTypeExtendedSegmentAddress = 0x02;
inline constexpr uint32_t kTypeExtendedLinearAddress = 0x04;

// Characters of a record line with n data bytes, up to and including its checksum.
constexpr std::size_t RecordLength(std::size_t data_bytes) {
  return 1 + 2 * (data_bytes + kRecordOverheadBytes);
}

// The value of the leading hexadecimal digits (either case) among the `width` characters at
// `position`; reading stops at the first other character or at the end of the line, and a field
// without a digit is 0.
uint32_t HexFieldValue(std::string_view line, std::size_t position, std::size_t width);

// As HexFieldValue with a digit 1 placed in front of the field's characters, the result masked
// to the field's width. A complete field reads as its plain value; where the line ends inside the
// field the placed 1 becomes part of it (a byte with no character left reads as 0x01, one with
// the single character A as 0x1A). The loader reads offsets, upper addresses and data bytes so.
uint32_t HexFieldWithPlacedOne(std::string_view line, std::size_t position, std::size_t width);

// The byte written by the two characters at `position`, or nothing unless both are there and
// both are hexadecimal digits.
std::optional<uint8_t> HexByteGroup(std::string_view line, std::size_t position);

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_HEX_RECORD_H_
