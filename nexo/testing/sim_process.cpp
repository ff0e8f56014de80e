/*
 * Runs a simulator program as a child process for tests. Start spawns it with its standard output
 * on a pipe and takes the first line printed as the port path; Signal and WaitForExit then act on
 * the running child. They share reaped_, which records that the exit status has been collected and
 * the process id is no longer the child's.
 */
#include "nexo/testing/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>

extern char** environ;

namespace nexo::testing {
namespace {

// The descriptor turns readable when the process exits, which lets WaitForExit wait in poll with a
// time limit.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Reads up to the first line end, waiting at most timeout_ms in all.
std::optional<std::string> ReadFirstLine(int fd, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    // One byte at a time, so that output after the line end stays in the pipe.
    ssize_t got = read(fd, &c, 1);
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

// Goes by the running executable's own location, so the working directory does not matter.
std::string ProgramBesideThisOne(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::unique_ptr<SimProcess> SimProcess::Start(const std::vector<std::string>& args,
                                              std::string* error, int timeout_ms,
                                              const std::string& program_path) {
  const std::string program = program_path.empty() ? ProgramBesideThisOne("nexosim") : program_path;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both ends out of the child; only the copy made by adddup2 survives there,
  // as its standard output.
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Otherwise a child that dies before printing its line would never give end of file, and
  // ReadFirstLine would use up its whole timeout.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    *error = "cannot start " + program;
    return nullptr;
  }
  // From here the object owns the child and the descriptors, so the failure return below cleans up
  // through the destructor.
  std::unique_ptr<SimProcess> process(new SimProcess(pid, OpenPidFd(pid), out[0]));
  std::optional<std::string> path = ReadFirstLine(out[0], timeout_ms);
  if (!path || path->empty()) {
    *error = program + " printed no port";
    return nullptr;
  }
  process->port_path_ = *path;
  return process;
}

void SimProcess::Signal(int signal_number) {
  // Once reaped, the process id may belong to another process.
  if (!reaped_) kill(pid_, signal_number);
}

// A timeout leaves the child unreaped, so the call can be repeated; after reaping, the stored
// status is returned at once.
std::optional<int> SimProcess::WaitForExit(int timeout_ms) {
  if (!reaped_) {
    struct pollfd wait = {pid_fd_, POLLIN, 0};
    if (poll(&wait, 1, timeout_ms) <= 0) return std::nullopt;
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  }
  return exit_status_;
}

SimProcess::~SimProcess() {
  if (!reaped_) {
    kill(pid_, SIGTERM);
    if (!WaitForExit(20000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  close(pid_fd_);
  close(output_fd_);
}

}  // namespace nexo::testing
