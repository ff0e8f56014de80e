#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tessel/core/platform/stop_request.h"

namespace tessel {
namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT};

volatile std::sig_atomic_t first_signal = 0;
int pipe_fds[2] = {-1, -1};

extern "C" void OnStopSignal(int signal_number) {
  if (first_signal != 0) return;
  first_signal = signal_number;
  const int saved_errno = errno;  // the code interrupted may be about to read it
  const char byte = 1;
  (void)!write(pipe_fds[1], &byte, 1);  // async-signal-safe; the pipe never fills
  errno = saved_errno;
}

}  // namespace

void CatchStopSignals() {
  if (pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = -1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int s : kStopSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    // One ignored from the start stays so: nohup, or a shell's background job, asked for it.
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
    sigaddset(&stop_signals, s);
  }
  // One that came while blocked, before the program started, is a request all the same.
  sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return first_signal; }

int StopSignalFd() { return pipe_fds[0]; }

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
      return "SIGHUP";
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace tessel
