// What the SocketCAN port relies on in a real kernel: CAN_RAW sockets on vcan with their own
// frames echoed and marked, the interface telling whether its driver echoes them itself, and the
// kernel's serial-line CAN driver reaching a program on the host through the guest's second
// serial line.
#include <gtest/gtest.h>
#include <linux/can.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/testing_env.h"
#include "socketcan/link_rate.h"
#include "tests/kernel/guest_machine.h"
#include "tests/kernel/guest_raw_socket.h"
#include "tests/kernel/guest_test.h"
#include "tests/kernel/guest_vcan.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"

namespace kernel_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildProcess;

// Runs a program (its path) to its end; its exit status, its errors in *errors.
int RunProgram(const std::vector<std::string>& argv, std::string* errors = nullptr) {
  test_support::ChildOptions options;
  options.argv = argv;
  ChildProcess child(options);
  const int status = child.Wait(milliseconds(60000));
  if (errors) *errors = child.errors();
  return status;
}

can_frame Frame(canid_t id, std::vector<uint8_t> data) {
  can_frame frame{};
  frame.can_id = id;
  frame.len = static_cast<uint8_t>(data.size());
  std::memcpy(frame.data, data.data(), data.size());
  return frame;
}

// A clone under /tmp, in a folder with a blank, on a long path: the guest still sees it, at its
// path, under its own /tmp.
TEST(GuestKernel, TheHostFoldersGivenAreSeenAtTheirPathsWhereverTheyLie) {
  if (InGuest()) return;
  if (const std::optional<std::string> why = GuestUnavailable()) GTEST_SKIP() << *why;
  automation::TempFolder temp;
  const fs::path folder = fs::path(temp.path()) / "a clone with blanks" / std::string(100, 'x') /
                          "and 'quotes', commas and $dollars";
  fs::create_directories(folder);
  ASSERT_GT(folder.string().size(), 100u);
  std::ofstream(folder / "probe") << "test -d /tmp/.. && test \"$(cat \"$0.txt\")\" = seen\n";
  std::ofstream(folder / "probe.txt") << "seen";
  GuestOptions options;
  options.argv = {"/bin/sh", (folder / "probe").string()};
  options.host_folders = {folder.string()};
  const GuestResult result = RunInGuest(options);
  EXPECT_EQ(result.status, 0) << result.console;
}

TEST(GuestKernel, VcanEchoesOwnFramesMarkedConfirmed) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  RawSocket sender("vcan0", true);
  RawSocket other("vcan0", false);
  ASSERT_TRUE(sender.bound() && other.bound());

  const can_frame sent = Frame(0x80000005 /* extended */, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(sender.Send(sent));
  const auto echo = sender.Receive(milliseconds(5000));
  ASSERT_TRUE(echo);
  EXPECT_TRUE(echo->confirmed);
  EXPECT_EQ(std::memcmp(&echo->frame, &sent, sizeof sent), 0);
  const auto seen = other.Receive(milliseconds(5000));
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->confirmed);
  EXPECT_EQ(std::memcmp(&seen->frame, &sent, sizeof sent), 0);
}

// vcan0 as the kernel reports it: whether its driver echoes frames itself (IFF_ECHO) follows
// vcan's echo parameter.
void ExpectVcanDriverEchoes(bool echoes) {
  ASSERT_EQ(RunProgram({"/usr/sbin/ip", "link", "add", "dev", "vcan0", "type", "vcan"}), 0);
  const socketcan::LinkRate link = socketcan::QueryLinkRate("vcan0");
  ASSERT_TRUE(link.asked) << std::strerror(link.error);
  EXPECT_EQ(link.driver_echoes, echoes);
  EXPECT_EQ(link.bit_rate, std::nullopt);
}

TEST(GuestKernel, VcanByDefaultLeavesTheEchoToTheCanCore) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ExpectVcanDriverEchoes(false);
}

TEST(GuestKernel, VcanLoadedWithEchoEchoesFramesItself) {
  if (!InGuest()) return RunCurrentTestInGuest({}, {"vcan.echo=1"});
  ExpectVcanDriverEchoes(true);
}

// The guest's slcan0 through slcand on ttyS1 to nexosim --slcan on the host: a frame sent in the
// guest reaches nexosim's bus, and frames of nexosim's bus reach the guest.
TEST(GuestKernel, SlcanDriverReachesTheHostAdapter) {
  if (!InGuest()) {
    automation::TempFolder work;
    const fs::path log = fs::path(work.path()) / "bus.log";
    const fs::path inject = fs::path(work.path()) / "inject.log";
    {
      // One frame every half second for as long as the guest may take to listen.
      std::ofstream out(inject);
      for (int i = 0; i < 240; ++i) {
        out << '(' << i / 2 << '.' << (i % 2 ? "500000" : "000000") << ") can0 456#"
            << (i % 2 ? "02" : "01") << '\n';
      }
    }
    const fs::path nexosim = fs::read_symlink("/proc/self/exe").parent_path() / "nexosim";
    test_support::ChildOptions options;
    options.argv = {nexosim.string(), "--slcan",  "--log",
                    log.string(),     "--inject", inject.string()};
    ChildProcess adapter(options);
    const std::string port = test_support::NexosimPort(adapter);
    ASSERT_FALSE(port.empty()) << adapter.errors();
    RunCurrentTestInGuest(port);
    if (IsSkipped() || HasFailure()) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (test_support::ReadFile(log).find(" 123#11223344\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    adapter.Signal(SIGTERM);
    adapter.Wait(milliseconds(10000));
    EXPECT_NE(test_support::ReadFile(log).find(" 123#11223344\n"), std::string::npos)
        << test_support::ReadFile(log);
    return;
  }
  std::string errors;
  ASSERT_EQ(RunProgram({"/usr/bin/slcand", "-o", "-c", "-s5", "/dev/ttyS1", "slcan0"}, &errors), 0)
      << errors;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (if_nametoindex("slcan0") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(RunProgram({"/usr/sbin/ip", "link", "set", "slcan0", "up"}, &errors), 0) << errors;
  RawSocket socket("slcan0", false);
  ASSERT_TRUE(socket.bound());
  ASSERT_TRUE(socket.Send(Frame(0x123, {0x11, 0x22, 0x33, 0x44})));
  const auto received = socket.Receive(milliseconds(30000));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->frame.can_id, 0x456u);
  EXPECT_EQ(received->frame.len, 1);
  // The frame sent has left the driver once it is counted: the host reads it from the line.
  const std::string tx_packets = "/sys/class/net/slcan0/statistics/tx_packets";
  while (test_support::ReadFile(tx_packets) == "0\n" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(test_support::ReadFile(tx_packets), "1\n");
}

}  // namespace
}  // namespace kernel_test
