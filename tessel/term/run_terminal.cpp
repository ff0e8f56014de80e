#include "tessel/term/run_terminal.h"

#include <unistd.h>

#include <cstdio>

#include "tessel/core/command_line/command_line.h"
#include "tessel/core/download/f_feedback.h"
#include "tessel/core/download/start.h"
#include "tessel/term/terminal_front_end.h"

namespace tessel {
namespace {

// What stays of a run on the standard streams besides the face's own lines: the result object
// of --json on standard output, and under -q the one line that says why it failed.
int Finish(const Invocation& invocation, const RunResult& result) {
  if (invocation.verbosity == Invocation::Verbosity::kQuiet && !result.reason.empty()) {
    std::fprintf(stderr, "tessel: %s\n", result.reason.c_str());
  }
  return FinishRun(invocation, result);
}

}  // namespace

int RunTerminalFrontEnd(const Invocation& invocation) {
  // Under --json standard output carries the result object alone.
  std::FILE* log = invocation.json ? stderr : stdout;
  TerminalFrontEnd ui(STDIN_FILENO, log, stderr,
                      invocation.verbosity == Invocation::Verbosity::kQuiet);
  auto CANComm1 = CreateCANComm1();
  if (!CANComm1.ok()) {
    const automation::Error& error = CANComm1.error();
    // The main window cannot load without its control; say why in the log's own form.
    if (invocation.verbosity != Invocation::Verbosity::kQuiet) {
      const std::string line = LocalTimeOfDay() + "\t" + error.description + "\n";
      std::fwrite(line.data(), 1, line.size(), log);
    }
    ShowMissingComponentNotice(ui, error);
    return Finish(invocation, MissingComponentResult(error));
  }
  F_Feedback window(ui, *CANComm1.value(), LocalTimeOfDay);
  Start(ui, window, invocation.hex_file, invocation.settings_file, invocation.run);
  ui.SetEvents(nullptr);
  return Finish(invocation, window.Result());
}

}  // namespace tessel
