// nexosim as a program: its CAN side driven through a pseudo-terminal and the serial boot
// library's four calls, the way the component drives it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "talvex/talvex.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::HasSubstr;

constexpr int kTimeOutMs = 2000;
constexpr auto kProcessBound = std::chrono::seconds(30);

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One nexosim process, its standard output read through a pipe.
class Nexosim {
 public:
  explicit Nexosim(std::vector<std::string> args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    args.insert(args.begin(), NEXOSIM_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, NEXOSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
  }
  ~Nexosim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The first line: the pseudo-terminal's path.
  std::string PortPath() {
    const std::string text = ReadUntil([](const std::string& t) { return t.find('\n') != t.npos; });
    return text.substr(0, text.find('\n'));
  }

  // Stops nexosim as a user would and gives its exit status; `output` gets the rest of its
  // standard output.
  int Stop(std::string* output) {
    kill(pid_, SIGTERM);
    *output = ReadUntil([](const std::string&) { return false; });
    int status = -1;
    const auto deadline = steady_clock::now() + kProcessBound;
    while (waitpid(pid_, &status, WNOHANG) == 0 && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads until `done` holds for what was read since the last call, or end of file, or the
  // bound.
  template <typename Done>
  std::string ReadUntil(Done done) {
    const auto deadline = steady_clock::now() + kProcessBound;
    while (!done(text_) && steady_clock::now() < deadline) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text_.append(buffer, static_cast<size_t>(n));
    }
    const std::string text = text_;
    text_.erase(0, text_.find('\n') == std::string::npos ? text_.size() : text_.find('\n') + 1);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

// The host side: the component's register accesses through the four calls.
class Host {
 public:
  explicit Host(const std::string& port_path) {
    setenv("TALVEX_COM9", port_path.c_str(), 1);
    handle_ = OpenNexo("COM9", 57600, kTimeOutMs);
  }
  ~Host() {
    if (handle_ > 0) CloseNexo(handle_);
  }
  bool open() const { return handle_ > 0; }

  void Write(int32_t address, std::vector<uint8_t> bytes) {
    const DeviceRequest request{
        TALVEX_WRITE_DATA_MEMORY, static_cast<uint8_t>(bytes.size()), 0, address, 1, 1, 3};
    ASSERT_GT(WriteNexo(handle_, &request, bytes.data()), 0);
  }
  uint8_t Read(int32_t address) {
    uint8_t value = 0;
    const DeviceRequest request{TALVEX_READ_DATA_MEMORY, 1, 0, address, 1, 1, 3};
    EXPECT_GT(ReadNexo(handle_, &request, &value), 0);
    return value;
  }
  void Configure() {
    Write(0xF70, {0xC1, 0xBA, 0x07});  // the download program's default timing
    Write(0xF6F, {0x00});              // on the bus
  }
  bool PutMsgReady() { return !(Read(0xF40) & 0x08); }
  // PutMsg of an extended frame on transmit buffer 0, after waiting for it to be free.
  void PutMsg(uint32_t id, const std::vector<uint8_t>& data) {
    const auto deadline = steady_clock::now() + kProcessBound;
    while (!PutMsgReady()) ASSERT_LT(steady_clock::now(), deadline) << "buffer never freed";
    std::vector<uint8_t> image = {static_cast<uint8_t>(id >> 21),
                                  static_cast<uint8_t>(((id >> 13) & 0xE0) | ((id >> 16) & 3) | 8),
                                  static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                                  static_cast<uint8_t>(data.size())};
    image.insert(image.end(), data.begin(), data.end());
    Write(0xF41, image);
    Write(0xF40, {0x08});
  }
  void Control(uint8_t command, uint32_t address, uint16_t field) {
    PutMsg(4, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address >> 16), 0, 28, command, static_cast<uint8_t>(field),
               static_cast<uint8_t>(field >> 8)});
  }
  // Start, each region in frames of 8 bytes, end with `checksum_error` added to the field.
  void Download(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& regions,
                uint16_t checksum_error = 0) {
    uint32_t sum = 0;
    Control(2, 0x200, 0);
    for (const auto& [start, bytes] : regions) {
      Control(0, start, 0);
      for (size_t offset = 0; offset < bytes.size(); offset += 8) {
        const std::vector<uint8_t> block(bytes.begin() + offset, bytes.begin() + offset + 8);
        for (uint8_t b : block) sum += b;
        PutMsg(5, block);
      }
    }
    Control(3, 0x200, static_cast<uint16_t>(0x10000 - (sum & 0xFFFF) + checksum_error));
    const auto deadline = steady_clock::now() + kProcessBound;
    while (!PutMsgReady()) ASSERT_LT(steady_clock::now(), deadline);
  }

 private:
  int32_t handle_ = 0;
};

class NexosimCanTest : public ::testing::Test {
 protected:
  NexosimCanTest()
      : dir_(std::filesystem::path(::testing::TempDir()) /
             ("nexosim_can_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~NexosimCanTest() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed * 3 + i * 5);
  return bytes;
}

TEST_F(NexosimCanTest, BootStreamGivesTheImageTheLogAndTheVerdict) {
  const std::string image = dir_ / "image.hex";
  const std::string log = dir_ / "bus.log";
  Nexosim nexosim({"--image", image, "--log", log, "--expect-complete"});
  const std::string port = nexosim.PortPath();
  ASSERT_FALSE(port.empty());
  {
    Host host(port);
    ASSERT_TRUE(host.open());
    host.Configure();
    host.Download({{0x200, Bytes(16, 1)}, {0x10000, Bytes(24, 2)}});
  }
  std::string output;
  EXPECT_EQ(nexosim.Stop(&output), 0);
  EXPECT_EQ(output,
            "boot target: 2 regions 0x000200-0x00020F 0x010000-0x010017, 40 bytes, 9 frames, 0 "
            "malformed, checksum good\n");
  EXPECT_THAT(ReadFile(image), HasSubstr(":020000040001F9\n"));
  const std::string logged = ReadFile(log);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 9);
  EXPECT_THAT(logged, HasSubstr(" nexo0 00000004#000200001C020000\n"));
}

TEST_F(NexosimCanTest, WrongChecksumFailsTheExpectedCompletion) {
  Nexosim nexosim({"--expect-complete"});
  {
    Host host(nexosim.PortPath());
    ASSERT_TRUE(host.open());
    host.Configure();
    host.Download({{0x200, Bytes(8, 3)}}, 1);
  }
  std::string output;
  EXPECT_EQ(nexosim.Stop(&output), 1);
  EXPECT_THAT(output, HasSubstr("checksum bad"));
}

TEST_F(NexosimCanTest, TransmitRequestClearsOnlyAfterTheFrameTimeAndNeverOffTheBus) {
  // 10 kHz: 8 ms a bit, so the 142-bit control frame takes 1.136 s on the bus.
  Nexosim nexosim({"--osc-hz", "10000"});
  Host host(nexosim.PortPath());
  ASSERT_TRUE(host.open());
  host.Configure();
  const auto sent = steady_clock::now();
  host.PutMsg(4, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00});
  EXPECT_FALSE(host.PutMsgReady());
  while (!host.PutMsgReady()) ASSERT_LT(steady_clock::now(), sent + kProcessBound);
  EXPECT_GE(steady_clock::now() - sent, milliseconds(1136));

  host.Write(0xF6F, {0x40});
  host.Write(0xF6F, {0x60});
  host.PutMsg(4, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00});
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_FALSE(host.PutMsgReady());
}

}  // namespace
