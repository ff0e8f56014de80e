#include "talvex/socketcan_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "talvex/talvex.h"

namespace talvex {
namespace {

TEST(SocketCanPortTest, OnlyASocketcanPrefixWithANameNamesAnInterface) {
  EXPECT_EQ(SocketCanInterface("socketcan:can0"), "can0");
  EXPECT_EQ(SocketCanInterface("socketcan:vcan12"), "vcan12");
  for (const char* other : {"can0", "socketcan:", "SOCKETCAN:can0", "slcan:/dev/ttyACM0", ""}) {
    EXPECT_EQ(SocketCanInterface(other), std::nullopt) << other;
  }
}

// Where the kernel has CAN sockets, the kernel tests open them (tests/kernel).
TEST(SocketCanPortTest, AKernelWithoutCanSocketsFailsTheOpenWithThatReason) {
  const int probe = socket(PF_CAN, SOCK_RAW, 1);
  if (probe >= 0) {
    close(probe);
    GTEST_SKIP() << "this kernel has AF_CAN";
  }
  setenv("TALVEX_COM4", "socketcan:vcan0", 1);
  errno = 0;
  EXPECT_EQ(OpenNexo("COM4", 57600, 1000), TALVEX_ERR_OPEN_FAILED);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  unsetenv("TALVEX_COM4");
}

}  // namespace
}  // namespace talvex
