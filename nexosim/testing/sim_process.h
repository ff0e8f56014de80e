// sim_process.h: a nexosim process for one test.
//
// Start() runs the nexosim program that lies beside the running test program, with the given
// arguments, and reads the path of its port from the first line of its standard output; the
// rest of that output (the program's summary at exit) is read while it is waited for. The
// destructor stops it with SIGTERM and waits for it. Waits are bounded by the time-outs given.
#ifndef NEXOSIM_TESTING_SIM_PROCESS_H_
#define NEXOSIM_TESTING_SIM_PROCESS_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace nexosim::testing {

class SimProcess {
 public:
  // nullptr with *error set when it does not start or prints no port within timeout_ms.
  // program: the nexosim to run; empty for the one beside the running program.
  static std::unique_ptr<SimProcess> Start(const std::vector<std::string>& args, std::string* error,
                                           int timeout_ms = 20000, const std::string& program = "");
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& port_path() const { return port_path_; }

  void Signal(int signal_number) { child_->Signal(signal_number); }

  // Waits for the process to end on its own; its exit status, or std::nullopt when it is still
  // running after timeout_ms (or ended by a signal).
  std::optional<int> WaitForExit(int timeout_ms);

 private:
  SimProcess(std::unique_ptr<test_support::ChildProcess> child, std::string port_path)
      : child_(std::move(child)), port_path_(std::move(port_path)) {}

  std::unique_ptr<test_support::ChildProcess> child_;
  std::string port_path_;
};

// The path of a program that lies beside the running one.
std::string ProgramBesideThisOne(const std::string& name);

}  // namespace nexosim::testing

#endif  // NEXOSIM_TESTING_SIM_PROCESS_H_
