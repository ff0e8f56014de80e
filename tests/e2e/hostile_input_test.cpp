// The whole tessel program against hostile files, hostile folders and big images: a clear
// outcome every time, no library from the folder it is started from, and memory that grows with
// the image alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "automation/testing/program_folder.h"
#include "automation/testing_env.h"
#include "tests/support/boot_image.h"
#include "tests/support/sanitizer.h"
#include "tests/support/tessel_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::Image;
using test_support::Region;
using ::testing::HasSubstr;

using HostileInputTest = test_support::TesselFixture;

constexpr size_t kMegabyte = 1024 * 1024;
constexpr const char* kNoPort = "/nonexistent/port";  // shows whether a port was opened

std::string RandomBytes(size_t n) {
  std::mt19937 random(5);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The last message of tessel's log, its time stamp and line end cut off.
std::string LastMessage(const std::string& output) {
  const size_t end = output.rfind('\n');
  if (end == std::string::npos) return output;
  const size_t start = end == 0 ? std::string::npos : output.rfind('\n', end - 1);
  const std::string line = output.substr(start == std::string::npos ? 0 : start + 1,
                                         end - (start == std::string::npos ? 0 : start + 1));
  return line.substr(line.find('\t') + 1);
}

TEST_F(HostileInputTest, HugeLinesAndGarbageGiveAClearOutcome) {
  const std::string end_record = ":00000001FF\r\n";
  const std::string kNothing =
      "Nothing to download, so no port is opened: the HEX file holds no data.";
  struct Row {
    const char* name;
    std::string hex;       // app.hex
    std::string settings;  // tessel.INI; empty: a valid one with no region
    int status;
    std::string last;  // tessel's last log message
  };
  const Row rows[] = {
      {"a record line of a megabyte", ":" + std::string(kMegabyte, 'A') + "\r\n" + end_record, "",
       3, "Invalid HEX file..."},
      // Far longer than any record line, blank or not: refused before it is held.
      {"a blank line of a megabyte", std::string(kMegabyte, ' ') + "\r\n" + end_record, "", 3,
       "Invalid HEX file..."},
      // Valid files, valid or ignored settings: read through to the end, where the download,
      // having nothing to write, is refused before any port.
      {"a blank line of 4096 characters", std::string(4096, ' ') + "\r\n" + end_record, "", 4,
       kNothing},
      {"a HEX file of binary garbage", RandomBytes(kMegabyte), "", 3, "Invalid HEX file..."},
      {"a settings line of a megabyte", end_record,
       "[TESSEL]\nbitrate=" + std::string(kMegabyte, '9') + "\n", 4, ""},
      {"a settings file of binary garbage", end_record, RandomBytes(kMegabyte), 4, kNothing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(program() / "app.hex", std::ios::binary) << row.hex;
    if (row.settings.empty()) {
      WriteSettings({});
    } else {
      std::ofstream(program() / "tessel.INI", std::ios::binary) << row.settings;
    }
    EXPECT_EQ(RunTessel(kNoPort, {"app.hex"}), row.status) << output_ << errors_;
    if (!row.last.empty()) {
      EXPECT_EQ(LastMessage(output_), row.last);
    }
  }
}

// The folder tessel is started from, holding trap libraries under the names of its own.
class StartFolderTest : public HostileInputTest {
 protected:
  StartFolderTest() {
    for (const char* name : {"libtalvex.so", "libvireo.so", "libautomation.so"}) {
      fs::copy_file(automation::testing::ProgramFolder() + "/trap/libtrap_library.so",
                    start() / name);
    }
  }
  fs::path start() const { return start_.path(); }
  bool TrapLoaded() const { return fs::exists(start() / "trap-loaded"); }

  automation::TempFolder start_;
};

TEST_F(StartFolderTest, LibrariesComeFromTheProgramFolderOnly) {
  Image image;
  for (uint32_t a = 0x200; a < 0x240; ++a) image[a] = static_cast<uint8_t>(a);
  WriteSettings({{0x200, 0x240, 8, 16}});
  WriteHex("app.hex", image);
  const std::string port = StartNexosim();
  EXPECT_EQ(RunTessel(port, {"app.hex"}, start()), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_FALSE(TrapLoaded());

  // Without its own serial boot library beside it, tessel does not fall back on the trap.
  fs::remove(program() / "libtalvex.so");
  EXPECT_EQ(RunTessel(kNoPort, {"app.hex"}, start()), 1) << output_ << errors_;
  EXPECT_THAT(LastMessage(output_), HasSubstr("Error in loading library libtalvex.so"));
  EXPECT_FALSE(TrapLoaded());
}

// The file is read once and held as its data bytes: memory grows with the image, about a byte
// for a byte, and never with what a valid file may hold besides its data.
TEST_F(HostileInputTest, PeakMemoryGrowsWithTheImageNeverWithTheRestOfTheFile) {
  if (!test_support::kResidentMemoryMeasures)
    GTEST_SKIP() << "resident memory is not the program's under ASan";
  const uint32_t small = 32 * 1024, large = 1024 * 1024;
  // 16 MB of blank lines and records of types the loader passes over, before the data.
  std::string filler;
  while (filler.size() < 16 * kMegabyte) {
    filler += std::string(1000, ' ') + "\r\n:0400000500000800EF\r\n:00000003FD\r\n";
  }
  const struct {
    uint32_t size;
    std::string before;
  } runs[] = {{small, ""}, {large, ""}, {small, filler}};
  long peak_kb[3] = {};
  for (int i = 0; i < 3; ++i) {
    Image image;
    std::mt19937 random(i);
    for (uint32_t a = 0; a < runs[i].size; ++a) image[a] = static_cast<uint8_t>(random());
    WriteSettings({{0, runs[i].size, 8, 4096}});
    std::ofstream(program() / "app.hex", std::ios::binary)
        << runs[i].before << test_support::IntelHex(image);
    // A fast bus: the download is bound by the line.
    const std::string port = StartNexosim({"--osc-hz", "1000000000"});
    ASSERT_EQ(RunTessel(port, {"app.hex"}), 0) << output_ << errors_;
    ASSERT_EQ(NexosimVerdict(), 0) << summary_;
    peak_kb[i] = peak_anon_kb_;
  }
  RecordProperty("peak_kb_32K", std::to_string(peak_kb[0]));
  RecordProperty("peak_kb_1M", std::to_string(peak_kb[1]));
  RecordProperty("peak_kb_32K_after_16M_of_filler", std::to_string(peak_kb[2]));
  const long image_growth_kb = (large - small) / 1024;
  EXPECT_LT(peak_kb[1] - peak_kb[0], 2 * image_growth_kb) << peak_kb[0] << " KB, " << peak_kb[1];
  EXPECT_LT(peak_kb[2] - peak_kb[0], 512) << peak_kb[0] << " KB, " << peak_kb[2];
}

}  // namespace
