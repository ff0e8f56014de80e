// The Windows build's windows under Wine on an X server of their own (Xvfb, through
// tessel/qt/testing/with_x_server.sh): tessel.exe in its two windows downloads through a COM
// port into Linux's nexosim while window_driver.exe, on the same Wine desktop, checks the
// windows, has a close refused, stops the download with Esc, erases the log through its popup
// menu and closes the main window. The Windows build lies in TESSEL_WINDOWS_BIN.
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
  if (auto why = test_support::WinePrefix::WhyWineCannotRun()) return why;
  for (const char* file : {"tessel.exe", "window_driver.exe"}) {
    if (!fs::exists(kWindowsBin / file)) {
      return "the Windows build is missing in " + kWindowsBin.string() + " (./run windows)";
    }
  }
  if (!fs::exists(kCaptionButtonFont)) return kCaptionButtonFont.string() + " is missing";
  return std::nullopt;
}

TEST(WindowsWindowTest, EscStopsADownloadInTheWindows) {
  if (const auto why = WhySkipped()) GTEST_SKIP() << why->c_str();
  std::string error;
  auto prefix = test_support::WinePrefix::Boot(&error);
  ASSERT_NE(prefix, nullptr) << error;
  // Every program on one virtual desktop, which draws the frames that X leaves to a window
  // manager, with the font of the caption buttons.
  for (const std::vector<std::string>& key :
       {std::vector<std::string>{"reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop",
                                 "/d", "Default", "/f"},
        std::vector<std::string>{"reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v",
                                 "Default", "/d", "1024x768", "/f"}}) {
    ChildProcess reg(prefix->Program(key, {}));
    ASSERT_EQ(reg.Wait(kRunBound), 0) << reg.errors();
  }
  fs::copy_file(kCaptionButtonFont, prefix->path() / "drive_c/windows/Fonts/marlett.ttf");

  automation::TempFolder program_folder, work_folder;
  const fs::path program = program_folder.path(), work = work_folder.path();
  for (const char* file :
       {"tessel.exe", "vireo.dll", "automation.dll", "TALVEX.DLL", "window_driver.exe"}) {
    fs::copy_file(kWindowsBin / file, program / file);
  }
  // The windows host the component by its registration, as the installer leaves it.
  ASSERT_EQ(prefix->RegisterServer(program / "vireo.dll"), 0);
  // One region long enough that Esc comes while it is sent.
  const std::vector<test_support::Region> regions = {{0x800, 0x8800, 8, 64}};
  test_support::Image image;
  std::mt19937 random(11);
  for (uint32_t a = 0x800; a < 0x8800; ++a) image[a] = static_cast<uint8_t>(random());
  std::ofstream(program / "tessel.INI") << test_support::SettingsText(regions, "");
  std::ofstream(program / "app.hex", std::ios::binary) << test_support::IntelHex(image);

  ChildProcess nexosim(ChildOptions{test_support::NexosimCommand(work), {}, false});
  prefix->MapComPort(2, test_support::NexosimPort(nexosim));

  ChildOptions tessel_options =
      prefix->Program({(program / "tessel.exe").string(), "app.hex"}, {{"TESSEL_SETTINGS", ""}});
  tessel_options.working_directory = program.string();
  ChildProcess tessel(tessel_options);
  ChildProcess driver(prefix->Program({(program / "window_driver.exe").string()}, {}));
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

}  // namespace
