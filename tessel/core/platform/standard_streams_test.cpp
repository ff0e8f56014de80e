#include "tessel/core/platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace tessel {
namespace {

bool IsDevNull(int fd) {
  struct stat s {
  }, null{};
  return fstat(fd, &s) == 0 && stat("/dev/null", &null) == 0 && s.st_rdev == null.st_rdev &&
         S_ISCHR(s.st_mode);
}

// In a child: closes the descriptors of `closed_mask` (bit n: descriptor n), mends them, then
// opens a file. Exit 0 when every closed one is /dev/null and the file got a number above 2.
int MendInChild(int closed_mask) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (closed_mask & (1 << fd)) close(fd);
    }
    OpenNullOnClosedStandardStreams();
    int bad = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      if ((closed_mask & (1 << fd)) && !IsDevNull(fd)) bad |= 1 << fd;
    }
    if (open("/dev/zero", O_RDONLY) <= 2) bad |= 8;
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreamsTest, EveryClosedOneBecomesDevNull) {
  for (int mask = 1; mask < 8; ++mask) {
    EXPECT_EQ(MendInChild(mask), 0) << "closed mask " << mask;
  }
}

TEST(StandardStreamsTest, OpenOnesStayAsTheyAre) {
  auto inode = [](int fd) {
    struct stat s {};
    fstat(fd, &s);
    return std::pair(s.st_dev, s.st_ino);
  };
  const auto before = std::array{inode(0), inode(1), inode(2)};
  OpenNullOnClosedStandardStreams();
  EXPECT_EQ((std::array{inode(0), inode(1), inode(2)}), before);
}

}  // namespace
}  // namespace tessel
