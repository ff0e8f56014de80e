/*
 * Reads a HEX file once into memory and then answers page and range queries without it.
 * HexSnapshot::Take runs the line loop, with or without the line check, and hands record lines to
 * Builder, which appends their data to one byte array and notes where each record's bytes begin.
 * Finish then indexes the records by page, which Page needs for its search. A load error is stored
 * and thrown only when Page is called, while a validation fault is kept as text.
 */
#include "tessel/core/hex_snapshot.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "tessel/core/file_error.h"
#include "tessel/core/hex_line_check.h"
#include "tessel/core/hex_record.h"
#include "tessel/core/line_reader.h"

namespace tessel {
namespace {

// Both purposes use the same rules, so validation and plain loading split a file into the same
// lines.
constexpr LineRules kHexLineRules{.lone_cr_ends_line = true, .max_line_length = kMaxHexLineLength};

// Why a file could not be opened or read, in the user's words.
std::string ReadFault(const automation::Error& error, const std::filesystem::path& file) {
  if (error.number == automation::kErrFileNotFound) return "no such file";
  if (error.number == kErrPermissionDenied) return "not readable (permission denied)";
  // The overload with an error code does not throw, which matters while another error is being
  // reported.
  std::error_code ignored;
  if (std::filesystem::is_directory(file, ignored)) return "a folder, not a file";
  return "cannot be read (" + error.description + ")";
}

}  // namespace

// Decodes record lines as the page loader does, each field read with the placed 1.
class HexSnapshot::Builder {
 public:
  explicit Builder(HexSnapshot& snapshot) : s_(snapshot) {}

  // Takes one record line; false once the loader stops reading (end of file or overflow).
  bool Take(std::string_view line) {
    const uint32_t count = HexFieldValue(line, kCountPosition, 2);
    const int64_t address = upper_ * 0x10000 + HexFieldWithPlacedOne(line, kOffsetPosition, 4);
    const uint32_t type = HexFieldValue(line, kTypePosition, 2);
    // The sum is formed in 64 bits, so a count of 0 gives address - 1 and does not wrap. Two bytes
    // at 0x7FFFFFFF would end at 0x80000000 and overflow.
    if (address > kMaxHexAddress || (type == kTypeData && address + count - 1 > kMaxHexAddress)) {
      s_.load_error_ = automation::Overflow();
      return false;
    }
    if (type == kTypeData && count > 0) {
      // Must come before the bytes are appended: the array's present size is the index of the
      // record's first byte.
      s_.records_.push_back(
          {s_.bytes_.size(), static_cast<int32_t>(address), static_cast<uint16_t>(count)});
      for (uint32_t i = 0; i < count; ++i) {
        s_.bytes_.push_back(
            static_cast<uint8_t>(HexFieldWithPlacedOne(line, kDataPosition + 2 * i, 2)));
      }
    } else if (type == kTypeExtendedLinearAddress) {
      upper_ = HexFieldWithPlacedOne(line, kDataPosition, 4);
    } else if (type == kTypeEndOfFile) {
      ended_ = true;
      return false;
    }
    return true;
  }

  // After the last line: the load's error when the loader saw no end-of-file record, and the
  // page index.
  void Finish() {
    // An overflow also leaves ended_ false, and its error must not be replaced.
    if (!ended_ && !s_.load_error_) {
      s_.load_error_ = automation::PlatformError(kErrInputPastEndOfFile, "Input past end of file");
    }
    for (std::size_t i = 0; i < s_.records_.size(); ++i) {
      const DataRecord& r = s_.records_[i];
      // A record gets one entry for each page it touches: with pages of 0x400 bytes, 16 bytes at
      // 0x3F8 are entered under pages 0 and 1.
      for (int64_t page = r.address / kHexPageSize;
           page <= (int64_t{r.address} + r.count - 1) / kHexPageSize; ++page) {
        s_.index_.push_back({page, i});
      }
    }
    // The sort must be stable: entries of one page stay in file order, so that Page lets the later
    // record win.
    std::stable_sort(s_.index_.begin(), s_.index_.end(),
                     [](const PageEntry& a, const PageEntry& b) { return a.page < b.page; });
  }

 private:
  HexSnapshot& s_;
  int64_t upper_ = 0;  // upper 16 bits of the address, from the last 04 record
  bool ended_ = false;
};

HexSnapshot HexSnapshot::Take(const std::filesystem::path& file, Purpose purpose) {
  HexSnapshot s;
  Builder builder(s);
  const bool validate = purpose == Purpose::kValidate;
  std::size_t line_number = 0;
  try {
    LineReader reader(file, kHexLineRules);
    if (validate && reader.AtEndOfStream()) {
      s.fault_ = "the file is empty";
      return s;
    }
    bool loading = true;
    while (!reader.AtEndOfStream()) {
      ++line_number;
      const std::string_view line = reader.ReadLine();
      if (validate) {
        const LineCheck check = CheckHexLine(line);
        if (check.kind == LineKind::kFaulty) {
          s.fault_ = "line " + std::to_string(line_number) + ": " + check.fault;
          return s;
        }
        // After an overflow the lines are still checked but no longer decoded, so a file can be
        // valid and yet throw in Page.
        if (loading && check.kind != LineKind::kBlank) loading = builder.Take(line);
        if (check.kind == LineKind::kEndOfFile) {
          s.valid_ = true;
          break;
        }
      } else if (!line.empty() && line.front() == kRecordMark && !builder.Take(line)) {
        break;
      }
    }
    if (validate && !s.valid_) {
      s.fault_ = "no end-of-file record";
      return s;
    }
  } catch (const automation::Error& error) {
    // The counter is raised before ReadLine, so it already names the line that was too long.
    if (error.number == kErrLineTooLong) {
      s.fault_ = "line " + std::to_string(line_number) + ": longer than " +
                 std::to_string(kMaxHexLineLength) + " characters";
    } else {
      s.fault_ = ReadFault(error, file);
    }
    s.valid_ = false;
    s.load_error_ = error;
    return s;
  }
  builder.Finish();
  return s;
}

// base should be the first address of a page. Cells that no record covers stay -1.
HexPageCells HexSnapshot::Page(int64_t base) const {
  if (load_error_) throw *load_error_;
  HexPageCells cells;
  cells.fill(-1);
  const int64_t page = base / kHexPageSize;
  const auto [from, to] =
      std::equal_range(index_.begin(), index_.end(), PageEntry{page, 0},
                       [](const PageEntry& a, const PageEntry& b) { return a.page < b.page; });
  for (auto entry = from; entry != to; ++entry) {
    const DataRecord& r = records_[entry->record];
    // Clips the record to the page: for 16 bytes at 0x3F8 and base 0x400, a runs from 0x400 to
    // 0x407 and reading starts at the record's ninth byte.
    const int64_t first = std::max<int64_t>(r.address, base);
    const int64_t end = std::min<int64_t>(int64_t{r.address} + r.count, base + kHexPageSize);
    for (int64_t a = first; a < end; ++a) {
      cells[a - base] = bytes_[r.first_byte + (a - r.address)];
    }
  }
  return cells;
}

// Does not throw after a failed load; it covers the records taken up to then.
AddressRanges HexSnapshot::DataRanges() const {
  AddressRanges runs;
  runs.reserve(records_.size());
  for (const DataRecord& r : records_) runs.push_back({r.address, int64_t{r.address} + r.count});
  return Normalized(std::move(runs));
}

}  // namespace tessel
