#include "nexosim/target/gpsim_target.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "digits/hex_digit.h"
#include "nexosim/target/target_script.h"

extern char** environ;

namespace nexosim::target {
namespace {

namespace fs = std::filesystem;

constexpr int kStartBoundMs = 20000;
constexpr auto kEndBound = std::chrono::seconds(30);

// Waits for the child within `bound`; its exit status, or -1 when it did not end in time.
int WaitFor(pid_t pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (got < 0 || std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Why `path` is no Intel HEX image gpsim would load whole, or empty: gpsim itself runs on with
// whatever it could read, and the target would then stay silent.
std::string HexProblem(const std::string& path) {
  std::ifstream in(path);
  if (!in) return path + ": cannot be read";
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = path + ": line " + std::to_string(number);
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
      return where + " is no Intel HEX record";
    }
    std::vector<int> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      const std::optional<int> high = digits::HexDigitValue(line[i]);
      const std::optional<int> low = digits::HexDigitValue(line[i + 1]);
      if (!high || !low) return where + " is no Intel HEX record";
      bytes.push_back(*high * 16 + *low);
    }
    int sum = 0;
    for (int byte : bytes) sum += byte;
    if (static_cast<size_t>(bytes[0]) + 5 != bytes.size()) return where + ": wrong length";
    if ((sum & 0xFF) != 0) return where + ": bad checksum";
    if (bytes[3] == 1) return {};
  }
  return path + ": no end record";
}

}  // namespace

std::optional<std::string> GpsimTarget::Missing() {
  if (std::string(NEXOSIM_GPSIM).empty() || !fs::exists(NEXOSIM_GPSIM)) {
    return std::string("--target-firmware needs gpsim, which is not installed");
  }
  if (!fs::exists(NEXOSIM_TARGET_MODULES)) {
    return std::string(
        "--target-firmware needs the firmware bench's gpsim module, a test tool "
        "of the build tree, which is not built: " NEXOSIM_TARGET_MODULES);
  }
  return std::nullopt;
}

std::unique_ptr<GpsimTarget> GpsimTarget::Start(const std::string& image,
                                                const std::string& flash_file,
                                                bus::CanSimulation& simulation,
                                                std::string* error) {
  if (const std::string problem = HexProblem(image); !problem.empty()) {
    *error = problem;
    return nullptr;
  }
  std::string folder_template = (fs::temp_directory_path() / "nexosim_target.XXXXXX").string();
  if (mkdtemp(folder_template.data()) == nullptr) {
    *error = "no folder for gpsim's script";
    return nullptr;
  }
  const std::string folder = folder_template;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = "no socket for the target's bus";
    fs::remove_all(folder);
    return nullptr;
  }
  // gpsim's end must survive exec; nexosim's stays its own.
  fcntl(pair[1], F_SETFD, 0);
  const std::string script = folder + "/target.stc";
  std::ofstream(script) << FormatTargetScript({NEXOSIM_TARGET_MODULES, "", pair[1],
                                               flash_file.empty()
                                                   ? std::string()
                                                   : fs::absolute(flash_file).string()})
                        // Should the simulation ever stop, gpsim ends rather than read commands.
                        << "run\nquit\n";
  const std::string output = folder + "/gpsim.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args = {NEXOSIM_GPSIM, "-i", "-p", "p18f458", "-c", script, image};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    fs::remove_all(folder);
    *error = "gpsim did not start";
    return nullptr;
  }
  std::unique_ptr<GpsimTarget> target(new GpsimTarget(pid, folder, flash_file, simulation));
  auto peer = std::make_unique<bus::BusPeer>(pair[0]);
  // Frames cannot come before the PIC runs: nothing is lost while this waits.
  while (!peer->running() && !peer->closed() && peer->WaitReadable(kStartBoundMs)) {
    peer->Receive();
  }
  if (!peer->running()) {
    *error = "the target did not start in gpsim: " + target->Output();
    return nullptr;
  }
  simulation.LinkPeer(std::move(peer));
  return target;
}

std::string GpsimTarget::Output() const {
  std::ifstream in(folder_ + "/gpsim.out");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void GpsimTarget::ResetAndWatch(const std::function<void()>& serve) {
  bus::BusPeer* peer = simulation_.peer();
  if (peer == nullptr) return;
  peer->SendReset();
  const auto until = std::chrono::steady_clock::now() + kEndBound;
  auto serving = [&] {
    if (peer->closed() || std::chrono::steady_clock::now() >= until) return false;
    serve();
    return true;
  };
  while (!peer->TakeReset()) {
    if (!serving()) return;
  }
  // The PIC's time runs behind this clock, never ahead: its own horizon tells how long it has
  // run since the reset.
  const can::Nanos reset_at = peer->horizon().value_or(can::Nanos(0));
  while (peer->frames_since_reset() == 0 &&
         peer->horizon().value_or(reset_at) < reset_at + kRunAfterReset) {
    if (!serving()) return;
  }
}

std::string GpsimTarget::Finish() {
  if (pid_ < 0) return {};
  simulation_.LinkPeer(nullptr);  // gpsim sees its peer go, and exits
  const int status = WaitFor(pid_, kEndBound);
  if (status < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (status != 0) return "gpsim did not end well: " + Output();
  if (!flash_file_.empty() && Output().find("flash_dump wrote ") == std::string::npos) {
    return flash_file_ + ": the target's flash was not written: " + Output();
  }
  return {};
}

GpsimTarget::~GpsimTarget() {
  if (pid_ >= 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

}  // namespace nexosim::target
