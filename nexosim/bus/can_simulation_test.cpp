#include "nexosim/bus/can_simulation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "can/register_access.h"
#include "can/testing/manual_clock.h"
#include "nexosim/bus/testing/boot_stream.h"

namespace nexosim::bus {
namespace {

using std::chrono::microseconds;
using ::testing::HasSubstr;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command and gives its standard output; `status` gets its exit status.
std::string RunCommand(const std::string& command, int* status) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

can::CanFrame Control(uint8_t command, uint32_t address, uint16_t field) {
  return BootControlFrame({}, command, address, field);
}

class CanSimulationTest : public ::testing::Test {
 protected:
  CanSimulationTest()
      : dir_(std::filesystem::path(::testing::TempDir()) /
             ("can_simulation_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    options_.log_path = dir_ / "bus.log";
    options_.image_path = dir_ / "image.hex";
  }
  ~CanSimulationTest() override { std::filesystem::remove_all(dir_); }

  void Create() {
    std::string error;
    simulation_ = CanSimulation::Create(options_, clock_, &error);
    ASSERT_TRUE(simulation_) << error;
    const uint8_t timing[] = {0xC1, 0xBA, 0x07};
    simulation_->memory().Write(can::kBitTiming1, timing);
    // Filters standard 0 under masks 0: both buffers take standard frames only.
    for (uint32_t at = can::kFilterBase; at < can::kMaskEnd; at += can::kIdentifierFormSize) {
      can::WriteIdentifierForm(simulation_->memory(), at, {0, false});
    }
    can::WriteRegister(simulation_->memory(), can::kCanControl, can::kModeNormal);
  }

  // Lets bus time pass while the host polls, within a generous bound.
  BusyWait Polling() {
    return [this, polls = 0]() mutable {
      clock_.Advance(microseconds(50));
      return ++polls < 100'000;
    };
  }
  void Send(const can::CanFrame& frame) {
    ASSERT_TRUE(SendWhenFree(simulation_->memory(), frame, Polling()));
  }
  void Download(const std::vector<BootRegion>& regions, uint16_t checksum_error = 0) {
    ASSERT_TRUE(SendBootStream(simulation_->memory(), regions, Polling(), checksum_error));
  }

  std::filesystem::path dir_;
  CanOptions options_;
  can::ManualClock clock_{std::chrono::seconds(1734861234)};
  std::unique_ptr<CanSimulation> simulation_;
};

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST_F(CanSimulationTest, BootStreamGivesAnImageEqualToTheBytesSent) {
  options_.expect_complete = true;
  Create();
  const std::vector<uint8_t> first = Bytes(21, 1);
  const std::vector<uint8_t> second = Bytes(40, 0x80);
  Download({{0x200, first}, {0x1FFF0, second}});  // the second crosses a 64 KB boundary
  const CanOutcome outcome = simulation_->Finish();
  EXPECT_EQ(outcome.exit_status, 0) << outcome.error;
  EXPECT_EQ(outcome.summary,
            "boot target: 2 regions 0x000200-0x000214 0x01FFF0-0x020017, 61 bytes, 12 frames, 0 "
            "malformed, checksum good");

  // Read back by an independent tool, one region at a time.
  const std::pair<uint32_t, const std::vector<uint8_t>*> regions[] = {{0x200, &first},
                                                                      {0x1FFF0, &second}};
  for (const auto& [start, bytes] : regions) {
    const std::filesystem::path binary = dir_ / "region.bin";
    int status = 0;
    RunCommand("srec_cat " + (dir_ / "image.hex").string() + " -intel -crop " +
                   std::to_string(start) + " " + std::to_string(start + bytes->size()) +
                   " -offset -" + std::to_string(start) + " -o " + binary.string() +
                   " -binary 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFile(binary), std::string(bytes->begin(), bytes->end()));
  }
}

TEST_F(CanSimulationTest, WrongChecksumFailsTheExpectedCompletion) {
  options_.expect_complete = true;
  Create();
  Download({{0x200, Bytes(8, 3)}}, 1);
  const CanOutcome outcome = simulation_->Finish();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_THAT(outcome.summary, HasSubstr("checksum bad"));
  EXPECT_TRUE(outcome.error.empty());
}

TEST_F(CanSimulationTest, WithoutExpectCompleteTheExitStatusIsZero) {
  Create();
  Send(Control(kBootStart, 0x200, 0));
  const CanOutcome outcome = simulation_->Finish();
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_THAT(outcome.summary, HasSubstr("no end command"));
}

TEST_F(CanSimulationTest, CanUtilsReadTheLog) {
  Create();
  Send(Control(kBootStart, 0x200, 0));
  Send(can::CanFrame{0x123, false, true, 2, {}});
  Send(can::CanFrame{0x7FF, false, false, 0, {}});
  Send(can::CanFrame{0x18DAF110, true, false, 3, {0xDE, 0xAD, 0x01}});
  clock_.Advance(std::chrono::milliseconds(1));
  simulation_->Finish();

  const std::string log = ReadFile(options_.log_path);
  // The start command: 147 bits at 4 us, after the 11 that normal mode waits for.
  EXPECT_THAT(log, HasSubstr("(1734861234.000632) nexo0 00000004#000200001C020000\n"));
  int status = 0;
  const std::string decoded = RunCommand("log2long < " + options_.log_path + " 2>&1", &status);
  ASSERT_EQ(status, 0) << "log2long (can-utils) must be installed: " << decoded;
  std::vector<std::string> lines;
  std::istringstream stream(decoded);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << decoded;
  EXPECT_THAT(lines[0], HasSubstr("00000004   [8]  00 02 00 00 1C 02 00 00"));
  EXPECT_THAT(lines[1], HasSubstr("123   [2]  remote request"));
  EXPECT_THAT(lines[2], HasSubstr("7FF   [0]"));
  EXPECT_THAT(lines[3], HasSubstr("18DAF110   [3]  DE AD 01"));
}

TEST_F(CanSimulationTest, InjectedFramesReachTheReceiveBufferAndTheLog) {
  {
    std::ofstream inject(dir_ / "inject.log");
    inject << "(100.000000) can0 123#0102\n\n(100.010000) can0 00000100#R\n";
  }
  options_.inject_path = dir_ / "inject.log";
  Create();
  can::DeviceMemory& memory = simulation_->memory();
  clock_.Advance(std::chrono::milliseconds(20));
  ASSERT_TRUE(can::RxFull(memory, 0));
  EXPECT_EQ(can::TakeFrame(memory, 0), (can::CanFrame{0x123, false, false, 2, {1, 2}}));
  EXPECT_FALSE(can::RxFull(memory, 0));
  EXPECT_FALSE(can::RxFull(memory, 1));
  EXPECT_EQ(simulation_->module().stats().frames_rejected, 1u);
  simulation_->Finish();
  const std::string log = ReadFile(options_.log_path);
  EXPECT_THAT(log, HasSubstr(" nexo0 123#0102\n"));
  EXPECT_THAT(log, HasSubstr(" nexo0 00000100#R\n"));
}

// The boot target's verdict goes on the bus after the end command, to the log and to a
// controller whose filter takes extended frames.
TEST_F(CanSimulationTest, TheVerdictFollowsTheEndCommandOnTheBus) {
  options_.verdict_id = 0x1ABCDEF;
  Create();
  can::DeviceMemory& memory = simulation_->memory();
  const uint8_t extended_zero[] = {0x00, 0x08, 0x00, 0x00};
  ASSERT_TRUE(memory.Write(0xF00, extended_zero));  // filter 0, under mask 0
  Download({{0x200, {1, 2, 3, 4, 5, 6, 7, 8}}});
  clock_.Advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(can::RxFull(memory, 0));
  EXPECT_EQ(can::TakeFrame(memory, 0),
            (can::CanFrame{0x1ABCDEF, true, false, 6, {0, 36, 0, 8, 0, 0}}));
  simulation_->Finish();
  EXPECT_THAT(ReadFile(options_.log_path), HasSubstr(" nexo0 01ABCDEF#002400080000\n"));
}

// Joined to a target's simulation: each frame goes to the peer before any horizon past its end
// (the target never runs past a frame it has not got), and the peer's frames come onto the bus,
// into the log also while the module takes no part.
TEST_F(CanSimulationTest, ALinkedPeerGetsEachFrameBeforeAHorizonPastItsEnd) {
  Create();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  simulation_->LinkPeer(std::make_unique<BusPeer>(fds[0]));
  BusPeer far(fds[1]);
  can::DeviceMemory& memory = simulation_->memory();
  std::vector<BusPeer::TimedFrame> got;
  auto take = [&] {
    const std::optional<can::Nanos> known = far.horizon();
    for (const BusPeer::TimedFrame& timed : far.Receive()) {
      if (known) {
        EXPECT_GT(timed.end, *known) << "a frame behind the horizon told";
      }
      got.push_back(timed);
    }
  };
  const std::vector<can::CanFrame> sent = {
      {0x100, false, false, 1, {1}}, {0x101, false, false, 8, {2}}, {0x102, false, false, 0, {}}};
  for (const can::CanFrame& frame : sent) {
    int polls = 0;
    ASSERT_TRUE(SendWhenFree(memory, frame, [&] {
      take();
      clock_.Advance(microseconds(50));
      return ++polls < 1000;
    }));
  }
  clock_.Advance(std::chrono::milliseconds(2));
  can::ReadRegister(memory, can::kCanStatus);
  take();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i].frame, sent[i]) << i;
  EXPECT_GE(far.horizon(), got.back().end);

  const can::CanFrame answer{0x321, false, false, 2, {0xAB, 0xCD}};
  far.Send(answer, clock_.Now() - microseconds(300));
  clock_.Advance(std::chrono::milliseconds(1));
  can::ReadRegister(memory, can::kCanStatus);
  clock_.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(can::RxFull(memory, 0));
  EXPECT_EQ(can::TakeFrame(memory, 0), answer);
  can::WriteRegister(memory, can::kCanControl, can::kModeConfiguration);
  far.Send({0x322, false, false, 1, {0xEF}}, clock_.Now());
  clock_.Advance(std::chrono::milliseconds(1));
  can::ReadRegister(memory, can::kCanStatus);
  EXPECT_FALSE(can::RxFull(memory, 0));
  simulation_->Finish();
  const std::string log = ReadFile(options_.log_path);
  EXPECT_THAT(log, HasSubstr(" nexo0 321#ABCD\n"));
  EXPECT_THAT(log, HasSubstr(" nexo0 322#EF\n"));
}

TEST_F(CanSimulationTest, BadInputIsRefusedWithAClearError) {
  {
    std::ofstream inject(dir_ / "bad.log");
    inject << "(1.0) can0 123#01\n(1.1) can0 123#0\n";
  }
  struct ErrorCase {
    const char* name;
    CanOptions options;
    std::string error;
  };
  CanOptions bad_inject;
  bad_inject.inject_path = dir_ / "bad.log";
  CanOptions missing_inject;
  missing_inject.inject_path = dir_ / "missing.log";
  CanOptions bad_log;
  bad_log.log_path = dir_ / "no" / "such" / "bus.log";
  CanOptions same_ids;
  same_ids.boot_data_id = same_ids.boot_control_id;
  const ErrorCase cases[] = {
      {"bad inject line", bad_inject, "bad.log:2: odd number of hex digits in the data"},
      {"missing inject file", missing_inject, "missing.log: cannot open"},
      {"log in a missing folder", bad_log, "bus.log: cannot create"},
      {"same identifiers", same_ids, "--boot-control and --boot-data must differ"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(CanSimulation::Create(c.options, clock_, &error));
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

TEST_F(CanSimulationTest, UnwritableImageIsAnError) {
  options_.image_path = (dir_ / "no" / "image.hex").string();
  Create();
  const CanOutcome outcome = simulation_->Finish();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_THAT(outcome.error, HasSubstr("image.hex: cannot create"));
}

TEST_F(CanSimulationTest, NoAckKeepsTheRequestSetAndTheLogEmpty) {
  options_.ack_limit = 0;
  Create();
  can::SendFrame(simulation_->memory(), 0, Control(kBootStart, 0x200, 0));
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_TRUE(can::TxPending(simulation_->memory(), 0));
  simulation_->Finish();
  EXPECT_EQ(ReadFile(options_.log_path), "");
}

}  // namespace
}  // namespace nexosim::bus
