// console_screen.h: test helper: the text that Wine's console draws on a Unix terminal.
//
// Wine's console repaints its screen onto the terminal with cursor moves and erasures (a run
// of blanks comes as "erase to the line's end, cursor forward"), so the bytes are not the text
// written. These lines are what the terminal shows: printable characters put where the cursor
// is, CR to the line's start, LF to the next line, the sequences ESC [ n C (forward), n D
// (back), K (erase to the end of the line); every other sequence is left out. Trailing blanks
// are cut off.
#ifndef TESTS_WINDOWS_CONSOLE_SCREEN_H_
#define TESTS_WINDOWS_CONSOLE_SCREEN_H_

#include <string>
#include <vector>

namespace test_support {

std::vector<std::string> ConsoleScreenLines(const std::string& terminal_bytes);

}  // namespace test_support

#endif  // TESTS_WINDOWS_CONSOLE_SCREEN_H_
