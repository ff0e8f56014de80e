// tessel_fixture.h: test fixture: tessel in a program folder of its own, nexosim beside it.
//
// The program folder holds tessel, its libraries, its settings file and the test's HEX files;
// the work folder nexosim's outputs and tessel's registry. Every wait is bounded by kRunBound.
#ifndef TESTS_SUPPORT_TESSEL_FIXTURE_H_
#define TESTS_SUPPORT_TESSEL_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "automation/testing_env.h"
#include "tests/support/boot_image.h"
#include "tests/support/child_process.h"

namespace test_support {

class TesselFixture : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kRunBound{300000};

  TesselFixture();

  std::filesystem::path program() const { return program_.path(); }
  std::filesystem::path work() const { return work_.path(); }

  void WriteSettings(const std::vector<Region>& regions, const std::string& extra = "");
  void WriteHex(const std::string& name, const Image& image);

  // nexosim with the boot target's outputs in the work folder and `args`; returns its port.
  std::string StartNexosim(const std::vector<std::string>& args = {});

  // Runs tessel to its end from `start_folder` (empty: this process's); its exit status. Its
  // output, errors and peak anonymous memory go to output_, errors_ and peak_anon_kb_.
  int RunTessel(const std::string& port, const std::vector<std::string>& args,
                const std::filesystem::path& start_folder = {});

  // nexosim's exit status once the host has closed the port; its summary goes to `summary_`.
  int NexosimVerdict();

  std::vector<Frame> BusFrames() const;

  automation::TempFolder program_;
  automation::TempFolder work_;
  // Added to tessel's environment by RunTessel.
  std::vector<std::pair<std::string, std::string>> tessel_environment_;
  std::unique_ptr<ChildProcess> nexosim_;
  std::string output_, errors_, summary_;
  long peak_anon_kb_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_TESSEL_FIXTURE_H_
