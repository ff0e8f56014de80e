#include "tessel/term/run_terminal.h"

#include <unistd.h>

#include <cstdio>

#include "tessel/core/download/f_feedback.h"
#include "tessel/core/download/start.h"
#include "tessel/term/terminal_front_end.h"

namespace tessel {

int RunTerminalFrontEnd(const Invocation& invocation) {
  TerminalFrontEnd ui(STDIN_FILENO, stdout, stderr);
  auto CANComm1 = CreateCANComm1();
  if (!CANComm1.ok()) {
    // The main window cannot load without its control; say why in the log's own form.
    const std::string line = LocalTimeOfDay() + "\t" + CANComm1.error().description + "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    ShowMissingComponentNotice(ui, CANComm1.error());
    return static_cast<int>(Outcome::kError);
  }
  F_Feedback window(ui, *CANComm1.value(), LocalTimeOfDay);
  Start(ui, window, invocation.hex_file, invocation.settings_file);
  ui.SetEvents(nullptr);
  return static_cast<int>(window.outcome());
}

}  // namespace tessel
