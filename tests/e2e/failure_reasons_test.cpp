// Why a download could not start or go on, as the user reads it: the log keeps its line, and
// one line on standard error says why (the device and the system's reason, a device that does
// not answer with its rate, a bus on which nothing acknowledges, a misspelt key, where a library
// was looked for); the caption turns to "Download failed".
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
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
  // Its own exit status: a board farm tries again later, where a failure needs a look.
  EXPECT_EQ(RunTessel(port, {"app.hex"}), 6) << output_ << errors_;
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

// A pseudo-terminal that nobody answers on: a device unplugged from its power, or at another
// rate.
class SilentTerminal {
 public:
  SilentTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
  }
  ~SilentTerminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& device() const { return device_; }

 private:
  int master_;
  std::string device_;
};

TEST_F(FailureReasonsTest, ADeviceThatDoesNotAnswerIsNamedWithItsRate) {
  SilentTerminal silent;
  ASSERT_FALSE(silent.device().empty());
  struct Row {
    std::string port;
    std::string last_message;
    std::string reason;
  };
  const Row rows[] = {
      // The wire port opens; its first register write gets no answer.
      {silent.device(), "Communication failure",
       "no answer from " + silent.device() +
           " at 57600 bit/s within 1000 ms: is the device powered, and is the rate right?\n"},
      // The adapter is asked to answer when its port opens.
      {"slcan:" + silent.device(), "Failed to open port",
       "no answer from the adapter at " + silent.device() +
           " at 57600 bit/s within 1000 ms: is the device powered, and is the rate right?\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.port);
    EXPECT_EQ(RunTessel(row.port, {"app.hex"}), 1) << output_ << errors_;
    EXPECT_EQ(LastLogMessage(), row.last_message);
    EXPECT_THAT(errors_, HasSubstr(row.reason));
    EXPECT_THAT(errors_, ::testing::Not(HasSubstr("answered")));  // no number of the library's
  }
}

TEST_F(FailureReasonsTest, TheWatchdogSaysNoNodeAcknowledged) {
  // The fixture's settings: a tick of 50 ms, 20 ticks allowed; it fires at the 21st.
  const std::string port = StartNexosim({"--no-ack"});
  EXPECT_EQ(RunTessel(port, {"app.hex"}), 5) << output_ << errors_;
  EXPECT_THAT(output_, HasSubstr("\tTime Out...\n"));
  // Read from the module's state: its frames unacknowledged made it error passive.
  EXPECT_THAT(errors_, HasSubstr("The watchdog saw no frame leave the transmit buffer within "
                                 "1050 ms: no node acknowledged: the interface's CAN module is "
                                 "error passive (transmit error count 128 or more). Is the target "
                                 "powered and on the bus, and is the CAN bit rate right?\n"));
}

// A misspelt key is named before the refusal of the default it leaves; under --json the log
// shares standard error with the notices, in the order they came.
TEST_F(FailureReasonsTest, AMisspeltKeyIsNamedBeforeTheRefusalItCauses) {
  std::ofstream(program() / "tessel.INI")
      << "[TESSEL]\nmem_regions=1\n[TESSEL_REGION0]\nr_startaddr=0x200\nr_endaddr=0x210\n"
         "r_blok=8\nr_progressblock=8\n";
  EXPECT_EQ(RunTessel("/nonexistent/port", {"--json", "app.hex"}), 4) << output_ << errors_;
  const std::string settings = (program() / "tessel.INI").string();
  const std::string unknown =
      "Settings file \"" + settings + "\": unknown key r_blok in [TESSEL_REGION0], not read.\n";
  const std::string refusal = "Bad setting in \"" + settings +
                              "\", section [TESSEL_REGION0], key \"r_block\": not in the file, "
                              "and its default \"0\" is not a number of bytes from 1 to 8.\n";
  ASSERT_THAT(errors_, HasSubstr(unknown));
  ASSERT_THAT(errors_, HasSubstr(refusal));
  EXPECT_LT(errors_.find(unknown), errors_.find(refusal));
  EXPECT_THAT(output_, ::testing::StartsWith("{\"outcome\": \"bad settings\", \"exit_status\": 4"));
}

TEST_F(FailureReasonsTest, ASettingsFileNamedInAnotherLetterCaseIsNamedAsNotRead) {
  fs::create_directories(work() / "config/tessel");
  std::ofstream(work() / "config/tessel/tessel.ini") << "[TESSEL]\n";
  EXPECT_EQ(RunTessel("/nonexistent/port", {"app.hex"}), 1) << output_ << errors_;
  EXPECT_THAT(errors_,
              HasSubstr("Settings file \"" + (work() / "config/tessel/tessel.ini").string() +
                        "\" is not read: the name must be tessel.INI, in this letter "
                        "case.\n"));
}

// A relative name in neither folder: both places are named.
TEST_F(FailureReasonsTest, AFileNotFoundNamesEveryPlaceLooked) {
  automation::TempFolder start;
  EXPECT_EQ(RunTessel("/nonexistent/port", {"build/app.hex"}, start.path()), 3) << errors_;
  EXPECT_THAT(errors_,
              HasSubstr("no such file. It was looked for as " +
                        (fs::canonical(program()) / "build/app.hex").string() + " and as " +
                        (fs::canonical(start.path()) / "build/app.hex").string() + ".\n"));
}

}  // namespace
