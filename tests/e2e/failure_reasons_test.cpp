// Why a download could not start, as the user reads it: the log keeps its line, and one line
// on standard error says why (the device and the system's reason, or where a library was
// looked for); the caption turns to "Download failed".
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/tessel_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::Image;
using ::testing::HasSubstr;

class FailureReasonsTest : public test_support::TesselFixture {
 protected:
  FailureReasonsTest() {
    Image image;
    for (uint32_t a = 0x200; a < 0x210; ++a) image[a] = static_cast<uint8_t>(a);
    WriteSettings({{0x200, 0x210, 8, 8}});
    WriteHex("app.hex", image);
  }

  // The last message of the log, its time stamp and line end cut off.
  std::string LastLogMessage() const {
    const size_t end = output_.rfind('\n');
    const size_t start = output_.rfind('\t', end);
    if (end == std::string::npos || start == std::string::npos) return output_;
    return output_.substr(start + 1, end - start - 1);
  }
};

TEST_F(FailureReasonsTest, PortThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  const std::string unreadable = (work() / "unreadable").string();
  std::ofstream(unreadable) << "";
  fs::permissions(unreadable, fs::perms::none);
  struct Row {
    std::string device;
    std::string reason;
    bool skipped_as_root;  // root opens any file
  };
  const Row rows[] = {
      {"/nonexistent/port", "COM2 is /nonexistent/port: no such device", false},
      {"/dev/null", "COM2 is /dev/null: not a serial port", false},
      {unreadable, "COM2 is " + unreadable + ": permission denied; join the dialout group", true},
  };
  for (const Row& row : rows) {
    if (row.skipped_as_root && geteuid() == 0) continue;
    SCOPED_TRACE(row.device);
    EXPECT_EQ(RunTessel(row.device, {"app.hex"}), 1) << output_ << errors_;
    EXPECT_EQ(LastLogMessage(), "Failed to open port");
    EXPECT_THAT(errors_, HasSubstr(row.reason));
    EXPECT_THAT(errors_, HasSubstr("Download failed\n"));
  }
}

TEST_F(FailureReasonsTest, PortHeldByAnotherProgramIsBusy) {
  const std::string port = StartNexosim();
  const int held = open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RunTessel(port, {"app.hex"}), 1) << output_ << errors_;
  close(held);
  EXPECT_EQ(LastLogMessage(), "Failed to open port");
  EXPECT_THAT(errors_, HasSubstr("COM2 is " + port + ": busy, held by another program\n"));
}

TEST_F(FailureReasonsTest, MissingLibraryIsNamedWithWhereItWasLookedFor) {
  struct Row {
    const char* library;
    std::function<std::string()> reason;
  };
  const Row rows[] = {
      {"libtalvex.so",
       [] { return std::string("libtalvex.so was looked for beside the component, in "); }},
      {"libvireo.so",
       [this] {
         return "libvireo.so, the CAN component, could not be loaded: looked for in the class "
                "registry " +
                (work() / "data" / "automation" / "classes").string() +
                " and in the libraries of ";  // then the installed tree's library folder
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.library);
    fs::rename(program() / row.library, work() / row.library);
    EXPECT_EQ(RunTessel("/nonexistent/port", {"app.hex"}), 1) << output_ << errors_;
    fs::rename(work() / row.library, program() / row.library);
    EXPECT_THAT(errors_, HasSubstr(row.reason()));
  }
}

}  // namespace
