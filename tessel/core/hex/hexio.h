// tessel/core/hex: the Intel HEX input, from the fields of one record line to the image of a
// whole file and the addresses it holds.
//
// hexio.h: HEXIO, the download program's view of its Intel HEX input file (INHEX32).
//
// IsValidHexFile reads the whole file once, through one open file, checks it, and keeps it as a
// snapshot (hex_snapshot.h). GetHexByte then gives the file's byte at one target address through
// a cache of one page of 1024 addresses; LoadHexPage fills that page from the snapshot of the
// file named, taking one first when the name is not the snapshot's. So the image sent is exactly
// the file that was validated, even when the file is rebuilt or replaced during the download,
// and a page load costs no reading of the file. A later record for an address overwrites an
// earlier one.
//
// Honoured record types: 00 data, 01 end of file, 04 extended linear address. A 02 (extended
// segment address) record is passed over only when its segment is 0, any other type always.
// Addresses run from 0 to 0x7FFFFFFF; a data record runs on across a 64 KB boundary.
//
// The program holds one HEXIO for its one download. No file stays open past the call that
// opened it. Not thread-safe; no call waits or yields.
#ifndef TESSEL_CORE_HEX_HEXIO_H_
#define TESSEL_CORE_HEX_HEXIO_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "tessel/core/hex/address_ranges.h"
#include "tessel/core/hex/hex_snapshot.h"
#include "tessel/core/platform/program_file.h"

namespace tessel {

class HEXIO {
 public:
  static constexpr int32_t kPageSize = kHexPageSize;
  static constexpr int32_t kMaxAddress = kMaxHexAddress;
  // A cell for which the file holds no byte; the caller keeps the low 8 bits, 0xFF.
  static constexpr int16_t kNoByte = -1;

  // True when the file is a valid INHEX32 file: only record lines and blank lines (nothing but
  // spaces and tabs) up to an end-of-file record, each line at most kMaxHexLineLength long and
  // ended by LF, CR LF or a lone CR; every record line complete, in hexadecimal digits, with a
  // correct checksum and nothing but blanks after it; every 04 record with two data bytes,
  // every 02 record with a segment of 0. Lines after the end-of-file record are not read.
  // A valid file becomes the snapshot that later loads of the same FileName are served from.
  // First makes the program's folder (from `self_link`) the current folder, where it stays: a
  // relative FileName names a file in the program's folder. Never throws: any failure answers
  // false, and ValidationFault says why.
  bool IsValidHexFile(const std::string& FileName,
                      const std::filesystem::path& self_link = kSelfExeLink) noexcept;

  // Why the last IsValidHexFile answered false, in a few words ("line 5: bad checksum"); empty
  // after true.
  const std::string& ValidationFault() const { return validation_fault_; }

  // The addresses for which the snapshot's file holds a byte (after a successful
  // IsValidHexFile, that file's).
  AddressRanges DataRanges() const { return snapshot_.DataRanges(); }
  // The SHA-256 digest of that file as read (hex_snapshot.h).
  const std::string& FileSha256() const { return snapshot_.sha256(); }

  HEXIO();

  // The file's byte (0 to 255) at Address, or kNoByte where it has none. Loads the page that
  // holds Address unless the page in memory is that page of the file named exactly FileName
  // (a case-sensitive comparison). A negative Address reads as kNoByte and loads nothing.
  // Throws automation::Error when the load fails.
  int16_t GetHexByte(const std::string& FileName, int32_t Address);

  // Fills the page that holds Address (0 to kMaxAddress) from the snapshot of FileName, taking
  // one first (reading the file as the page loader reads any file) when FileName is not the
  // snapshot's. Throws automation::Error: the file's error when it could not be opened or read,
  // "Overflow" when a record's address lies beyond kMaxAddress, "Input past end of file" when
  // it has no end-of-file record, "Line too long". A failed load leaves the page as it was.
  void LoadHexPage(const std::string& FileName, int32_t Address);

  // The module state: the page's cells, the address of cell 0, and the file the page came from
  // (empty until the first load).
  const HexPageCells& HexPage() const { return hex_page_; }
  int32_t HexPageBase() const { return hex_page_base_; }
  const std::string& HexPageFile() const { return hex_page_file_; }

 private:
  HexPageCells hex_page_;
  int32_t hex_page_base_ = 0;
  std::string hex_page_file_;

  HexSnapshot snapshot_;
  std::string snapshot_file_;
  bool have_snapshot_ = false;
  std::string validation_fault_;
};

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_HEXIO_H_
