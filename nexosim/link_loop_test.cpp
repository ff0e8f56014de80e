// The nexosim program: how it ends, its port link, and pacing, with libtalvex.so as the host.
#include "nexosim/link_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "talvex/talvex.h"
#include "tests/support/sim_link.h"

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

TEST(NexosimTest, PacingGivesEachByteItsLineTimeAtTheHostsRate) {
  auto sim = StartSimAs(2, {"--pace"});
  ASSERT_TRUE(sim);
  constexpr int32_t kBitRate = 9600;
  const int32_t handle = OpenNexo("COM2", kBitRate, kGenerousMs);
  ASSERT_GT(handle, 0);
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 255, 0, 0);
  uint8_t buffer[255];
  ASSERT_GT(ReadNexo(handle, &read, buffer), 0);  // opens the session first
  const auto start = std::chrono::steady_clock::now();
  ASSERT_GT(ReadNexo(handle, &read, buffer), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // 9 bytes there and 261 back, 10 bits each: a lower bound, however fast the machine.
  EXPECT_GE(took, std::chrono::microseconds(270 * 10 * 1'000'000LL / kBitRate));
  CloseNexo(handle);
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
