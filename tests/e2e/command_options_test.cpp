// The built programs' command lines: tessel's options in their exact forms, one settings file
// per board for downloads that run at once, --check, the relative-path fallback; nexosim's
// --help and --version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "automation/testing/program_folder.h"
#include "automation/testing_env.h"
#include "tests/support/boot_image.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/support/tessel_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::Image;
using test_support::Region;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using CommandOptionsTest = test_support::TesselFixture;

// 64 bytes at 0x800 and 16 at 0x3000.
Image TwoBlocks() {
  Image image;
  for (uint32_t a = 0x800; a < 0x840; ++a) image[a] = static_cast<uint8_t>(a * 3);
  for (uint32_t a = 0x3000; a < 0x3010; ++a) image[a] = static_cast<uint8_t>(a);
  return image;
}

TEST_F(CommandOptionsTest, HelpAndVersionInTheirExactFormsOpenNoPort) {
  struct Row {
    std::string program;  // "tessel" or "nexosim"
    std::string option;
    std::string output_start;
  };
  const Row rows[] = {
      {"tessel", "--help", "usage: tessel"},   {"tessel", "-h", "usage: tessel"},
      {"tessel", "--version", "tessel 0.1"},   {"tessel", "-V", "tessel 0.1"},
      {"nexosim", "--help", "usage: nexosim"}, {"nexosim", "-h", "usage: nexosim"},
      {"nexosim", "--version", "nexosim 0.1"}, {"nexosim", "-V", "nexosim 0.1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.program + " " + r.option);
    const fs::path path = r.program == "tessel"
                              ? program() / "tessel"
                              : fs::path(automation::testing::ProgramFolder()) / "nexosim";
    // No port there: an attempt to open one would end in the error path.
    ChildProcess child(
        ChildOptions{{path.string(), r.option},
                     {{"TALVEX_COM2", "/nonexistent/port"}, {"TESSEL_UI", "terminal"}},
                     false});
    EXPECT_EQ(child.Wait(kRunBound), 0);
    EXPECT_THAT(child.output(), StartsWith(r.output_start));
    EXPECT_EQ(child.errors(), "");
  }
}

// A file whose name looks like an option is still the file: options are only the exact forms.
TEST_F(CommandOptionsTest, AFileNamedLikeAnOptionStillDownloads) {
  const Image image = TwoBlocks();
  const std::vector<Region> regions = {{0x800, 0x840, 8, 8}};
  WriteSettings(regions);
  WriteHex("--help.hex", image);
  const std::string port = StartNexosim();
  ASSERT_EQ(RunTessel(port, {"--help.hex"}), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_THAT(output_, HasSubstr("Examining file: --help.hex\r\n"));
}

// Two boards flashed at once, each tessel with its own settings file (by --settings and by
// TESSEL_SETTINGS): its own port and regions, and each target gets its own image.
TEST_F(CommandOptionsTest, TwoDownloadsAtOnceEachWithItsOwnSettingsFile) {
  const Image image = TwoBlocks();
  WriteHex("app.hex", image);
  struct Board {
    int commport;
    Region region;
    bool by_option;
    automation::TempFolder work;
    std::unique_ptr<ChildProcess> nexosim, tessel;
  };
  Board boards[2] = {{3, {0x800, 0x840, 8, 16}, true, {}, {}, {}},
                     {4, {0x3000, 0x3010, 4, 4}, false, {}, {}, {}}};
  for (Board& b : boards) {
    b.nexosim = std::make_unique<ChildProcess>(
        ChildOptions{test_support::NexosimCommand(b.work.path()), {}, false});
    const std::string port = test_support::NexosimPort(*b.nexosim);
    ASSERT_FALSE(port.empty());
    const fs::path settings = work() / ("board" + std::to_string(b.commport) + ".INI");
    std::ofstream(settings) << test_support::SettingsText(
        {b.region}, "commport=" + std::to_string(b.commport) + "\n");
    ChildOptions options = test_support::TesselOptions(
        program(), "/nonexistent/port",
        b.by_option ? std::vector<std::string>{"--settings", settings.string(), "app.hex"}
                    : std::vector<std::string>{"app.hex"},
        b.work.path(), false);
    options.environment.push_back({"TALVEX_COM" + std::to_string(b.commport), port});
    for (auto& [name, value] : options.environment) {
      if (name == "TESSEL_SETTINGS" && !b.by_option) value = settings.string();
    }
    b.tessel = std::make_unique<ChildProcess>(options);
  }
  for (Board& b : boards) {
    SCOPED_TRACE(b.commport);
    EXPECT_EQ(b.tessel->Wait(kRunBound), 0) << b.tessel->output() << b.tessel->errors();
    EXPECT_THAT(b.tessel->output(),
                HasSubstr("Communications opened: COM" + std::to_string(b.commport) + " "));
    EXPECT_EQ(b.nexosim->Wait(kRunBound), 0) << b.nexosim->output();
    Image expected;
    for (uint32_t a = b.region.start; a < b.region.end; ++a) expected[a] = image.at(a);
    EXPECT_EQ(
        test_support::ParseIntelHex(test_support::ReadFile(fs::path(b.work.path()) / "image.hex")),
        expected);
  }
}

TEST_F(CommandOptionsTest, CheckReportsDataOutsideTheRegionsAndOpensNoPort) {
  WriteSettings({{0x800, 0x83C, 8, 8}});
  WriteHex("app.hex", TwoBlocks());
  std::ofstream(program() / "bad.hex") << ":00000001FE\n";
  // No simulator: an attempt to open the port would end in the error path, exit status 1.
  ASSERT_EQ(RunTessel("/nonexistent/port", {"--check", "app.hex"}), 0) << output_ << errors_;
  EXPECT_THAT(output_, HasSubstr("Region 0: 800 to 83B, 60 bytes in 8 blocks of 8; the last "
                                 "block sends 4 bytes past the region's end, up to 83F\n"));
  EXPECT_THAT(output_, HasSubstr("Its data: 80 bytes at 800-83F, 3000-300F\n"));
  EXPECT_THAT(output_, HasSubstr("Of it no region covers: 20 bytes at 83C-83F, 3000-300F\n"));
  EXPECT_THAT(output_, ::testing::Not(HasSubstr("Communications")));

  EXPECT_EQ(RunTessel("/nonexistent/port", {"--check", "bad.hex"}), 3) << output_;
  EXPECT_THAT(output_, HasSubstr("bad checksum"));
  WriteSettings({}, "bitrate=0\n");
  EXPECT_EQ(RunTessel("/nonexistent/port", {"--check", "app.hex"}), 4) << output_;
  EXPECT_THAT(output_, HasSubstr("\"bitrate\": \"0\" is not a bit rate"));
}

// `tessel build/app.hex` from a shell: not in the program's folder, so the start folder's.
TEST_F(CommandOptionsTest, ARelativePathFallsBackOnTheStartFolder) {
  const Image image = TwoBlocks();
  WriteSettings({{0x800, 0x840, 8, 8}});
  automation::TempFolder start;
  fs::create_directories(fs::path(start.path()) / "build");
  std::ofstream(fs::path(start.path()) / "build/app.hex", std::ios::binary)
      << test_support::IntelHex(image);
  const std::string port = StartNexosim();
  ASSERT_EQ(RunTessel(port, {"build/app.hex"}, start.path()), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  const fs::path used = fs::canonical(start.path()) / "build/app.hex";
  EXPECT_THAT(output_, HasSubstr("Examining file: " + used.string() + "\r\n"));
}

}  // namespace
