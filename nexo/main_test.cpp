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

#include "nexo/can/register_driver.h"
#include "talvex/talvex.h"

extern char** environ;

namespace {

using namespace nexo::can;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::HasSubstr;

constexpr int kTimeOutMs = 2000;
constexpr auto kProcessBound = std::chrono::seconds(30);

// A file that cannot be opened gives an empty string, so the checks on its contents fail.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One nexosim process, its standard output read through a pipe.
class Nexosim {
 public:
  // Starts nexosim with its standard output on the pipe. When the pipe or the spawn fails, pid_ is
  // -1 and the destructor has no process to kill.
  explicit Nexosim(std::vector<std::string> args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    args.insert(args.begin(), NEXOSIM_PATH);
    std::vector<char*> argv;
    // argv points into the strings of args, so the program name is inserted before the first
    // pointer is taken.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, NEXOSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the test's own copy of the write end closed, read reports end of file once nexosim has
    // exited; otherwise Stop would read on until the bound.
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
    // The predicate below never holds, so the read runs to end of file and collects the summary
    // printed after the signal; the exit status is collected after that.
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
    // One bound covers the whole call. poll waits at most 100 ms at a time, so the bound is
    // checked even while nexosim prints nothing.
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
    // All the text is returned, but only its first line is dropped from text_: output that arrived
    // in the same read as the port path is kept for the next call.
    text_.erase(0, text_.find('\n') == std::string::npos ? text_.size() : text_.find('\n') + 1);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

// The device's memory as the component reaches it: through the four calls.
class TalvexMemory : public nexo::DeviceMemory {
 public:
  explicit TalvexMemory(const std::string& port_path) {
    // Set before the open, so that the name COM9 leads the library to the pseudo-terminal.
    setenv("TALVEX_COM9", port_path.c_str(), 1);
    handle_ = OpenNexo("COM9", 57600, kTimeOutMs);
  }
  ~TalvexMemory() override {
    if (handle_ > 0) CloseNexo(handle_);
  }
  bool open() const { return handle_ > 0; }

  bool Read(uint32_t address, std::span<uint8_t> out) override {
    return ReadNexo(handle_, &Request(TALVEX_READ_DATA_MEMORY, address, out.size()), out.data()) >
           0;
  }
  bool Write(uint32_t address, std::span<const uint8_t> data) override {
    return WriteNexo(handle_, &Request(TALVEX_WRITE_DATA_MEMORY, address, data.size()),
                     data.data()) > 0;
  }

  // The download program's default timing, then on the bus.
  void Configure() {
    // The prescaler bits hold 1, so a quantum is 4 oscillator periods, and a bit is 1 + 3 + 8 + 8
    // = 20 quanta or 80 periods: 8 ms at 10 kHz.
    const uint8_t timing[] = {0xC1, 0xBA, 0x07};
    ASSERT_TRUE(Write(kBitTiming1, timing));
    WriteRegister(*this, kCanControl, kControlOnBus);
  }

 private:
  // The request is a member so that the pointer given to the library stays valid through the call;
  // the next access overwrites it. The size is cast to one byte, so an access carries at most 255
  // bytes.
  const DeviceRequest& Request(uint8_t command, uint32_t address, size_t size) {
    request_ = {command, static_cast<uint8_t>(size), 0, static_cast<int32_t>(address), 1, 1, 3};
    return request_;
  }

  int32_t handle_ = 0;
  DeviceRequest request_{};
};

// Polls again at once, up to the bound.
BusyWait Polling() {
  // The deadline is fixed when Polling is called, so one bound covers the whole stream, not each
  // wait.
  return
      [deadline = steady_clock::now() + kProcessBound] { return steady_clock::now() < deadline; };
}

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

// Steps of 5 from three times the seed: seed 1 gives 3, 8, 13 and seed 2 gives 6, 11, 16.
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
    // The block ends the connection before Stop sends its signal.
    TalvexMemory memory(port);
    ASSERT_TRUE(memory.open());
    memory.Configure();
    ASSERT_TRUE(
        SendBootStream(memory, {{0x200, Bytes(16, 1)}, {0x10000, Bytes(24, 2)}}, Polling()));
  }
  std::string output;
  EXPECT_EQ(nexosim.Stop(&output), 0);
  // Compared whole, as PortPath has already taken the path line. A region's end is its last byte:
  // 16 bytes from 0x200 end at 0x20F.
  EXPECT_EQ(output,
            "boot target: 2 regions 0x000200-0x00020F 0x010000-0x010017, 40 bytes, 9 frames, 0 "
            "malformed, checksum good\n");
  // The extended address record sets the upper 16 address bits to 0x0001, for the region at
  // 0x10000; its checksum F9 brings 02 + 04 + 01 to 0 modulo 256.
  EXPECT_THAT(ReadFile(image), HasSubstr(":020000040001F9\n"));
  const std::string logged = ReadFile(log);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 9);
  EXPECT_THAT(logged, HasSubstr(" nexo0 00000004#000200001C020000\n"));
}

TEST_F(NexosimCanTest, WrongChecksumFailsTheExpectedCompletion) {
  Nexosim nexosim({"--expect-complete"});
  {
    TalvexMemory memory(nexosim.PortPath());
    ASSERT_TRUE(memory.open());
    memory.Configure();
    // The last argument makes the checksum wrong. The stream still goes through, so the call
    // succeeds and the failure shows only in the verdict and the exit status.
    ASSERT_TRUE(SendBootStream(memory, {{0x200, Bytes(8, 3)}}, Polling(), 1));
  }
  std::string output;
  EXPECT_EQ(nexosim.Stop(&output), 1);
  EXPECT_THAT(output, HasSubstr("checksum bad"));
}

TEST_F(NexosimCanTest, TransmitRequestClearsOnlyAfterTheFrameTimeAndNeverOffTheBus) {
  // 10 kHz: 8 ms a bit, so the 142-bit control frame takes 1.136 s on the bus.
  Nexosim nexosim({"--osc-hz", "10000"});
  TalvexMemory memory(nexosim.PortPath());
  ASSERT_TRUE(memory.open());
  memory.Configure();
  const CanFrame frame = BootControlFrame({}, kBootSetAddress, 0x123456, 0);
  // Taken before the request, so the measured time cannot come out shorter than the frame's own.
  const auto sent = steady_clock::now();
  SendFrame(memory, 0, frame);
  EXPECT_TRUE(TxPending(memory, 0));
  while (TxPending(memory, 0)) ASSERT_LT(steady_clock::now(), sent + kProcessBound);
  EXPECT_GE(steady_clock::now() - sent, milliseconds(1136));

  // These two writes leave the module off the bus. The same frame then gets 1.5 s, more than the
  // 1.136 s it needed before, and must still be pending.
  WriteRegister(memory, kCanControl, 0x40);
  WriteRegister(memory, kCanControl, 0x60);
  SendFrame(memory, 0, frame);
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_TRUE(TxPending(memory, 0));
}

}  // namespace
