// Whole downloads by the Windows build: tessel.exe (console face) with vireo.dll and TALVEX.DLL
// under Wine, through the prefix's COM ports into Linux's nexosim on pseudo-terminals, judged by
// the simulated boot target. The Windows build lies in TESSEL_WINDOWS_BIN.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "automation/testing_env.h"
#include "tests/support/boot_image.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::Image;
using test_support::Region;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kRunBound{300000};
const fs::path kWindowsBin = TESSEL_WINDOWS_BIN;

// The messages of the log, time stamps cut off; every line must be "time TAB message CR LF".
std::vector<std::string> LogMessages(const std::string& output) {
  std::vector<std::string> messages;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << output.substr(at);
      break;
    }
    const std::string line = output.substr(at, end - at);
    const size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    EXPECT_GT(tab, 0u) << "no time stamp: " << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << "CR inside a line: " << line;
    messages.push_back(line.substr(tab + 1));
    at = end + 2;
  }
  return messages;
}

// An image with gaps, across a 64 KB boundary, and random contents.
Image SampleImage() {
  std::mt19937 random(7);
  Image image;
  for (uint32_t a = 0x800; a < 0x1000; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0x2000; a < 0x2010; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0xFF00; a < 0x10100; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}

const std::vector<Region> kRegions = {
    {0x800, 0x1000, 8, 64},    // a multiple of its block size
    {0x2000, 0x2015, 6, 6},    // not a multiple: the last frame reads past the end, into a gap
    {0xFFF0, 0x10030, 8, 16},  // across the 64 KB boundary
};

class WindowsDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (WhySkipped()) return;
    std::string error;
    prefix_ = test_support::WinePrefix::Boot(&error).release();
    if (!prefix_) boot_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  static std::optional<std::string> WhySkipped() {
    return test_support::WinePrefix::WhyProgramsCannotRun(kWindowsBin, {"tessel.exe"});
  }

  void SetUp() override {
    if (const auto why = WhySkipped()) GTEST_SKIP() << why->c_str();
    ASSERT_NE(prefix_, nullptr) << (boot_error_ ? *boot_error_ : "");
    for (const char* file : {"tessel.exe", "vireo.dll", "automation.dll", "TALVEX.DLL"}) {
      fs::copy_file(kWindowsBin / file, program() / file);
    }
    // tessel.exe creates the component through COM, by its registration alone.
    ASSERT_EQ(prefix_->RegisterServer(program() / "vireo.dll"), 0);
  }
  void TearDown() override {
    if (prefix_) prefix_->RegisterServer(program() / "vireo.dll", true);
  }

  fs::path program() const { return program_.path(); }
  fs::path work() const { return work_.path(); }

  // nexosim with `args` on a pseudo-terminal that the prefix knows as COM`number`.
  void StartNexosim(int number, const std::vector<std::string>& args) {
    std::vector<std::string> argv = test_support::NexosimCommand(work());
    argv.insert(argv.end(), args.begin(), args.end());
    nexosim_ = std::make_unique<ChildProcess>(ChildOptions{argv, {}, false});
    prefix_->MapComPort(number, test_support::NexosimPort(*nexosim_));
  }

  // tessel.exe to its end, started in its own folder; its exit status.
  int RunTessel(const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    std::vector<std::string> argv = {(program() / "tessel.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    environment.push_back({"TESSEL_UI", "terminal"});
    environment.push_back({"TESSEL_SETTINGS", ""});
    ChildOptions options = prefix_->Program(argv, environment);
    options.working_directory = program().string();
    ChildProcess tessel(options);
    const int status = tessel.Wait(kRunBound);
    output_ = tessel.output();
    errors_ = tessel.errors();
    for (const std::string* stream : {&output_, &errors_}) {
      EXPECT_EQ(stream->find("\r\r"), std::string::npos) << "a line ends CR CR LF: " << *stream;
    }
    return status;
  }

  static test_support::WinePrefix* prefix_;
  static std::string* boot_error_;
  automation::TempFolder program_;
  automation::TempFolder work_;
  std::unique_ptr<ChildProcess> nexosim_;
  std::string output_, errors_;
};

test_support::WinePrefix* WindowsDownloadTest::prefix_ = nullptr;
std::string* WindowsDownloadTest::boot_error_ = nullptr;

TEST_F(WindowsDownloadTest, SeveralRegionsArriveExactlyThroughAComPort) {
  const Image image = SampleImage();
  std::ofstream(program() / "tessel.INI") << test_support::SettingsText(kRegions, "");
  std::ofstream(program() / "app.hex", std::ios::binary) << test_support::IntelHex(image);
  // COM2 as the system's port, and COM2 as an adapter on COM3 (the library's CAN module).
  struct Row {
    const char* name;
    int com;
    std::vector<std::string> nexosim_args;
    std::vector<std::pair<std::string, std::string>> environment;
  };
  const Row rows[] = {{"interface device", 2, {}, {}},
                      {"adapter", 3, {"--slcan"}, {{"TALVEX_COM2", "slcan:COM3"}}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartNexosim(row.com, row.nexosim_args);
    ASSERT_EQ(RunTessel({"app.hex"}, row.environment), 0) << output_ << errors_;
    ASSERT_EQ(nexosim_->Wait(kRunBound), 0) << nexosim_->output();
    EXPECT_THAT(nexosim_->output(), HasSubstr("checksum good"));

    Image sent;
    EXPECT_EQ(test_support::ParseCandump(test_support::ReadFile(work() / "bus.log")),
              test_support::ExpectedFrames(image, kRegions, &sent));
    EXPECT_EQ(test_support::ParseIntelHex(test_support::ReadFile(work() / "image.hex")), sent);
    const std::vector<std::string> log = {"Examining file: app.hex",
                                          "Valid HEX file...",
                                          "Communications opened: COM2 57600bps",
                                          "Connected to the CAN bus...",
                                          "Writing memory 800 to FFF",
                                          "Writing memory 2000 to 2014",
                                          "Writing memory FFF0 to 1002F",
                                          "Leaving the CAN bus...",
                                          "Communications closed..."};
    EXPECT_EQ(LogMessages(output_), log);
    EXPECT_THAT(errors_, HasSubstr("Download complete"));
  }
}

TEST_F(WindowsDownloadTest, ExitStatusesAreThoseOfLinux) {
  std::ofstream(program() / "tessel.INI")
      << test_support::SettingsText(kRegions, "wd_maxcount=3\n");
  std::ofstream(program() / "app.hex", std::ios::binary) << test_support::IntelHex(SampleImage());
  std::ofstream(program() / "bad.hex") << ":00000001FE\nnot a record\n";
  // A bus that never acknowledges: the watchdog's abort.
  StartNexosim(2, {"--no-ack"});
  EXPECT_EQ(RunTessel({"app.hex"}), 5) << output_ << errors_;
  EXPECT_NE(nexosim_->Wait(kRunBound), 0);
  EXPECT_EQ(LogMessages(output_).back(), "Communications closed...");
  // A port with nothing behind it: the error path, the port named in the notice.
  EXPECT_EQ(RunTessel({"app.hex"}, {{"TALVEX_COM2", "COM9"}}), 1) << output_ << errors_;
  EXPECT_EQ(LogMessages(output_).back(), "Failed to open port");
  EXPECT_THAT(errors_, HasSubstr("COM2 is COM9: no such device"));
  // Under --json the log goes to standard error, its lines ending CR LF there too.
  EXPECT_EQ(RunTessel({"--json", "app.hex"}, {{"TALVEX_COM2", "COM9"}}), 1) << output_ << errors_;
  EXPECT_THAT(errors_, HasSubstr("\tFailed to open port\r\n"));
  // A file that is no HEX file.
  EXPECT_EQ(RunTessel({"bad.hex"}), 3) << output_ << errors_;
}

TEST_F(WindowsDownloadTest, WithTheClassUnregisteredTheComponentBesideItIsMissing) {
  std::ofstream(program() / "tessel.INI") << test_support::SettingsText(kRegions, "");
  std::ofstream(program() / "app.hex", std::ios::binary) << test_support::IntelHex(SampleImage());
  ASSERT_EQ(prefix_->RegisterServer(program() / "vireo.dll", true), 0);
  ASSERT_TRUE(fs::exists(program() / "vireo.dll"));
  EXPECT_EQ(RunTessel({"app.hex"}), 1) << output_ << errors_;
  const std::string clsid = "{1ED1061B-D60B-4F4A-999D-34AE11F96E16}";
  EXPECT_EQ(LogMessages(output_),
            std::vector<std::string>{"Cannot create object " + clsid + ": class not registered"});
  EXPECT_THAT(errors_, HasSubstr("vireo.dll, the CAN component, could not be loaded: looked for "
                                 "in the system's class registry, HKEY_CLASSES_ROOT\\CLSID\\" +
                                 clsid + "\\InprocServer32"));
}

}  // namespace
