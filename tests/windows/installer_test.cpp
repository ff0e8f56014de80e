// The Windows installer under Wine, in a fresh prefix: a silent install puts the programs, the
// registered control, the firmware images and the example settings into Program Files with a
// Start menu entry; the installed system downloads into nexosim and a script drives the
// control by name; the silent uninstall leaves no file and no registry key behind. The
// installer lies in TESSEL_WINDOWS_INSTALLER.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kRunBound{120000};
const fs::path kInstaller = TESSEL_WINDOWS_INSTALLER;
constexpr const char* kInstallDir = "C:\\Program Files\\Tessel";
// The registry keys the install writes and the uninstall must take away again.
const char* const kKeys[] = {
    "HKLM\\Software\\Classes\\zantCAN.CANComm",
    "HKLM\\Software\\Classes\\CLSID\\{1ED1061B-D60B-4F4A-999D-34AE11F96E16}",
    "HKLM\\Software\\Classes\\TypeLib\\{02964DEE-32F1-45DD-A93E-FC84CFD6CC66}",
    // The interfaces, which the type library's registration enters for callers in other
    // apartments.
    "HKLM\\Software\\Classes\\Interface\\{FEF5F5B1-F83C-4014-8D86-54340756C487}",
    "HKLM\\Software\\Classes\\Interface\\{87435E3F-C13C-40E3-984B-68BC1F568B28}",
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessel",
};

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = test_support::WinePrefix::WhyWineCannotRun()) GTEST_SKIP() << *why;
    if (!fs::exists(kInstaller)) {
      GTEST_SKIP() << kInstaller << " is missing (./run windows, with nsis)";
    }
    std::string error;
    prefix_ = test_support::WinePrefix::Boot(&error);
    ASSERT_TRUE(prefix_) << error;
  }

  fs::path InstallFolder() const { return prefix_->path() / "drive_c" / "Program Files" / "Tessel"; }
  fs::path StartMenuFolder() const {
    return prefix_->path() / "drive_c" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" /
           "Programs" / "Tessel";
  }

  int Run(const std::vector<std::string>& argv, std::string* output = nullptr,
          std::vector<std::pair<std::string, std::string>> environment = {},
          const fs::path& folder = {}) {
    ChildOptions options = prefix_->Program(argv, std::move(environment));
    options.working_directory = folder.string();
    ChildProcess child(options);
    const int status = child.Wait(kRunBound);
    if (output) *output = child.output() + child.errors();
    return status;
  }

  bool KeyExists(const std::string& key) { return Run({"reg", "query", key}) == 0; }

  std::unique_ptr<test_support::WinePrefix> prefix_;
};

TEST_F(InstallerTest, InstallsASystemThatWorksAndUninstallsWithoutATrace) {
  ASSERT_EQ(Run({kInstaller.string(), "/S"}), 0);
  for (const char* file : {"tessel.exe", "vireo.dll", "automation.dll", "TALVEX.DLL",
                           "tessel.INI", "sample.hex", "uninstall.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(InstallFolder() / file)) << file;
  }
  EXPECT_TRUE(fs::is_regular_file(InstallFolder() / "firmware" / "pic18f458-115200.hex"));
  EXPECT_TRUE(fs::is_regular_file(StartMenuFolder() / "Tessel.lnk"));
  for (const char* key : kKeys) EXPECT_TRUE(KeyExists(key)) << key;

  // The installed program downloads the example into nexosim, on the example's COM2.
  ChildProcess nexosim(ChildOptions{{fs::path(TESSEL_LINUX_BIN) / "nexosim", "--exit-on-close",
                                     "--expect-complete"},
                                    {},
                                    false});
  prefix_->MapComPort(2, test_support::NexosimPort(nexosim));
  std::string output;
  EXPECT_EQ(Run({std::string(kInstallDir) + "\\tessel.exe", "sample.hex"}, &output,
                {{"TESSEL_UI", "terminal"}, {"TESSEL_SETTINGS", ""}}, InstallFolder()),
            0)
      << output;
  EXPECT_THAT(output, HasSubstr("Download complete"));
  EXPECT_EQ(nexosim.Wait(kRunBound), 0) << nexosim.output();

  // A script creates the registered control by name.
  std::ofstream(prefix_->path() / "drive_c" / "test.vbs")
      << "Set c = CreateObject(\"zantCAN.CANComm\")\nWScript.Echo c.BitRate\nWScript.Quit 3\n";
  EXPECT_EQ(Run({"cscript", "//nologo", "C:\\test.vbs"}, &output), 3) << output;
  EXPECT_THAT(output, HasSubstr("57600"));

  // The uninstaller hands over to a copy of itself and ends; the copy's work shows as the
  // folder going away.
  ASSERT_EQ(Run({std::string(kInstallDir) + "\\uninstall.exe", "/S"}), 0);
  const auto until = std::chrono::steady_clock::now() + kRunBound;
  while (fs::exists(InstallFolder()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(fs::exists(InstallFolder()));
  EXPECT_FALSE(fs::exists(StartMenuFolder()));
  for (const char* key : kKeys) EXPECT_FALSE(KeyExists(key)) << key;
}

}  // namespace
