#include "nexosim/testing/sim_process.h"

#include <signal.h>

#include <chrono>
#include <filesystem>

#include "tests/support/nexosim_port.h"

namespace nexosim::testing {

std::string ProgramBesideThisOne(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::unique_ptr<SimProcess> SimProcess::Start(const std::vector<std::string>& args,
                                              std::string* error, int timeout_ms,
                                              const std::string& program_path) {
  const std::string program = program_path.empty() ? ProgramBesideThisOne("nexosim") : program_path;
  test_support::ChildOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto child = std::make_unique<test_support::ChildProcess>(options);
  if (!child->started()) {
    *error = "cannot start " + program;
    return nullptr;
  }
  std::string port = test_support::NexosimPort(*child, std::chrono::milliseconds(timeout_ms));
  if (port.empty()) {
    *error = program + " printed no port";
    return nullptr;
  }
  return std::unique_ptr<SimProcess>(new SimProcess(std::move(child), std::move(port)));
}

std::optional<int> SimProcess::WaitForExit(int timeout_ms) {
  return child_->WaitForExit(std::chrono::milliseconds(timeout_ms));
}

SimProcess::~SimProcess() {
  child_->Signal(SIGTERM);
  child_->Wait(std::chrono::milliseconds(20000));  // killed if it does not stop by then
}

}  // namespace nexosim::testing
