/*
 * Replays a terminal byte stream into lines of text in one pass, keeping only the current line and
 * a cursor column. The cursor never moves up, so a finished line is not changed again until the
 * trailing blanks are cut at the end.
 */
#include "tests/windows/console_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace test_support {

std::vector<std::string> ConsoleScreenLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string& line = lines.back();
    const char c = bytes[at];
    if (c == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      size_t end = at + 2;
      while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
      // A sequence cut off by the end of the input is dropped.
      if (end == bytes.size()) break;
      const std::string parameter = bytes.substr(at + 2, end - at - 2);
      // A missing count means 1, and so does a private "?" parameter; "5" before C moves five
      // columns.
      const size_t count = parameter.empty() || parameter[0] == '?'
                               ? 1
                               : std::strtoul(parameter.c_str(), nullptr, 10);
      if (bytes[end] == 'C') column += count;
      // The column is unsigned, so the move back is capped at the line's start to keep it from
      // wrapping.
      if (bytes[end] == 'D') column -= std::min(column, count);
      if (bytes[end] == 'K' && column < line.size()) line.resize(column);
      at = end;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (static_cast<unsigned char>(c) >= ' ') {
      // The cursor may stand past the text after a forward move, and the gap is filled with
      // blanks: "ab", ESC [ 3 C, "c" writes at column 5 and gives "ab   c".
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the
  // whole line.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  // Drops the one empty line that a final LF opens; empty input thus gives no lines at all.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace test_support
