// tessel.exe of the Windows build in Wine's real console, stopped during a download into
// Linux's nexosim: the console is bound to a Unix pseudo-terminal (Wine's console reads and
// draws on the terminal its program was started on), on which the test types Ctrl+C (0x03) and
// a lone Esc (0x1B, which Wine's console passes on after its escape time-out), raises Ctrl+Break
// through console_driver.exe attached to the same console, and hangs the terminal up for the
// console's closing. Each stop must end the download in order with its reason and exit status
// 2; one that Wine cannot deliver is skipped, saying why. The Windows build lies in
// TESSEL_WINDOWS_BIN.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "automation/testing_env.h"
#include "tests/support/boot_image.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/json_fields.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/windows/console_screen.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr milliseconds kRunBound{120000};
const fs::path kWindowsBin = TESSEL_WINDOWS_BIN;

enum class How { kType, kDriver, kHangUp };

struct Stop {
  const char* name;
  How how;
  const char* typed;   // for kType
  const char* reason;  // as --json gives it
};

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

const Stop kStops[] = {
    {"CtrlC", How::kType, "\x03", "Stopped by Ctrl+C"},
    {"Esc", How::kType, "\x1b", "Stopped by Esc"},
    {"CtrlBreak", How::kDriver, "", "Stopped by Ctrl+Break"},
    {"ConsoleClosing", How::kHangUp, "", "Stopped by the console's closing"},
};

// The messages of the console's stamped lines: the time, then blanks where the TAB was.
std::vector<std::string> StampedMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (const std::string& line : lines) {
    const size_t blanks = line.find("  ");
    if (blanks == std::string::npos || line.find(':') > blanks) continue;
    messages.push_back(line.substr(line.find_first_not_of(' ', blanks)));
  }
  return messages;
}

// Wine repaints its console onto the terminal one changed cell at a time, from what it takes
// the terminal to show: under load it has left out cells of a line drawn over the progress line
// ("Writing memory 80to 87FF"), never added or moved one. So a message on the console is what
// the program wrote with at most some characters left out, its first word whole; the exact text
// of the log under Wine is held by the download test, which reads standard error through a pipe.
MATCHER_P(DrawnAs, written, "is \"" + std::string(written) + "\" as the console may draw it") {
  const std::string text(written);
  if (arg.compare(0, text.find(' '), text, 0, text.find(' ')) != 0) return false;
  size_t at = 0;
  for (const char c : arg) {
    at = text.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

std::optional<std::string> WhySkipped() {
  if (auto why = test_support::WinePrefix::WhyProgramsCannotRun(
          kWindowsBin, {"tessel.exe", "console_driver.exe"})) {
    return why;
  }
  if (!test_support::HaveJsonReader()) return std::string("jq is not installed");
  return std::nullopt;
}

class WindowsConsoleStopTest : public ::testing::TestWithParam<Stop> {
 protected:
  void SetUp() override {
    if (const auto why = WhySkipped()) GTEST_SKIP() << why->c_str();
    std::string error;
    prefix_ = test_support::WinePrefix::Boot(&error);
    ASSERT_NE(prefix_, nullptr) << error;
    for (const char* file :
         {"tessel.exe", "vireo.dll", "automation.dll", "TALVEX.DLL", "console_driver.exe"}) {
      fs::copy_file(kWindowsBin / file, program() / file);
    }
    // tessel.exe creates the component through COM, by its registration alone.
    ASSERT_EQ(prefix_->RegisterServer(program() / "vireo.dll"), 0);
    // One byte a frame: minutes for the whole, so that the stop comes in its middle.
    const std::vector<test_support::Region> regions = {{0x800, 0x8800, 1, 64}};
    test_support::Image image;
    for (uint32_t a = 0x800; a < 0x8800; ++a) image[a] = static_cast<uint8_t>(a * 13);
    std::ofstream(program() / "tessel.INI") << test_support::SettingsText(regions, "");
    std::ofstream(program() / "app.hex", std::ios::binary) << test_support::IntelHex(image);
  }

  fs::path program() const { return program_.path(); }
  fs::path work() const { return work_.path(); }

  std::unique_ptr<test_support::WinePrefix> prefix_;
  automation::TempFolder program_, work_;
};

TEST_P(WindowsConsoleStopTest, EndsTheDownloadInOrder) {
  const Stop& stop = GetParam();
  std::vector<std::string> nexosim_argv = test_support::NexosimCommand(work());
  nexosim_argv.insert(nexosim_argv.end(), {"--exec-log", (work() / "exec.log").string()});
  ChildProcess nexosim(ChildOptions{nexosim_argv, {}, false});
  prefix_->MapComPort(2, test_support::NexosimPort(nexosim));

  // Standard input and error on the terminal, so that Wine binds its console to it; the result
  // object on standard output, into a file.
  const fs::path result = work() / "result.json";
  std::ofstream{result};
  ChildOptions options =
      prefix_->Program({(program() / "tessel.exe").string(), "--json", "app.hex"},
                       {{"TESSEL_UI", "terminal"}, {"TESSEL_SETTINGS", ""}});
  options.working_directory = program().string();
  options.on_terminal = true;
  options.output_file = result.string();
  ChildProcess tessel(options);
  // Under way: the console shows the region being written.
  tessel.ReadUntil(
      [](const std::string& text) {
        for (const std::string& line : test_support::ConsoleScreenLines(text)) {
          if (line.find("Writing memory") != std::string::npos) return true;
        }
        return false;
      },
      kRunBound);

  switch (stop.how) {
    case How::kType:
      tessel.Type(stop.typed);
      break;
    case How::kDriver: {
      ChildProcess driver(prefix_->Program(
          {(program() / "console_driver.exe").string(), "break", "tessel.exe"}, {}));
      const int status = driver.Wait(kRunBound);
      if (status == 77) GTEST_SKIP() << "Wine 8: " << driver.errors();
      ASSERT_EQ(status, 0) << driver.errors();
      break;
    }
    case How::kHangUp:
      tessel.HangUp();
      break;
  }
  const int status = tessel.Wait(kRunBound);
  const std::string json = test_support::ReadFile(result);
  if (stop.how == How::kHangUp && tessel.end_signal() == SIGHUP && json.empty()) {
    GTEST_SKIP() << "Wine 8 ends a program with SIGHUP when the terminal of its console hangs up, "
                    "and raises no CTRL_CLOSE_EVENT";
  }
  EXPECT_EQ(status, 2) << tessel.output();
  EXPECT_EQ(test_support::JsonFields(json,
                                     "[.outcome, .exit_status, .reason] | map(tostring) | "
                                     "join(\"|\")"),
            std::string("stopped|2|") + stop.reason + "\n");

  // The log on the console, in order, and the end of the download left out.
  const std::vector<std::string> lines = test_support::ConsoleScreenLines(tessel.output());
  EXPECT_THAT(StampedMessages(lines),
              ElementsAre(DrawnAs("Examining file: app.hex"), DrawnAs("Valid HEX file..."),
                          DrawnAs("Communications opened: COM2 57600bps"),
                          DrawnAs("Connected to the CAN bus..."),
                          DrawnAs("Writing memory 800 to 87FF"), DrawnAs("Operation aborted..."),
                          DrawnAs("Leaving the CAN bus..."), DrawnAs("Communications closed...")))
      << tessel.output();
  EXPECT_THAT(lines, Contains(DrawnAs("Download aborted")));
  EXPECT_NE(nexosim.Wait(kRunBound), 0);
  EXPECT_THAT(nexosim.output(), HasSubstr("no end command"));
  EXPECT_TRUE(test_support::LeftTheBusLast(test_support::ReadFile(work() / "exec.log")))
      << "the last requests do not take the module off the bus";
}

INSTANTIATE_TEST_SUITE_P(Stops, WindowsConsoleStopTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
