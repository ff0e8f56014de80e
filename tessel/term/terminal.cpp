#include "tessel/term/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace tessel {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) { interrupted = 1; }

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a prompt's read returns on Ctrl+C
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

constexpr unsigned char kEscape = 27;

// A job in the background (`tessel app.hex &`) that changed the terminal's modes would be
// stopped ("Stopped (tty output)"); it does without Esc instead.
bool InForeground(int fd) { return isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

}  // namespace

Terminal::Terminal(int input_fd) : fd_(input_fd) {
  CatchInterrupts();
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
    char c;
    const ssize_t n = read(fd_, &c, 1);
    if (n <= 0) break;  // end of input, or an interrupt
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

bool Terminal::TakeInterrupt() {
  if (!interrupted) return false;
  interrupted = 0;
  return true;
}

}  // namespace tessel
