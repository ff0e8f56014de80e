// input_run.h: one whole download with one hostile input or event of the program's own side
// (its HEX file, its settings, its standard streams, signals, the display), and what became of it.
//
// A run puts tessel, its libraries and the case's files into a program folder of its own and
// downloads into nexosim (`--expect-complete`, the image, the frame log and the request log),
// the case's event at its moment, then judges by the exit status, nexosim's outputs and what
// tessel said. Every run is bounded in time (kInputRunBound) and, but under the address
// sanitizer, in memory (kInputDataLimit).
#ifndef TESTS_FAULTS_INPUT_RUN_H_
#define TESTS_FAULTS_INPUT_RUN_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/boot_image.h"
#include "tests/support/child_process.h"

namespace faults {

inline constexpr std::chrono::milliseconds kInputRunBound{60000};
inline constexpr uint64_t kInputDataLimit = 1ull << 30;  // a run that needs more is a fault

enum class InputOutcome {
  kExact,          // complete: nexosim agrees and the target holds exactly what it must
  kToldLeftOut,    // complete, the file's bytes outside every region, and a line saying so
  kRefused,        // ended before the port was opened (exit 2, 3 or 4), nothing executed
  kAbortBusLeft,   // exit 2 with the module taken off the bus last and the port closed
  kErrorPath,      // exit 1
  kOther,          // anything else: a crash, a hang, another exit status
  kWrongComplete,  // exit 0, but the target does not hold what it must, or nobody was told
};
inline constexpr int kInputOutcomes = 7;

// What a case's files ask of a download.
struct InputExpectation {
  // What a complete download leaves in the target; nullopt when none may complete (the input
  // must be refused).
  std::optional<test_support::Image> sent;
  // The HEX file holds bytes that no region covers: a complete download must say so.
  bool left_out = false;
};

struct InputCase {
  std::string name;
  // Writes the settings file into the program folder and the HEX file at `hex`.
  std::function<InputExpectation(const std::filesystem::path& program,
                                 const std::filesystem::path& hex)>
      prepare;
  // Changes how tessel is started (environment, streams, blocked signals).
  std::function<void(test_support::ChildOptions&)> start = {};
  // Done to the running tessel: right after its start or, when `timed`, once nexosim has
  // executed a number of requests drawn from the seed (the download is under way).
  std::function<void(test_support::ChildProcess&, const std::filesystem::path& hex)> event = {};
  bool timed = false;  // the row runs once per seed; otherwise once
};

struct InputResult {
  InputOutcome outcome = InputOutcome::kOther;
  int status = -1;     // tessel's exit status; -1 when it did not exit by itself
  std::string detail;  // why, for the last two outcomes
};

// One run of `input` with `seed`: the programs linked from `programs` (a folder that
// test_support::CopyPrograms filled), its files in `work` (an empty folder of its own).
InputResult RunInput(const InputCase& input, uint32_t seed, const std::filesystem::path& programs,
                     const std::filesystem::path& work);

}  // namespace faults

#endif  // TESTS_FAULTS_INPUT_RUN_H_
