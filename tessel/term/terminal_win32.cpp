#include <io.h>
#include <windows.h>

#include "tessel/core/platform/stop_request.h"
#include "tessel/term/terminal.h"

namespace tessel {

namespace {

constexpr int kEscape = 27;
constexpr DWORD kRawOff = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
// After a read that Ctrl+C ended, the handler's thread may not have run yet.
constexpr DWORD kStopGraceMs = 200;

// The character a key gives, 0 for none. Arrow and function keys give none. Esc gives 27 on
// Windows; Wine's console on a Unix terminal gives a lone ESC byte as the Esc key without it.
int KeyCharacter(const KEY_EVENT_RECORD& key) {
  if (key.uChar.AsciiChar != 0) return static_cast<unsigned char>(key.uChar.AsciiChar);
  return key.wVirtualKeyCode == VK_ESCAPE ? kEscape : 0;
}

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
  // Wine's console on a Unix terminal reads the terminal only for a program that waits on its
  // input, and would never queue a key here; on Windows the wait changes nothing.
  WaitForSingleObject(console_, 0);
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(console_, &waiting) && waiting > 0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputA(console_, records, 64, &got) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (!key.bKeyDown) continue;
      const int character = KeyCharacter(key);
      if (character == 0) continue;
      for (WORD n = 0; n < key.wRepeatCount; ++n) keys.push_back(character);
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
