// libtalvex.so against nexosim over a real pseudo-terminal.
#include "talvex/talvex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <numeric>
#include <thread>

#include "tests/support/sim_link.h"

namespace talvex {
namespace {

using test_support::OpenSim;
using test_support::Request;
using test_support::StartSimAs;

constexpr int32_t kBitRate = 57600;
constexpr int32_t kTimeOutMs = 5000;
constexpr int16_t kRetries = 3;

TEST(TalvexTest, ReadsAndWritesAnyCountAtTheEndsOfMemory) {
  auto [sim, handle] = OpenSim(2, {}, kBitRate, kTimeOutMs);
  ASSERT_GT(handle, 0);
  struct Case {
    int32_t address;
    uint8_t count;
  };
  // Away from the CAN module's registers (0xF00 to 0xF93), which act on what is written.
  const Case cases[] = {{0x000, 0}, {0x000, 1}, {0x000, 13}, {0x000, 255}, {0xE00, 255},
                        {0xFFF, 0}, {0xFFF, 1}, {0xFF3, 13}, {0xF94, 108}};
  uint8_t fill = 1;
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.count);
    std::iota(data.begin(), data.end(), fill++);
    DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, c.count, c.address, kRetries);
    EXPECT_GT(WriteNexo(handle, &write, data.data()), 0) << c.address << " " << int{c.count};
    // The component hands over a buffer seven bytes longer than the count; those stay put.
    std::vector<uint8_t> buffer(c.count + 7, 0xEE);
    DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, c.count, c.address, kRetries);
    EXPECT_GT(ReadNexo(handle, &read, buffer.data()), 0) << c.address << " " << int{c.count};
    std::vector<uint8_t> expected = data;
    expected.resize(c.count + 7, 0xEE);
    EXPECT_EQ(buffer, expected) << c.address << " " << int{c.count};
  }
  EXPECT_EQ(CloseNexo(handle), 1);
}

TEST(TalvexTest, AddressesOutsideTheMemoryAreRefused) {
  auto [sim, handle] = OpenSim(2, {}, kBitRate, kTimeOutMs);
  ASSERT_GT(handle, 0);
  struct Case {
    uint8_t command;
    int32_t address;
    uint8_t count;
  };
  const Case cases[] = {
      {TALVEX_READ_DATA_MEMORY, 0xFFF, 2},  {TALVEX_WRITE_DATA_MEMORY, 0x1000, 1},
      {TALVEX_READ_DATA_MEMORY, 0x1000, 0}, {TALVEX_WRITE_DATA_MEMORY, 0xF02, 255},
      {TALVEX_READ_DATA_MEMORY, -1, 1},     {TALVEX_WRITE_DATA_MEMORY, 0x10000, 1}};
  std::vector<uint8_t> buffer(262, 0xEE);
  for (const Case& c : cases) {
    DeviceRequest request = Request(c.command, c.count, c.address, kRetries);
    int16_t result = c.command == TALVEX_READ_DATA_MEMORY
                         ? ReadNexo(handle, &request, buffer.data())
                         : WriteNexo(handle, &request, buffer.data());
    EXPECT_EQ(result, TALVEX_ERR_REFUSED) << c.address << " " << int{c.count};
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(262, 0xEE)) << "a refused read leaves the buffer alone";
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0xFFF, kRetries);
  EXPECT_GT(ReadNexo(handle, &read, buffer.data()), 0) << "the link goes on after a refusal";
  CloseNexo(handle);
}

TEST(TalvexTest, APortIsOpenOnlyOnceAtATime) {
  auto sim = StartSimAs(3, {});
  ASSERT_TRUE(sim);
  const int32_t first = OpenNexo("COM3", kBitRate, kTimeOutMs);
  ASSERT_GT(first, 0);
  EXPECT_EQ(OpenNexo("COM3", kBitRate, kTimeOutMs), TALVEX_ERR_PORT_BUSY);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(OpenNexo("COM3", kBitRate, kTimeOutMs) == TALVEX_ERR_PORT_BUSY ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process is refused too";

  EXPECT_EQ(CloseNexo(first), 1);
  const int32_t again = OpenNexo("COM3", kBitRate, kTimeOutMs);
  EXPECT_GT(again, first) << "open again once closed, with a new handle";
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0, kRetries);
  uint8_t byte;
  EXPECT_GT(ReadNexo(again, &read, &byte), 0);
  CloseNexo(again);
}

TEST(TalvexTest, UnknownAndClosedHandlesFailWithoutHarm) {
  auto [sim, handle] = OpenSim(4, {}, kBitRate, kTimeOutMs);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(CloseNexo(handle), 1);
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0, kRetries);
  DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 1, 0, kRetries);
  uint8_t byte = 0;
  for (int32_t stale : {handle, 0, -1, handle + 1000, INT32_MAX}) {
    EXPECT_EQ(CloseNexo(stale), TALVEX_ERR_UNKNOWN_HANDLE) << stale;
    EXPECT_EQ(ReadNexo(stale, &read, &byte), TALVEX_ERR_UNKNOWN_HANDLE) << stale;
    EXPECT_EQ(WriteNexo(stale, &write, &byte), TALVEX_ERR_UNKNOWN_HANDLE) << stale;
  }
}

TEST(TalvexTest, RefusesNamesAndArgumentsItCannotUse) {
  auto sim = StartSimAs(5, {});
  ASSERT_TRUE(sim);
  const std::string path = sim->port_path();
  for (const char* name : {path.c_str(), "COM", "com5", "COM05", "COM5 ", "COM5;true", "COM*", "",
                           static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(OpenNexo(name, kBitRate, kTimeOutMs), TALVEX_ERR_BAD_ARGUMENT)
        << (name ? name : "null");
  }
  EXPECT_EQ(OpenNexo("COM5", 0, kTimeOutMs), TALVEX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(OpenNexo("COM5", kBitRate, -1), TALVEX_ERR_BAD_ARGUMENT);
  // A port that cannot be opened leaves the system's reason in errno.
  const std::pair<const char*, int> unusable[] = {{"/nonexistent/port", ENOENT},
                                                  {"/dev/null", ENOTTY}};
  for (const auto& [device, reason] : unusable) {
    setenv("TALVEX_COM6", device, 1);
    errno = 0;
    EXPECT_EQ(OpenNexo("COM6", kBitRate, kTimeOutMs), TALVEX_ERR_OPEN_FAILED) << device;
    EXPECT_EQ(errno, reason) << device;
  }

  const int32_t handle = OpenNexo("COM5", kBitRate, kTimeOutMs);
  ASSERT_GT(handle, 0);
  uint8_t byte = 0;
  DeviceRequest write_as_read = Request(TALVEX_WRITE_DATA_MEMORY, 1, 0, kRetries);
  EXPECT_EQ(ReadNexo(handle, &write_as_read, &byte), TALVEX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(ReadNexo(handle, nullptr, &byte), TALVEX_ERR_BAD_ARGUMENT);
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0, kRetries);
  EXPECT_EQ(ReadNexo(handle, &read, nullptr), TALVEX_ERR_BAD_ARGUMENT);
  CloseNexo(handle);
}

TEST(TalvexTest, SeveralPortsAtOnceEachAtItsOwnRate) {
  auto first_sim = StartSimAs(7, {});
  auto second_sim = StartSimAs(8, {});
  ASSERT_TRUE(first_sim && second_sim);
  const int32_t first = OpenNexo("COM7", 9600, kTimeOutMs);
  const int32_t second = OpenNexo("COM8", 250000, kTimeOutMs);  // not a standard rate
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  const uint8_t one = 0x11, two = 0x22;
  DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 1, 0x80, kRetries);
  EXPECT_GT(WriteNexo(first, &write, &one), 0);
  EXPECT_GT(WriteNexo(second, &write, &two), 0);
  DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0x80, kRetries);
  uint8_t byte = 0;
  EXPECT_GT(ReadNexo(first, &read, &byte), 0);
  EXPECT_EQ(byte, one);
  EXPECT_GT(ReadNexo(second, &read, &byte), 0);
  EXPECT_EQ(byte, two);
  CloseNexo(first);
  CloseNexo(second);
}

TEST(TalvexTest, SeveralThreadsShareTheHandleTable) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<nexosim::testing::SimProcess>> sims;
  for (int i = 0; i < kThreads; ++i) {
    sims.push_back(StartSimAs(11 + i, {}));
    ASSERT_TRUE(sims.back());
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &failures] {
      const std::string name = "COM" + std::to_string(11 + i);
      for (int round = 0; round < 5; ++round) {
        const int32_t handle = OpenNexo(name.c_str(), kBitRate, kTimeOutMs);
        if (handle <= 0) ++failures;
        for (int n = 0; n < 20; ++n) {
          const uint8_t value = static_cast<uint8_t>(i * 32 + n);
          uint8_t back = 0;
          DeviceRequest write = Request(TALVEX_WRITE_DATA_MEMORY, 1, n, kRetries);
          DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, n, kRetries);
          if (WriteNexo(handle, &write, &value) <= 0 || ReadNexo(handle, &read, &back) <= 0 ||
              back != value) {
            ++failures;
          }
          CloseNexo(-1 - i);  // unknown handles meanwhile harm nobody
        }
        if (CloseNexo(handle) != 1) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace talvex
