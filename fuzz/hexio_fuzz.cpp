// hexio_fuzz: one input is one HEX file, checked by IsValidHexFile and loaded by LoadHexPage and
// GetHexByte.
//
// Any file: no call crashes, and loading fails only with automation::Error; a file the validator
// refuses has a fault to tell. A file the validator passes must load as the image its records
// describe: every page read back equals a plain decoding of the whole file (later records
// overwrite earlier ones), and so does every byte and the address ranges of the validated
// snapshot; or, where a record lies beyond the highest address, every load fails with Overflow.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "automation/error.h"
#include "fuzz/fuzz_check.h"
#include "tessel/core/hex/hex_record.h"
#include "tessel/core/hex/hexio.h"
#include "tessel/core/platform/line_reader.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

struct Image {
  std::map<int64_t, uint8_t> bytes;  // address to byte
  bool overflow = false;             // a record lies beyond HEXIO::kMaxAddress
};

uint32_t Group(std::string_view line, std::size_t position) {
  return *HexByteGroup(line, position);  // the validator saw every group complete
}

// The image of a valid file, each record's fields read whole.
Image Decode(const std::filesystem::path& file) {
  Image image;
  LineReader reader(file, {.lone_cr_ends_line = true, .max_line_length = kMaxHexLineLength});
  int64_t upper = 0;
  while (!reader.AtEndOfStream()) {
    const std::string_view line = reader.ReadLine();
    if (line.empty() || line.front() != kRecordMark) continue;
    const uint32_t count = Group(line, kCountPosition);
    const uint32_t type = Group(line, kTypePosition);
    const int64_t address =
        upper * 0x10000 + Group(line, kOffsetPosition) * 0x100 + Group(line, kOffsetPosition + 2);
    if (address > HEXIO::kMaxAddress ||
        (type == kTypeData && address + count - 1 > HEXIO::kMaxAddress)) {
      image.overflow = true;
      return image;
    }
    if (type == kTypeData) {
      for (uint32_t i = 0; i < count; ++i) {
        image.bytes[address + i] = static_cast<uint8_t>(Group(line, kDataPosition + 2 * i));
      }
    } else if (type == kTypeExtendedLinearAddress) {
      upper = Group(line, kDataPosition) * 0x100 + Group(line, kDataPosition + 2);
    } else if (type == kTypeEndOfFile) {
      break;
    }
  }
  return image;
}

bool LoadFailsWithOverflow(HEXIO& hexio, const std::string& file, int32_t address) {
  try {
    hexio.LoadHexPage(file, address);
  } catch (const automation::Error& error) {
    return error.number == automation::kErrOverflow;
  }
  return false;
}

// `hexio` has just validated `file`.
void CheckValidFile(const std::string& file, HEXIO& validated) {
  const Image image = Decode(file);
  HEXIO hexio;
  if (image.overflow) {
    FUZZ_CHECK(LoadFailsWithOverflow(validated, file, 0));
    FUZZ_CHECK(LoadFailsWithOverflow(hexio, file, 0));
    FUZZ_CHECK(LoadFailsWithOverflow(hexio, file, HEXIO::kMaxAddress));
    return;
  }
  std::set<int64_t> pages;
  for (const auto& [address, byte] : image.bytes) pages.insert(address / HEXIO::kPageSize);
  // A page with no byte in it reads as empty.
  pages.insert(pages.empty() ? 0 : *pages.rbegin() + 1);
  for (const int64_t page : pages) {
    if (page * HEXIO::kPageSize > HEXIO::kMaxAddress) continue;
    const auto base = static_cast<int32_t>(page * HEXIO::kPageSize);
    hexio.LoadHexPage(file, base + (HEXIO::kPageSize - 1));  // any address of the page
    FUZZ_CHECK(hexio.HexPageBase() == base);
    for (int32_t cell = 0; cell < HEXIO::kPageSize; ++cell) {
      const auto found = image.bytes.find(base + cell);
      const int16_t expected = found == image.bytes.end() ? HEXIO::kNoByte : found->second;
      FUZZ_CHECK(hexio.HexPage()[cell] == expected);
    }
  }
  // The validated snapshot's look-up agrees with the loads, across page changes, and its
  // ranges hold exactly the decoded addresses.
  for (const auto& [address, byte] : image.bytes) {
    FUZZ_CHECK(validated.GetHexByte(file, static_cast<int32_t>(address)) == byte);
  }
  FUZZ_CHECK(validated.GetHexByte(file, -1) == HEXIO::kNoByte);
  AddressRanges runs;
  for (const auto& [address, byte] : image.bytes) runs.push_back({address, address + 1});
  FUZZ_CHECK(validated.DataRanges() == Normalized(runs));
}

// Whatever the file holds, loading it gives a page or automation::Error, nothing else.
void LoadAnyFile(const std::string& file) {
  HEXIO hexio;
  for (const int32_t address : {0, HEXIO::kMaxAddress}) {
    try {
      hexio.GetHexByte(file, address);
    } catch (const automation::Error&) {
    }
  }
}

}  // namespace
}  // namespace tessel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const tessel::test_support::TempDir dir;
  const std::string file =
      dir.Write("input.hex", {reinterpret_cast<const char*>(data), size}).string();
  tessel::HEXIO hexio;
  if (hexio.IsValidHexFile(file)) {
    tessel::CheckValidFile(file, hexio);
  } else {
    FUZZ_CHECK(!hexio.ValidationFault().empty());
    tessel::LoadAnyFile(file);
  }
  return 0;
}
