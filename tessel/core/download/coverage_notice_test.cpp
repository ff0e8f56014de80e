#include "tessel/core/download/coverage_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel {
namespace {

TEST(CoverageNoticeTest, SaysWhatTheDownloadLeavesOut) {
  const SettingsFileRead found{"/opt/tessel/tessel.INI", true};
  const SettingsFileRead missing{"/opt/tessel/tessel.INI", false};
  const AddressRanges data = {{0x800, 0x2000}, {0xFFF0, 0x10030}};
  const struct {
    const char* what;
    AddressRanges data, regions;
    SettingsFileRead settings;
    std::string notice;
  } cases[] = {
      {"every byte covered", data, {{0x800, 0x2000}, {0xFFF0, 0x10030}}, found, ""},
      {"covered by wider regions", data, {{0, 0x20000}}, found, ""},
      {"no settings file",
       data,
       {},
       missing,
       "Nothing to download, so no port is opened: no settings file "
       "\"/opt/tessel/tessel.INI\" was found, so no memory region is set; the file holds 6208 "
       "bytes at 800-1FFF, FFF0-1002F."},
      {"no region in the file",
       data,
       {},
       found,
       "Nothing to download, so no port is opened: \"/opt/tessel/tessel.INI\" sets no memory "
       "region (key mem_regions in [TESSEL]); the file holds 6208 bytes at 800-1FFF, "
       "FFF0-1002F."},
      {"regions beside the data",
       data,
       {{0x200, 0x800}, {0x3000, 0x3010}},
       found,
       "Nothing to download, so no port is opened: no memory region of "
       "\"/opt/tessel/tessel.INI\" covers any of the file's 6208 bytes at 800-1FFF, "
       "FFF0-1002F; the regions hold 200-7FF, 3000-300F."},
      {"part left out",
       data,
       {{0x800, 0x2000}, {0x10000, 0x10030}},
       found,
       "16 bytes of the HEX file lie outside every memory region of "
       "\"/opt/tessel/tessel.INI\" and are not written: FFF0-FFFF."},
      {"one byte left out",
       {{0x800, 0x801}, {0x900, 0x910}},
       {{0x900, 0x910}},
       found,
       "1 byte of the HEX file lies outside every memory region of \"/opt/tessel/tessel.INI\" "
       "and is not written: 800."},
      {"no data in the file",
       {},
       {{0x800, 0x2000}},
       found,
       "Nothing to download, so no port is opened: the HEX file holds no data; the regions "
       "hold 800-1FFF."},
      {"no data and no region",
       {},
       {},
       found,
       "Nothing to download, so no port is opened: the HEX file holds no data."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CoverageNotice(c.data, c.regions, c.settings), c.notice);
    const bool refused = c.notice.rfind("Nothing to download", 0) == 0;
    EXPECT_EQ(WritesNothing(c.data, c.regions), refused);
  }
}

TEST(CoverageNoticeTest, ManyRangesStayOneLine) {
  AddressRanges scattered;
  for (int64_t a = 0; a < 100 * 0x100; a += 0x100) scattered.push_back({a, a + 1});
  const std::string notice = CoverageNotice(scattered, {}, {"tessel.INI", true});
  EXPECT_EQ(notice.find('\n'), std::string::npos);
  EXPECT_NE(notice.find("0, 100, 200, 300, 400, 500, 600, 700, and 92 more ranges."),
            std::string::npos)
      << notice;
}

}  // namespace
}  // namespace tessel
