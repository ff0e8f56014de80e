// boot_image.h: test helper: what a whole download puts on the bus and into the boot target.
//
// Images are address-to-byte maps (bus_files.h reads the boot target's back). IntelHex writes
// one as a HEX file, ParseCandump takes the frames out of nexosim's frame log, and ExpectedFrames
// is the exact frame sequence a download of given regions must produce, with the bytes it
// carries.
#ifndef TESTS_SUPPORT_BOOT_IMAGE_H_
#define TESTS_SUPPORT_BOOT_IMAGE_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/bus_files.h"

namespace test_support {

inline constexpr uint32_t kControlId = 4, kDataId = 5;  // nexosim's boot target defaults
inline constexpr uint8_t kCode = 28;
inline constexpr uint8_t kEndCommand = 3;  // byte 5 of a control frame

struct Region {
  uint32_t start, end;  // end exclusive
  int block, progress;
};

struct Frame {
  uint32_t id;
  std::vector<uint8_t> data;
  bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& f, std::ostream* os);

// Intel HEX of `image`: 16-byte data records, a 04 record wherever the upper address changes.
std::string IntelHex(const Image& image);

// The frames of a candump log of data frames ("ID#DATA"); their time stamps into `times`, in
// seconds.
std::vector<Frame> ParseCandump(const std::string& text, std::vector<double>* times = nullptr);

// The frames a whole download of `regions` must put on the bus; the bytes they carry into
// `sent` (0xFF where the image has none).
std::vector<Frame> ExpectedFrames(const Image& image, const std::vector<Region>& regions,
                                  Image* sent);

// The settings file for a download of `regions`, with `extra` lines in [TESSEL].
std::string SettingsText(const std::vector<Region>& regions, const std::string& extra);

}  // namespace test_support

#endif  // TESTS_SUPPORT_BOOT_IMAGE_H_
