#include "tessel/term/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "tessel/core/platform/stop_request.h"

namespace tessel {
namespace {

// What a process saw of its Terminal, as bits of its exit status.
constexpr int kRawInput = 1;     // input_is_terminal()
constexpr int kEchoKept = 2;     // the terminal still echoes
constexpr int kInterrupted = 4;  // a SIGTERM became the stop request

int Observe(int fd) {
  CatchStopSignals();
  Terminal terminal(fd);
  termios modes{};
  tcgetattr(fd, &modes);
  raise(SIGTERM);
  return (terminal.input_is_terminal() ? kRawInput : 0) | ((modes.c_lflag & ECHO) ? kEchoKept : 0) |
         (StopSignal() == SIGTERM ? kInterrupted : 0);
}

// Runs Observe in a grandchild on a new pseudo-terminal that is the controlling terminal of its
// session, in the terminal's foreground process group or in a group of its own. Its exit status,
// or -1 when it was stopped (as job control stops a background job that sets the terminal).
int ObserveOnTerminal(bool in_foreground) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -2;
  const std::string slave_name = ptsname(master);
  const pid_t leader = fork();
  if (leader == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    const pid_t job = fork();
    if (job == 0) {
      if (!in_foreground) setpgid(0, 0);
      _exit(Observe(slave));
    }
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, nullptr, 0);
      _exit(255);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 254);
  }
  int status = 0;
  waitpid(leader, &status, 0);
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 254) return -2;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(TerminalTest, TakesTheTerminalOnlyInItsForegroundProcessGroup) {
  EXPECT_EQ(ObserveOnTerminal(true), kRawInput | kInterrupted);
  // In the background: not stopped, the terminal's modes untouched, SIGTERM still heard.
  EXPECT_EQ(ObserveOnTerminal(false), kEchoKept | kInterrupted);
}

}  // namespace
}  // namespace tessel
