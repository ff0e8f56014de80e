#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tessel/core/platform/stop_request.h"
#include "tessel/term/terminal.h"

namespace tessel {
namespace {

constexpr unsigned char kEscape = 27;

// A job in the background (`tessel app.hex &`) that changed the terminal's modes would be
// stopped ("Stopped (tty output)"); it does without Esc instead.
bool InForeground(int fd) { return isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

}  // namespace

Terminal::Terminal(int input_fd) : fd_(input_fd) {
  termios current{};
  if (InForeground(fd_) && tcgetattr(fd_, &current) == 0) {
    saved_ = current;
    EnterRaw();
  }
}

Terminal::~Terminal() { Restore(); }

void Terminal::EnterRaw() {
  if (!saved_) return;
  termios raw = *saved_;
  raw.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl+C still raises SIGINT
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
}

void Terminal::Restore() {
  if (saved_) tcsetattr(fd_, TCSANOW, &*saved_);
}

std::vector<int> Terminal::PendingKeys() {
  std::vector<int> keys;
  if (!saved_) return keys;
  pollfd p{fd_, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    unsigned char chunk[64];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == kEscape && i + 1 < n && (chunk[i + 1] == '[' || chunk[i + 1] == 'O')) {
        // A sequence: skip to its final byte.
        i += 2;
        while (i < n && (chunk[i] < 0x40 || chunk[i] > 0x7E)) ++i;
        continue;
      }
      keys.push_back(chunk[i]);
    }
  }
  return keys;
}

std::optional<std::string> Terminal::ReadLine() {
  Restore();  // a prompt echoes and edits as usual
  std::string line;
  bool got_line = false;
  for (;;) {
    // Waits on the stop descriptor too: a signal just before the read would not interrupt it.
    pollfd wait[2] = {{fd_, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    const int ready = poll(wait, 2, -1);
    if (ready < 0 && errno == EINTR) continue;  // a resized window, say; a stop shows next
    if (ready < 0 || (wait[1].revents & POLLIN)) break;
    char c;
    const ssize_t n = read(fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of input
    if (c == '\n') {
      got_line = true;
      break;
    }
    line += c;
  }
  EnterRaw();
  if (!got_line) return std::nullopt;
  return line;
}

}  // namespace tessel
