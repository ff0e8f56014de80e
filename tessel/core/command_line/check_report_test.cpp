#include "tessel/core/command_line/check_report.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessel/core/test_support/hex_text.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A pseudo-terminal: its device stands for the port, and its other end sees what is sent.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& device() const { return device_; }
  // Whether any byte came from the device's side.
  bool Received() const {
    char byte;
    return read(master_, &byte, 1) == 1;
  }

 private:
  int master_;
  std::string device_;
};

// A program bin/tessel, its HEX file app.hex beside it (0x800 to 0x80F and 0x2000 to 0x2003),
// a settings file of the test's own, and COM3 a pseudo-terminal.
class CheckReportTest : public ::testing::Test {
 protected:
  CheckReportTest() {
    fs::create_symlink(dir_.Write("bin/tessel", ""), self());
    dir_.Write("bin/app.hex", test_support::HexFileText({{0x800, std::vector<uint8_t>(16, 0x11)},
                                                         {0x2000, std::vector<uint8_t>(4, 0x22)}}));
    setenv("TALVEX_COM3", pty_.device().c_str(), 1);
    unsetenv("TESSEL_SETTINGS");
    unsetenv("TALVEX_COM3_OSC");
  }
  ~CheckReportTest() override { unsetenv("TALVEX_COM3"); }

  fs::path self() const { return dir_.path() / "self"; }
  std::string Settings(const std::string& text) { return dir_.Write("board.INI", text).string(); }

  PseudoTerminal pty_;
  test_support::TempDir dir_;
};

TEST_F(CheckReportTest, TellsThePortTheRegionsTheFileAndWhatNoRegionCovers) {
  const std::string settings = Settings(
      "[TESSEL]\ncommport=3\nbitrate=115200\nmem_regions=2\n"
      "[TESSEL_REGION0]\nr_startaddr=0x800\nr_endaddr=0x80A\nr_block=4\nr_progressblock=4\n"
      "[TESSEL_REGION1]\nr_startaddr=0x80A\nr_endaddr=0x810\nr_block=8\nr_progressblock=8\n");
  const CheckReport report = Check("app.hex", settings, {}, self());
  EXPECT_EQ(report.outcome, Outcome::kComplete);
  const std::string pty = pty_.device();
  EXPECT_EQ(
      report.lines,
      (Lines{"Settings file: " + settings, "Port: COM3, " + pty + " (TALVEX_COM3), at 115200 bps",
             "Port: " + pty + " opens at 115200 bps (closed again, no byte sent)",
             "CAN bit: prescaler 1, 20 time quanta (1 sync, 3 propagation, 8 phase 1, 8 "
             "phase 2), jump width 4",
             "CAN bit rate: 250 kbit/s at 20 MHz, sample point 60%",
             "Boot frames: control on identifier 4, data on 5 (extended), code 28",
             "Region 0: 800 to 809, 10 bytes in 3 blocks of 4; the last block sends 2 "
             "bytes past the region's end, up to 80B",
             "Region 1: 80A to 80F, 6 bytes in 1 block of 8; the last block sends 2 bytes "
             "past the region's end, up to 811",
             "Target pace: none, data frames go as fast as the port takes them",
             "HEX file: " + (dir_.path() / "bin/app.hex").string(),
             "Its data: 20 bytes at 800-80F, 2000-2003",
             "Of it no region covers: 4 bytes at 2000-2003"}));
  EXPECT_FALSE(pty_.Received());
}

TEST_F(CheckReportTest, TellsThePaceAndTheLeastTimeTheDataFramesTakeAtIt) {
  // 0x200-0x27F and 0x1000-0x1007 in blocks of 8: 16 gaps between 17 frames, two of them into
  // a new row of 64 bytes.
  const std::string settings = Settings(
      "[TESSEL]\ncommport=3\ntarget_frame_us=2000\ntarget_row_bytes=64\ntarget_row_us=1500\n"
      "verdict_id=0x7FF\n"
      "mem_regions=2\n"
      "[TESSEL_REGION0]\nr_startaddr=0x200\nr_endaddr=0x280\nr_block=8\nr_progressblock=8\n"
      "[TESSEL_REGION1]\nr_startaddr=0x1000\nr_endaddr=0x1008\nr_block=8\nr_progressblock=8\n");
  const CheckReport report = Check("app.hex", settings, {}, self());
  EXPECT_THAT(report.lines,
              ::testing::Contains("Target pace: 2000 us between data frames, 1500 us more before "
                                  "a row of 64 bytes; at it the data frames take at least 0.035 s "
                                  "(a slower port takes longer)"));
  EXPECT_THAT(report.lines,
              ::testing::Contains("Target verdict: waited for on identifier 0x7FF (extended) for "
                                  "up to 2000 ms after the end command; only \"image taken\" is "
                                  "complete"));
}

// What the download would meet at its port, told before it: the device opened and closed again,
// the CAN bit rate, and the rates an adapter port can set; with --port, --baud, --can-bitrate
// and --osc over the settings.
TEST_F(CheckReportTest, ThePortAndTheCanRateAsTheDownloadWouldMeetThem) {
  const std::string pty = pty_.device();
  const std::string region =
      "mem_regions=1\n[TESSEL_REGION0]\nr_startaddr=0x800\nr_endaddr=0x810\nr_block=8\n"
      "r_progressblock=8\n";
  struct Row {
    const char* name;
    std::string general;  // [TESSEL] lines before the region
    RunOptions run;
    const char* com3;  // TALVEX_COM3; null: the pseudo-terminal
    Outcome outcome;
    Lines lines;  // each among the report's
  };
  RunOptions adapter_500k;
  adapter_500k.port = "slcan:" + pty;
  adapter_500k.baud = 115200;
  adapter_500k.can_bit_rate = 500'000;
  RunOptions at_16mhz;
  at_16mhz.oscillator_hz = 16'000'000;
  RunOptions unreachable;
  unreachable.can_bit_rate = 800'000;
  const Row rows[] = {
      {"WirePort",
       "commport=3\n",
       {},
       nullptr,
       Outcome::kComplete,
       {"Port: " + pty + " opens at 57600 bps (closed again, no byte sent)",
        "CAN bit rate: 250 kbit/s at 20 MHz, sample point 60%"}},
      {"NoSuchDevice",
       "commport=3\n",
       {},
       "/nonexistent/tty",
       Outcome::kError,
       {"Port refused: /nonexistent/tty cannot be opened: No such file or directory"}},
      {"AdapterAtAStandardRate",
       "commport=3\n",
       {},
       "slcan:",
       Outcome::kComplete,
       {"Port: COM3, slcan:" + pty + " (TALVEX_COM3), at 57600 bps",
        "Port: " + pty + " opens at 57600 bps (closed again, no byte sent)"}},
      {"AdapterAtNoStandardRate",
       "commport=3\ncan_prescale=2\n",
       {},
       "slcan:",
       Outcome::kError,
       {"CAN bit rate: 166.667 kbit/s at 20 MHz, sample point 60%",
        "CAN bit rate refused: an adapter sets only 10, 20, 50, 100, 125, 250, 500, 800 and 1000 "
        "kbit/s, not 166.667 kbit/s; --can-bitrate RATE gives the timing of one"}},
      {"OptionsOverTheSettings",
       "commport=3\ncan_prescale=2\n",
       adapter_500k,
       nullptr,
       Outcome::kComplete,
       {"Port: COM3, slcan:" + pty + " (--port), at 115200 bps",
        "CAN bit: prescaler 0, 20 time quanta (1 sync, 3 propagation, 8 phase 1, 8 phase 2), "
        "jump width 4",
        "CAN bit rate: 500 kbit/s at 20 MHz, sample point 60%"}},
      {"Oscillator",
       "commport=3\n",
       at_16mhz,
       nullptr,
       Outcome::kComplete,
       {"CAN bit rate: 200 kbit/s at 16 MHz, sample point 60%"}},
      {"RateTheModuleCannotMake",
       "commport=3\n",
       unreachable,
       nullptr,
       Outcome::kBadSetting,
       {"Bad setting: --can-bitrate 800 kbit/s cannot be made exactly by the CAN module at "
        "20 MHz; the nearest it can make: 625000 bit/s and 1000000 bit/s."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string com3 = r.com3 == nullptr                 ? pty
                             : std::string(r.com3) == "slcan:" ? "slcan:" + pty
                                                               : r.com3;
    setenv("TALVEX_COM3", com3.c_str(), 1);
    unsetenv("TALVEX_COM3_OSC");  // --osc of an earlier row set it for its run
    const CheckReport report =
        Check("app.hex", Settings("[TESSEL]\n" + r.general + region), r.run, self());
    EXPECT_EQ(report.outcome, r.outcome);
    for (const std::string& line : r.lines) {
      EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), line), report.lines.end())
          << line << "\n in:\n"
          << ::testing::PrintToString(report.lines);
    }
  }
  EXPECT_FALSE(pty_.Received());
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
      {"Named", 3, "/dev/ttyUSB7", "Port: COM3, /dev/ttyUSB7 (TALVEX_COM3), at 57600 bps"},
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
    EXPECT_EQ(Check("app.hex", settings, {}, self()).lines.at(1), r.line);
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
      // Nothing of the file would be written: refused, as the download would refuse it.
      {"NoRegion", "[TESSEL]\ncommport=3\n", "app.hex", Outcome::kBadSetting,
       "Nothing to download, so no port is opened: \"" + (dir_.path() / "board.INI").string() +
           "\" sets no memory region (key mem_regions in [TESSEL]); the file holds 20 bytes at "
           "800-80F, 2000-2003."},
      {"NoSettingsFile", "", "app.hex", Outcome::kBadSetting,
       "Nothing to download, so no port is opened: no settings file \"" +
           (dir_.path() / "bin/tessel.INI").string() +
           "\" was found, so no memory region is set; the file holds 20 bytes at 800-80F, "
           "2000-2003."},
      {"Complete",
       "[TESSEL]\ncommport=3\nmem_regions=1\n[TESSEL_REGION0]\nr_startaddr=0x800\n"
       "r_endaddr=0x2004\nr_block=4\nr_progressblock=4\n",
       "app.hex", Outcome::kComplete, "Of it no region covers: nothing"},
      {"BadSetting", "[TESSEL]\nbitrate=0\n", "app.hex", Outcome::kBadSetting,
       "Bad setting in \"" + (dir_.path() / "board.INI").string() +
           "\", section [TESSEL], key \"bitrate\": \"0\" is not a bit rate from 1 to "
           "2147483647."},
      {"InvalidFile", "[TESSEL]\n", "bad.hex", Outcome::kNoValidFile,
       "Invalid HEX file \"" + bad_file + "\": line 1: bad checksum."},
      {"MissingFile", "[TESSEL]\n", "none.hex", Outcome::kNoValidFile,
       "Invalid HEX file \"" + (dir_.path() / "bin/none.hex").string() +
           "\": no such file. It was looked for as " +
           (fs::canonical(dir_.path()) / "bin/none.hex").string() + " and as " +
           (fs::canonical(dir_.path()) / "none.hex").string() + "."},
      {"NoFile", "[TESSEL]\n", "", Outcome::kNoValidFile, "No HEX file selected..."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::current_path(dir_.path());  // the start folder, where a relative name is looked for next
    const std::string named = r.settings.empty() ? "" : Settings(r.settings);
    const CheckReport report = Check(r.hex_file, named, {}, self());
    EXPECT_EQ(report.outcome, r.outcome);
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.back(), r.last_line);
  }
}

// A port another program holds: the check ends as the download would, busy, not failed.
TEST_F(CheckReportTest, APortAnotherProgramHoldsIsBusy) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  const int held = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  setenv("TALVEX_COM3", device.c_str(), 1);
  const CheckReport report =
      Check("app.hex",
            Settings("[TESSEL]\ncommport=3\nmem_regions=1\n[TESSEL_REGION0]\nr_startaddr=0x800\n"
                     "r_endaddr=0x2004\nr_block=4\nr_progressblock=4\n"),
            {}, self());
  unsetenv("TALVEX_COM3");
  close(held);
  close(master);
  EXPECT_EQ(report.outcome, Outcome::kPortBusy);
  EXPECT_THAT(report.lines,
              ::testing::Contains("Port refused: " + device +
                                  " cannot be opened: busy, held by another program"));
}

TEST_F(CheckReportTest, NamesTheMissingSettingsFileAndWhatNoReaderRead) {
  const CheckReport none = Check("app.hex", "", {}, self());
  EXPECT_EQ(none.lines.front(), "Settings file: " + (dir_.path() / "bin/tessel.INI").string() +
                                    " (not there: every key takes its default)");
  EXPECT_EQ(none.lines.back().find("Nothing to download"), 0u);
  const std::string settings = Settings("[TESSEL]\nmem_region=1\n");
  const CheckReport typo = Check("app.hex", settings, {}, self());
  EXPECT_EQ(typo.lines.at(1),
            "Settings file \"" + settings + "\": unknown key mem_region in [TESSEL], not read.");
}

}  // namespace
}  // namespace tessel
