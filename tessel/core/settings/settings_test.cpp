#include "tessel/core/settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

const std::string kRegion0 = "[TESSEL]\nmem_regions=1\n[TESSEL_REGION0]\n";

class SettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& content) {
    return dir_.Write("tessel.INI", content);
  }
  Settings Read(const std::string& content) {
    SettingsOrBadSetting result = ReadSettings(Write(content)).values;
    if (auto* bad = std::get_if<BadSetting>(&result)) {
      ADD_FAILURE() << bad->sentence;
      return {};
    }
    return std::get<Settings>(result);
  }
  std::string Bad(const std::string& content) {
    SettingsOrBadSetting result = ReadSettings(Write(content)).values;
    if (auto* bad = std::get_if<BadSetting>(&result)) return bad->sentence;
    ADD_FAILURE() << "read as good settings";
    return "";
  }
  std::string File() const { return (dir_.path() / "tessel.INI").string(); }

  test_support::TempDir dir_;
};

TEST_F(SettingsTest, EveryDefaultWithoutAFile) {
  Settings expected;
  expected.CommPort = 2;
  expected.BitRate = 57600;
  expected.CanTiming = {.zant_SJW = 3,
                        .zant_BRP = 1,
                        .zant_SEG2PHTS = -1,
                        .zant_SAM = 0,
                        .zant_SEG1PH = 7,
                        .zant_PRSEG = 2,
                        .zant_WAKFIL = 0,
                        .zant_SEG2PH = 7,
                        .zant_ENDRHI = -1,
                        .zant_CANCAP = 0};
  expected.WatchdogIntervalMs = 200;
  expected.WatchdogMax = 10;
  expected.BootControlId = 4;
  expected.BootDataId = 5;
  expected.BootCode = 28;
  expected.RegionCount = 0;
  expected.VerdictMs = 2000;
  const SettingsReading absent = ReadSettings(dir_.path() / "absent.INI");
  ASSERT_TRUE(std::holds_alternative<Settings>(absent.values));
  EXPECT_EQ(std::get<Settings>(absent.values), expected);
  EXPECT_FALSE(absent.file_found);
  EXPECT_TRUE(absent.unread.empty());
  EXPECT_EQ(Read("[TESSEL]\n; nothing set\n"), expected);
}

TEST_F(SettingsTest, EveryKeyReachesItsField) {
  const Settings s = Read(
      "[Tessel]\n"
      "CommPort=5\nbitrate=1\ncan_prescale=-7\ncan_capture=1\ncan_drivetx=0\n"
      "can_proptime=6\ncan_3xsample=1\ncan_phase1=4\ncan_phase2=5\ncan_phase2free=0\n"
      "can_sjw=1\ncan_filter=1\nwd_interval=0\nwd_maxcount=0\nboot_control=-32768\n"
      "boot_data=32767\nboot_code=255\nmem_regions=0\n");
  EXPECT_EQ(s.CommPort, 5);
  EXPECT_EQ(s.BitRate, 1);
  EXPECT_EQ(s.CanTiming, (CanTimingValues{.zant_SJW = 1,
                                          .zant_BRP = -7,
                                          .zant_SEG2PHTS = 0,
                                          .zant_SAM = -1,
                                          .zant_SEG1PH = 4,
                                          .zant_PRSEG = 6,
                                          .zant_WAKFIL = -1,
                                          .zant_SEG2PH = 5,
                                          .zant_ENDRHI = 0,
                                          .zant_CANCAP = -1}));
  EXPECT_EQ(s.WatchdogIntervalMs, 0);
  EXPECT_EQ(s.WatchdogMax, 0);
  EXPECT_EQ(s.BootControlId, -32768);  // 16-bit, sign extended
  EXPECT_EQ(s.BootDataId, 32767);
  EXPECT_EQ(s.BootCode, 255);
}

// The target's pace and verdict: absent, no pause and no verdict asked for.
TEST_F(SettingsTest, TargetPaceAndVerdictKeys) {
  const Settings none = Read("[TESSEL]\n");
  EXPECT_EQ(none.Pace, TargetPace{});
  EXPECT_EQ(none.VerdictId, std::nullopt);
  EXPECT_EQ(none.VerdictMs, 2000);
  const Settings s = Read(
      "[TESSEL]\ntarget_frame_us=2200\ntarget_row_bytes=64\ntarget_row_us=2100\n"
      "verdict_id=0x1FFFFFFF\nverdict_ms=500\n");
  EXPECT_EQ(s.Pace, (TargetPace{.frame_us = 2200, .row_bytes = 64, .row_us = 2100}));
  EXPECT_EQ(s.VerdictId, 0x1FFFFFFF);
  EXPECT_EQ(s.VerdictMs, 500);
  EXPECT_EQ(Read("[TESSEL]\nverdict_id=0\n").VerdictId, 0);
}

TEST_F(SettingsTest, NumberForms) {
  const struct {
    const char* key;  // bitrate (32-bit from 1) or boot_control (16-bit, widened)
    const char* value;
    int32_t field;
  } cases[] = {
      {"bitrate", "115200", 115200},
      {"bitrate", "+9600", 9600},
      {"bitrate", "007", 7},
      {"bitrate", "0x1C200", 115200},
      {"bitrate", "0X1c200", 115200},
      {"bitrate", "&H1C200", 115200},
      {"bitrate", "&h10", 16},
      {"bitrate", "'19200'", 19200},
      {"bitrate", "\"0x10\"", 16},
      {"bitrate",
       "0000000000000000001"
       "2345",
       1},  // only the first 19 characters count
      {"bitrate", "2147483647", 2147483647},
      {"boot_control", "-300", -300},
      {"boot_control", "-32768", -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Settings s = Read(std::string("[TESSEL]\n") + c.key + "=" + c.value + "\n");
    EXPECT_EQ(std::string(c.key) == "bitrate" ? s.BitRate : s.BootControlId, c.field);
  }
}

TEST_F(SettingsTest, AnyNonZeroBooleanIsTrue) {
  const struct {
    const char* value;
    int16_t field;
  } cases[] = {{"2", -1}, {"-5", -1}, {"1", -1}, {"-1", -1}, {"0", 0}, {"0x0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Read(std::string("[TESSEL]\ncan_3xsample=") + c.value).CanTiming.zant_SAM, c.field);
  }
}

TEST_F(SettingsTest, RegionsReadOnlyAsManyAsMemRegions) {
  const Settings s = Read(
      "[TESSEL]\nmem_regions=2\n"
      "[TESSEL_REGION0]\nr_startaddr=0x800\nr_endaddr=0x2000\nr_block=8\nr_progressblock=64\n"
      "[tessel_region1]\nr_block=4\nr_progressblock=1\n"  // start and end take their defaults
      "[TESSEL_REGION2]\nr_startaddr=bad\n");
  EXPECT_EQ(s.RegionCount, 2);
  EXPECT_EQ(s.RegionStart, (std::vector<int32_t>{0x800, 512}));
  EXPECT_EQ(s.RegionEnd, (std::vector<int32_t>{0x2000, 513}));
  EXPECT_EQ(s.RegionBlock, (std::vector<uint8_t>{8, 4}));
  EXPECT_EQ(s.RegionProgress, (std::vector<int16_t>{64, 1}));
}

TEST_F(SettingsTest, NoRegionKeysAreReadWithoutRegions) {
  for (const char* count : {"0", "-3"}) {
    SCOPED_TRACE(count);
    const Settings s =
        Read(std::string("[TESSEL]\nmem_regions=") + count + "\n[TESSEL_REGION0]\nr_block=x\n");
    EXPECT_TRUE(s.RegionStart.empty() && s.RegionEnd.empty() && s.RegionBlock.empty() &&
                s.RegionProgress.empty());
  }
}

TEST_F(SettingsTest, EachBadSettingGivesItsSentence) {
  unsetenv("TALVEX_COM0");
  const std::string file = File();
  const struct {
    std::string content;
    std::string sentence;
  } cases[] = {
      {"[TESSEL]\ncommport=\n",
       "section [TESSEL], key \"commport\": \"\" is not a port number from 1 to 32767 (0 only "
       "with TALVEX_COM0 set)."},
      {"[TESSEL]\ncommport=COM2\n",
       "section [TESSEL], key \"commport\": \"COM2\" is not a port number from 1 to 32767 (0 "
       "only with TALVEX_COM0 set)."},
      {"[TESSEL]\ncan_prescale=32768\n",
       "section [TESSEL], key \"can_prescale\": \"32768\" is not an integer from -32768 to "
       "32767."},
      {"[TESSEL]\nbitrate=2147483648\n",
       "section [TESSEL], key \"bitrate\": \"2147483648\" is not a bit rate from 1 to "
       "2147483647."},
      {"[TESSEL]\nbitrate=99999999999999999999\n",  // cut to 19 nines, still too large
       "section [TESSEL], key \"bitrate\": \"9999999999999999999\" is not a bit rate from 1 to "
       "2147483647."},
      {"[TESSEL]\nboot_code=256\n",
       "section [TESSEL], key \"boot_code\": \"256\" is not an integer from 0 to 255."},
      {"[TESSEL]\nboot_code=-1\n",
       "section [TESSEL], key \"boot_code\": \"-1\" is not an integer from 0 to 255."},
      {"[TESSEL]\ncan_filter=yes\n",
       "section [TESSEL], key \"can_filter\": \"yes\" is not an integer from -32768 to 32767 (0 "
       "for False, any other for True)."},
      {"[TESSEL]\nwd_interval=-200\n",
       "section [TESSEL], key \"wd_interval\": \"-200\" is not an interval from 0 to 32767 "
       "milliseconds."},
      {"[TESSEL]\nwd_maxcount=-1\n",
       "section [TESSEL], key \"wd_maxcount\": \"-1\" is not a tick count from 0 to 32767."},
      {"[TESSEL]\nboot_data=0x10000\n",
       "section [TESSEL], key \"boot_data\": \"0x10000\" is not an integer from -32768 to "
       "32767."},
      {"[TESSEL]\ncan_sjw=1.5\n",
       "section [TESSEL], key \"can_sjw\": \"1.5\" is not an integer from -32768 to 32767."},
      {"[TESSEL]\ntarget_frame_us=-1\n",
       "section [TESSEL], key \"target_frame_us\": \"-1\" is not a time from 0 to 1000000 "
       "microseconds."},
      {"[TESSEL]\ntarget_row_us=2000\n",
       "section [TESSEL], key \"target_row_us\": \"2000\" is not 0, as target_row_bytes is 0."},
      {"[TESSEL]\nverdict_id=0x20000000\n",
       "section [TESSEL], key \"verdict_id\": \"0x20000000\" is not an extended identifier from "
       "0 to 0x1FFFFFFF."},
      {"[TESSEL]\nverdict_id=\n",
       "section [TESSEL], key \"verdict_id\": \"\" is not an extended identifier from 0 to "
       "0x1FFFFFFF."},
      {"[TESSEL]\nverdict_id=7\nverdict_ms=0\n",
       "section [TESSEL], key \"verdict_ms\": \"0\" is not a time from 1 to 3600000 "
       "milliseconds."},
      {"[TESSEL]\ncan_sjw=0x\n",
       "section [TESSEL], key \"can_sjw\": \"0x\" is not an integer from -32768 to 32767."},
      {"[TESSEL]\ncan_sjw=+-1\n",
       "section [TESSEL], key \"can_sjw\": \"+-1\" is not an integer from -32768 to 32767."},
      {"[TESSEL]\ncan_sjw=a\"1\"\n",  // quotes that do not enclose the value stay
       "section [TESSEL], key \"can_sjw\": \"a\"1\"\" is not an integer from -32768 to 32767."},
      {"[TESSEL]\ncan_sjw=0x-1\n",
       "section [TESSEL], key \"can_sjw\": \"0x-1\" is not an integer from -32768 to 32767."},
      {"[TESSEL]\nmem_regions=1\n[TESSEL_REGION0]\nr_block=8\nr_endaddr=1 2\n",
       "section [TESSEL_REGION0], key \"r_endaddr\": \"1 2\" is not an address from 0x200 "
       "(r_startaddr) to 0x1000000."},
      {"[TESSEL]\nmem_regions=1\n[TESSEL_REGION0]\nr_block=0\n",
       "section [TESSEL_REGION0], key \"r_block\": \"0\" is not a number of bytes from 1 to 8."},
      // A missing region section takes the defaults, and a block of 0 bytes is one of them: the
      // sentence says the value is the default, which the user never wrote.
      {"[TESSEL]\nmem_regions=2\n[TESSEL_REGION0]\nr_block=8\nr_progressblock=8\n",
       "section [TESSEL_REGION1], key \"r_block\": not in the file, and its default \"0\" is not "
       "a number of bytes from 1 to 8."},
      {"[TESSEL]\nmem_regions=1\n[TESSEL_REGION0]\nr_block=\n",
       "section [TESSEL_REGION0], key \"r_block\": \"\" is not a number of bytes from 1 to 8."},
      // What the download would certainly fail on.
      {"[TESSEL]\ncommport=0\n",
       "section [TESSEL], key \"commport\": \"0\" is not a port number from 1 to 32767 (0 only "
       "with TALVEX_COM0 set)."},
      {"[TESSEL]\ncommport=-2\n",
       "section [TESSEL], key \"commport\": \"-2\" is not a port number from 1 to 32767 (0 only "
       "with TALVEX_COM0 set)."},
      {"[TESSEL]\nbitrate=0\n",
       "section [TESSEL], key \"bitrate\": \"0\" is not a bit rate from 1 to 2147483647."},
      {"[TESSEL]\nbitrate=-9600\n",
       "section [TESSEL], key \"bitrate\": \"-9600\" is not a bit rate from 1 to 2147483647."},
      {kRegion0 + "r_startaddr=0x1000000\n",
       "section [TESSEL_REGION0], key \"r_startaddr\": \"0x1000000\" is not an address from 0 to "
       "0xFFFFFF."},
      {kRegion0 + "r_startaddr=-1\n",
       "section [TESSEL_REGION0], key \"r_startaddr\": \"-1\" is not an address from 0 to "
       "0xFFFFFF."},
      {kRegion0 + "r_startaddr=0xFFFFFF\nr_endaddr=16777217\n",
       "section [TESSEL_REGION0], key \"r_endaddr\": \"16777217\" is not an address from "
       "0xFFFFFF (r_startaddr) to 0x1000000."},
      {kRegion0 + "r_startaddr=0x800\nr_endaddr=0x7FF\n",  // ends below its start
       "section [TESSEL_REGION0], key \"r_endaddr\": \"0x7FF\" is not an address from 0x800 "
       "(r_startaddr) to 0x1000000."},
      {kRegion0 + "r_block=9\n",
       "section [TESSEL_REGION0], key \"r_block\": \"9\" is not a number of bytes from 1 to 8."},
      {kRegion0 + "r_block=8\nr_progressblock=0\n",
       "section [TESSEL_REGION0], key \"r_progressblock\": \"0\" is not a progress step from 1 "
       "to 32767."},
      {kRegion0 + "r_block=8\nr_progressblock=-8\n",
       "section [TESSEL_REGION0], key \"r_progressblock\": \"-8\" is not a progress step from 1 "
       "to 32767."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Bad(c.content), "Bad setting in \"" + file + "\", " + c.sentence);
  }
}

TEST_F(SettingsTest, ReadingStopsAtTheFirstBadSetting) {
  EXPECT_EQ(Bad("[TESSEL]\nbitrate=x\nwd_maxcount=-1\n"),
            "Bad setting in \"" + File() +
                "\", section [TESSEL], key \"bitrate\": \"x\" is not a bit rate from 1 to "
                "2147483647.");
}

TEST_F(SettingsTest, PortZeroWhenTalvexCom0NamesItsDevice) {
  ASSERT_EQ(setenv("TALVEX_COM0", "/dev/ttyUSB0", 1), 0);
  EXPECT_EQ(Read("[TESSEL]\ncommport=0\n").CommPort, 0);
  EXPECT_EQ(Bad("[TESSEL]\ncommport=-1\n"),
            "Bad setting in \"" + File() +
                "\", section [TESSEL], key \"commport\": \"-1\" is not a port number from 0 to "
                "32767.");
  ASSERT_EQ(setenv("TALVEX_COM0", "", 1), 0);  // empty names no device
  EXPECT_FALSE(Bad("[TESSEL]\ncommport=0\n").empty());
  unsetenv("TALVEX_COM0");
}

TEST_F(SettingsTest, RegionLimitsThemselvesAreGood) {
  const Settings s = Read(kRegion0 +
                          "r_startaddr=0xFFFFFF\nr_endaddr=0x1000000\nr_block=1\n"
                          "r_progressblock=32767\n");
  EXPECT_EQ(s.RegionStart, (std::vector<int32_t>{0xFFFFFF}));
  EXPECT_EQ(s.RegionEnd, (std::vector<int32_t>{0x1000000}));
  // An empty region is no fault: it sends nothing.
  EXPECT_EQ(Read(kRegion0 + "r_startaddr=0\nr_endaddr=0\nr_block=8\nr_progressblock=1\n").RegionEnd,
            (std::vector<int32_t>{0}));
}

// Only a file that does not exist takes the defaults; one that is there but cannot be read, or
// one the user named that is not there, is a bad setting that says why.
TEST_F(SettingsTest, AFileThatCannotBeReadIsABadSetting) {
  const std::filesystem::path folder = dir_.path() / "folder.INI";
  std::filesystem::create_directory(folder);
  const std::filesystem::path absent = dir_.path() / "absent.INI";
  const std::filesystem::path endless =
      dir_.Write("endless.INI", "[TESSEL]\ncommport=" + std::string(200000, '1'));
  const struct {
    std::filesystem::path file;
    IfMissing if_missing;
    std::string reason;
  } cases[] = {
      {folder, IfMissing::kDefaults, "a folder, not a file"},
      {absent, IfMissing::kBadSetting, "no such file"},
      {endless, IfMissing::kDefaults, "cannot be read (Line too long)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const SettingsReading read = ReadSettings(c.file, c.if_missing);
    ASSERT_TRUE(std::holds_alternative<BadSetting>(read.values));
    EXPECT_EQ(std::get<BadSetting>(read.values).sentence,
              "Bad setting in \"" + c.file.string() + "\": " + c.reason + ".");
  }
  EXPECT_TRUE(ReadSettings(absent).file_found == false &&
              std::holds_alternative<Settings>(ReadSettings(absent).values));
}

TEST_F(SettingsTest, AFileWithoutReadPermissionIsABadSetting) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::filesystem::path file = Write("[TESSEL]\n");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const SettingsReading read = ReadSettings(file);
  ASSERT_TRUE(std::holds_alternative<BadSetting>(read.values));
  EXPECT_EQ(std::get<BadSetting>(read.values).sentence,
            "Bad setting in \"" + File() + "\": not readable (permission denied).");
}

TEST_F(SettingsTest, NamesWhatTheFileHoldsAndNoReaderRead) {
  const std::string start = "Settings file \"" + File() + "\": ";
  const struct {
    std::string content;
    std::vector<std::string> unread;
  } cases[] = {
      {"[TESSEL]\ncommport=3\n", {}},
      {"[TESSEL]\ncommport=3\n[TESSEL_REGION0]\nr_block=8\n",
       {start + "section [TESSEL_REGION0] not read, as mem_regions is 0."}},
      {"[TESSEL]\nmem_region=2\n", {start + "unknown key mem_region in [TESSEL], not read."}},
      {"[tessel]\nMem_Region=2\nr_block=8\n",
       {start + "unknown key Mem_Region in [tessel], not read.",
        start + "unknown key r_block in [tessel], not read."}},
      {"commport=3\n[TESSEL]\n", {start + "key commport before any section, not read."}},
      {"[TESSEL-REGION0]\nr_block=8\n[Tessel_Region01]\n[OTHER]\n",
       {start + "unknown section [TESSEL-REGION0], not read.",
        start + "unknown section [Tessel_Region01], not read.",
        start + "unknown section [OTHER], not read."}},
      {kRegion0 + "r_block=8\nr_progressblock=1\nr_blocks=4\n[tessel_region1]\nr_block=8\n",
       {start + "section [tessel_region1] not read, as mem_regions is 1.",
        start + "unknown key r_blocks in [TESSEL_REGION0], not read."}},
      // A key given twice is read once: the first counts, the second is no unknown key.
      {"[TESSEL]\ncommport=3\ncommport=4\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const SettingsReading read = ReadSettings(Write(c.content));
    ASSERT_TRUE(std::holds_alternative<Settings>(read.values));
    EXPECT_TRUE(read.file_found);
    EXPECT_EQ(read.unread, c.unread);
  }
}

// A misspelt key is named even when the default it leaves is refused, so that the user sees why.
TEST_F(SettingsTest, NamesTheMisspeltKeysBesideABadSetting) {
  const std::string start = "Settings file \"" + File() + "\": ";
  const struct {
    std::string content;
    std::vector<std::string> unread;
  } cases[] = {
      {kRegion0 + "r_blok=8\nr_progressblock=8\n",
       {start + "unknown key r_blok in [TESSEL_REGION0], not read."}},
      {"[TESSEL]\nbitrate=0\nmem_region=2\n[TESSEL_REGION0]\nr_block=8\n[TESSEL_REGION1]\n"
       "r_blok=4\n[OTHER]\n",
       {start + "unknown section [OTHER], not read.",
        start + "unknown key mem_region in [TESSEL], not read.",
        start + "unknown key r_blok in [TESSEL_REGION1], not read."}},
      // Every name a reader knows, with one value bad: none of them is unknown.
      {"[TESSEL]\ncommport=2\nbitrate=x\ncan_prescale=1\ncan_capture=0\ncan_drivetx=1\n"
       "can_proptime=2\ncan_3xsample=0\ncan_phase1=7\ncan_phase2=7\ncan_phase2free=1\n"
       "can_sjw=3\ncan_filter=0\nwd_interval=200\nwd_maxcount=10\nboot_control=4\n"
       "boot_data=5\nboot_code=28\nmem_regions=1\n[TESSEL_REGION0]\nr_startaddr=0\n"
       "r_endaddr=8\nr_block=8\nr_progressblock=8\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const SettingsReading read = ReadSettings(Write(c.content));
    ASSERT_TRUE(std::holds_alternative<BadSetting>(read.values));
    EXPECT_EQ(read.unread, c.unread);
  }
}

TEST(SettingsExampleTest, ExampleSettingsDownloadBothBlocksOfTheSample) {
  const SettingsReading reading = ReadSettings(TESSEL_EXAMPLES_DIR "/tessel.INI");
  EXPECT_TRUE(reading.unread.empty());
  const SettingsOrBadSetting& result = reading.values;
  ASSERT_TRUE(std::holds_alternative<Settings>(result)) << std::get<BadSetting>(result).sentence;
  const Settings& s = std::get<Settings>(result);
  EXPECT_EQ(s.CommPort, 2);
  EXPECT_EQ(s.RegionCount, 2);
  EXPECT_EQ(s.RegionStart, (std::vector<int32_t>{0x800, 0xFFF0}));
  EXPECT_EQ(s.RegionEnd, (std::vector<int32_t>{0x2000, 0x10030}));
  EXPECT_EQ(s.RegionBlock, (std::vector<uint8_t>{8, 8}));
}

TEST(ExampleSettingsTest, TheLoaderExampleCarriesItsPaceAndVerdict) {
  const SettingsReading reading = ReadSettings(TESSEL_EXAMPLES_DIR "/loader.INI");
  EXPECT_TRUE(reading.unread.empty());
  const SettingsOrBadSetting& result = reading.values;
  ASSERT_TRUE(std::holds_alternative<Settings>(result)) << std::get<BadSetting>(result).sentence;
  const Settings& s = std::get<Settings>(result);
  EXPECT_EQ(s.Pace, (TargetPace{.frame_us = 2300, .row_bytes = 64, .row_us = 2200}));
  EXPECT_EQ(s.VerdictId, 6);
  EXPECT_EQ(s.RegionStart, (std::vector<int32_t>{0x200}));
  EXPECT_EQ(s.RegionEnd, (std::vector<int32_t>{0x8000}));
}

TEST(SettingsFilePathTest, ProgramFolderNameAndIni) {
  test_support::TempDir dir;
  const auto program = dir.Write("opt/tessel", "");
  std::filesystem::create_symlink(program, dir.path() / "self");
  EXPECT_EQ(SettingsFilePath(dir.path() / "self"), dir.path() / "opt" / "tessel.INI");
  // A relative link target lies beside the link.
  std::filesystem::create_symlink("opt/tessel", dir.path() / "relative");
  EXPECT_EQ(SettingsFilePath(dir.path() / "relative"), dir.path() / "opt" / "tessel.INI");
  // The running test program itself.
  EXPECT_EQ(SettingsFilePath().filename(), "settings_test.INI");
}

}  // namespace
}  // namespace tessel
