// hex_snapshot.h: a HEX file read once, through one open file, as the HEX reader serves it.
//
// Take reads the file line by line (LF, CR LF or a lone CR end a line) up to its first
// end-of-file record and keeps what a page load needs of it: the data records, their full
// addresses and their bytes as the page loader reads them, in file order, with an index from
// each page to the bytes that fall into it. Every later page load is served from that, so the
// bytes sent are those of the file as it was read, whatever happens to the file meanwhile, and a
// page load never scans the file. Nothing else of the text is kept: memory grows with the data
// bytes (about one byte each), not with blank lines, ignored records or garbage. A line longer
// than
// kMaxHexLineLength ends the reading at once.
//
// Read to validate, the snapshot also checks every line (hex_line_check.h) and stops at the
// first fault; it is then of no use for loads. Not thread-safe; immutable once taken.
#ifndef TESSEL_CORE_HEX_HEX_SNAPSHOT_H_
#define TESSEL_CORE_HEX_HEX_SNAPSHOT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "tessel/core/hex/address_ranges.h"

namespace tessel {

inline constexpr int32_t kHexPageSize = 1024;
inline constexpr int32_t kMaxHexAddress = 0x7FFFFFFF;
// The longest record line has 521 characters; the rest is margin for blanks after it.
inline constexpr std::size_t kMaxHexLineLength = 4096;
// Read after the end-of-file record for the file's digest, at most: a file that goes on without
// end there (a FIFO) is downloaded without one.
inline constexpr std::size_t kMaxBytesAfterEnd = 64 << 20;

using HexPageCells = std::array<int16_t, kHexPageSize>;

class HexSnapshot {
 public:
  enum class Purpose {
    kValidate,  // check every line as well; stop at the first fault
    kLoad,      // read as the page loader reads any file: other lines are passed over
  };

  // An empty snapshot: every page is empty.
  HexSnapshot() = default;

  // Reads `file`. Never throws for the file's content or a failure to read it: validation keeps
  // its verdict, a load the error that every page load of this snapshot raises.
  static HexSnapshot Take(const std::filesystem::path& file, Purpose purpose);

  // Read to validate: whether the file passed, and if not, why ("no such file", "line 5: bad
  // checksum", "no end-of-file record").
  bool valid() const { return valid_; }
  const std::string& fault() const { return fault_; }
  // Read to validate and valid: the SHA-256 digest of the whole file as read (lower-case hex);
  // empty when more than kMaxBytesAfterEnd follow its end-of-file record.
  const std::string& sha256() const { return sha256_; }

  // The cells of the page whose first address is `base` (a multiple of kHexPageSize): the
  // file's byte at each address, -1 where it has none; a later record overwrites an earlier one.
  // Throws the load's error instead: the file's error when it could not be opened or read,
  // "Overflow" when a record lies beyond kMaxHexAddress, "Input past end of file" when no
  // end-of-file record came, "Line too long".
  HexPageCells Page(int64_t base) const;

  // The addresses for which the data records hold a byte.
  AddressRanges DataRanges() const;

 private:
  // Bytes of data records that follow each other in the file at consecutive addresses of one
  // page: a file written in address order has about one run a page.
  struct Run {
    std::size_t first_byte;  // into bytes_
    int32_t address;
    uint32_t length;
    int64_t page() const { return address / kHexPageSize; }
  };
  class Builder;

  std::deque<uint8_t> bytes_;      // grows without copying what it holds
  std::vector<Run> runs_;          // in file order
  std::vector<uint32_t> by_page_;  // indexes of runs_, by page, then in file order
  std::optional<automation::Error> load_error_;
  bool valid_ = false;
  std::string fault_;
  std::string sha256_;
};

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_HEX_SNAPSHOT_H_
