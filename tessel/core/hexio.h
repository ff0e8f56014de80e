// hexio.h: HEXIO, the download program's view of its Intel HEX input file (INHEX32).
//
// IsValidHexFile checks a whole file once before a download. GetHexByte then gives the file's
// byte at one target address through a cache of one page of 1024 addresses; LoadHexPage fills
// that page by reading the file from its first line to its end-of-file record whenever another
// page or another file is asked for. Nothing is converted or stored ahead of time: the file
// itself is the image, and a later record for an address overwrites an earlier one.
//
// Honoured record types: 00 data, 01 end of file, 04 extended linear address. A 02 (extended
// segment address) record is passed over only when its segment is 0, any other type always.
// Addresses run from 0 to 0x7FFFFFFF; a data record runs on across a 64 KB boundary.
//
// The program holds one HEXIO for its one download. Every file is closed before the call that
// opened it returns. Not thread-safe; no call waits or yields.
#ifndef TESSEL_CORE_HEXIO_H_
#define TESSEL_CORE_HEXIO_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tessel/core/program_file.h"

namespace tessel {

class HEXIO {
 public:
  static constexpr int32_t kPageSize = 1024;
  static constexpr int32_t kMaxAddress = 0x7FFFFFFF;
  // A cell for which the file holds no byte; the caller keeps the low 8 bits, 0xFF.
  static constexpr int16_t kNoByte = -1;

  // True when the file is a valid INHEX32 file: only record lines and blank lines (nothing but
  // spaces, tabs, CRs and LFs) up to an end-of-file record; every record line complete, in
  // hexadecimal digits, with a correct checksum; every 04 record with two data bytes, every 02
  // record with a segment of 0. Lines after the end-of-file record are not read.
  // First makes the program's folder (from `self_link`) the current folder, where it stays: a
  // relative FileName, here and in every later load, names a file in the program's folder.
  // Never throws: any failure answers false.
  static bool IsValidHexFile(const std::string& FileName,
                             const std::filesystem::path& self_link = kSelfExeLink) noexcept;

  HEXIO();

  // The file's byte (0 to 255) at Address, or kNoByte where it has none. Loads the page that
  // holds Address unless the page in memory is that page of the file named exactly FileName
  // (a case-sensitive comparison); a lookup within that page reads no file. A negative Address
  // reads as kNoByte and touches no file. Throws automation::Error when the load fails.
  int16_t GetHexByte(const std::string& FileName, int32_t Address);

  // Fills the page that holds Address (0 to kMaxAddress) from the file. Throws
  // automation::Error: the file's error when it cannot be opened or read, "Overflow" when a
  // record's address lies beyond kMaxAddress, "Input past end of file" when the file ends
  // without an end-of-file record (it was cut after validation). A failed load leaves the page
  // as it was.
  void LoadHexPage(const std::string& FileName, int32_t Address);

  // The module state: the page's cells, the address of cell 0, and the file the page came from
  // (empty until the first load).
  const std::array<int16_t, kPageSize>& HexPage() const { return hex_page_; }
  int32_t HexPageBase() const { return hex_page_base_; }
  const std::string& HexPageFile() const { return hex_page_file_; }

 private:
  std::array<int16_t, kPageSize> hex_page_;
  int32_t hex_page_base_ = 0;
  std::string hex_page_file_;
};

}  // namespace tessel

#endif  // TESSEL_CORE_HEXIO_H_
