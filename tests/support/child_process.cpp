#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds CpuTime(const rusage& usage) {
  auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

std::vector<std::string> Environment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : options.environment) {
      replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  return env;
}

// The anonymous resident memory (heap, stacks) of the running program `pid`, in kilobytes; 0
// once it has ended. Not the exit's resource usage: a spawned child starts in this process's
// memory, whose peak it would report for a small program; and not all resident memory: how many
// pages of the shared libraries are mapped varies with the page cache.
long AnonymousResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "RssAnon:") {
      status >> kb;
      break;
    }
  }
  return kb;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = Environment(options);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  int child_out = -1, child_err = -1;
  std::string terminal_path;
  if (options.on_terminal) {
    out_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (out_fd_ < 0 || grantpt(out_fd_) != 0 || unlockpt(out_fd_) != 0) return;
    fcntl(out_fd_, F_SETFD, FD_CLOEXEC);  // children started by other threads must not hold it
    terminal_fd_ = fcntl(out_fd_, F_DUPFD_CLOEXEC, 0);
    char name[128];  // ptsname_r: tests start children from several threads at once
    if (ptsname_r(out_fd_, name, sizeof name) != 0) return;
    terminal_path = name;
    // A new session; the first terminal it opens becomes its controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    for (int fd : {0, 1, 2}) {
      posix_spawn_file_actions_addopen(&actions, fd, terminal_path.c_str(), O_RDWR, 0);
    }
    if (!options.output_file.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, options.output_file.c_str(), O_WRONLY, 0);
    }
  } else {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    child_out = out_pipe[1];
    child_err = err_pipe[1];
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.output_file.empty()) {
      posix_spawn_file_actions_adddup2(&actions, child_out, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, options.output_file.c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, child_err, 2);
  }
  for (int fd : options.closed) posix_spawn_file_actions_addclose(&actions, fd);
  sigset_t defaults, blocked;
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigemptyset(&blocked);
  for (int s : options.blocked) sigaddset(&blocked, s);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  short flags = 0;
  posix_spawnattr_getflags(&attributes, &flags);
  posix_spawnattr_setflags(&attributes, flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (child_out >= 0) close(child_out);
  if (child_err >= 0) close(child_err);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  if (terminal_fd_ >= 0) close(terminal_fd_);
}

bool ChildProcess::Pump(int wait_ms) {
  pollfd fds[2];
  nfds_t n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  if (poll(fds, n, wait_ms) <= 0) return true;
  for (nfds_t i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    const bool is_out = fds[i].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_text_ : err_text_).append(buffer, static_cast<size_t>(got));
    } else {  // end of the stream (a terminal's master reads EIO once the child is gone)
      close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

std::string ChildProcess::ReadUntil(const std::function<bool(const std::string&)>& done,
                                    std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!done(out_text_) && Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!Pump(static_cast<int>(std::max<int64_t>(1, left.count())))) break;
  }
  return out_text_;
}

void ChildProcess::Type(const std::string& bytes) {
  if (out_fd_ >= 0) (void)!write(out_fd_, bytes.data(), bytes.size());
}

std::optional<bool> ChildProcess::TerminalEchoes() const {
  termios modes{};
  if (terminal_fd_ < 0 || tcgetattr(terminal_fd_, &modes) != 0) return std::nullopt;
  return (modes.c_lflag & ECHO) != 0;
}

void ChildProcess::CloseOutput() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

void ChildProcess::CloseErrors() {
  if (err_fd_ >= 0) close(err_fd_);
  err_fd_ = -1;
}

void ChildProcess::HangUp() {
  CloseOutput();
  if (terminal_fd_ >= 0) close(terminal_fd_);
  terminal_fd_ = -1;
}

void ChildProcess::Signal(int signal_number) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal_number);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds bound) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + bound;
  while (!reaped_) {
    peak_anon_kb_ = std::max(peak_anon_kb_, AnonymousResidentKb(pid_));
    int status = 0;
    rusage usage{};
    const pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      cpu_time_ = CpuTime(usage);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    if (!Pump(20)) usleep(5000);  // both streams ended: only the exit is left to see
  }
  // What the child wrote before it ended is still in the pipes.
  const auto drain_deadline = Clock::now() + std::chrono::seconds(1);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < drain_deadline && Pump(50)) {
  }
  if (status_ < 0) return std::nullopt;
  return status_;
}

int ChildProcess::Wait(std::chrono::milliseconds bound) {
  if (pid_ <= 0) return -1;
  if (const std::optional<int> status = WaitForExit(bound)) return *status;
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    timed_out_ = true;
    status_ = -1;
  }
  return status_;
}

}  // namespace test_support
