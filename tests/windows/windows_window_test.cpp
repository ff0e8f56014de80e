// The Windows build's windows under Wine on an X server of their own (Xvfb, through
// tessel/qt/testing/with_x_server.sh), with window_driver.exe on the same Wine desktop: tessel.exe
// in its two windows downloads through a COM port into Linux's nexosim while the driver checks
// the windows, has a close refused, stops the download with Esc, erases the log through its
// popup menu and closes the main window; and, started without a file, its file-open dialog
// takes a typed name or is cancelled. The Windows build lies in TESSEL_WINDOWS_BIN.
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
#include "tests/support/json_fields.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr std::chrono::milliseconds kRunBound{120000};
const fs::path kWindowsBin = TESSEL_WINDOWS_BIN;
// Wine's font of the caption buttons, which a fresh prefix lacks.
const fs::path kCaptionButtonFont = "/usr/share/wine/fonts/marlett.ttf";

// The log's lines, CR LF cut off.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The stamped lines' messages ("time TAB message").
std::vector<std::string> StampedMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) messages.push_back(line.substr(tab + 1));
  }
  return messages;
}

std::optional<std::string> WhySkipped() {
  if (auto why = test_support::WinePrefix::WhyProgramsCannotRun(
          kWindowsBin, {"tessel.exe", "window_driver.exe"})) {
    return why;
  }
  if (!fs::exists(kCaptionButtonFont)) return kCaptionButtonFont.string() + " is missing";
  if (!test_support::HaveJsonReader()) return std::string("jq is not installed");
  return std::nullopt;
}

class WindowsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = WhySkipped()) GTEST_SKIP() << why->c_str();
    std::string error;
    prefix_ = test_support::WinePrefix::Boot(&error);
    ASSERT_NE(prefix_, nullptr) << error;
    // Every program on one virtual desktop, which draws the frames that X leaves to a window
    // manager, with the font of the caption buttons.
    for (const std::vector<std::string>& key :
         {std::vector<std::string>{"reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop",
                                   "/d", "Default", "/f"},
          std::vector<std::string>{"reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v",
                                   "Default", "/d", "1024x768", "/f"}}) {
      ChildProcess reg(prefix_->Program(key, {}));
      ASSERT_EQ(reg.Wait(kRunBound), 0) << reg.errors();
    }
    fs::copy_file(kCaptionButtonFont, prefix_->path() / "drive_c/windows/Fonts/marlett.ttf");
    for (const char* file :
         {"tessel.exe", "vireo.dll", "automation.dll", "TALVEX.DLL", "window_driver.exe"}) {
      fs::copy_file(kWindowsBin / file, program() / file);
    }
    // The windows host the component by its registration, as the installer leaves it.
    ASSERT_EQ(prefix_->RegisterServer(program() / "vireo.dll"), 0);
  }

  fs::path program() const { return program_folder_.path(); }
  fs::path work() const { return work_folder_.path(); }

  // tessel.exe with `args` in its folder, started.
  std::unique_ptr<ChildProcess> StartTessel(std::vector<std::string> args) {
    args.insert(args.begin(), (program() / "tessel.exe").string());
    ChildOptions options = prefix_->Program(args, {{"TESSEL_SETTINGS", ""}});
    options.working_directory = program().string();
    return std::make_unique<ChildProcess>(options);
  }

  std::unique_ptr<test_support::WinePrefix> prefix_;
  automation::TempFolder program_folder_, work_folder_;
};

TEST_F(WindowsWindowTest, EscStopsADownloadInTheWindows) {
  const fs::path program = this->program(), work = this->work();
  // One region long enough that Esc comes while it is sent.
  const std::vector<test_support::Region> regions = {{0x800, 0x8800, 8, 64}};
  test_support::Image image;
  std::mt19937 random(11);
  for (uint32_t a = 0x800; a < 0x8800; ++a) image[a] = static_cast<uint8_t>(random());
  std::ofstream(program / "tessel.INI") << test_support::SettingsText(regions, "");
  std::ofstream(program / "app.hex", std::ios::binary) << test_support::IntelHex(image);

  ChildProcess nexosim(ChildOptions{test_support::NexosimCommand(work), {}, false});
  prefix_->MapComPort(2, test_support::NexosimPort(nexosim));

  const std::unique_ptr<ChildProcess> started = StartTessel({"app.hex"});
  ChildProcess& tessel = *started;
  ChildProcess driver(prefix_->Program({(program / "window_driver.exe").string()}, {}));
  EXPECT_EQ(driver.Wait(kRunBound), 0) << driver.errors();
  // The driver's last step closed the main window: the program ends, aborted.
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output() << tessel.errors();

  const std::vector<std::string> lines = Lines(driver.output());
  EXPECT_THAT(StampedMessages(lines),
              ElementsAre("Examining file: app.hex", "Valid HEX file...",
                          "Communications opened: COM2 57600bps", "Connected to the CAN bus...",
                          "Writing memory 800 to 87FF", "Operation aborted...",
                          "Leaving the CAN bus...", "Communications closed..."));
  EXPECT_THAT(lines, ::testing::Contains(StartsWith("The window stays open while the download")));
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), StartsWith("Stopped after "));

  // Stopped part way: what went is the whole download's beginning, without the end command.
  EXPECT_NE(nexosim.Wait(kRunBound), 0);
  test_support::Image sent;
  const auto expected = test_support::ExpectedFrames(image, regions, &sent);
  const auto frames = test_support::ParseCandump(test_support::ReadFile(work / "bus.log"));
  ASSERT_LT(frames.size(), expected.size());
  EXPECT_EQ(frames, decltype(frames)(expected.begin(), expected.begin() + frames.size()));
}

// Without a file on the command line the common file-open dialog asks for one: a name typed and
// accepted is the file downloaded, and Cancel ends the run as no file chosen.
TEST_F(WindowsWindowTest, TheFileOpenDialogChoosesTheFileOrCancels) {
  const std::vector<test_support::Region> regions = {{0x800, 0x900, 8, 64}};
  test_support::Image image;
  for (uint32_t a = 0x800; a < 0x900; ++a) image[a] = static_cast<uint8_t>(a * 7);
  std::ofstream(program() / "tessel.INI") << test_support::SettingsText(regions, "");
  std::ofstream(program() / "picked.hex", std::ios::binary) << test_support::IntelHex(image);
  struct Row {
    const char* name;
    std::vector<std::string> driver_args;
    int exit_status;
    std::vector<std::string> log;  // the first one's path part stands apart
  };
  const Row rows[] = {
      {"accepted",
       {"open", "picked.hex"},
       0,
       {"Valid HEX file...", "Communications opened: COM2 57600bps", "Connected to the CAN bus...",
        "Writing memory 800 to 8FF", "Leaving the CAN bus...", "Communications closed..."}},
      {"cancelled", {"cancel"}, 3, {"No HEX file selected..."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChildProcess nexosim(ChildOptions{test_support::NexosimCommand(work()), {}, false});
    prefix_->MapComPort(2, test_support::NexosimPort(nexosim));
    const std::unique_ptr<ChildProcess> tessel = StartTessel({});
    std::vector<std::string> driver_argv = {(program() / "window_driver.exe").string()};
    driver_argv.insert(driver_argv.end(), row.driver_args.begin(), row.driver_args.end());
    ChildProcess driver(prefix_->Program(driver_argv, {}));
    EXPECT_EQ(driver.Wait(kRunBound), 0) << driver.errors();
    EXPECT_EQ(tessel->Wait(kRunBound), row.exit_status) << tessel->output() << tessel->errors();

    std::vector<std::string> messages = StampedMessages(Lines(driver.output()));
    ASSERT_FALSE(messages.empty()) << driver.output();
    const std::string examined = messages.front();
    messages.erase(messages.begin());
    EXPECT_EQ(messages, row.log);
    if (row.exit_status == 0) {
      // The dialog gives the whole path of the name typed in the program's folder.
      EXPECT_THAT(examined, ::testing::AllOf(StartsWith("Examining file: "),
                                             ::testing::EndsWith("\\picked.hex")));
      EXPECT_EQ(nexosim.Wait(kRunBound), 0) << nexosim.output();
      test_support::Image sent;
      EXPECT_EQ(test_support::ParseCandump(test_support::ReadFile(work() / "bus.log")),
                test_support::ExpectedFrames(image, regions, &sent));
    } else {
      EXPECT_EQ(examined, "Examining file: ");
      // No port opened: nexosim heard nothing.
      EXPECT_EQ(test_support::ReadFile(work() / "bus.log"), "");
    }
  }
}

// A stop request reaches the windows as it reaches the console face: Ctrl+C typed in the
// console they were started from (standard input and error on a terminal of the test's own, which
// Wine binds the console to), and the session's end (WM_QUERYENDSESSION). Either ends the
// download in order and the program with it.
TEST_F(WindowsWindowTest, StopRequestsEndTheDownloadInOrder) {
  const std::vector<test_support::Region> regions = {{0x800, 0x8800, 1, 64}};
  test_support::Image image;
  for (uint32_t a = 0x800; a < 0x8800; ++a) image[a] = static_cast<uint8_t>(a * 13);
  std::ofstream(program() / "tessel.INI") << test_support::SettingsText(regions, "");
  std::ofstream(program() / "app.hex", std::ios::binary) << test_support::IntelHex(image);
  struct Row {
    const char* name;
    const char* driver_way;
    const char* typed;
    const char* reason;
  };
  const Row rows[] = {
      {"Ctrl+C in the console", "downloading", "\x03", "Stopped by Ctrl+C"},
      {"the session's end", "end-session", "", "Stopped by the session's end"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path exec_log = work() / "exec.log", result = work() / "result.json";
    fs::remove(exec_log);
    std::ofstream{result};
    std::vector<std::string> nexosim_argv = test_support::NexosimCommand(work());
    nexosim_argv.insert(nexosim_argv.end(), {"--exec-log", exec_log.string()});
    ChildProcess nexosim(ChildOptions{nexosim_argv, {}, false});
    prefix_->MapComPort(2, test_support::NexosimPort(nexosim));
    ChildOptions options = prefix_->Program(
        {(program() / "tessel.exe").string(), "--json", "app.hex"}, {{"TESSEL_SETTINGS", ""}});
    options.working_directory = program().string();
    options.on_terminal = true;
    options.output_file = result.string();
    ChildProcess tessel(options);
    ChildProcess driver(
        prefix_->Program({(program() / "window_driver.exe").string(), row.driver_way}, {}));
    ASSERT_EQ(driver.Wait(kRunBound), 0) << driver.errors();
    tessel.Type(row.typed);
    EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output();
    EXPECT_EQ(test_support::JsonFields(test_support::ReadFile(result),
                                       "[.outcome, .exit_status, .reason] | map(tostring) | "
                                       "join(\"|\")"),
              std::string("stopped|2|") + row.reason + "\n");
    EXPECT_NE(nexosim.Wait(kRunBound), 0);
    EXPECT_THAT(nexosim.output(), ::testing::HasSubstr("no end command"));
    EXPECT_TRUE(test_support::LeftTheBusLast(test_support::ReadFile(exec_log)))
        << "the last requests do not take the module off the bus";
  }
}

}  // namespace
