// The built programs' command lines: tessel's options anywhere and in both forms, one settings
// file per board for downloads that run at once, --check, the relative-path fallback; nexosim's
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
#include "tests/support/json_fields.h"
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

// A file whose name looks like an option is the file after --; without it, an unknown option
// that is refused by name before any port opens.
TEST_F(CommandOptionsTest, AFileNamedLikeAnOptionDownloadsAfterTheEndOfTheOptions) {
  const Image image = TwoBlocks();
  const std::vector<Region> regions = {{0x800, 0x840, 8, 8}};
  WriteSettings(regions);
  WriteHex("--help.hex", image);
  EXPECT_EQ(RunTessel("/nonexistent/port", {"--help.hex"}), 4) << output_ << errors_;
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_, "tessel: unknown option --help.hex (tessel --help tells more)\n");
  const std::string port = StartNexosim();
  ASSERT_EQ(RunTessel(port, {"--", "--help.hex"}), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_THAT(output_, HasSubstr("Examining file: --help.hex\n"));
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

// --check tells what a download would write and refuse: the port's device is opened and closed
// again with no byte sent, so nexosim executes no request.
TEST_F(CommandOptionsTest, CheckReportsDataOutsideTheRegionsAndSendsNothing) {
  WriteSettings({{0x800, 0x83C, 8, 8}});
  WriteHex("app.hex", TwoBlocks());
  std::ofstream(program() / "bad.hex") << ":00000001FE\n";
  const std::string port = StartNexosim({"--exec-log", (work() / "exec.log").string()});
  ASSERT_EQ(RunTessel(port, {"--check", "app.hex"}), 0) << output_ << errors_;
  EXPECT_THAT(output_, HasSubstr("Port: " + port +
                                 " opens at 57600 bps (closed again, no byte "
                                 "sent)\n"));
  EXPECT_THAT(output_, HasSubstr("CAN bit rate: 250 kbit/s at 20 MHz, sample point 60%\n"));
  EXPECT_THAT(output_, HasSubstr("Region 0: 800 to 83B, 60 bytes in 8 blocks of 8; the last "
                                 "block sends 4 bytes past the region's end, up to 83F\n"));
  EXPECT_THAT(output_, HasSubstr("Its data: 80 bytes at 800-83F, 3000-300F\n"));
  EXPECT_THAT(output_, HasSubstr("Of it no region covers: 20 bytes at 83C-83F, 3000-300F\n"));
  EXPECT_THAT(output_, ::testing::Not(HasSubstr("Communications")));
  EXPECT_EQ(test_support::ReadFile(work() / "exec.log"), "");

  // The download would end on the error path at the port: so does the check.
  EXPECT_EQ(RunTessel("/nonexistent/port", {"--check", "app.hex"}), 1) << output_;
  EXPECT_THAT(output_, HasSubstr("Port refused: /nonexistent/port cannot be opened: No such file "
                                 "or directory\n"));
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
  EXPECT_THAT(output_, HasSubstr("Examining file: " + used.string() + "\n"));
}

// The port as an option, over the settings' port: a device path and an adapter, both forms.
TEST_F(CommandOptionsTest, ThePortAsAnOptionOnBothKindsOfPort) {
  const Image image = TwoBlocks();
  WriteSettings({{0x800, 0x840, 8, 8}});
  WriteHex("app.hex", image);
  struct Row {
    std::vector<std::string> nexosim_args;
    std::string prefix;  // of the port
    bool equals_form;
  };
  const Row rows[] = {{{}, "", false}, {{"--slcan"}, "slcan:", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prefix.empty() ? "device" : "adapter");
    const std::string port = r.prefix + StartNexosim(r.nexosim_args);
    const std::vector<std::string> args =
        r.equals_form ? std::vector<std::string>{"app.hex", "--port=" + port}
                      : std::vector<std::string>{"--port", port, "app.hex"};
    // TALVEX_COM2 names no port: the option alone finds it.
    ASSERT_EQ(RunTessel("/nonexistent/port", args), 0) << output_ << errors_;
    EXPECT_EQ(NexosimVerdict(), 0) << summary_;
    EXPECT_THAT(output_, HasSubstr("\tCommunications opened: COM2 57600bps\n"));
  }
}

// Options after the file name and in the --opt=VALUE form; an unknown one refused by name with
// no port opened, a line without options the file's whole name.
TEST_F(CommandOptionsTest, OptionsAnywhereAndInBothForms) {
  WriteSettings({{0x800, 0x840, 8, 8}});
  WriteHex("app.hex", TwoBlocks());
  const std::string board = (work() / "board.INI").string();
  std::ofstream(board) << test_support::SettingsText({{0x800, 0x840, 8, 8}}, "bitrate=19200\n");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string output;  // a part of standard output
    std::string errors;  // a part of standard error
  };
  const Row rows[] = {
      {{"app.hex", "--check"}, 1, "Region 0: 800 to 83F, 64 bytes in 8 blocks of 8\n", ""},
      {{"--settings=" + board, "--check", "app.hex"}, 1, "at 19200 bps\n", ""},
      {{"app.hex", "--bogus"},
       4,
       "",
       "tessel: unknown option --bogus (tessel --help tells more)\n"},
      {{"--baud", "fast", "app.hex"},
       4,
       "",
       "tessel: --baud fast: not a serial bit rate from 1 to 2147483647"},
      {{"app", ".hex"}, 3, "Examining file: app .hex\n", "no such file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args.front());
    EXPECT_EQ(RunTessel("/nonexistent/port", r.args), r.status) << output_ << errors_;
    EXPECT_THAT(output_, HasSubstr(r.output));
    EXPECT_THAT(errors_, HasSubstr(r.errors));
    EXPECT_THAT(output_, ::testing::Not(HasSubstr("Communications")));
  }
}

// --json: one object on standard output and nothing else there; its exit_status is the
// process's own.
TEST_F(CommandOptionsTest, JsonTellsTheResultOfEachOutcome) {
  if (!test_support::HaveJsonReader()) GTEST_SKIP() << "jq is not installed";
  WriteSettings({{0x800, 0x840, 8, 8}});
  WriteHex("app.hex", TwoBlocks());
  const std::string fields =
      "[.outcome, .exit_status, .bytes, .port, (.regions | map(\"\\(.start)-\\(.end):\\(.bytes)\") "
      "| join(\",\")), (.reason // \"-\"), (.seconds >= 0)] | map(tostring) | join(\"|\")";
  const std::string port = StartNexosim();
  int status = RunTessel(port, {"--json", "app.hex"});
  EXPECT_EQ(status, 0) << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_EQ(output_.find('\n'), output_.size() - 1) << "one line, and nothing else: " << output_;
  EXPECT_EQ(test_support::JsonFields(output_, fields),
            "complete|" + std::to_string(status) + "|64|" + port + "|2048-2112:64|-|true\n");
  EXPECT_THAT(errors_, HasSubstr("\tCommunications closed...\n"));  // the log, beside

  struct Row {
    std::vector<std::string> args;
    std::string fields;  // after the exit status
  };
  const Row rows[] = {
      {{"--json", "app.hex"},
       "|0|/nonexistent/port|2048-2112:64|Failed to open port: COM2 is /nonexistent/port: no "
       "such device|true\n"},
      {{"--json", "none.hex"}, "|0|/nonexistent/port|2048-2112:64|Invalid HEX file"},
      {{"--json", "--can-bitrate", "800k", "app.hex"}, "|0|||Bad setting: --can-bitrate"},
      {{"--json", "--bogus"}, "|0|||unknown option --bogus"},
  };
  const char* outcomes[] = {"failed", "invalid file", "bad settings", "bad settings"};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].args.back());
    status = RunTessel("/nonexistent/port", rows[i].args);
    const std::string got = test_support::JsonFields(output_, fields);
    EXPECT_EQ(
        got.rfind(outcomes[i] + std::string("|") + std::to_string(status) + rows[i].fields, 0), 0u)
        << got;
    EXPECT_NE(status, 0);
  }
}

// -q tells only a failure; -v adds the serial boot library's trace; TALVEX_LOG on a wire port
// is told to record nothing there.
TEST_F(CommandOptionsTest, QuietVerboseAndTheFrameLogOfAWirePort) {
  WriteSettings({{0x800, 0x840, 8, 8}});
  WriteHex("app.hex", TwoBlocks());
  std::string port = StartNexosim();
  EXPECT_EQ(RunTessel(port, {"-q", "app.hex"}), 0) << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(RunTessel("/nonexistent/port", {"app.hex", "--quiet"}), 1);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_, "tessel: Failed to open port: COM2 is /nonexistent/port: no such device\n");

  const std::string log = (work() / "frames.log").string();
  tessel_environment_.push_back({"TALVEX_LOG", log});
  port = StartNexosim();
  EXPECT_EQ(RunTessel(port, {"-v", "app.hex"}), 0) << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_THAT(errors_, HasSubstr("talvex "));  // a trace line
  EXPECT_THAT(errors_, HasSubstr("TALVEX_LOG records nothing on COM2 (" + port +
                                 "): on a wire port the interface device puts the frames on the "
                                 "bus, and the library sees none; " +
                                 log + " stays empty\n"));
}

TEST_F(CommandOptionsTest, ListPortsNamesEachKind) {
  EXPECT_EQ(RunTessel("/nonexistent/port", {"--list-ports"}), 0) << errors_;
  EXPECT_THAT(output_, StartsWith("Serial devices (--port DEVICE, or --port slcan:DEVICE for a "
                                  "serial-line CAN adapter):\n"));
  EXPECT_THAT(output_, HasSubstr("\nCAN interfaces of the kernel:\n"));
  EXPECT_EQ(errors_, "");
}

}  // namespace
