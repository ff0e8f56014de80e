// terminal.h: the controlling terminal as the terminal face uses it: raw key input.
//
// While a Terminal exists, standard input (when it is a terminal and this process is in its
// foreground process group) reads keys one at a time without echo; the destructor puts the
// terminal back as it found it, on every way out that runs destructors. A process in the
// background leaves the terminal alone and reads no keys. Ctrl+C stays a SIGINT, a stop
// request (stop_request.h). On Windows the terminal is the console (terminal_win32.cpp): its
// line input and echo are turned off, Ctrl+C stays a control event.
#ifndef TESSEL_TERM_TERMINAL_H_
#define TESSEL_TERM_TERMINAL_H_

#ifndef _WIN32
#include <termios.h>
#endif

#include <optional>
#include <string>
#include <vector>

namespace tessel {

class Terminal {
 public:
  explicit Terminal(int input_fd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool input_is_terminal() const { return saved_.has_value(); }

  // Keys typed since the last call, without waiting. Escape sequences (arrow keys and the
  // like) are dropped, so that only a lone Esc reads as 27.
  std::vector<int> PendingKeys();
  // A line typed at a prompt, with echo; nullopt at end of input or on a stop signal.
  std::optional<std::string> ReadLine();

 private:
  void EnterRaw();
  void Restore();

  int fd_;
#ifdef _WIN32
  void* console_;                       // the console's input handle
  std::optional<unsigned long> saved_;  // its mode as found
#else
  std::optional<termios> saved_;
#endif
};

}  // namespace tessel

#endif  // TESSEL_TERM_TERMINAL_H_
