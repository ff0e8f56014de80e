// fault_run.h: one whole download under one kind of fault, and what became of it.
//
// A run downloads an image of random bytes (32 KB unless its row says otherwise) through the tessel program (terminal face), the component and
// libtalvex.so into nexosim with the fault's options and a seed, then judges it by nexosim's
// verdict, the boot target's image, the frame log and the times involved. Every run is bounded:
// a tessel still running after kRunBound is killed and counted as hung.
#ifndef TESTS_FAULTS_FAULT_RUN_H_
#define TESTS_FAULTS_FAULT_RUN_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/boot_image.h"

namespace faults {

// The component's defaults, which tessel keeps.
inline constexpr int64_t kTimeOutMs = 1000;
inline constexpr int64_t kRetries = 3;
// How long after the device's last answer the error path may end.
inline constexpr int64_t kFailureBoundMs = (kRetries + 1) * kTimeOutMs;
// Process start and exit on top of that bound, on a loaded machine.
inline constexpr int64_t kFailureSlackMs = 1000;
inline constexpr std::chrono::milliseconds kRunBound{120000};

enum class Outcome {
  kComplete,       // complete, nexosim agrees and the target holds exactly the file's bytes
  kFailure,        // the error path, ended within kFailureBoundMs of the last answer
  kAbort,          // aborted (watchdog or Esc), no frame started after it, no end command
  kOther,          // anything else a download may not do, such as a late failure or a crash
  kWrongComplete,  // reported complete, but the target's image or verdict disagrees
  kFrameTwice,     // the frame log is no prefix of the expected sequence
  kHung,           // still running at kRunBound
};
inline constexpr int kOutcomes = 7;

// The image of a download, unless its row says otherwise.
inline constexpr uint32_t kImageBytes = 32 * 1024;

struct Fault {
  std::string name;
  // nexosim's fault options for one run, drawn from the run's own random numbers.
  std::function<std::vector<std::string>(std::mt19937&)> options;
  bool esc = false;  // Esc typed on tessel's terminal at a random moment
  uint32_t image_bytes = kImageBytes;
};

struct RunResult {
  Outcome outcome = Outcome::kOther;
  int64_t failure_gap_ms = -1;  // on the error path: from the last executed request to the end
  std::string detail;           // why, when the outcome is not one of the first three
  int64_t took_ms = 0;          // from tessel's start to its end
};

// What every run shares: the program folder (tessel, its libraries, tessel.INI), the image's
// HEX file, and what a whole download must put on the bus and into the target.
struct Download {
  std::filesystem::path program;
  std::filesystem::path hex;
  std::vector<test_support::Frame> expected;
  test_support::Image sent;
};

// Writes the program folder and an image of `image_bytes` random bytes into `folder`.
Download PrepareDownload(const std::filesystem::path& folder, uint32_t image_bytes);

// One run with `seed`, its files in `work` (an empty folder of its own).
RunResult RunOne(const Download& download, const Fault& fault, uint32_t seed,
                 const std::filesystem::path& work);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULT_RUN_H_
