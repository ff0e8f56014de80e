#include "tessel/core/hex/hex_snapshot.h"

#include <algorithm>
#include <string_view>

#include "tessel/core/hex/hex_line_check.h"
#include "tessel/core/hex/hex_record.h"
#include "tessel/core/hex/sha256.h"
#include "tessel/core/platform/file_error.h"
#include "tessel/core/platform/line_reader.h"

namespace tessel {
namespace {

constexpr LineRules kHexLineRules{.lone_cr_ends_line = true, .max_line_length = kMaxHexLineLength};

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
    if (address > kMaxHexAddress || (type == kTypeData && address + count - 1 > kMaxHexAddress)) {
      s_.load_error_ = automation::Overflow();
      return false;
    }
    if (type == kTypeData) {
      for (uint32_t i = 0; i < count; ++i) {
        Add(static_cast<int32_t>(address + i),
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
    if (!ended_ && !s_.load_error_) {
      s_.load_error_ = automation::PlatformError(kErrInputPastEndOfFile, "Input past end of file");
    }
    s_.by_page_.resize(s_.runs_.size());
    for (std::size_t i = 0; i < s_.runs_.size(); ++i) s_.by_page_[i] = static_cast<uint32_t>(i);
    std::stable_sort(s_.by_page_.begin(), s_.by_page_.end(), [this](uint32_t a, uint32_t b) {
      return s_.runs_[a].page() < s_.runs_[b].page();
    });
  }

 private:
  void Add(int32_t address, uint8_t byte) {
    Run* last = s_.runs_.empty() ? nullptr : &s_.runs_.back();
    if (last == nullptr || int64_t{last->address} + last->length != address ||
        address % kHexPageSize == 0) {
      s_.runs_.push_back({s_.bytes_.size(), address, 0});
      last = &s_.runs_.back();
    }
    s_.bytes_.push_back(byte);
    ++last->length;
  }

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
    Sha256 digest;
    if (validate) reader.WatchBytes([&digest](std::string_view bytes) { digest.Add(bytes); });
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
    if (validate && reader.ReadRest(kMaxBytesAfterEnd)) s.sha256_ = digest.HexDigest();
  } catch (const automation::Error& error) {
    if (error.number == kErrLineTooLong) {
      s.fault_ = "line " + std::to_string(line_number) + ": longer than " +
                 std::to_string(kMaxHexLineLength) + " characters";
    } else {
      s.fault_ = FileFault(error, file);
    }
    s.valid_ = false;
    s.load_error_ = error;
    return s;
  }
  builder.Finish();
  return s;
}

HexPageCells HexSnapshot::Page(int64_t base) const {
  if (load_error_) throw *load_error_;
  HexPageCells cells;
  cells.fill(-1);
  const int64_t page = base / kHexPageSize;
  auto run = std::partition_point(by_page_.begin(), by_page_.end(),
                                  [&](uint32_t i) { return runs_[i].page() < page; });
  for (; run != by_page_.end() && runs_[*run].page() == page; ++run) {
    const Run& r = runs_[*run];
    for (uint32_t k = 0; k < r.length; ++k) {
      cells[r.address - base + k] = bytes_[r.first_byte + k];
    }
  }
  return cells;
}

AddressRanges HexSnapshot::DataRanges() const {
  AddressRanges runs;
  runs.reserve(runs_.size());
  for (const Run& r : runs_) runs.push_back({r.address, int64_t{r.address} + r.length});
  return Normalized(std::move(runs));
}

}  // namespace tessel
