// Whole downloads: the built tessel program (terminal face) with the real libvireo.so and
// libtalvex.so, into nexosim on a pseudo-terminal, judged by the simulated boot target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "automation/class_loader.h"
#include "automation/testing_env.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using ::testing::HasSubstr;

using test_support::Image;
using test_support::ParseIntelHex;
using test_support::ReadFile;

constexpr milliseconds kRunBound{60000};
constexpr uint32_t kControlId = 4, kDataId = 5;
constexpr uint8_t kCode = 28;

struct Region {
  uint32_t start, end;  // end exclusive
  int block, progress;
};

struct Frame {
  uint32_t id;
  std::vector<uint8_t> data;
  bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& f, std::ostream* os) {
  char id[12];
  std::snprintf(id, sizeof id, "%08X#", f.id);
  *os << id;
  for (uint8_t b : f.data) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", b);
    *os << byte;
  }
}

// Intel HEX of `image`: 16-byte data records, a 04 record wherever the upper address changes.
std::string IntelHex(const Image& image) {
  std::ostringstream out;
  auto record = [&](uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    uint8_t sum = static_cast<uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                  type);
    out << head;
    for (uint8_t b : data) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02X", b);
      out << byte;
      sum = static_cast<uint8_t>(sum + b);
    }
    char check[4];
    std::snprintf(check, sizeof check, "%02X", static_cast<uint8_t>(-sum) & 0xFF);
    out << check << "\r\n";
  };
  int64_t upper = -1;
  for (auto it = image.begin(); it != image.end();) {
    const uint32_t address = it->first;
    if ((address >> 16) != upper) {
      upper = address >> 16;
      record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    std::vector<uint8_t> data;
    uint32_t next = address;
    while (it != image.end() && it->first == next && data.size() < 16 && (next >> 16) == upper) {
      data.push_back(it->second);
      ++it, ++next;
    }
    record(0, static_cast<uint16_t>(address), data);
  }
  record(1, 0, {});
  return out.str();
}

// The frames of nexosim's frame log.
std::vector<Frame> BusFramesIn(const std::string& log) {
  std::vector<Frame> frames;
  for (const test_support::LoggedLine& line : test_support::ParseCandumpLog(log)) {
    const std::string& body = line.frame;
    const size_t hash = body.find('#');
    Frame f{static_cast<uint32_t>(std::stoul(body.substr(0, hash), nullptr, 16)), {}};
    for (size_t i = hash + 1; i + 1 < body.size(); i += 2) {
      f.data.push_back(static_cast<uint8_t>(std::stoi(body.substr(i, 2), nullptr, 16)));
    }
    frames.push_back(f);
  }
  return frames;
}

Frame Control(uint32_t address, uint8_t command, uint32_t data) {
  return {kControlId,
          {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
           static_cast<uint8_t>(address >> 16), 0, kCode, command, static_cast<uint8_t>(data),
           static_cast<uint8_t>(data >> 8)}};
}

// The frames a whole download of `regions` must put on the bus, and the bytes they carry.
std::vector<Frame> ExpectedFrames(const Image& image, const std::vector<Region>& regions,
                                  Image* sent) {
  std::vector<Frame> frames{Control(0x200, 2, 0)};
  uint32_t sum = 0;
  for (const Region& r : regions) {
    frames.push_back(Control(r.start, 0, 0));
    for (uint32_t a = r.start; a < r.end;) {  // whole blocks, read past the end if need be
      Frame data{kDataId, {}};
      for (int k = 0; k < r.block; ++k, ++a) {
        const auto it = image.find(a);
        const uint8_t b = it == image.end() ? 0xFF : it->second;
        data.data.push_back(b);
        (*sent)[a] = b;
        sum += b;
      }
      frames.push_back(data);
    }
  }
  frames.push_back(Control(0x200, 3, (0x10000 - (sum & 0xFFFF)) & 0xFFFF));
  return frames;
}

// The messages of the log, time stamps cut off; every line must be "time TAB message CR LF".
std::vector<std::string> LogMessages(const std::string& output) {
  std::vector<std::string> messages;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << output.substr(at);
      break;
    }
    const std::string line = output.substr(at, end - at);
    const size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    EXPECT_GT(tab, 0u) << "no time stamp: " << line;
    messages.push_back(line.substr(tab + 1));
    at = end + 2;
  }
  return messages;
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    const fs::path bin = automation::ProgramFolder();
    for (const char* file : {"tessel", "libvireo.so", "libautomation.so", "libtalvex.so"}) {
      fs::copy_file(bin / file, program() / file);
    }
  }

  fs::path program() const { return program_.path(); }
  fs::path work() const { return work_.path(); }

  void WriteSettings(const std::vector<Region>& regions, const std::string& extra = "") {
    std::ofstream ini(program() / "tessel.INI");
    ini << "[TESSEL]\nwd_interval=50\nwd_maxcount=20\nmem_regions=" << regions.size() << "\n"
        << extra;
    for (size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      ini << "[TESSEL_REGION" << i << "]\nr_startaddr=" << r.start << "\nr_endaddr=" << r.end
          << "\nr_block=" << r.block << "\nr_progressblock=" << r.progress << "\n";
    }
  }

  void WriteHex(const std::string& name, const Image& image) {
    std::ofstream(program() / name, std::ios::binary) << IntelHex(image);
  }

  // nexosim with the boot target's outputs in the work folder; returns its port.
  std::string StartNexosim(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {(automation::ProgramFolder() + "/nexosim"), "--exit-on-close",
                               "--expect-complete", "--image", (work() / "image.hex").string(),
                               "--log", (work() / "bus.log").string()});
    nexosim_ = std::make_unique<ChildProcess>(ChildOptions{args, {}, false});
    const std::string out =
        nexosim_->ReadUntil([](const std::string& t) { return t.find('\n') != std::string::npos; },
                            milliseconds(10000));
    return out.substr(0, out.find('\n'));
  }

  ChildOptions Tessel(const std::string& port, std::vector<std::string> args, bool on_terminal) {
    args.insert(args.begin(), (program() / "tessel").string());
    return ChildOptions{args,
                        {{"TALVEX_COM2", port},
                         {"TESSEL_UI", "terminal"},
                         {"XDG_DATA_HOME", (work() / "data").string()}},
                        on_terminal};
  }

  // Runs tessel to its end; its exit status.
  int RunTessel(const std::string& port, std::vector<std::string> args) {
    ChildProcess tessel(Tessel(port, std::move(args), false));
    const int status = tessel.Wait(kRunBound);
    output_ = tessel.output();
    errors_ = tessel.errors();
    return status;
  }

  // nexosim's exit status once the host has closed the port; its summary goes to `summary_`.
  int NexosimVerdict() {
    const int status = nexosim_->Wait(kRunBound);
    summary_ = nexosim_->output();
    return status;
  }

  std::vector<Frame> BusFrames() { return BusFramesIn(ReadFile(work() / "bus.log")); }

  automation::TempFolder program_;
  automation::TempFolder work_;
  std::unique_ptr<ChildProcess> nexosim_;
  std::string output_, errors_, summary_;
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
  const std::string port = StartNexosim();
  ASSERT_EQ(RunTessel(port, {"app.hex"}), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_THAT(summary_, HasSubstr("checksum good"));

  Image sent;
  EXPECT_EQ(BusFrames(), ExpectedFrames(image, kRegions, &sent));
  EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
  EXPECT_EQ(LogMessages(output_), CompleteLog("app.hex"));
  EXPECT_THAT(errors_, HasSubstr("Download complete"));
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

TEST_F(DownloadTest, StalledBusIsAbortedByTheWatchdog) {
  WriteSettings(kRegions, "wd_maxcount=3\n");
  WriteHex("app.hex", SampleImage());
  const std::string port = StartNexosim({"--no-ack"});
  EXPECT_EQ(RunTessel(port, {"app.hex"}), 2) << output_ << errors_;
  EXPECT_NE(NexosimVerdict(), 0);
  const std::vector<std::string> log = LogMessages(output_);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"Time Out...", "Operation aborted...",
                                      "Leaving the CAN bus...", "Communications closed..."}));
  EXPECT_THAT(errors_, HasSubstr("Download aborted"));
  EXPECT_TRUE(BusFrames().empty());  // the start command never left its buffer
}

TEST_F(DownloadTest, EscTypedOnTheTerminalAbortsInOrder) {
  Image image;
  for (uint32_t a = 0; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(a * 7);
  WriteSettings({{0, 0x8000, 1, 256}});  // one byte a frame: long enough to be interrupted
  WriteHex("app.hex", image);
  const std::string port = StartNexosim();
  ChildProcess tessel(Tessel(port, {"app.hex"}, true));
  tessel.ReadUntil(
      [](const std::string& t) { return t.find("Writing memory") != std::string::npos; },
      kRunBound);
  tessel.Type("\x1b");
  EXPECT_EQ(tessel.Wait(kRunBound), 2) << tessel.output();
  EXPECT_THAT(tessel.output(), HasSubstr("Operation aborted..."));
  EXPECT_THAT(tessel.output(), HasSubstr("Communications closed..."));
  EXPECT_THAT(tessel.output(), HasSubstr("Download aborted"));
  EXPECT_NE(NexosimVerdict(), 0);
  const std::vector<Frame> frames = BusFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 0x8000u);
  for (const Frame& f : frames) {  // no end command after an abort
    EXPECT_FALSE(f.id == kControlId && f.data[5] == 3);
  }
}

TEST_F(DownloadTest, LostLinkEndsOnTheErrorPath) {
  WriteSettings(kRegions);
  WriteHex("app.hex", SampleImage());
  const std::string port = StartNexosim({"--close-after", "300"});
  EXPECT_EQ(RunTessel(port, {"app.hex"}), 1) << output_ << errors_;
  EXPECT_NE(NexosimVerdict(), 0);
  const std::vector<std::string> log = LogMessages(output_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Communication failure");
  EXPECT_THAT(errors_, ::testing::Not(HasSubstr("Download complete")));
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

}  // namespace
