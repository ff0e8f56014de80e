// invocation.h: tessel's command line, read into what a run is asked to do.
//
// A line without any argument that begins with "-" is the HEX file's name as it stands: its
// arguments joined by single spaces, kept exactly, as the program's whole command line. Any
// other line is read as options and file words, in any order: options in both forms
// (`--settings FILE` and `--settings=FILE`), `--` ending them, every other argument a word of
// the file name (joined by single spaces). An argument that begins with "-" and is no option
// here is refused, so is a value that does not fit its option; nothing is opened then. A file
// whose name begins with "-" is given after `--` (or as ./-name). Pure: no system call.
#ifndef TESSEL_CORE_COMMAND_LINE_INVOCATION_H_
#define TESSEL_CORE_COMMAND_LINE_INVOCATION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tessel/core/settings/run_options.h"

namespace tessel {

struct Invocation {
  enum class Action { kDownload, kCheck, kHelp, kVersion, kListPorts };
  // -q: the errors only; -v: the serial boot library's trace besides the log.
  enum class Verbosity { kNormal, kQuiet, kTrace };

  Action action = Action::kDownload;
  std::string settings_file;  // --settings; empty: none named there
  std::string hex_file;       // the file words; empty: ask for it
  RunOptions run;     // --port, --baud, --can-bitrate, --osc, -v: over the settings' values
  bool json = false;  // --json: the result as JSON on standard output
  Verbosity verbosity = Verbosity::kNormal;
  std::string error;  // why the line cannot be taken, naming the option; empty: it can
};

// argv[0] is the program; the arguments from argv[1] on.
Invocation ParseCommandLine(int argc, const char* const* argv);

// A rate or frequency as the options take it: digits with an optional fraction and an optional
// k (thousands) or M (millions), a whole number from 1 in all ("125k", "1M", "83.3k",
// "250000"; not "0.5" nor "1.0001k"); std::nullopt for anything else or for more than `max`.
std::optional<uint64_t> ParseRate(const std::string& text, uint64_t max);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_INVOCATION_H_
