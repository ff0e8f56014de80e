// run_terminal.h: the download program with its terminal face.
#ifndef TESSEL_TERM_RUN_TERMINAL_H_
#define TESSEL_TERM_RUN_TERMINAL_H_

#include "tessel/core/command_line/command_line.h"

namespace tessel {

// Runs the one download and returns its outcome as the exit status: 0 complete, 1 the error
// path, 2 aborted by the user, 3 no or invalid HEX file, 4 a bad setting, 5 aborted by the
// watchdog.
int RunTerminalFrontEnd(const Invocation& invocation);

}  // namespace tessel

#endif  // TESSEL_TERM_RUN_TERMINAL_H_
