#include "tessel/core/hexio.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "automation/error.h"
#include "tessel/core/file_error.h"
#include "tessel/core/hex_record.h"
#include "tessel/core/line_reader.h"

namespace tessel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum class LineVerdict { kInvalid, kPassOver, kEndOfFile };

// A record line must hold all its n + 5 byte groups: a missing group would otherwise be
// invented by the loader, and a checksum sum wider than 16 bits must not turn a record of more
// than 123 bytes away.
LineVerdict CheckRecordLine(std::string_view line) {
  std::optional<uint8_t> count = HexByteGroup(line, kCountPosition);
  if (!count || line.size() < RecordLength(*count)) return LineVerdict::kInvalid;
  unsigned sum = 0;
  for (std::size_t group = 0; group < *count + kRecordOverheadBytes; ++group) {
    std::optional<uint8_t> byte = HexByteGroup(line, kCountPosition + 2 * group);
    if (!byte) return LineVerdict::kInvalid;
    sum += *byte;
  }
  if ((sum & 0xFF) != 0) return LineVerdict::kInvalid;

  const uint32_t type = HexFieldValue(line, kTypePosition, 2);
  if (type == kTypeEndOfFile) return LineVerdict::kEndOfFile;
  if (type == kTypeExtendedLinearAddress && *count != 2) return LineVerdict::kInvalid;
  if (type == kTypeExtendedSegmentAddress) {
    // The loader honours no segment: one that is not 0 would move the data after it.
    for (std::size_t i = 0; i < *count; ++i) {
      if (HexFieldValue(line, kDataPosition + 2 * i, 2) != 0) return LineVerdict::kInvalid;
    }
  }
  return LineVerdict::kPassOver;
}

LineVerdict CheckLine(std::string_view line) {
  if (!line.empty() && line.front() == kRecordMark) return CheckRecordLine(line);
  // An indented record is no blank line: skipping it would download its bytes as 0xFF.
  return std::all_of(line.begin(), line.end(), IsBlank) ? LineVerdict::kPassOver
                                                        : LineVerdict::kInvalid;
}

}  // namespace

bool HEXIO::IsValidHexFile(const std::string& FileName,
                           const std::filesystem::path& self_link) noexcept {
  try {
    std::filesystem::current_path(ProgramFolder(self_link));
    LineReader reader(FileName);
    if (reader.AtEndOfStream()) return false;
    for (;;) {
      switch (CheckLine(reader.ReadLine())) {
        case LineVerdict::kInvalid:
          return false;
        case LineVerdict::kEndOfFile:
          return true;
        case LineVerdict::kPassOver:
          break;
      }
      if (reader.AtEndOfStream()) return false;  // no end-of-file record
    }
  } catch (...) {
    return false;
  }
}

HEXIO::HEXIO() { hex_page_.fill(kNoByte); }

void HEXIO::LoadHexPage(const std::string& FileName, int32_t Address) {
  const int64_t base = int64_t{Address} / kPageSize * kPageSize;
  std::array<int16_t, kPageSize> page;
  page.fill(kNoByte);

  LineReader reader(FileName);
  int64_t upper = 0;  // upper 16 bits of the address, from the last 04 record
  bool ended = false;
  while (!ended && !reader.AtEndOfStream()) {
    const std::string_view line = reader.ReadLine();
    if (line.empty() || line.front() != kRecordMark) continue;
    const int64_t count = HexFieldValue(line, kCountPosition, 2);
    const int64_t address = upper * 0x10000 + HexFieldWithPlacedOne(line, kOffsetPosition, 4);
    if (address > kMaxAddress) throw automation::Overflow();
    const uint32_t type = HexFieldValue(line, kTypePosition, 2);
    if (type == kTypeData) {
      if (address + count - 1 > kMaxAddress) throw automation::Overflow();
      // Only the bytes that fall into the page are decoded; the address does not wrap at the
      // end of a 64 KB segment.
      const int64_t first = std::max(address, base);
      const int64_t end = std::min(address + count, base + kPageSize);
      for (int64_t a = first; a < end; ++a) {
        page[a - base] = static_cast<int16_t>(HexFieldWithPlacedOne(
            line, kDataPosition + 2 * static_cast<std::size_t>(a - address), 2));
      }
    } else if (type == kTypeExtendedLinearAddress) {
      upper = HexFieldWithPlacedOne(line, kDataPosition, 4);
    } else if (type == kTypeEndOfFile) {
      ended = true;
    }
  }
  reader.Close();
  // Validation saw an end-of-file record: without one the file was cut since, and the bytes
  // it lost must not go out as empty cells.
  if (!ended) throw automation::PlatformError(kErrInputPastEndOfFile, "Input past end of file");

  hex_page_ = page;
  hex_page_base_ = static_cast<int32_t>(base);
  hex_page_file_ = FileName;
}

int16_t HEXIO::GetHexByte(const std::string& FileName, int32_t Address) {
  if (Address < 0) return kNoByte;
  if (FileName != hex_page_file_ || Address / kPageSize != hex_page_base_ / kPageSize) {
    LoadHexPage(FileName, Address);
  }
  return hex_page_[Address & (kPageSize - 1)];
}

}  // namespace tessel
