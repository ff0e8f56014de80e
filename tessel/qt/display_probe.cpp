#include "tessel/qt/display_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

namespace tessel::qt {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void TryTheDisplay(int error_fd) {
  dup2(error_fd, STDERR_FILENO);
  char name[] = "tessel";
  char* argv[] = {name, nullptr};
  int argc = 1;
  QGuiApplication app(argc, argv);
  _exit(0);  // nothing of the application is wound down: the parent goes on
}

// What the child writes to standard error until it ends or `deadline` passes.
std::string ReadUntilEnd(int fd, Clock::time_point deadline) {
  std::string text;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

std::optional<std::string> WhyWindowsCannotOpen() {
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return std::nullopt;  // no way to ask: Qt decides
  const pid_t pid = fork();
  if (pid == 0) TryTheDisplay(error_pipe[1]);
  close(error_pipe[1]);
  if (pid < 0) {
    close(error_pipe[0]);
    return std::nullopt;
  }
  const std::string errors = ReadUntilEnd(error_pipe[0], Clock::now() + kDisplayProbeBound);
  close(error_pipe[0]);
  int status = 0;
  bool ended = false;
  const auto deadline = Clock::now() + std::chrono::seconds(1);  // its stream ended: exiting
  while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && Clock::now() < deadline) {
    usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return "no display server answered within " + std::to_string(kDisplayProbeBound.count()) + " s";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  const std::string first_line = errors.substr(0, errors.find('\n'));
  if (!first_line.empty()) return first_line;
  return WIFSIGNALED(status) ? "Qt ended with signal " + std::to_string(WTERMSIG(status))
                             : "Qt ended with exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace tessel::qt
