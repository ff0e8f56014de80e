#include <io.h>
#include <windows.h>

#include "tessel/term/terminal_width.h"

namespace tessel {
namespace {

constexpr int kDefaultColumns = 80;

// The console sends no signal when resized: each look compares with the width last seen.
int seen_columns = 0;
HANDLE watched = nullptr;

int ColumnsOf(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return kDefaultColumns;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : kDefaultColumns;
}

}  // namespace

int TerminalColumns(int fd) {
  watched = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  seen_columns = ColumnsOf(watched);
  return seen_columns;
}

void WatchTerminalWidth() {}

bool TakeWidthChange() { return watched != nullptr && ColumnsOf(watched) != seen_columns; }

std::string ClearRestOfLine(std::size_t drawn, int columns) {
  // Blanks to the last column but one: one in the last column moves the cursor to the next line.
  const std::size_t last = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  return std::string(last > drawn ? last - drawn : 0, ' ');
}

}  // namespace tessel
