// The nexosim program: how it ends, its port link, and pacing, with libtalvex.so as the host.
#include "nexosim/link_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "serial/serial_port.h"
#include "talvex/talvex.h"
#include "tests/support/sim_link.h"
#include "wire/wire_codec.h"

namespace nexosim {
namespace {

using test_support::Request;
using test_support::StartSimAs;
using test_support::TempPath;

constexpr int kGenerousMs = 20000;

bool WriteOneByte(const char* port, int32_t bit_rate) {
  const int32_t handle = OpenNexo(port, bit_rate, 5000);
  if (handle <= 0) return false;
  DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 1, 0x20, 3);
  const uint8_t value = 0x5A;
  const bool written = WriteNexo(handle, &write, &value) > 0;
  return CloseNexo(handle) > 0 && written;
}

TEST(NexosimTest, EndsCleanlyOnStopSignalsAndRemovesItsLink) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    const std::string link = TempPath("port");
    auto sim = StartSimAs(2, {"--link", link});
    ASSERT_TRUE(sim);
    EXPECT_EQ(std::filesystem::read_symlink(link), sim->port_path());
    setenv("TALVEX_COM2", link.c_str(), 1);  // hosts may open the port through the link
    EXPECT_TRUE(WriteOneByte("COM2", 57600));
    sim->Signal(signal_number);
    EXPECT_EQ(sim->WaitForExit(kGenerousMs), 0) << signal_number;
    struct stat ignored;
    EXPECT_NE(lstat(link.c_str(), &ignored), 0) << "the link is gone";
  }
}

TEST(NexosimTest, ServesOneHostAfterAnotherOrEndsWhenTheHostCloses) {
  auto serving = StartSimAs(2, {});
  auto closing = StartSimAs(3, {"--exit-on-close"});
  ASSERT_TRUE(serving && closing);
  EXPECT_TRUE(WriteOneByte("COM2", 57600));
  EXPECT_TRUE(WriteOneByte("COM2", 57600)) << "a second host after the first";
  EXPECT_EQ(serving->WaitForExit(100), std::nullopt) << "still running";

  EXPECT_TRUE(WriteOneByte("COM3", 57600));
  EXPECT_EQ(closing->WaitForExit(kGenerousMs), 0);
}

TEST(NexosimTest, RefusesABadCommandLine) {
  std::string error;
  auto sim = testing::SimProcess::Start({"--damage-in", "2"}, &error, kGenerousMs);
  EXPECT_FALSE(sim) << "prints no port";
}

// The whole answer to `request`, read from a plain port; empty when none came within the bound.
// However long the pauses of a loaded machine, it waits for the rest, where the library would
// take a long pause for a lost byte and ask again.
std::vector<uint8_t> AnswerTo(serial::SerialPort& port, const std::vector<uint8_t>& request) {
  if (port.Write(request, kGenerousMs) != serial::IoStatus::kOk) return {};
  std::vector<uint8_t> answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<size_t> size = answer.empty() ? std::nullopt : wire::AnswerFrameSize(answer);
    if (size && answer.size() >= *size) return answer;
    if (port.Read(answer, 100) == serial::IoStatus::kLost) break;
  }
  return {};
}

TEST(NexosimTest, PacingGivesEachByteItsLineTimeAtTheHostsRate) {
  auto sim = StartSimAs(2, {"--pace"});
  ASSERT_TRUE(sim);
  constexpr int32_t kBitRate = 9600;
  serial::OpenError error = serial::OpenError::kNone;
  std::unique_ptr<serial::SerialPort> port =
      serial::SerialPort::Open(sim->port_path(), kBitRate, &error);
  ASSERT_TRUE(port);
  std::vector<uint8_t> request;
  wire::AppendSessionRequest(0x1234567, request);
  ASSERT_FALSE(AnswerTo(*port, request).empty());
  request.clear();
  wire::AppendReadRequest(1, 0, 255, request);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t> answer = AnswerTo(*port, request);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(answer.size(), wire::AnswerSize(255));
  ASSERT_TRUE(wire::CrcMatches(answer));
  EXPECT_EQ(wire::DecodeAnswer(answer).status, wire::Status::kOk);
  // The request there and the answer back, 10 bits each: a lower bound, however fast the machine.
  const int64_t bytes = static_cast<int64_t>(wire::ReadRequestSize() + wire::AnswerSize(255));
  EXPECT_GE(took, std::chrono::microseconds(bytes * 10 * 1'000'000LL / kBitRate));
}

TEST(NexosimTest, LineLatencyHoldsBackEveryTransferBothWays) {
  auto sim = StartSimAs(2, {"--line-latency-us", "20000"});
  ASSERT_TRUE(sim);
  const int32_t handle = OpenNexo("COM2", 115200, kGenerousMs);
  ASSERT_GT(handle, 0);
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0, 0);
  uint8_t byte;
  ASSERT_GT(ReadNexo(handle, &read, &byte), 0);  // opens the session first
  const auto start = std::chrono::steady_clock::now();
  ASSERT_GT(ReadNexo(handle, &read, &byte), 0);
  // The request and its answer, 20 ms each: a lower bound, however fast the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  CloseNexo(handle);
}

}  // namespace
}  // namespace nexosim
