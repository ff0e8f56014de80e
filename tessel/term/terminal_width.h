// terminal_width.h: the width of the terminal that the progress line is drawn on, news of its
// changes (SIGWINCH; on Windows, whose console sends none, a look at its width), and how the
// rest of a line is cleared on it.
#ifndef TESSEL_TERM_TERMINAL_WIDTH_H_
#define TESSEL_TERM_TERMINAL_WIDTH_H_

#include <cstddef>
#include <string>

namespace tessel {

// The columns of the terminal on `fd`; 80 when it does not say.
int TerminalColumns(int fd);

// Catches SIGWINCH from now on. Interrupted calls resume (a prompt's read goes on reading).
void WatchTerminalWidth();
// True once for each change of size since the last call.
bool TakeWidthChange();

// What follows a line of `drawn` characters drawn from the start of a line of `columns`, so that
// nothing of a longer line drawn there before shows: erase-to-the-end (ESC [ K) on POSIX
// terminals; blanks on Windows, whose console shows ESC [ K as text unless asked for terminal
// sequences (and Wine's console shows it even then).
std::string ClearRestOfLine(std::size_t drawn, int columns);

}  // namespace tessel

#endif  // TESSEL_TERM_TERMINAL_WIDTH_H_
