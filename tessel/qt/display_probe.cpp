/*
 * Finds out whether a display is usable by forking a child that does nothing but construct a
 * QGuiApplication, and judging by how that child ends. The parent first drains the child's
 * standard error through a pipe, then collects its exit status; the two together give the answer
 * and its reason. A stop request or an overrun ends the child by force, and each path that started
 * a child reaps it before returning.
 */
#include "tessel/qt/display_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>

namespace tessel::qt {
namespace {

using Clock = std::chrono::steady_clock;
using Answer = DisplayProbe::Answer;

[[noreturn]] void TryTheDisplay(int error_fd) {
  dup2(error_fd, STDERR_FILENO);
  char name[] = "tessel";
  char* argv[] = {name, nullptr};
  int argc = 1;
  QGuiApplication app(argc, argv);
  _exit(0);  // nothing of the application is wound down: the parent goes on
}

// Never negative, since poll takes a negative timeout as a wait without end; 0.4 ms left rounds
// down to 0.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll skips a negative descriptor, so with -1 this is a plain sleep of `wait_ms` that returns
// false.
bool StopRequested(int stop_fd, int wait_ms) {
  pollfd p{stop_fd, POLLIN, 0};
  return poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN);
}

// Reads what the child writes to standard error into `text` until the stream ends, `deadline`
// passes or a stop request comes; true for the stop. A signal only interrupts the wait: a stop
// shows on `stop_fd`.
bool ReadUntilEndOrStop(int fd, int stop_fd, Clock::time_point deadline, std::string& text) {
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = poll(waits, 2, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (waits[1].revents & POLLIN) return true;
    if (ready <= 0) return false;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  // Reaps the child so that no zombie stays behind; a signal can cut the wait short, hence the
  // retry.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

DisplayProbe ProbeDisplay(int stop_fd) {
  int error_pipe[2];
  // No way to ask: Qt decides.
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return {Answer::kWindowsCanOpen};
  const pid_t pid = fork();
  if (pid == 0) TryTheDisplay(error_pipe[1]);
  // While the parent held this write end, its read would never meet the end of the stream, even
  // after the child's exit.
  close(error_pipe[1]);
  if (pid < 0) {
    close(error_pipe[0]);
    return {Answer::kWindowsCanOpen};
  }
  std::string errors;
  const bool stopped =
      ReadUntilEndOrStop(error_pipe[0], stop_fd, Clock::now() + kDisplayProbeBound, errors);
  close(error_pipe[0]);
  if (stopped) {
    Kill(pid);
    return {Answer::kStopped};
  }
  int status = 0;
  bool ended = false;
  const auto deadline = Clock::now() + std::chrono::seconds(1);  // its stream ended: exiting
  // The 10 ms wait for a stop request also spaces out the checks on the child.
  while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && Clock::now() < deadline) {
    if (StopRequested(stop_fd, 10)) {
      Kill(pid);
      return {Answer::kStopped};
    }
  }
  if (!ended) {
    Kill(pid);
    return {Answer::kWindowsCannotOpen, "no display server answered within " +
                                            std::to_string(kDisplayProbeBound.count()) + " s"};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {Answer::kWindowsCanOpen};
  // Without a newline, find gives npos and the whole text is taken.
  const std::string first_line = errors.substr(0, errors.find('\n'));
  if (!first_line.empty()) return {Answer::kWindowsCannotOpen, first_line};
  return {Answer::kWindowsCannotOpen,
          WIFSIGNALED(status) ? "Qt ended with signal " + std::to_string(WTERMSIG(status))
                              : "Qt ended with exit status " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace tessel::qt
