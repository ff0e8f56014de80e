// The whole tessel program stopped from outside in the middle of a download, in both faces: by
// SIGHUP, SIGTERM or SIGINT, or by a status log that can no longer be written; and started with
// standard streams closed, or with a display that does not answer (or answers too late).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/json_fields.h"
#include "tests/support/programs.h"
#include "tests/support/tessel_fixture.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::Image;
using test_support::ReadFile;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

enum class Face { kTerminal, kWindows };

constexpr const char* kAbortedLines =
    "\tOperation aborted...\n"
    "\tLeaving the CAN bus...\n"
    "\tCommunications closed...\n";

// The lines of `text` in order, each with what comes before its TAB (the time) cut off.
std::string Unstamped(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    const size_t tab = line.find('\t');
    out += tab == std::string::npos ? line : line.substr(tab);
    at = end;
  }
  return out;
}

class StopTest : public test_support::TesselFixture {
 protected:
  fs::path exec_log() const { return work() / "exec.log"; }

  // A download of several seconds (one byte a frame) in two regions, so that a log line falls in
  // its middle; returns nexosim's port.
  std::string StartLongDownload() {
    Image image;
    for (uint32_t a = 0; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(a * 13);
    WriteSettings({{0, 0x400, 1, 64}, {0x400, 0x8000, 1, 256}});
    WriteHex("app.hex", image);
    return StartNexosim({"--exec-log", exec_log().string()});
  }

  ChildOptions Options(const std::string& port, Face face) {
    ChildOptions options = test_support::TesselOptions(program(), port, {"app.hex"}, work(), false);
    if (face == Face::kWindows) test_support::UseWindowFace(options);
    return options;
  }

  // Waits until nexosim has executed `requests` requests: the download is under way.
  void WaitForRequests(size_t requests) {
    const auto deadline = std::chrono::steady_clock::now() + kRunBound;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = ReadFile(exec_log());
      if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= requests) return;
      std::this_thread::sleep_for(milliseconds(20));
    }
    FAIL() << "the download did not get under way";
  }

  // nexosim saw the module taken off the bus last (the component's two writes of the CAN
  // control register), then the port closed (it exits only then), and no end command.
  void ExpectBusLeftUnfinished() {
    EXPECT_NE(NexosimVerdict(), 0) << summary_;
    EXPECT_THAT(summary_, HasSubstr("no end command"));
    EXPECT_TRUE(test_support::LeftTheBusLast(ReadFile(exec_log())))
        << "the last requests do not take the module off the bus";
  }
};

// --json on a stopped download, in both faces: the object alone on standard output, with the
// process's own exit status and who stopped it.
TEST_F(StopTest, JsonTellsAStoppedDownload) {
  if (!test_support::HaveJsonReader()) GTEST_SKIP() << "jq is not installed";
  for (const Face face : {Face::kTerminal, Face::kWindows}) {
    SCOPED_TRACE(face == Face::kTerminal ? "terminal" : "windows");
    const std::string port = StartLongDownload();
    ChildOptions options = Options(port, face);
    options.argv.insert(options.argv.begin() + 1, "--json");
    ChildProcess tessel(options);
    WaitForRequests(300);
    tessel.Signal(SIGTERM);
    const int status = tessel.Wait(kRunBound);
    EXPECT_EQ(status, 2) << tessel.errors();
    EXPECT_EQ(tessel.output().find('\n'), tessel.output().size() - 1) << tessel.output();
    EXPECT_EQ(test_support::JsonFields(
                  tessel.output(),
                  "[.outcome, .exit_status, .reason, .bytes > 0, .bytes < 32768, (.regions | "
                  "length)] | map(tostring) | join(\"|\")"),
              "stopped|" + std::to_string(status) + "|Stopped by SIGTERM|true|true|2\n");
    ExpectBusLeftUnfinished();
  }
}

class StopSignalTest : public StopTest,
                       public ::testing::WithParamInterface<std::tuple<Face, int>> {};

TEST_P(StopSignalTest, EndsTheDownloadAsEscDoes) {
  const auto [face, signal_number] = GetParam();
  const std::string port = StartLongDownload();
  ChildProcess tessel(Options(port, face));
  WaitForRequests(300);
  tessel.Signal(signal_number);
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output() << tessel.errors();
  if (face == Face::kTerminal) {
    EXPECT_THAT(Unstamped(tessel.output()), EndsWith(kAbortedLines));
    EXPECT_THAT(tessel.errors(), HasSubstr("Download aborted"));
  } else {
    EXPECT_EQ(tessel.output(), "");  // the log is in its window
  }
  ExpectBusLeftUnfinished();
}

INSTANTIATE_TEST_SUITE_P(FacesAndSignals, StopSignalTest,
                         ::testing::Combine(::testing::Values(Face::kTerminal, Face::kWindows),
                                            ::testing::Values(SIGHUP, SIGTERM, SIGINT)),
                         [](const auto& info) {
                           const int s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param) == Face::kTerminal
                                                  ? "Terminal"
                                                  : "Windows") +
                                  (s == SIGHUP    ? "Sighup"
                                   : s == SIGTERM ? "Sigterm"
                                                  : "Sigint");
                         });

TEST_F(StopTest, SigtermOnATerminalLeavesItAsItWas) {
  const std::string port = StartLongDownload();
  ChildOptions options = Options(port, Face::kTerminal);
  options.on_terminal = true;
  ChildProcess tessel(options);
  WaitForRequests(300);
  EXPECT_EQ(tessel.TerminalEchoes(), false);  // raw while it runs, for Esc
  tessel.Signal(SIGTERM);
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output();
  EXPECT_EQ(tessel.TerminalEchoes(), true);
  ExpectBusLeftUnfinished();
}

TEST_F(StopTest, StopBeforeTheDownloadEndsTheProgramWithoutOpeningThePort) {
  WriteSettings({{0x200, 0x240, 8, 16}});
  WriteHex("app.hex", {});
  ChildOptions options = Options("/nonexistent/port", Face::kTerminal);
  options.blocked = {SIGTERM};  // pending until tessel is ready for it: before the download
  ChildProcess tessel(options);
  tessel.Signal(SIGTERM);
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output() << tessel.errors();
  EXPECT_EQ(tessel.output(), "");  // no file examined, no port opened
  EXPECT_THAT(tessel.errors(), HasSubstr("Stopped by SIGTERM before the download began\n"));
}

TEST_F(StopTest, LogReaderGoneEndsTheDownloadWithOneLineWhy) {
  const std::string port = StartLongDownload();
  ChildProcess tessel(Options(port, Face::kTerminal));
  tessel.ReadUntil([](const std::string& t) { return t.find("Writing memory 0 ") != t.npos; },
                   kRunBound);
  tessel.CloseOutput();  // as `tessel app.hex | head -1` once head has ended
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.errors();
  EXPECT_THAT(tessel.errors(),
              HasSubstr("tessel: the status log cannot be written (Broken pipe); the download "
                        "stops\n"));
  EXPECT_EQ(tessel.errors().find("status log"), tessel.errors().rfind("status log"));
  EXPECT_THAT(tessel.errors(), HasSubstr("Download aborted"));
  ExpectBusLeftUnfinished();
}

// A rig that started tessel over ssh and was killed: the pipes' readers go, though with -q
// nothing is written to notice it by. The download stops as on a stop signal.
TEST_F(StopTest, OutputReaderGoneEndsAQuietDownloadInOrder) {
  const std::string port = StartLongDownload();
  ChildOptions options = Options(port, Face::kTerminal);
  options.argv.insert(options.argv.begin() + 1, "-q");
  ChildProcess tessel(options);
  WaitForRequests(300);
  tessel.CloseOutput();
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.errors();
  ExpectBusLeftUnfinished();
}

// The same for standard error, with the result on standard output, which still has its reader:
// it names the stream that went, not a key nobody pressed.
TEST_F(StopTest, ErrorsReaderGoneIsToldAsTheStopsReason) {
  if (!test_support::HaveJsonReader()) GTEST_SKIP() << "jq is not installed";
  const std::string port = StartLongDownload();
  ChildOptions options = Options(port, Face::kTerminal);
  options.argv.insert(options.argv.begin() + 1, "-q");
  options.argv.insert(options.argv.begin() + 1, "--json");
  ChildProcess tessel(options);
  WaitForRequests(300);
  tessel.CloseErrors();
  EXPECT_EQ(tessel.Wait(kRunBound), 2);
  EXPECT_EQ(test_support::JsonFields(tessel.output(), "[.outcome, .reason] | join(\"|\")"),
            "stopped|Stopped: the reader of standard error went away\n");
  ExpectBusLeftUnfinished();
}

TEST_F(StopTest, FullDiskForTheLogEndsTheDownloadWithOneLineWhy) {
  const std::string port = StartLongDownload();
  ChildOptions options = Options(port, Face::kTerminal);
  options.output_file = "/dev/full";
  ChildProcess tessel(options);
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.errors();
  EXPECT_THAT(tessel.errors(), HasSubstr("(No space left on device)"));
  ExpectBusLeftUnfinished();
}

TEST_F(StopTest, WindowsOutliveSigpipeAndEndOnSigtermWithTheOutcome) {
  Image image;
  for (uint32_t a = 0x200; a < 0x240; ++a) image[a] = static_cast<uint8_t>(a);
  WriteSettings({{0x200, 0x240, 8, 16}});
  WriteHex("app.hex", image);
  const std::string port = StartNexosim({"--exec-log", exec_log().string()});
  ChildProcess tessel(Options(port, Face::kWindows));
  WaitForRequests(1);
  tessel.Signal(SIGPIPE);
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;           // complete, and the port closed
  EXPECT_FALSE(tessel.WaitForExit(milliseconds(500)));  // the windows wait for their user
  tessel.Signal(SIGTERM);
  EXPECT_EQ(tessel.Wait(kRunBound), 0) << tessel.errors();
}

// A pseudo-terminal standing in for the serial line, with nobody answering: what tessel writes
// to it can be read back.
class DeadLine {
 public:
  DeadLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 &&
        ptsname_r(master_, name, sizeof name) == 0) {
      path_ = name;
    }
  }
  ~DeadLine() {
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  std::string Written() {
    std::string bytes;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string path_;
};

class ClosedStreamsTest : public StopTest,
                          public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(ClosedStreamsTest, TheSerialLineGetsNoLogBytes) {
  WriteSettings({{0x200, 0x240, 8, 16}});
  Image image;
  for (uint32_t a = 0x200; a < 0x240; ++a) image[a] = 0x41;
  WriteHex("app.hex", image);
  DeadLine line;
  ASSERT_FALSE(line.path().empty());
  ChildOptions options = Options(line.path(), Face::kTerminal);
  options.closed = GetParam();
  ChildProcess tessel(options);
  // Nobody answers: the error path, after the component's time-outs.
  EXPECT_EQ(tessel.Wait(kRunBound), 1);
  const std::string written = line.Written();
  EXPECT_FALSE(written.empty()) << "tessel did not talk to the line";
  for (const char* text : {"Examining", "Communications", "Downloading", "Communication failure"}) {
    EXPECT_THAT(written, Not(HasSubstr(text)));
  }
  // A closed standard output is an empty one, not a log that fails.
  EXPECT_THAT(tessel.errors(), Not(HasSubstr("cannot be written")));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStreamsTest,
                         ::testing::Values(std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{0, 1, 2}),
                         [](const auto& info) {
                           std::string name = "Closed";
                           for (int fd : info.param) name += std::to_string(fd);
                           return name;
                         });

TEST_F(StopTest, DisplayThatDoesNotAnswerFallsBackToTheTerminal) {
  WriteSettings({{0x200, 0x210, 8, 8}});
  WriteHex("app.hex", {{0x200, 0x11}});
  ChildOptions options = Options("/nonexistent/port", Face::kWindows);
  test_support::SetEnvironment(options, "QT_QPA_PLATFORM", "");  // Qt's own choice: a server
  test_support::SetEnvironment(options, "DISPLAY", ":93");       // none of that number
  test_support::SetEnvironment(options, "WAYLAND_DISPLAY", "");
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X93"));
  ChildProcess tessel(options);
  // The terminal face's download: no port there.
  EXPECT_EQ(tessel.Wait(kRunBound), 1) << tessel.errors();
  EXPECT_THAT(tessel.output(), HasSubstr("Failed to open port"));
  const std::string first = tessel.errors().substr(0, tessel.errors().find('\n') + 1);
  EXPECT_THAT(first, ::testing::StartsWith("tessel: the windows cannot open ("));
  EXPECT_THAT(first, EndsWith("); using the terminal\n"));
  EXPECT_EQ(tessel.errors().find("windows cannot"), tessel.errors().rfind("windows cannot"));
}

// A display server on the loopback that takes a connection and never answers, as a busy or
// far-away one does: the display probe waits on it.
class SilentDisplay {
 public:
  SilentDisplay() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentDisplay() {
    if (connection_ >= 0) close(connection_);
    if (listener_ >= 0) close(listener_);
  }

  // Display number N listens on TCP port 6000 + N; empty when no port was had.
  std::string name() const {
    return port_ > 6000 ? "127.0.0.1:" + std::to_string(port_ - 6000) : std::string();
  }

  // Whether a client connected within `bound`.
  bool Accept(milliseconds bound) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }

  // Whether the client's end of the connection closed within `bound`: the client is gone.
  bool ClientGone(milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{connection_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      if (read(connection_, buffer, sizeof buffer) <= 0) return true;  // its request is ignored
    }
  }

 private:
  int listener_ = -1;
  int connection_ = -1;
  int port_ = 0;
};

TEST_F(StopTest, StopWhileTheDisplayIsProbedEndsTheProgramBeforeTheDownload) {
  WriteSettings({{0x200, 0x240, 8, 16}});
  WriteHex("app.hex", {});
  SilentDisplay display;
  ASSERT_FALSE(display.name().empty());
  ChildOptions options = Options("/nonexistent/port", Face::kWindows);
  test_support::SetEnvironment(options, "QT_QPA_PLATFORM", "");  // Qt's own choice: a server
  test_support::SetEnvironment(options, "DISPLAY", display.name());
  test_support::SetEnvironment(options, "WAYLAND_DISPLAY", "");
  ChildProcess tessel(options);
  ASSERT_TRUE(display.Accept(kRunBound)) << tessel.errors();  // the probe is under way
  tessel.Signal(SIGTERM);
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output() << tessel.errors();
  EXPECT_EQ(tessel.output(), "");  // no file examined, no port opened
  EXPECT_THAT(tessel.errors(), HasSubstr("Stopped by SIGTERM before the download began\n"));
  EXPECT_THAT(tessel.errors(), Not(HasSubstr("windows cannot open")));
  EXPECT_TRUE(display.ClientGone(kRunBound)) << "the probe's child outlived tessel";
}

}  // namespace
