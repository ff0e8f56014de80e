#include "tessel/core/command_line/check_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tessel/core/test_support/hex_text.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A program bin/tessel, its HEX file app.hex beside it (0x800 to 0x80F and 0x2000 to 0x2003),
// and a settings file of the test's own.
class CheckReportTest : public ::testing::Test {
 protected:
  CheckReportTest() {
    fs::create_symlink(dir_.Write("bin/tessel", ""), self());
    dir_.Write("bin/app.hex", test_support::HexFileText({{0x800, std::vector<uint8_t>(16, 0x11)},
                                                         {0x2000, std::vector<uint8_t>(4, 0x22)}}));
    setenv("TALVEX_COM3", "/dev/pts/7", 1);
    unsetenv("TESSEL_SETTINGS");
  }
  ~CheckReportTest() override { unsetenv("TALVEX_COM3"); }

  fs::path self() const { return dir_.path() / "self"; }
  std::string Settings(const std::string& text) { return dir_.Write("board.INI", text).string(); }

  test_support::TempDir dir_;
};

TEST_F(CheckReportTest, TellsThePortTheRegionsTheFileAndWhatNoRegionCovers) {
  const std::string settings = Settings(
      "[TESSEL]\ncommport=3\nbitrate=115200\nmem_regions=2\n"
      "[TESSEL_REGION0]\nr_startaddr=0x800\nr_endaddr=0x80A\nr_block=4\nr_progressblock=4\n"
      "[TESSEL_REGION1]\nr_startaddr=0x80A\nr_endaddr=0x810\nr_block=8\nr_progressblock=8\n");
  const CheckReport report = Check("app.hex", settings, self());
  EXPECT_EQ(report.outcome, Outcome::kComplete);
  EXPECT_EQ(
      report.lines,
      (Lines{"Settings file: " + settings, "Port: COM3, /dev/pts/7 (TALVEX_COM3), at 115200 bps",
             "CAN bit: prescaler 1, 20 time quanta (1 sync, 3 propagation, 8 phase 1, 8 "
             "phase 2), jump width 4",
             "Boot frames: control on identifier 4, data on 5 (extended), code 28",
             "Region 0: 800 to 809, 10 bytes in 3 blocks of 4; the last block sends 2 "
             "bytes past the region's end, up to 80B",
             "Region 1: 80A to 80F, 6 bytes in 1 block of 8; the last block sends 2 bytes "
             "past the region's end, up to 811",
             "HEX file: " + (dir_.path() / "bin/app.hex").string(),
             "Its data: 20 bytes at 800-80F, 2000-2003",
             "Of it no region covers: 4 bytes at 2000-2003"}));
}

// The device as the serial boot library resolves the port: the variable's value when it is set
// and not empty, else /dev/ttyS(n-1).
TEST_F(CheckReportTest, PortLineNamesTheDeviceTheLibraryOpens) {
  struct Row {
    const char* name;
    int port;
    const char* variable_value;  // null: unset
    std::string line;
  };
  const Row rows[] = {
      {"Named", 3, "/dev/pts/7", "Port: COM3, /dev/pts/7 (TALVEX_COM3), at 57600 bps"},
      {"Unset", 1, nullptr, "Port: COM1, /dev/ttyS0 (TALVEX_COM1 not set), at 57600 bps"},
      {"Empty", 12, "", "Port: COM12, /dev/ttyS11 (TALVEX_COM12 not set), at 57600 bps"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string variable = "TALVEX_COM" + std::to_string(r.port);
    if (r.variable_value) {
      setenv(variable.c_str(), r.variable_value, 1);
    } else {
      unsetenv(variable.c_str());
    }
    const std::string settings =
        Settings("[TESSEL]\ncommport=" + std::to_string(r.port) + "\nbitrate=57600\n");
    EXPECT_EQ(Check("app.hex", settings, self()).lines.at(1), r.line);
    unsetenv(variable.c_str());
  }
}

TEST_F(CheckReportTest, OutcomeAsADownloadsWouldBe) {
  struct Row {
    const char* name;
    std::string settings;  // the file's text; empty: none named, no file anywhere
    std::string hex_file;
    Outcome outcome;
    std::string last_line;
  };
  const std::string bad_file = dir_.Write("bin/bad.hex", ":00000001FE\n").string();
  const Row rows[] = {
      {"NoRegion", "[TESSEL]\n", "app.hex", Outcome::kComplete,
       "Of it no region covers: 20 bytes at 800-80F, 2000-2003"},
      {"NoSettingsFile", "", "app.hex", Outcome::kComplete,
       "Of it no region covers: 20 bytes at 800-80F, 2000-2003"},
      {"BadSetting", "[TESSEL]\nbitrate=0\n", "app.hex", Outcome::kBadSetting,
       "Bad setting in \"" + (dir_.path() / "board.INI").string() +
           "\", section [TESSEL], key \"bitrate\": \"0\" is not a bit rate from 1 to "
           "2147483647."},
      {"InvalidFile", "[TESSEL]\n", "bad.hex", Outcome::kNoValidFile,
       "Invalid HEX file \"" + bad_file + "\": line 1: bad checksum."},
      {"NoFile", "[TESSEL]\n", "", Outcome::kNoValidFile, "No HEX file selected..."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string named = r.settings.empty() ? "" : Settings(r.settings);
    const CheckReport report = Check(r.hex_file, named, self());
    EXPECT_EQ(report.outcome, r.outcome);
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.back(), r.last_line);
  }
}

TEST_F(CheckReportTest, NamesTheMissingSettingsFileAndWhatNoReaderRead) {
  const CheckReport none = Check("app.hex", "", self());
  EXPECT_EQ(none.lines.front(), "Settings file: " + (dir_.path() / "bin/tessel.INI").string() +
                                    " (not there: every key takes its default)");
  EXPECT_EQ(none.lines.back().find("Of it no region covers: 20 bytes"), 0u);
  const std::string settings = Settings("[TESSEL]\nmem_region=1\n");
  const CheckReport typo = Check("app.hex", settings, self());
  EXPECT_EQ(typo.lines.at(1),
            "Settings file \"" + settings + "\": unknown key mem_region in [TESSEL], not read.");
}

}  // namespace
}  // namespace tessel
