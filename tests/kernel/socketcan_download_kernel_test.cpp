// Whole downloads through socketcan: ports in a real kernel: the built tessel with the real
// libvireo.so and libtalvex.so into nexosim --socketcan on vcan, and through the kernel's own
// serial-line CAN driver (slcand on the guest's second serial line) into nexosim --slcan on the
// host; echoes that come a millisecond late, as a USB adapter's do, with frames in flight
// meanwhile; a queue that fills, an interface taken down mid-download (also with frames in
// flight), a missing interface and a rate other than the interface's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/testing/program_folder.h"
#include "tests/kernel/guest_raw_socket.h"
#include "tests/kernel/guest_test.h"
#include "tests/kernel/guest_vcan.h"
#include "tests/support/boot_image.h"
#include "tests/support/child_process.h"
#include "tests/support/json_fields.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/support/tessel_fixture.h"

namespace kernel_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::ExpectedFrames;
using test_support::Frame;
using test_support::Image;
using test_support::ParseCandump;
using test_support::ParseIntelHex;
using test_support::ReadFile;
using test_support::Region;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr milliseconds kBound{120000};

// A frame of no one's download, that shows a listener is listening.
constexpr const char* kMarker = "7FF#EE";
std::vector<Frame> WithoutMarkers(std::vector<Frame> frames) {
  std::erase(frames, Frame{0x7FF, {0xEE}});
  return frames;
}

// An image with gaps, across a 64 KB boundary: the same in the guest and on the host.
Image SampleImage() {
  std::mt19937 random(21);
  Image image;
  for (uint32_t a = 0x800; a < 0x1000; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0x2000; a < 0x2010; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0xFF00; a < 0x10100; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}

const std::vector<Region> kRegions = {
    {0x800, 0x1000, 8, 64},
    {0x2000, 0x2015, 6, 6},  // not a multiple of its block size
    {0xFFF0, 0x10030, 8, 16},
};

// Runs a program to its end; its exit status, its output and errors in *text.
int RunProgram(const std::vector<std::string>& argv, std::string* text = nullptr) {
  ChildOptions options;
  options.argv = argv;
  ChildProcess child(options);
  const int status = child.Wait(kBound);
  if (text) *text = child.output() + child.errors();
  return status;
}

// slcan0 through slcand on the guest's ttyS1, with `setup` (ip link set slcan0 ...) before it
// goes up.
void AttachSlcan(const std::vector<std::string>& slcand_args,
                 const std::vector<std::vector<std::string>>& setup = {}) {
  std::vector<std::string> argv = {"/usr/bin/slcand", "-o", "-c"};
  argv.insert(argv.end(), slcand_args.begin(), slcand_args.end());
  argv.insert(argv.end(), {"/dev/ttyS1", "slcan0"});
  std::string text;
  ASSERT_EQ(RunProgram(argv, &text), 0) << text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists("/sys/class/net/slcan0") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  for (std::vector<std::string> args : setup) {
    args.insert(args.begin(), {"/usr/sbin/ip", "link", "set", "slcan0"});
    ASSERT_EQ(RunProgram(args, &text), 0) << text;
  }
  ASSERT_EQ(RunProgram({"/usr/sbin/ip", "link", "set", "slcan0", "up"}, &text), 0) << text;
}

// vcan loaded with echo=1 gives a frame back from its own transmit, behind the interface's queue
// discipline (with echo=0 the CAN core loops it back before the queue), so that netem delays the
// echo as a USB adapter's comes late: the frame on the bus (to the other sockets) and its echo
// together, 1 ms after the frame was written.
const std::vector<std::string> kEchoFromTheDriver = {"vcan.echo=1"};

void DelayEchoes(const std::string& interface) {
  std::string text;
  ASSERT_EQ(RunProgram(
                {"/usr/sbin/tc", "qdisc", "add", "dev", interface, "root", "netem", "delay", "1ms"},
                &text),
            0)
      << text;
}

// The most frames the trace shows in flight at once: written to the socket, their echoes not
// yet taken in.
int MostInFlight(const std::string& trace) {
  int in_flight = 0, most = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" send frame=") != std::string::npos) most = std::max(most, ++in_flight);
    if (line.find(" recv echo=") != std::string::npos) --in_flight;
  }
  return most;
}

// 1 Mbit/s at 20 MHz: prescaler 0, 10 time quanta a bit.
constexpr char kTiming1M[] =
    "can_prescale=0\ncan_proptime=1\ncan_phase1=3\ncan_phase2=2\ncan_sjw=1\n";

class SocketCanDownloadTest : public test_support::TesselFixture {
 protected:
  void SetUp() override { Download(SampleImage(), kRegions); }

  // The image and regions of this test's download, on both sides.
  void Download(const Image& image, const std::vector<Region>& regions) {
    image_ = image;
    regions_ = regions;
    if (!InGuest()) return;
    WriteSettings(regions);
    WriteHex("app.hex", image);
  }

  // nexosim --socketcan on `interface`, judging the download, its outputs in the work folder.
  void StartNexosimOn(const std::string& interface, const std::vector<std::string>& args = {}) {
    ChildOptions options;
    options.argv = {(fs::path(automation::testing::ProgramFolder()) / "nexosim").string(),
                    "--socketcan",
                    interface,
                    "--expect-complete",
                    "--image",
                    (work() / "image.hex").string(),
                    "--log",
                    (work() / "bus.log").string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    nexosim_ = std::make_unique<ChildProcess>(options);
    ASSERT_EQ(test_support::NexosimPort(*nexosim_), interface) << nexosim_->errors();
  }
  // Stops nexosim; its exit status, its summary in summary_.
  int StopNexosim() {
    nexosim_->Signal(SIGTERM);
    return NexosimVerdict();
  }

  // Host side: nexosim --slcan with `args`, whose pseudo-terminal becomes the guest's ttyS1.
  // Once the guest has powered off, the adapter may still be taking in what the line carries:
  // with `complete`, nexosim is stopped once its bus shows the download's last frame, and the
  // image it received must be the download's; otherwise once the guest is done.
  void RunWithHostAdapter(const std::vector<std::string>& args, bool complete) {
    ChildOptions options;
    options.argv = {(fs::path(automation::testing::ProgramFolder()) / "nexosim").string(),
                    "--slcan",
                    "--expect-complete",
                    "--image",
                    (work() / "image.hex").string(),
                    "--log",
                    (work() / "bus.log").string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    nexosim_ = std::make_unique<ChildProcess>(options);
    const std::string port = test_support::NexosimPort(*nexosim_);
    ASSERT_FALSE(port.empty()) << nexosim_->errors();
    RunCurrentTestInGuest(port);
    if (IsSkipped() || HasFailure()) return;
    Image sent;
    const std::vector<Frame> expected = ExpectedFrames(image_, regions_, &sent);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (complete && BusFrames().size() < expected.size() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_EQ(StopNexosim(), complete ? 0 : 1) << summary_;
    if (!complete) return;
    EXPECT_EQ(BusFrames(), expected);  // none lost, none twice
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
  }

  Image image_;
  std::vector<Region> regions_;
};

TEST_F(SocketCanDownloadTest, ThroughVcanTheImageBusLogJournalAndCandumpAreExact) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  ASSERT_NO_FATAL_FAILURE(StartNexosimOn("vcan0"));
  // can-utils' own record of the interface, line by line; listening once it shows a marker
  // frame, sent until it does.
  ChildOptions dump;
  dump.argv = {"/usr/bin/stdbuf", "-oL", "/usr/bin/candump", "-L", "vcan0"};
  ChildProcess candump(dump);
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (candump
             .ReadUntil([](const std::string& t) { return t.find(kMarker) != t.npos; },
                        milliseconds(100))
             .find(kMarker) == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "candump shows nothing";
    ASSERT_EQ(RunProgram({"/usr/bin/cansend", "vcan0", kMarker}), 0);
  }

  const fs::path journal = work() / "journal.log";
  tessel_environment_ = {{"TALVEX_LOG", journal.string()}};
  ASSERT_EQ(RunTessel("socketcan:vcan0", {"app.hex"}), 0) << output_ << errors_;
  EXPECT_THAT(errors_, HasSubstr("Download complete"));
  EXPECT_THAT(output_ + errors_,
              HasSubstr("TALVEX_LOG: every frame of COM2 (socketcan:vcan0) is recorded in"));
  EXPECT_EQ(StopNexosim(), 0) << summary_;
  candump.Signal(SIGTERM);
  candump.Wait(kBound);

  Image sent;
  std::vector<Frame> expected = ExpectedFrames(image_, regions_, &sent);
  EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
  // nexosim's node and candump saw the markers too; the journal only what went while on the bus.
  EXPECT_EQ(WithoutMarkers(BusFrames()), expected);
  EXPECT_EQ(ParseCandump(ReadFile(journal)), expected);
  EXPECT_THAT(ReadFile(journal), HasSubstr(") vcan0 00000004#"));
  EXPECT_EQ(WithoutMarkers(ParseCandump(candump.output())), expected);
}

// A UART adapter at 115200 bit/s: the line, slower than the bus, keeps the adapter's queue from
// filling, however late either end runs on a loaded machine (nexosim hands its adapter the
// commands at the time the line brought them). (The kernel's driver passes over an adapter's
// refusal, so over a line faster than the bus only the library's pacing keeps frames from being
// lost: no test of the suite rests on that.)
// The target's verdict comes back through the interface: nexosim's node sends it once the end
// command is on the bus, and only its "image taken" is "Download complete".
TEST_F(SocketCanDownloadTest, TheVerdictComesBackThroughVcan) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  WriteSettings(regions_, "verdict_id=0x1ABCDEF\nverdict_ms=500\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_status;
    const char* told;
  } cases[] = {
      {"answered",
       {"--verdict-id", "0x1ABCDEF"},
       0,
       "Target verdict: image taken, application marked valid"},
      {"no answer", {}, 1, "No verdict from the target on identifier 0x1ABCDEF within 500 ms."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(StartNexosimOn("vcan0", c.args));
    EXPECT_EQ(RunTessel("socketcan:vcan0", {"app.hex"}), c.exit_status) << output_ << errors_;
    EXPECT_THAT(output_ + errors_, HasSubstr(c.told));
    EXPECT_EQ(StopNexosim(), 0) << summary_;
  }
}

TEST_F(SocketCanDownloadTest, ThroughTheKernelsSlcanDriverToTheHostsAdapterTheImageIsExact) {
  if (!InGuest()) return RunWithHostAdapter({"--pace"}, true);
  ASSERT_NO_FATAL_FAILURE(AttachSlcan({"-s5", "-S", "115200"}));
  ASSERT_EQ(RunTessel("socketcan:slcan0", {"app.hex"}), 0) << output_ << errors_;
  EXPECT_THAT(errors_, HasSubstr("Download complete"));
}

// vcan0 throttled by a token bucket to 1 kbit/s, about 8 frames a second, far below what the
// host offers even in a slow build under emulation, with room for two frames in its queue (the
// default queue of a CAN interface, fq_codel, holds thousands whatever txqueuelen says): the
// kernel refuses frames (ENOBUFS) while the queue is full, and every frame still reaches the
// other node exactly once, one frame at a time where the CAN core echoes, and with frames in
// flight behind the queue where vcan echoes them as it sends them.
class SocketCanQueueTest : public SocketCanDownloadTest {
 protected:
  void SetUp() override {
    Image image;
    for (uint32_t a = 0x100; a < 0x180; ++a) image[a] = static_cast<uint8_t>(a * 7);
    Download(image, {{0x100, 0x180, 8, 64}});
  }

  void DownloadThroughAQueueThatFills() {
    ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
    std::string text;
    ASSERT_EQ(RunProgram({"/usr/sbin/tc", "qdisc", "replace", "dev", "vcan0", "root", "tbf", "rate",
                          "1kbit", "burst", "16", "limit", "32"},
                         &text),
              0)
        << text;
    ASSERT_NO_FATAL_FAILURE(StartNexosimOn("vcan0"));
    tessel_environment_ = {{"TALVEX_TRACE", "1"}};
    ASSERT_EQ(RunTessel("socketcan:vcan0", {"app.hex"}), 0) << output_;
    EXPECT_THAT(errors_, HasSubstr("Download complete"));
    EXPECT_EQ(StopNexosim(), 0) << summary_;
    Image sent;
    const std::vector<Frame> expected = ExpectedFrames(image_, regions_, &sent);
    EXPECT_EQ(BusFrames(), expected);
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
    // Every frame is traced as it is offered; a refused one is offered again.
    size_t offers = 0;
    for (size_t at = 0; (at = errors_.find(" send frame=", at)) != std::string::npos; ++at) {
      ++offers;
    }
    EXPECT_GT(offers, expected.size()) << "the queue never filled";
  }
};

TEST_F(SocketCanQueueTest, AQueueThatFillsLosesNoFrameAndSendsNoneTwice) {
  if (!InGuest()) return RunCurrentTestInGuest();
  DownloadThroughAQueueThatFills();
}

TEST_F(SocketCanQueueTest, AQueueThatFillsBehindFramesInFlightLosesNoFrameAndSendsNoneTwice) {
  if (!InGuest()) return RunCurrentTestInGuest({}, kEchoFromTheDriver);
  DownloadThroughAQueueThatFills();
}

TEST_F(SocketCanDownloadTest, AnInterfaceTakenDownMidDownloadIsAFailureNeverComplete) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  ASSERT_NO_FATAL_FAILURE(StartNexosimOn("vcan0"));
  WriteSettings({{0, 0x10000, 1, 256}});  // one byte a frame: long enough to be cut
  Image image;
  for (uint32_t a = 0; a < 0x10000; ++a) image[a] = static_cast<uint8_t>(a * 3);
  WriteHex("app.hex", image);
  ChildOptions options =
      test_support::TesselOptions(program(), "socketcan:vcan0", {"app.hex"}, work(), true);
  ChildProcess tessel(options);
  tessel.ReadUntil(
      [](const std::string& t) { return t.find("Writing memory") != std::string::npos; }, kBound);
  ASSERT_EQ(RunProgram({"/usr/sbin/ip", "link", "set", "vcan0", "down"}), 0);
  const int status = tessel.Wait(kBound);
  EXPECT_NE(status, 0) << tessel.output();
  EXPECT_NE(status, -1) << "tessel did not end";
  EXPECT_THAT(tessel.output(), HasSubstr("talvex: COM2: vcan0: Network is down"));
  EXPECT_THAT(tessel.output(), HasSubstr("Download failed"));
  EXPECT_THAT(tessel.output(), Not(HasSubstr("Download complete")));
  EXPECT_NE(StopNexosim(), 0) << "the target saw no end";
}

TEST_F(SocketCanDownloadTest, ThroughALateEchoTheImageAndBusLogAreExactAtEachRate) {
  if (!InGuest()) return RunCurrentTestInGuest({}, kEchoFromTheDriver);
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  ASSERT_NO_FATAL_FAILURE(DelayEchoes("vcan0"));
  struct Rate {
    const char* name;
    const char* timing;
  };
  for (const Rate& rate : {Rate{"250 kbit/s", ""}, Rate{"1 Mbit/s", kTiming1M}}) {
    SCOPED_TRACE(rate.name);
    WriteSettings(regions_, rate.timing);
    ASSERT_NO_FATAL_FAILURE(StartNexosimOn("vcan0"));
    const fs::path journal = work() / "journal.log";
    tessel_environment_ = {{"TALVEX_TRACE", "1"}, {"TALVEX_LOG", journal.string()}};
    ASSERT_EQ(RunTessel("socketcan:vcan0", {"app.hex"}), 0) << output_;
    EXPECT_THAT(errors_, HasSubstr("Download complete"));
    EXPECT_EQ(StopNexosim(), 0) << summary_;
    Image sent;
    const std::vector<Frame> expected = ExpectedFrames(image_, regions_, &sent);
    EXPECT_EQ(BusFrames(), expected);  // none lost, none twice, in order
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
    // The journal holds the frames their echoes confirmed: all of them, each once.
    EXPECT_EQ(ParseCandump(ReadFile(journal)), expected);
    EXPECT_GT(MostInFlight(errors_), 1) << "the echoes were not late: the window was not used";
  }
}

// The interface goes down with frames in flight: the kernel drops them with their echoes.
TEST_F(SocketCanDownloadTest, EchoesLostMidWindowAreAFailureNeverCompleteAndNoFrameGoesTwice) {
  if (!InGuest()) return RunCurrentTestInGuest({}, kEchoFromTheDriver);
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  ASSERT_NO_FATAL_FAILURE(DelayEchoes("vcan0"));
  ASSERT_NO_FATAL_FAILURE(StartNexosimOn("vcan0"));
  const std::vector<Region> regions = {{0, 0x10000, 1, 256}};  // one byte a frame: long enough
  Image image;
  for (uint32_t a = 0; a < 0x10000; ++a) image[a] = static_cast<uint8_t>(a * 5);
  Download(image, regions);
  ChildOptions options =
      test_support::TesselOptions(program(), "socketcan:vcan0", {"app.hex"}, work(), true);
  const fs::path journal = work() / "journal.log";
  test_support::SetEnvironment(options, "TALVEX_LOG", journal.string());
  ChildProcess tessel(options);
  tessel.ReadUntil(
      [](const std::string& t) { return t.find("Writing memory") != std::string::npos; }, kBound);
  std::this_thread::sleep_for(milliseconds(200));
  ASSERT_EQ(RunProgram({"/usr/sbin/ip", "link", "set", "vcan0", "down"}), 0);
  const int status = tessel.Wait(kBound);
  EXPECT_NE(status, 0) << tessel.output();
  EXPECT_NE(status, -1) << "tessel did not end";
  EXPECT_THAT(tessel.output(), HasSubstr("Download failed"));
  EXPECT_THAT(tessel.output(), Not(HasSubstr("Download complete")));
  EXPECT_NE(StopNexosim(), 0) << "the target saw no end";
  // What reached the other node is the download's beginning, each frame once.
  Image sent;
  const std::vector<Frame> expected = ExpectedFrames(image, regions, &sent);
  const std::vector<Frame> bus = BusFrames();
  ASSERT_LT(bus.size(), expected.size());
  EXPECT_GT(bus.size(), 1u) << "taken down before the download began";
  EXPECT_EQ(bus, std::vector<Frame>(expected.begin(), expected.begin() + bus.size()));
  // The journal holds only what the echoes confirmed: none of the frames lost with theirs.
  const std::vector<Frame> confirmed = ParseCandump(ReadFile(journal));
  ASSERT_LE(confirmed.size(), bus.size());
  EXPECT_EQ(confirmed, std::vector<Frame>(bus.begin(), bus.begin() + confirmed.size()));
}

// The faults of a bus as the interface tells them: its controller reporting bus off in error
// frames (here a node of the test's own sends them on vcan0, as a driver would, all through the
// download), and a queue that never takes a frame again (vcan0 throttled to a byte a second)
// with no error reported. The watchdog's reason is the module's state, and --json's bytes are
// those the journal holds.
TEST_F(SocketCanDownloadTest, TheWatchdogTellsTheStateTheInterfaceReports) {
  if (!InGuest()) return RunCurrentTestInGuest();
  if (!test_support::HaveJsonReader()) GTEST_SKIP() << "jq is not installed";
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  // A byte a frame: long enough for the first report to come amid the download.
  WriteSettings({{0x800, 0x1000, 1, 64}}, "wd_maxcount=3\n");
  struct Row {
    const char* name;
    bool throttled;
    uint32_t error_class;  // 0: none reported
    const char* reason;
  };
  const Row rows[] = {
      {"bus-off", false, CAN_ERR_BUSOFF,
       "the interface's CAN module is bus-off: the bus has errors (a wrong bit rate, a missing "
       "terminator)"},
      {"a queue that never takes a frame, no error", true, 0,
       "the interface's CAN module shows no bus error: the CAN interface vcan0 did not send the "
       "frame"},
  };
  RawSocket node("vcan0", false);
  ASSERT_TRUE(node.bound());
  const fs::path journal = work() / "journal.log";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.throttled) {
      std::string text;
      ASSERT_EQ(RunProgram({"/usr/sbin/tc", "qdisc", "replace", "dev", "vcan0", "root", "tbf",
                            "rate", "8bit", "burst", "16", "limit", "32"},
                           &text),
                0)
          << text;
    }
    fs::remove(journal);
    tessel_environment_ = {{"TALVEX_LOG", journal.string()}};
    std::atomic<bool> reporting = true;
    std::thread driver([&] {
      can_frame frame{};
      frame.can_id = CAN_ERR_FLAG | row.error_class;
      frame.len = CAN_ERR_DLC;
      while (reporting && row.error_class != 0) {
        (void)node.Send(frame);
        std::this_thread::sleep_for(milliseconds(5));
      }
    });
    const int status = RunTessel("socketcan:vcan0", {"--json", "app.hex"});
    reporting = false;
    driver.join();
    EXPECT_EQ(status, 5) << output_ << errors_;
    EXPECT_EQ(test_support::JsonFields(output_, ".outcome"), "timed out\n");
    EXPECT_THAT(test_support::JsonFields(output_, ".reason"), HasSubstr(row.reason));
    EXPECT_THAT(errors_, HasSubstr(row.reason));
    EXPECT_THAT(errors_, Not(HasSubstr("Port not open or invalid handle")));
    int64_t journaled = 0;
    for (const Frame& frame : ParseCandump(ReadFile(journal))) {
      if (frame.id == test_support::kDataId) journaled += static_cast<int64_t>(frame.data.size());
    }
    EXPECT_EQ(test_support::JsonFields(output_, ".bytes"), std::to_string(journaled) + "\n");
  }
}

TEST_F(SocketCanDownloadTest, AMissingOrDownInterfaceIsNamedWithTheSystemsReason) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan1"));
  ASSERT_EQ(RunProgram({"/usr/sbin/ip", "link", "set", "vcan1", "down"}), 0);
  struct Row {
    const char* port;
    const char* reason;
  };
  for (const Row& row : {Row{"socketcan:nosuch0", "COM2 is socketcan:nosuch0: no such device"},
                         Row{"socketcan:vcan1", "COM2 is socketcan:vcan1: Network is down"}}) {
    SCOPED_TRACE(row.port);
    EXPECT_EQ(RunTessel(row.port, {"app.hex"}), 1) << output_ << errors_;
    EXPECT_THAT(output_, HasSubstr("Failed to open port"));
    EXPECT_THAT(errors_, HasSubstr(row.reason));
  }
}

// slcan0 set to 500 kbit/s with ip reports that rate; Tessel's default timing asks for 250.
TEST_F(SocketCanDownloadTest, ARateOtherThanTheInterfacesIsRefusedNamingBothAndTheCommand) {
  if (!InGuest()) return RunWithHostAdapter({}, false);
  ASSERT_NO_FATAL_FAILURE(AttachSlcan({}, {{"type", "can", "bitrate", "500000"}}));
  EXPECT_EQ(RunTessel("socketcan:slcan0", {"app.hex"}), 1) << output_ << errors_;
  EXPECT_THAT(errors_, HasSubstr("talvex: COM2: CAN bit rate 250000 bit/s"));
  EXPECT_THAT(errors_, HasSubstr("differs from slcan0's 500000 bit/s; set the interface's with: "
                                 "ip link set slcan0 type can bitrate 250000\n"));
  EXPECT_THAT(output_, HasSubstr("Communication failure"));
}

}  // namespace
}  // namespace kernel_test
