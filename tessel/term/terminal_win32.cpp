#include <io.h>
#include <windows.h>

#include "tessel/core/platform/stop_request.h"
#include "tessel/term/terminal.h"

namespace tessel {

const char* const kStreamLineEnd = "\r\n";
namespace {

constexpr DWORD kRawOff = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
// After a read that Ctrl+C ended, the handler's thread may not have run yet.
constexpr DWORD kStopGraceMs = 200;

}  // namespace

Terminal::Terminal(int input_fd)
    : fd_(input_fd), console_(reinterpret_cast<HANDLE>(_get_osfhandle(input_fd))) {
  DWORD mode = 0;
  if (GetConsoleMode(console_, &mode)) {
    saved_ = mode;
    EnterRaw();
  }
}

Terminal::~Terminal() { Restore(); }

void Terminal::EnterRaw() {
  // Processed input stays: Ctrl+C is still the console's control event.
  if (saved_) SetConsoleMode(console_, static_cast<DWORD>(*saved_) & ~kRawOff);
}

void Terminal::Restore() {
  if (saved_) SetConsoleMode(console_, static_cast<DWORD>(*saved_));
}

std::vector<int> Terminal::PendingKeys() {
  std::vector<int> keys;
  if (!saved_) return keys;
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(console_, &waiting) && waiting > 0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputA(console_, records, 64, &got) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      // Arrow and function keys carry no character: only a real Esc reads as 27.
      if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar != 0) {
        for (WORD n = 0; n < key.wRepeatCount; ++n) {
          keys.push_back(static_cast<unsigned char>(key.uChar.AsciiChar));
        }
      }
    }
  }
  return keys;
}

std::optional<std::string> Terminal::ReadLine() {
  Restore();  // a prompt echoes and edits as usual
  std::string line;
  bool got_line = false;
  for (;;) {
    char c;
    const int n = _read(fd_, &c, 1);
    // Ctrl+C ends the console's read with nothing; the stop request tells it from an end.
    if (n <= 0 || StopSignal() != 0 ||
        WaitForSingleObject(StopSignalEvent(), n <= 0 ? kStopGraceMs : 0) == WAIT_OBJECT_0) {
      break;
    }
    if (c == '\n') {
      got_line = true;
      break;
    }
    line += c;
  }
  EnterRaw();
  if (!got_line) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();  // the console ends lines CR LF
  return line;
}

}  // namespace tessel
