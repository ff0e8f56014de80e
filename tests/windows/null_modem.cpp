// null_modem: two COM ports of a Wine prefix joined like a null-modem cable, for the length of
// one program's run.
//
//   null_modem DOSDEVICES NAME1 NAME2 PROGRAM [ARGS...]
//
// Makes two pseudo-terminals, links DOSDEVICES/NAME1 and DOSDEVICES/NAME2 (com7, com8) to them,
// carries every byte written at one port to the other, runs PROGRAM, and ends with its exit
// status once the links are gone again. The pseudo-terminals' own ends stay open here and raw,
// so a port that a program closes and opens again finds the line as it left it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

struct Line {
  int master = -1;
  int slave = -1;  // held so that the line never hangs up between a program's opens
  std::string path;
};

bool OpenLine(Line& line) {
  line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) return false;
  char name[128];
  if (ptsname_r(line.master, name, sizeof name) != 0) return false;
  line.path = name;
  line.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios raw;
  if (line.slave < 0 || tcgetattr(line.slave, &raw) != 0) return false;
  cfmakeraw(&raw);
  return tcsetattr(line.slave, TCSANOW, &raw) == 0;
}

// Moves what has come at `from` to `to`; false when `from` has failed.
bool Carry(int from, int to) {
  char buffer[4096];
  const ssize_t got = read(from, buffer, sizeof buffer);
  if (got <= 0) return false;
  for (ssize_t sent = 0; sent < got;) {
    const ssize_t n = write(to, buffer + sent, static_cast<size_t>(got - sent));
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: null_modem DOSDEVICES NAME1 NAME2 PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::filesystem::path devices = argv[1];
  Line lines[2];
  std::filesystem::path links[2] = {devices / argv[2], devices / argv[3]};
  for (int i = 0; i < 2; ++i) {
    std::error_code ec;
    std::filesystem::remove(links[i], ec);
    if (!OpenLine(lines[i])) {
      std::perror("null_modem: pseudo-terminal");
      return 2;
    }
    std::filesystem::create_symlink(lines[i].path, links[i], ec);
    if (ec) {
      std::fprintf(stderr, "null_modem: %s: %s\n", links[i].c_str(), ec.message().c_str());
      return 2;
    }
  }
  pid_t child;
  if (posix_spawnp(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
    std::perror("null_modem: start");
    return 2;
  }
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    struct pollfd waits[2] = {{lines[0].master, POLLIN, 0}, {lines[1].master, POLLIN, 0}};
    if (poll(waits, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if ((waits[i].revents & POLLIN) != 0) Carry(lines[i].master, lines[1 - i].master);
    }
  }
  for (const auto& link : links) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
