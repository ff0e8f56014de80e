/*
 * Asks the kernel for the width of a terminal, and turns SIGWINCH into a flag that the handler
 * sets and TakeWidthChange polls and clears.
 */
#include <sys/ioctl.h>

#include <csignal>

#include "tessel/term/terminal_width.h"

namespace tessel {
namespace {

constexpr int kDefaultColumns = 80;

volatile std::sig_atomic_t width_changed = 0;

extern "C" void OnWindowChange(int) { width_changed = 1; }

}  // namespace

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

void WatchTerminalWidth() {
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool TakeWidthChange() {
  if (!width_changed) return false;
  // A flag, not a count: several resizes between two calls give one true.
  width_changed = 0;
  return true;
}

std::string ClearRestOfLine(std::size_t, int) { return "\033[K"; }

}  // namespace tessel
