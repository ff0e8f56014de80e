// terminal_width.h: the width of the terminal that the progress line is drawn on, and news of
// its changes (SIGWINCH; on Windows, whose console sends none, a look at its width).
#ifndef TESSEL_TERM_TERMINAL_WIDTH_H_
#define TESSEL_TERM_TERMINAL_WIDTH_H_

namespace tessel {

// The columns of the terminal on `fd`; 80 when it does not say.
int TerminalColumns(int fd);

// Catches SIGWINCH from now on. Interrupted calls resume (a prompt's read goes on reading).
void WatchTerminalWidth();
// True once for each change of size since the last call.
bool TakeWidthChange();

}  // namespace tessel

#endif  // TESSEL_TERM_TERMINAL_WIDTH_H_
