// The component as a COM control of the Windows build, under Wine: vireo.dll registered per
// machine by regsvr32, created by name from VBScript (cscript), its properties, its errors by
// number, source and description, and calls on nexosim's bus through a COM port; then
// unregistered. The Windows build lies in TESSEL_WINDOWS_BIN.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;

constexpr std::chrono::milliseconds kRunBound{120000};
const fs::path kWindowsBin = TESSEL_WINDOWS_BIN;
// Where the DLLs lie in the prefix, as Windows names it and as Linux does.
constexpr const char* kFolder = "C:\\Vireo";

// A script's output with Windows' line ends made Linux's.
std::string Lines(std::string text) {
  std::erase(text, '\r');
  return text;
}

class ComControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why =
            test_support::WinePrefix::WhyProgramsCannotRun(kWindowsBin, {"vireo.dll"})) {
      GTEST_SKIP() << *why;
    }
    std::string error;
    prefix_ = test_support::WinePrefix::Boot(&error);
    ASSERT_TRUE(prefix_) << error;
    folder_ = prefix_->path() / "drive_c" / "Vireo";
    fs::create_directories(folder_);
    for (const char* file : {"vireo.dll", "automation.dll", "TALVEX.DLL"}) {
      fs::copy_file(kWindowsBin / file, folder_ / file);
    }
  }

  // Runs the Windows program `argv` in the prefix; its exit status, its output in `output`.
  int Run(const std::vector<std::string>& argv, std::string* output) {
    ChildProcess child(prefix_->Program(argv, {}));
    const int status = child.Wait(kRunBound);
    *output = Lines(child.output() + child.errors());
    return status;
  }

  // Runs `script` (VBScript) with cscript; its exit status, what it echoed in `output`.
  int RunScript(const std::string& script, std::string* output) {
    std::ofstream(folder_ / "test.vbs") << script;
    return Run({"cscript", "//nologo", std::string(kFolder) + "\\test.vbs"}, output);
  }

  int Regsvr32(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"regsvr32", "/s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(std::string(kFolder) + "\\vireo.dll");
    std::string output;
    return Run(argv, &output);
  }

  std::unique_ptr<test_support::WinePrefix> prefix_;
  fs::path folder_;
};

TEST_F(ComControlTest, AScriptDrivesTheRegisteredControlByNameAndSeesItsErrors) {
  ASSERT_EQ(Regsvr32({}), 0);
  std::string output;
  // Each script ends by its own WScript.Quit: an error it did not catch would end it with 0.
  EXPECT_EQ(RunScript("Set c = CreateObject(\"zantCAN.CANComm\")\n"
                      "WScript.Echo c.BitRate & \" \" & c.CommPort & \" \" & c.MaxTimeOut & \" \" & "
                      "c.MaxRetrys & \" \" & c.Enabled\n"
                      "c.CommPort = 9\n"
                      "c.BitRate = 115200\n"
                      "WScript.Echo c.CommPort & \" \" & c.BitRate\n"
                      "On Error Resume Next\n"
                      "c.OpenComm\n"
                      "WScript.Echo Err.Number & \"|\" & Err.Source & \"|\" & Err.Description\n"
                      "Err.Clear\n"
                      "c.MaxRetrys = 40000\n"
                      "WScript.Echo Err.Number & \"|\" & Err.Description\n"
                      "WScript.Quit 3\n",
                      &output),
            3)
      << output;
  EXPECT_EQ(output,
            "57600 2 1000 3 True\n"
            "9 115200\n"
            "5000|Vireo|Failed to open port\n"
            "6|Overflow\n");

  // On nexosim's bus through the prefix's COM4.
  ChildProcess nexosim(ChildOptions{{fs::path(TESSEL_LINUX_BIN) / "nexosim", "--exit-on-close"},
                                    {},
                                    false});
  prefix_->MapComPort(4, test_support::NexosimPort(nexosim));
  EXPECT_EQ(RunScript("Set c = CreateObject(\"zantCAN.CANComm\")\n"
                      "c.CommPort = 4\n"
                      "c.OpenComm\n"
                      "WScript.Echo c.GetStat & \" \" & c.IsPutMsgRdy & \" \" & c.IsPutMsgRdy(&HF30)\n"
                      "c.GoOnBus\n"
                      "WScript.Echo c.GetStat\n"
                      "c.GoOffBus\n"
                      "c.CloseComm\n"
                      "WScript.Quit 3\n",
                      &output),
            3)
      << output;
  // GetStat reads COMSTAT: no error in configuration mode or on the bus.
  EXPECT_EQ(output, "0 True True\n0\n");
  EXPECT_EQ(nexosim.Wait(kRunBound), 0) << nexosim.output();

  // Unregistered, the name creates nothing.
  ASSERT_EQ(Regsvr32({"/u"}), 0);
  EXPECT_EQ(RunScript("On Error Resume Next\n"
                      "Set c = CreateObject(\"zantCAN.CANComm\")\n"
                      "WScript.Echo Err.Number\n"
                      "WScript.Quit 3\n",
                      &output),
            3);
  EXPECT_EQ(output, "429\n");
}

}  // namespace
