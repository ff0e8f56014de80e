/*
 * Runs one whole download system per test. The constructor fills the program folder; a test then
 * writes settings and HEX files, starts nexosim, passes the port it returns to RunTessel, and asks
 * for the verdict and the bus frames last. Results of the runs are kept in members, which the next
 * run overwrites.
 */
#include "tests/support/tessel_fixture.h"

#include <fstream>

#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"

namespace test_support {

namespace fs = std::filesystem;

TesselFixture::TesselFixture() { CopyPrograms(program()); }

void TesselFixture::WriteSettings(const std::vector<Region>& regions, const std::string& extra) {
  std::ofstream(program() / "tessel.INI") << SettingsText(regions, extra);
}

void TesselFixture::WriteHex(const std::string& name, const Image& image) {
  std::ofstream(program() / name, std::ios::binary) << IntelHex(image);
}

std::string TesselFixture::StartNexosim(const std::vector<std::string>& args) {
  std::vector<std::string> argv = NexosimCommand(work());
  // The test's arguments follow the standard ones, so they add to that command line and do not
  // replace it.
  argv.insert(argv.end(), args.begin(), args.end());
  nexosim_ = std::make_unique<ChildProcess>(ChildOptions{argv, {}, false});
  return NexosimPort(*nexosim_);
}

int TesselFixture::RunTessel(const std::string& port, const std::vector<std::string>& args,
                             const fs::path& start_folder) {
  ChildOptions options = TesselOptions(program(), port, args, work(), false);
  options.working_directory = start_folder.string();
  options.environment.insert(options.environment.end(), tessel_environment_.begin(),
                             tessel_environment_.end());
  ChildProcess tessel(options);
  // Output, errors and peak memory are collected only after the wait, when the run is over.
  const int status = tessel.Wait(kRunBound);
  output_ = tessel.output();
  errors_ = tessel.errors();
  peak_anon_kb_ = tessel.peak_anon_kb();
  return status;
}

int TesselFixture::NexosimVerdict() {
  // Needs an earlier StartNexosim, since nexosim_ is null until then.
  const int status = nexosim_->Wait(kRunBound);
  summary_ = nexosim_->output();
  return status;
}

std::vector<Frame> TesselFixture::BusFrames() const {
  // Reads the log as it stands at the call; after NexosimVerdict nexosim no longer adds to it.
  return ParseCandump(ReadFile(work() / "bus.log"));
}

}  // namespace test_support
