// Whole downloads: the built tessel program (terminal face) with the real libvireo.so and
// libtalvex.so, into nexosim on a pseudo-terminal, judged by the simulated boot target.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tessel/core/test_support/tool.h"
#include "tests/support/boot_image.h"
#include "tests/support/child_process.h"
#include "tests/support/json_fields.h"
#include "tests/support/programs.h"
#include "tests/support/tessel_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;
using ::testing::HasSubstr;
using ::testing::Not;

using test_support::ExpectedFrames;
using test_support::Frame;
using test_support::Image;
using test_support::kControlId;
using test_support::kEndCommand;
using test_support::ParseIntelHex;
using test_support::ReadFile;
using test_support::Region;

// The messages of the log, time stamps cut off; every line must be "time TAB message LF", as
// pipes and scripts take lines.
std::vector<std::string> LogMessages(const std::string& output) {
  std::vector<std::string> messages;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without LF: " << output.substr(at);
      break;
    }
    const std::string line = output.substr(at, end - at);
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    const size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    EXPECT_GT(tab, 0u) << "no time stamp: " << line;
    messages.push_back(line.substr(tab + 1));
    at = end + 1;
  }
  return messages;
}

// The two kinds of port: an interface device (nexosim's wire protocol), or a serial-line CAN
// adapter (nexosim --slcan) for which libtalvex.so hosts the CAN module itself.
struct PortKind {
  const char* name;
  std::vector<std::string> nexosim_args;
  std::string prefix;  // of the port in TALVEX_COM2
  bool adapter;
};
const PortKind kDevicePort{"interface device", {}, "", false};
const PortKind kAdapterPort{"adapter", {"--slcan"}, "slcan:", true};

class DownloadTest : public test_support::TesselFixture {
 protected:
  // nexosim serving `kind` with `args`; the port as tessel is to name it.
  std::string StartOn(const PortKind& kind, std::vector<std::string> args = {}) {
    args.insert(args.begin(), kind.nexosim_args.begin(), kind.nexosim_args.end());
    return kind.prefix + StartNexosim(args);
  }
};

// An image with gaps, across a 64 KB boundary, and random contents.
Image SampleImage() {
  std::mt19937 random(7);
  Image image;
  for (uint32_t a = 0x800; a < 0x1000; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0x2000; a < 0x2010; ++a)
    image[a] = static_cast<uint8_t>(random());  // gap after
  for (uint32_t a = 0xFF00; a < 0x10100; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}

const std::vector<Region> kRegions = {
    {0x800, 0x1000, 8, 64},    // a multiple of its block size
    {0x2000, 0x2015, 6, 6},    // not a multiple: the last frame reads past the end, into a gap
    {0xFFF0, 0x10030, 8, 16},  // across the 64 KB boundary
};

std::vector<std::string> CompleteLog(const std::string& file) {
  return {"Examining file: " + file,
          "Valid HEX file...",
          "Communications opened: COM2 57600bps",
          "Connected to the CAN bus...",
          "Writing memory 800 to FFF",
          "Writing memory 2000 to 2014",
          "Writing memory FFF0 to 1002F",
          "Leaving the CAN bus...",
          "Communications closed..."};
}

TEST_F(DownloadTest, SeveralRegionsArriveExactly) {
  const Image image = SampleImage();
  WriteSettings(kRegions);
  WriteHex("app.hex", image);
  // Through an adapter in both of its confirmation dialects, with the host's own frame journal.
  const fs::path journal = work() / "journal.log";
  tessel_environment_ = {{"TALVEX_LOG", journal.string()}};
  struct Row {
    const PortKind& kind;
    std::vector<std::string> args;
  };
  const Row rows[] = {{kDevicePort, {}},
                      {kAdapterPort, {"--slcan-confirm", "z"}},
                      {kAdapterPort, {"--slcan-confirm", "cr"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kind.name) + (row.args.empty() ? "" : " " + row.args[1]));
    const std::string port = StartOn(row.kind, row.args);
    ASSERT_EQ(RunTessel(port, {"app.hex"}), 0) << output_ << errors_;
    EXPECT_EQ(NexosimVerdict(), 0) << summary_;
    EXPECT_THAT(summary_, HasSubstr("checksum good"));

    Image sent;
    const std::vector<Frame> expected = ExpectedFrames(image, kRegions, &sent);
    EXPECT_EQ(BusFrames(), expected);
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
    EXPECT_EQ(LogMessages(output_), CompleteLog("app.hex"));
    EXPECT_THAT(errors_, HasSubstr("Download complete"));
    // Standard error is no terminal: no progress line, only the summary of whole blocks.
    EXPECT_THAT(errors_, HasSubstr("\nWrote 2,136 bytes in "));
    EXPECT_EQ(errors_.find('\r'), std::string::npos);
    if (row.kind.adapter) {
      EXPECT_EQ(test_support::ParseCandump(ReadFile(journal)), expected);
    }
  }
}

TEST_F(DownloadTest, DamagedSerialBytesStillGiveAnExactImage) {
  const Image image = SampleImage();
  WriteSettings(kRegions);
  WriteHex("app.hex", image);
  const std::string port =
      StartNexosim({"--seed", "11", "--damage-in", "0.01", "--damage-out", "0.01"});
  ASSERT_EQ(RunTessel(port, {"app.hex"}), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  Image sent;
  EXPECT_EQ(BusFrames(), ExpectedFrames(image, kRegions, &sent));  // none lost, none twice
  EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
}

// The data bytes of the boot data frames on the bus.
int64_t DataBytesOn(const std::vector<Frame>& frames) {
  int64_t bytes = 0;
  for (const Frame& frame : frames) {
    if (frame.id == test_support::kDataId) bytes += static_cast<int64_t>(frame.data.size());
  }
  return bytes;
}

// The faults of a bench on each kind of port: what the program says, and that --json's bytes
// are what the bus carried.
TEST_F(DownloadTest, EachFaultOnEachPortKindEndsAsItMustWithTheBytesTheBusCarried) {
  if (!test_support::HaveJsonReader()) GTEST_SKIP() << "jq is not installed";
  struct Row {
    const char* name;
    const PortKind* kind;
    std::vector<std::string> nexosim_args;
    int exit_status;
    std::string outcome;
    std::string reason;      // words of --json's reason, also on standard error
    std::string last_line;   // the log's last line
    bool hold_port = false;  // another program holds the port
    // The bytes of a frame whose transmit buffer was not read again after it: it may have gone.
    int64_t unheard = 0;
  };
  const std::string no_ack_reason =
      "no frame leave the transmit buffer within 1050 ms: no node acknowledged: the interface's "
      "CAN module is error passive (transmit error count 128 or more)";
  const Row rows[] = {
      {"no node acknowledges, interface device",
       &kDevicePort,
       {"--no-ack"},
       5,
       "timed out",
       no_ack_reason,
       "Communications closed..."},
      // The adapter took frames into its queue, refused them and never sent them.
      {"no node acknowledges, adapter",
       &kAdapterPort,
       {"--no-ack"},
       5,
       "timed out",
       no_ack_reason,
       "frames it never sent"},
      {"acknowledgements stop midway, interface device",
       &kDevicePort,
       {"--no-ack-after", "40"},
       5,
       "timed out",
       no_ack_reason,
       "Communications closed..."},
      {"acknowledgements stop midway, adapter",
       &kAdapterPort,
       {"--no-ack-after", "40"},
       5,
       "timed out",
       no_ack_reason,
       "frames it never sent"},
      {"the device stops answering",
       &kDevicePort,
       {"--stop-after", "300"},
       1,
       "failed",
       "no answer from",
       "Communication failure",
       false,
       8},
      // The module saw no bus error: the adapter's silence is what is left to tell.
      {"the adapter stops answering",
       &kAdapterPort,
       {"--stop-after", "60"},
       5,
       "timed out",
       "the interface's CAN module shows no bus error: the adapter at",
       "frames it never sent"},
      {"port held by another program, interface device",
       &kDevicePort,
       {},
       6,
       "port busy",
       "busy, held by another program",
       "Failed to open port",
       true},
      {"port held by another program, adapter",
       &kAdapterPort,
       {},
       6,
       "port busy",
       "busy, held by another program",
       "Failed to open port",
       true},
  };
  WriteSettings(kRegions, "wd_maxcount=3\n");
  WriteHex("app.hex", SampleImage());
  // The file's digest, as a board farm logs what it flashed.
  ASSERT_EQ(tessel::test_support::RunTool({"sha256sum", (program() / "app.hex").string()},
                                          work() / "sum"),
            0);
  const std::string sha256 = ReadFile(work() / "sum").substr(0, 64);
  // An adapter port's bus is what the adapter confirmed: the host's own frame journal.
  const fs::path journal = work() / "journal.log";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(journal);
    tessel_environment_.clear();
    if (row.kind->adapter) tessel_environment_ = {{"TALVEX_LOG", journal.string()}};
    const std::string port = StartOn(*row.kind, row.nexosim_args);
    const std::string device = port.substr(row.kind->prefix.size());
    int held = -1;
    if (row.hold_port) {
      held = open(device.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(RunTessel(port, {"--json", "app.hex"}), row.exit_status) << output_ << errors_;
    if (held >= 0) close(held);
    // With --json the log is on standard error, the object alone on standard output.
    EXPECT_THAT(test_support::JsonFields(output_, ".outcome"), row.outcome + "\n");
    EXPECT_EQ(test_support::JsonFields(output_, ".sha256"), sha256 + "\n");
    EXPECT_THAT(test_support::JsonFields(output_, ".reason"), HasSubstr(row.reason));
    EXPECT_THAT(errors_, HasSubstr(row.reason));
    EXPECT_THAT(errors_, Not(HasSubstr("Port not open or invalid handle")));
    const size_t last = errors_.rfind("\t");
    ASSERT_NE(last, std::string::npos) << errors_;
    EXPECT_THAT(errors_.substr(last, errors_.find('\n', last) - last), HasSubstr(row.last_line));
    if (row.hold_port) {
      // No byte was sent: nexosim never saw the port opened, and is let go.
      EXPECT_TRUE(BusFrames().empty());
      EXPECT_EQ(test_support::JsonFields(output_, ".bytes"), "0\n");
      nexosim_.reset();
      continue;
    }
    NexosimVerdict();
    const std::vector<Frame> bus =
        row.kind->adapter ? test_support::ParseCandump(ReadFile(journal)) : BusFrames();
    const int64_t bytes = std::stoll(test_support::JsonFields(output_, ".bytes"));
    EXPECT_LE(bytes, DataBytesOn(bus));
    EXPECT_GE(bytes, DataBytesOn(bus) - row.unheard);
  }
}

// Through an adapter whose serial line delivers each transfer 1 ms late, as a USB adapter's does,
// with frames in flight: whatever the adapter refuses goes again in order, and what goes on the
// bus is the image, each frame once, or the download fails.
const std::vector<Region> kLargeRegion = {{0x10000, 0x14000, 8, 1024}};
constexpr char kTiming1M[] =
    "can_prescale=0\ncan_proptime=1\ncan_phase1=3\ncan_phase2=2\ncan_sjw=1\n";

Image LargeImage() {
  std::mt19937 random(23);
  Image image;
  for (uint32_t a = 0x10000; a < 0x14000; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(DownloadTest, ThroughALineWithLatencyTheImageArrivesExactly) {
  struct Row {
    const char* name;
    const char* timing;
    std::vector<std::string> args;
    bool refusals;  // the adapter's queue is too small not to refuse frames on the way
  };
  const Row rows[] = {
      {"250 kbit/s", "", {}, false},
      {"1 Mbit/s", kTiming1M, {}, false},
      {"1 Mbit/s, bare CR confirmations", kTiming1M, {"--slcan-confirm", "cr"}, false},
      {"a queue of two frames", "", {"--slcan-queue", "2"}, true},
      {"a queue of one frame at 1 Mbit/s", kTiming1M, {"--slcan-queue", "1"}, true},
  };
  const Image image = LargeImage();
  WriteHex("app.hex", image);
  tessel_environment_ = {{"TALVEX_TRACE", "1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(kLargeRegion, row.timing);
    std::vector<std::string> args = {"--line-latency-us", "1000"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const std::string port = StartOn(kAdapterPort, args);
    ASSERT_EQ(RunTessel(port, {"app.hex"}), 0)
        << output_ << errors_.substr(errors_.size() - std::min<size_t>(errors_.size(), 3000));
    EXPECT_EQ(NexosimVerdict(), 0) << summary_;
    EXPECT_THAT(summary_, HasSubstr("checksum good"));
    Image sent;
    EXPECT_EQ(BusFrames(), ExpectedFrames(image, kLargeRegion, &sent));
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
    EXPECT_THAT(errors_, HasSubstr("Download complete"));
    if (row.refusals) {
      EXPECT_GT(CountOf(errors_, "recv answer=BEL"), 100);
    }
  }
}

TEST_F(DownloadTest, AnAdapterThatAnswersOnlyTheFirstOfABurstNeedsAWindowOfOne) {
  const Image image = LargeImage();
  WriteHex("app.hex", image);
  WriteSettings(kLargeRegion, "wd_maxcount=3\n");
  struct Row {
    const char* window;  // TALVEX_COM2_WINDOW; nullptr: unset
    bool complete;
  };
  for (const Row& row : {Row{nullptr, false}, Row{"1", true}}) {
    SCOPED_TRACE(row.window ? row.window : "unset");
    tessel_environment_.clear();
    if (row.window) tessel_environment_ = {{"TALVEX_COM2_WINDOW", row.window}};
    const std::string port =
        StartOn(kAdapterPort, {"--line-latency-us", "1000", "--slcan-first-of-burst"});
    const int status = RunTessel(port, {"app.hex"});
    const int verdict = NexosimVerdict();
    Image sent;
    const std::vector<Frame> expected = ExpectedFrames(image, kLargeRegion, &sent);
    if (row.complete) {
      EXPECT_EQ(status, 0) << output_ << errors_;
      EXPECT_EQ(verdict, 0) << summary_;
      EXPECT_EQ(BusFrames(), expected);
    } else {
      // Commands lost without an answer: never a download that reads complete.
      EXPECT_NE(status, 0);
      EXPECT_NE(verdict, 0);
      EXPECT_THAT(errors_, ::testing::Not(HasSubstr("Download complete")));
      const std::vector<Frame> frames = BusFrames();
      EXPECT_LT(frames.size(), expected.size());
    }
  }
}

TEST_F(DownloadTest, EscTypedOnTheTerminalAbortsInOrder) {
  Image image;
  for (uint32_t a = 0; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(a * 7);
  WriteSettings({{0, 0x8000, 1, 256}});  // one byte a frame: long enough to be interrupted
  WriteHex("app.hex", image);
  const std::string port = StartNexosim();
  ChildProcess tessel(test_support::TesselOptions(program(), port, {"app.hex"}, work(), true));
  tessel.ReadUntil(
      [](const std::string& t) { return t.find("Writing memory") != std::string::npos; },
      kRunBound);
  tessel.Type("\x1b");
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output();
  EXPECT_THAT(tessel.output(), HasSubstr("Operation aborted..."));
  EXPECT_THAT(tessel.output(), HasSubstr("Communications closed..."));
  EXPECT_THAT(tessel.output(), HasSubstr("Download aborted"));
  EXPECT_THAT(tessel.output(), HasSubstr(" of 32,768 B"));  // the progress line
  EXPECT_THAT(tessel.output(), HasSubstr("Stopped after "));
  EXPECT_NE(NexosimVerdict(), 0);
  const std::vector<Frame> frames = BusFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 0x8000u);
  for (const Frame& f : frames) {  // no end command after an abort
    EXPECT_FALSE(f.id == kControlId && f.data[5] == kEndCommand);
  }
}

TEST_F(DownloadTest, LostLinkEndsOnTheErrorPath) {
  WriteSettings(kRegions);
  WriteHex("app.hex", SampleImage());
  // An adapter takes a few lines a frame where a device takes three requests.
  struct Row {
    const PortKind& kind;
    const char* close_after;
  };
  for (const Row& row : {Row{kDevicePort, "300"}, Row{kAdapterPort, "100"}}) {
    SCOPED_TRACE(row.kind.name);
    const std::string port = StartOn(row.kind, {"--close-after", row.close_after});
    EXPECT_EQ(RunTessel(port, {"app.hex"}), 1) << output_ << errors_;
    EXPECT_NE(NexosimVerdict(), 0);
    const std::vector<std::string> log = LogMessages(output_);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Communication failure");
    EXPECT_THAT(errors_, ::testing::Not(HasSubstr("Download complete")));
  }
}

TEST_F(DownloadTest, BadInputEndsWithItsExitStatusAndOpensNoPort) {
  struct Row {
    std::string name;
    std::string hex;       // empty: no file written
    std::string settings;  // extra [TESSEL] lines
    int status;
    std::string last_line;
  };
  const Row rows[] = {
      {"garbage.hex", "not a hex file\n", "", 3, "Invalid HEX file..."},
      {"missing.hex", "", "", 3, "Invalid HEX file..."},
      {"ok.hex", ":00000001FF\n", "bitrate=fast\n", 4, ""},
  };
  for (const Row& row : rows) {
    WriteSettings({}, row.settings);
    if (!row.hex.empty()) std::ofstream(program() / row.name) << row.hex;
    // No simulator: a port that does not exist shows that none is opened.
    EXPECT_EQ(RunTessel("/nonexistent/port", {row.name}), row.status) << row.name << output_;
    const std::vector<std::string> log = LogMessages(output_);
    ASSERT_FALSE(log.empty());
    if (!row.last_line.empty()) {
      EXPECT_EQ(log.back(), row.last_line);
    }
    EXPECT_THAT(output_, ::testing::Not(HasSubstr("Communications")));
  }
  EXPECT_THAT(output_, HasSubstr("bitrate"));  // the bad setting's sentence names its key
}

TEST_F(DownloadTest, ARateAnAdapterCannotSetIsRefusedAndNothingIsSent) {
  // Prescaler 5 with Tessel's 20 quanta: 83333 bit/s at 20 MHz.
  WriteSettings(kRegions, "can_prescale=5\n");
  WriteHex("app.hex", SampleImage());
  const std::string port = StartOn(kAdapterPort);
  EXPECT_EQ(RunTessel(port, {"app.hex"}), 1) << output_ << errors_;
  NexosimVerdict();
  const std::vector<std::string> log = LogMessages(output_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Communication failure");
  EXPECT_THAT(errors_, HasSubstr("talvex: COM2: CAN bit rate 83333 bit/s (bit timing registers "
                                 "0xC5 0xBA 0x07 at 20000000 Hz)"));
  EXPECT_TRUE(BusFrames().empty());
}

}  // namespace
