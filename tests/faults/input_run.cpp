/*
 * Carries out one case from empty folder to outcome. RunInput links the programs, lets the case
 * write its settings and HEX file, starts nexosim and then tessel on the port nexosim gives,
 * applies the event, and waits for both to end. Judge then sorts the exit status, nexosim's
 * verdict and the files left behind into one outcome, so it must come after both waits. The
 * request log serves twice: its growing line count times the event, and its final text shows
 * whether anything was executed and how the run left the bus.
 */
#include "tests/faults/input_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/bus_files.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/support/sanitizer.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;

constexpr milliseconds kStartBound{10000};
// A whole download of the cases' 16 KB image makes some 20,000 requests.
constexpr int kEarliestEvent = 50, kLatestEvent = 10000;

// Counts line ends, not lines, so a last line still being written is not counted yet.
size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until nexosim has executed `requests` requests, or tessel has ended.
void WaitForRequests(ChildProcess& tessel, const fs::path& exec_log, size_t requests) {
  const auto deadline = std::chrono::steady_clock::now() + kInputRunBound;
  while (std::chrono::steady_clock::now() < deadline &&
         Lines(test_support::ReadFile(exec_log)) < requests) {
    // The wait for tessel's exit is also the 5 ms pause between two readings of the log.
    if (tessel.WaitForExit(milliseconds(5))) return;
  }
}

// A line on standard error besides the captions: a notice.
bool SaysSomethingElse(const std::string& errors) {
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    // Captions must match as whole lines, so a caption with anything added to it counts as a
    // notice.
    if (line.empty() || line == "Tessel" || line == "Downloading (ESC to abort)" ||
        line == "Download complete" || line == "Download aborted") {
      continue;
    }
    return true;
  }
  return false;
}

InputResult Judge(const InputExpectation& expect, int status, bool hung, int verdict,
                  const std::string& output, const std::string& errors, const fs::path& work) {
  // Comes first because the status of a run stopped at the bound says nothing about how tessel
  // would have ended.
  if (hung) return {InputOutcome::kOther, -1, "hung: still running after the bound"};
  const std::string requests = test_support::ReadFile(work / "exec.log");
  switch (status) {
    case 0: {
      // Without an expected image exit 0 is already wrong, so the target is not read.
      if (!expect.sent) return {InputOutcome::kWrongComplete, 0, "complete, yet had to be refused"};
      const test_support::Image image =
          test_support::ParseIntelHex(test_support::ReadFile(work / "image.hex"));
      // The images are compared whole: an extra byte in the target fails just as a missing one
      // does.
      if (verdict != 0 || image != *expect.sent) {
        return {InputOutcome::kWrongComplete, 0,
                "the target's image differs (nexosim verdict " + std::to_string(verdict) + ")"};
      }
      if (!expect.left_out) return {InputOutcome::kExact, 0, ""};
      if (!SaysSomethingElse(errors)) {
        return {InputOutcome::kWrongComplete, 0, "complete, the file's data left out untold"};
      }
      return {InputOutcome::kToldLeftOut, 0, ""};
    }
    case 1:
      return {InputOutcome::kErrorPath, 1, ""};
    case 2:
    case 3:
    case 4:
      // Both signs are needed: exit 3 with an empty request log but "Communications opened" in the
      // output is kOther, not kRefused.
      if (requests.empty() && output.find("Communications opened") == std::string::npos) {
        return {InputOutcome::kRefused, status, ""};
      }
      if (status == 2 && test_support::LeftTheBusLast(requests)) {
        return {InputOutcome::kAbortBusLeft, 2, ""};
      }
      return {InputOutcome::kOther, status,
              "exit status " + std::to_string(status) + " after the port was opened"};
    default:
      return {InputOutcome::kOther, status,
              status < 0 ? "killed by a signal" : "exit status " + std::to_string(status)};
  }
}

}  // namespace

InputResult RunInput(const InputCase& input, uint32_t seed, const fs::path& programs,
                     const fs::path& work) {
  const fs::path program = work / "program";
  fs::create_directories(program);
  test_support::LinkPrograms(programs, program);
  const fs::path hex = program / "app.hex";
  const InputExpectation expect = input.prepare(program, hex);

  std::vector<std::string> sim_args = test_support::NexosimCommand(work);
  sim_args.push_back("--exec-log");
  sim_args.push_back((work / "exec.log").string());
  ChildProcess sim(ChildOptions{sim_args, {}, false});
  const std::string port = test_support::NexosimPort(sim, kStartBound);
  if (port.empty()) return {InputOutcome::kOther, -1, "nexosim did not start"};
  ChildOptions options = test_support::TesselOptions(program, port, {"app.hex"}, work, false);
  // Applied after the usual options are filled in, so a case can change them.
  if (input.start) input.start(options);
  ChildProcess tessel(options);
  if (test_support::kResidentMemoryMeasures) {  // the sanitizer's shadow would not fit
    // Set on tessel's pid from outside, so this process and nexosim keep their own limits.
    const rlimit data{kInputDataLimit, kInputDataLimit};
    prlimit(tessel.pid(), RLIMIT_DATA, &data, nullptr);
  }
  if (input.event) {
    if (input.timed) {
      // The seed alone fixes the count: at most 10000 of some 20,000 requests, so the event is
      // aimed at the first half of the download.
      std::mt19937 random(seed);
      WaitForRequests(tessel, work / "exec.log",
                      std::uniform_int_distribution<size_t>(kEarliestEvent, kLatestEvent)(random));
    }
    input.event(tessel, hex);
  }
  const int status = tessel.Wait(kInputRunBound);
  // nexosim ends by itself once a host that it heard has closed the port; else it is told to.
  if (!sim.WaitForExit(milliseconds(2000))) sim.Signal(SIGTERM);
  // nexosim must have ended before Judge reads its image and request log.
  const int verdict = sim.Wait(kStartBound);
  return Judge(expect, status, tessel.timed_out(), verdict, tessel.output(), tessel.errors(), work);
}

}  // namespace faults
