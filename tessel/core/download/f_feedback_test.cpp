// One download through the start procedure, against the component and the recording TALVEX:
// the status lines in order, the captions, the frames on the bus, the watchdog, the abort and
// the error path, and the main window's close request.
#include "tessel/core/download/f_feedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "tessel/core/download/start.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/core/settings/settings.h"
#include "tessel/core/test_support/download_fixture.h"

namespace tessel {
namespace {

using test_support::SentFrame;
using vireo::testing::TalvexFunction;
using Message = test_support::ScriptedFrontEnd::Message;
using Lines = std::vector<std::string>;
using FrameList = std::vector<SentFrame>;

const Lines kOpening = {"Valid HEX file...", "Communications opened: COM2 57600bps",
                        "Connected to the CAN bus..."};
const Lines kOrderlyClose = {"Leaving the CAN bus...", "Communications closed..."};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class DownloadTest : public test_support::DownloadFixture {
 protected:
  // 16 bytes 0x11 at 0x200, where the regions of most tests lie.
  std::string WriteImage() { return WriteHexFile({{0x200, std::vector<uint8_t>(16, 0x11)}}); }
  Lines Examining(const std::string& path) { return {"Examining file: " + path}; }
  size_t Count(TalvexFunction function) { return device().CountOf(function); }
};

TEST_F(DownloadTest, PutStatusMsgAppendsOneLineToTheWholeTextAndYields) {
  ui_.SetLogText("typed by the user");
  struct Row {
    int16_t the_time;
    std::string message, line;
  };
  const Row rows[] = {
      {automation::kTrue, "stamped", "10:20:30\tstamped\r\n"},
      {1, "any non-zero", "10:20:30\tany non-zero\r\n"},
      {0, "unstamped", "\tunstamped\r\n"},
  };
  std::string expected = "typed by the user";
  for (const Row& r : rows) {
    const int yields = ui_.yields();
    window().PutStatusMsg(r.message, r.the_time);
    expected += r.line;
    EXPECT_EQ(ui_.log_text(), expected);
    EXPECT_EQ(ui_.yields(), yields + 1);
  }
}

TEST_F(DownloadTest, CompleteDownloadLogsStampedLinesAndSendsEveryFrame) {
  WriteSettings("commport=7\r\nbitrate=115200\r\nwd_interval=250\r\n",
                {{0x800, 0x810, 8, 8}, {0xFFFFF0, 0x1000000, 8, 16}});
  std::vector<uint8_t> bytes;
  for (int i = 1; i <= 16; ++i) bytes.push_back(static_cast<uint8_t>(i));
  const std::string hex = WriteHexFile({{0x800, bytes}});
  ui_.At(1, Message::kEscape);    // the start procedure's yield: forgotten when Bootload starts
  ui_.At(2, Message::kOtherKey);  // only Esc aborts
  Run(hex);

  EXPECT_EQ(ui_.log_text(), "10:20:30\tExamining file: " + hex +
                                "\r\n"
                                "10:20:30\tValid HEX file...\r\n"
                                "10:20:30\tCommunications opened: COM7 115200bps\r\n"
                                "10:20:30\tConnected to the CAN bus...\r\n"
                                "10:20:30\tWriting memory 800 to 80F\r\n"
                                "10:20:30\tWriting memory FFFFF0 to FFFFFF\r\n"
                                "10:20:30\tLeaving the CAN bus...\r\n"
                                "10:20:30\tCommunications closed...\r\n");
  // Sum 136 + 16 * 0xFF (no file bytes at the top of the 24 bits) = 0x1078.
  const std::vector<uint8_t> none(8, 0xFF);
  EXPECT_EQ(Frames(),
            (FrameList{ControlFrame(0x200, 2), ControlFrame(0x800, 0),
                       DataFrame({1, 2, 3, 4, 5, 6, 7, 8}),
                       DataFrame({9, 10, 11, 12, 13, 14, 15, 16}), ControlFrame(0xFFFFF0, 0),
                       DataFrame(none), DataFrame(none), ControlFrame(0x200, 3, 0xEF88)}));
  EXPECT_EQ(ui_.captions(), (Lines{"Downloading (ESC to abort)", "Download complete"}));
  EXPECT_EQ(ui_.progress(),
            (Lines{"max 16", "min 0", "value 8", "value 16", "max 16", "min 0", "value 16"}));
  EXPECT_EQ(ui_.watchdog_intervals(), (std::vector<int32_t>{250}));
  EXPECT_EQ(ui_.watchdog_enabled_calls(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(ui_.dialogs().empty());
  EXPECT_TRUE(ui_.main_window_shown() && ui_.log_window_shown());
  const vireo::testing::RecordedCall& open = device().calls.front();
  EXPECT_EQ(open.function, TalvexFunction::kOpen);
  EXPECT_EQ(open.port_name, "COM7");
  EXPECT_EQ(open.bit_rate, 115200);
  EXPECT_EQ(Count(TalvexFunction::kClose), 1u);
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
  EXPECT_EQ(window().BusyFlag, automation::kFalse);
}

struct ChecksumRow {
  const char* name;
  std::vector<uint8_t> bytes;  // at 0x1000, one region over them, block 8
  int32_t end_data;
};
void PrintTo(const ChecksumRow& row, std::ostream* out) { *out << row.name; }

class ChecksumTest : public DownloadTest, public ::testing::WithParamInterface<ChecksumRow> {};

TEST_P(ChecksumTest, EndCommandCarriesTheTwosComplementOfTheSum) {
  const ChecksumRow& row = GetParam();
  const int32_t end = 0x1000 + static_cast<int32_t>(row.bytes.size());
  WriteSettings("", row.bytes.empty() ? std::vector<test_support::Region>{}
                                      : std::vector<test_support::Region>{{0x1000, end, 8, 8}});
  Run(WriteHexFile({{0x1000, row.bytes.empty() ? std::vector<uint8_t>{0} : row.bytes}}));
  const FrameList frames = Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front(), ControlFrame(0x200, 2));
  EXPECT_EQ(frames.back(), ControlFrame(0x200, 3, row.end_data));
  EXPECT_EQ(Messages().back(), "Communications closed...");
  EXPECT_EQ(ui_.captions().back(), "Download complete");
}

std::vector<uint8_t> SummingTo0x1234() {
  std::vector<uint8_t> bytes(18, 0xFF);  // 4590
  bytes.push_back(0x46);                 // + 70 = 0x1234
  bytes.resize(24, 0x00);                // three whole blocks
  return bytes;
}
std::vector<uint8_t> SummingTo0x10000() {
  std::vector<uint8_t> bytes(257, 0xFF);  // 0xFFFF
  bytes.push_back(0x01);                  // + 1 = 0x10000
  bytes.resize(264, 0x00);                // 33 whole blocks
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Rows, ChecksumTest,
                         ::testing::Values(ChecksumRow{"Sum0x1234", SummingTo0x1234(), 0xEDCC},
                                           ChecksumRow{"Sum0x10000", SummingTo0x10000(), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole download's payload counts whole blocks: the last block of a region that the block
// size does not divide is sent full.
TEST_F(DownloadTest, PayloadCountsEveryRegionInWholeBlocks) {
  WriteSettings("", {{0x100, 0x10A, 8, 8}, {0x200, 0x203, 2, 2}});
  Run(WriteImage());
  EXPECT_EQ(ui_.payloads(),
            (Lines{"0 of 20", "8 of 20", "16 of 20", "18 of 20", "20 of 20", "20 of 20 finished"}));
}

// A start and an end command alone would tell the target that an empty image is whole: a
// download that would write no byte of the file is refused before any port opens.
struct NothingRow {
  const char* name;
  std::vector<test_support::Region> regions;
  std::map<int32_t, std::vector<uint8_t>> image;
  std::string refusal;  // after "Nothing to download, so no port is opened: "; {s} the settings
};
void PrintTo(const NothingRow& row, std::ostream* out) { *out << row.name; }

class NothingToDownloadTest : public DownloadTest,
                              public ::testing::WithParamInterface<NothingRow> {};

TEST_P(NothingToDownloadTest, IsRefusedBeforeAnyPortOpens) {
  const NothingRow& row = GetParam();
  WriteSettings("", row.regions);
  const std::string hex = WriteHexFile(row.image);
  Run(hex);
  std::string refusal = "Nothing to download, so no port is opened: " + row.refusal;
  if (const size_t at = refusal.find("{s}"); at != std::string::npos) {
    refusal.replace(at, 3, "\"" + settings_file().string() + "\"");
  }
  EXPECT_EQ(Messages(), Join({Examining(hex), {"Valid HEX file...", refusal}}));
  EXPECT_TRUE(device().calls.empty());  // no port opened
  EXPECT_TRUE(ui_.watchdog_enabled_calls().empty());
  EXPECT_EQ(ui_.captions(), (Lines{"Downloading (ESC to abort)", "Download failed"}));
  EXPECT_EQ(window().outcome(), Outcome::kBadSetting);
  EXPECT_EQ(window().Result().reason, refusal);
  EXPECT_TRUE(ui_.RequestClose());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NothingToDownloadTest,
    ::testing::Values(
        NothingRow{"NoRegion",
                   {},
                   {{0x200, std::vector<uint8_t>(16, 0x11)}},
                   "{s} sets no memory region (key mem_regions in [TESSEL]); the file holds 16 "
                   "bytes at 200-20F."},
        NothingRow{"RegionsBesideTheData",
                   {{0x1000, 0x1010, 8, 8}, {0x300, 0x300, 8, 8}},
                   {{0x200, std::vector<uint8_t>(16, 0x11)}},
                   "no memory region of {s} covers any of the file's 16 bytes at 200-20F; the "
                   "regions hold 1000-100F."},
        NothingRow{"NoDataInTheFile",
                   {{0x200, 0x210, 8, 8}},
                   {},
                   "the HEX file holds no data; the regions hold 200-20F."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, EscDuringTheSecondOfThreeRegionsSendsNothingMoreAndClosesInOrder) {
  WriteSettings("", {{0x100, 0x110, 8, 8}, {0x200, 0x220, 8, 8}, {0x300, 0x308, 8, 8}});
  const std::string hex = WriteHexFile({{0x100, std::vector<uint8_t>(16, 0x11)},
                                        {0x200, std::vector<uint8_t>(32, 0x22)},
                                        {0x300, std::vector<uint8_t>(8, 0x33)}});
  // Every frame waits two polls. Esc, and a close request, come at the first yield of the wait
  // for the second data frame of region 1: start, region 0 with two frames, region 1 and one.
  buffer_.busy_polls = 2;
  const auto waiting = [this] {
    return buffer_.frames_requested() == 6 && buffer_.busy_polls_seen() == 1;
  };
  ui_.AtFirstYieldWhen(waiting, Message::kEscape);
  ui_.AtFirstYieldWhen(waiting, Message::kCloseRequest);
  ui_.At(2, Message::kCloseRequest);  // Bootload's first yield
  Run(hex);

  const std::vector<uint8_t> r0(8, 0x11), r1(8, 0x22);
  EXPECT_EQ(Frames(), (FrameList{ControlFrame(0x200, 2), ControlFrame(0x100, 0), DataFrame(r0),
                                 DataFrame(r0), ControlFrame(0x200, 0), DataFrame(r1)}));
  EXPECT_EQ(
      Messages(),
      Join({Examining(hex),
            kOpening,
            {"Writing memory 100 to 10F", "Writing memory 200 to 21F", "Operation aborted..."},
            kOrderlyClose}));
  EXPECT_EQ(ui_.captions(), (Lines{"Downloading (ESC to abort)", "Download aborted"}));
  EXPECT_EQ(window().outcome(), Outcome::kAborted);
  EXPECT_EQ(Count(TalvexFunction::kClose), 1u);
  EXPECT_EQ(ui_.payloads().back(), "24 of 56 finished");  // where it stopped

  // Refused while busy, without a word; after the download the window closes, the log with it.
  EXPECT_EQ(ui_.close_refusals(), (std::vector<bool>{true, true}));
  EXPECT_FALSE(ui_.log_window_unloaded());
  EXPECT_TRUE(ui_.RequestClose());
  EXPECT_TRUE(ui_.log_window_unloaded());
}

// Ticks come at every yield while the watchdog is enabled, from the first or once the bus
// stalls.
struct WatchdogRow {
  const char* name;
  std::string settings;
  int stall_from;         // frame that never leaves the buffer; kNever: none
  bool ticks_from_stall;  // ticks only once the bus has stalled, else at every yield
  int esc_after_polls;    // Esc once a stalled wait has polled this often; 0: no Esc
  Lines after_opening;    // the status lines after "Connected to the CAN bus..."
  size_t frames;          // frames handed to the component
  int ticks_to_time_out;  // ticks delivered up to the first "Time Out...", -1 when none
  Outcome outcome;        // the watchdog's abort is told apart from the user's
};
void PrintTo(const WatchdogRow& row, std::ostream* out) { *out << row.name; }

class WatchdogTest : public DownloadTest, public ::testing::WithParamInterface<WatchdogRow> {};

TEST_P(WatchdogTest, StalledOrAbortedDownloadClosesInOrder) {
  const WatchdogRow& row = GetParam();
  WriteSettings(row.settings, {{0x200, 0x210, 8, 8}});
  const std::string hex = WriteImage();
  buffer_.stall_from = row.stall_from;
  if (row.ticks_from_stall) {
    ui_.AtEveryYieldWhile([this] { return buffer_.stalled(); }, Message::kWatchdogTick);
  } else {
    ui_.AtEveryYieldWhile([] { return true; }, Message::kWatchdogTick);
  }
  if (row.esc_after_polls > 0) {
    ui_.AtFirstYieldWhen([&] { return buffer_.busy_polls_seen() == row.esc_after_polls; },
                         Message::kEscape);
  }
  Run(hex);

  EXPECT_EQ(Messages(), Join({Examining(hex), kOpening, row.after_opening}));
  EXPECT_EQ(Frames().size(), row.frames);
  const std::vector<std::string>& trace = ui_.trace();
  const auto time_out =
      std::find(trace.begin(), trace.end(), "log: " + std::string(kStamp) + "\tTime Out...");
  EXPECT_EQ(time_out == trace.end() ? -1 : std::count(trace.begin(), time_out, "tick"),
            row.ticks_to_time_out);
  EXPECT_EQ(ui_.watchdog_enabled_calls(), (std::vector<bool>{true, false}));
  EXPECT_EQ(Count(TalvexFunction::kClose), 1u);
  EXPECT_EQ(window().outcome(), row.outcome);
}

const Lines kAbortedAfterStall = {
    "Writing memory 200 to 20F", "Time Out...", "Time Out...",
    "Operation aborted...",      "Time Out...", "Leaving the CAN bus...",
    "Communications closed..."};

INSTANTIATE_TEST_SUITE_P(
    Rows, WatchdogTest,
    ::testing::Values(
        // The region command never leaves; the first data block re-arms the count to 5. The
        // waits end at the sixth tick; the count stays 0, so the ticks while the block ends and
        // while "Operation aborted..." is logged time out again, until the timer is disabled.
        WatchdogRow{"StalledBus", "wd_maxcount=5\r\n", 1, true, 0, kAbortedAfterStall, 2, 6,
                    Outcome::kTimedOut},
        // Three ticks come with the log lines before the first block, which re-arms the count.
        WatchdogRow{"RearmedByEveryBlock", "wd_maxcount=3\r\n",
                    test_support::TransmitBuffer0::kNever, false, 0,
                    Join({{"Writing memory 200 to 20F"}, kOrderlyClose}), 5, -1,
                    Outcome::kComplete},
        WatchdogRow{"FiresBeforeTheFirstBlock", "wd_maxcount=2\r\n",
                    test_support::TransmitBuffer0::kNever, false, 0,
                    Join({{"Writing memory 200 to 20F", "Time Out...", "Operation aborted...",
                           "Time Out..."},
                          kOrderlyClose}),
                    1, 3, Outcome::kTimedOut},
        // The last data frame never leaves: Esc while the end command waits, which is not sent.
        WatchdogRow{"EscWhileTheEndCommandWaits", "", 3, true, 1,
                    Join({{"Writing memory 200 to 20F", "Operation aborted..."}, kOrderlyClose}), 4,
                    -1, Outcome::kAborted},
        // A tick interval of 0: the timer never ticks, only Esc ends the stall.
        WatchdogRow{"IntervalZeroMeansNone", "wd_interval=0\r\nwd_maxcount=0\r\n", 1, false, 50,
                    Join({{"Writing memory 200 to 20F", "Operation aborted..."}, kOrderlyClose}), 2,
                    -1, Outcome::kAborted}),
    [](const auto& info) { return std::string(info.param.name); });

// Errors end the download at once: the description is logged, the watchdog stopped, the bus
// not left, the port not closed, the caption turned to "Download failed".
struct ErrorRow {
  const char* name;
  std::vector<test_support::Region> regions;
  int fail_after_frames;  // the next device call once this many frames went fails; -1: none
  Lines after_valid;      // the status lines after "Valid HEX file..."
  size_t frames;
  // Regions that the settings refuse are put into the window's fields after the load.
  bool past_the_settings = false;
};
void PrintTo(const ErrorRow& row, std::ostream* out) { *out << row.name; }

class ErrorPathTest : public DownloadTest, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(ErrorPathTest, LogsTheDescriptionAndLeavesThePortAsItWas) {
  const ErrorRow& row = GetParam();
  WriteSettings("", row.past_the_settings ? std::vector<test_support::Region>{} : row.regions);
  const std::string hex = WriteImage();
  if (row.fail_after_frames == 0) device().FailNextCall(0);  // the port's opening
  bool failed = false;
  if (row.fail_after_frames > 0) {
    device().after_call = [&, bus = device().after_call](const vireo::testing::RecordedCall& c) {
      bus(c);
      if (!failed && buffer_.frames_requested() == row.fail_after_frames) {
        device().FailNextCall(0);
        failed = true;
      }
    };
  }
  if (row.past_the_settings) {
    window().Load(hex);
    F_Feedback& w = window();
    w.RegionCount = static_cast<int16_t>(row.regions.size());
    for (const test_support::Region& r : row.regions) {
      w.RegionStart.push_back(r.start);
      w.RegionEnd.push_back(r.end);
      w.RegionBlock.push_back(static_cast<uint8_t>(r.block));
      w.RegionProgress.push_back(static_cast<int16_t>(r.progress));
    }
    w.Bootload();
  } else {
    Run(hex);
  }

  EXPECT_EQ(Messages(), Join({Examining(hex), {"Valid HEX file..."}, row.after_valid}));
  EXPECT_EQ(Frames().size(), row.frames);
  EXPECT_EQ(ui_.captions(), (Lines{"Downloading (ESC to abort)", "Download failed"}));
  EXPECT_EQ(ui_.watchdog_enabled_calls(), (std::vector<bool>{true, false}));
  EXPECT_EQ(Count(TalvexFunction::kClose), 0u);
  // Only the port's opening has a reason to tell beside the description.
  const bool port_reason =
      std::any_of(ui_.notices().begin(), ui_.notices().end(),
                  [](const std::string& notice) { return notice.starts_with("COM2 is "); });
  EXPECT_EQ(port_reason, row.fail_after_frames == 0);
  EXPECT_EQ(window().outcome(), Outcome::kError);
  EXPECT_TRUE(ui_.RequestClose());
}

const Lines kOpenAndOnBus = {"Communications opened: COM2 57600bps", "Connected to the CAN bus..."};

INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorPathTest,
    ::testing::Values(
        ErrorRow{"PortCannotBeOpened", {{0x200, 0x210, 8, 8}}, 0, {"Failed to open port"}, 0},
        // The link is lost after the start command: the poll for the region command fails.
        ErrorRow{"LinkLost",
                 {{0x200, 0x210, 8, 8}},
                 1,
                 Join({kOpenAndOnBus, {"Writing memory 200 to 20F", "Communication failure"}}),
                 1},
        // Refused by the component before the first data frame.
        ErrorRow{
            "BlockSizeNine",
            {{0x200, 0x210, 9, 8}},
            -1,
            Join({kOpenAndOnBus,
                  {"Writing memory 200 to 20F", "CAN data length must not be greater than 8."}}),
            2,
            true},
        // The data array has room for nine bytes.
        ErrorRow{"BlockSizeTen",
                 {{0x200, 0x210, 10, 8}},
                 -1,
                 Join({kOpenAndOnBus, {"Writing memory 200 to 20F", "Subscript out of range"}}),
                 2,
                 true},
        // The progress test divides by the step after the first data frame is handed over.
        ErrorRow{"ProgressStepZero",
                 {{0x200, 0x210, 8, 0}},
                 -1,
                 Join({kOpenAndOnBus, {"Writing memory 200 to 20F", "Division by zero"}}),
                 3,
                 true},
        // The region's last address does not fit in 32 bits.
        ErrorRow{"RegionEndAtTheLowestAddress",
                 {{0x200, 0x210, 8, 8}, {0x200, INT32_MIN, 8, 8}},
                 -1,
                 Join({kOpenAndOnBus, {"Writing memory 200 to 20F", "Overflow"}}),
                 4,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// The file changes after its validation, before the first page is loaded: the download sends
// the file as it was validated, never the lost bytes as 0xFF nor a mix of two files.
struct ChangedFileRow {
  const char* name;
  void (*change)(const std::filesystem::path& file);
};
void PrintTo(const ChangedFileRow& row, std::ostream* out) { *out << row.name; }

class ChangedFileTest : public DownloadTest,
                        public ::testing::WithParamInterface<ChangedFileRow> {};

TEST_P(ChangedFileTest, SendsTheFileAsItWasValidated) {
  WriteSettings("", {{0x200, 0x210, 8, 8}});
  const std::string hex = WriteImage();
  bool changed = false;
  // A key that does nothing, delivered at the first yield after the validation, as the moment
  // to change the file.
  ui_.AtFirstYieldWhen(
      [&] {
        if (changed || ui_.log_text().find("Valid HEX file...") == std::string::npos) return false;
        GetParam().change(hex);
        return changed = true;
      },
      Message::kOtherKey);
  Run(hex);

  EXPECT_TRUE(changed);
  const std::vector<uint8_t> eight(8, 0x11);
  EXPECT_EQ(Frames(), (FrameList{ControlFrame(0x200, 2), ControlFrame(0x200, 0), DataFrame(eight),
                                 DataFrame(eight), ControlFrame(0x200, 3, 0x10000 - 16 * 0x11)}));
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
}

// The length of the file's first line, its line end included.
std::uintmax_t FirstLineLength(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line.size() + 1;
}

// Other bytes at the same addresses, as a rebuild writes them.
const std::string kRebuilt = ":1002000022222222222222222222222222222222CE\r\n:00000001FF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangedFileTest,
    ::testing::Values(ChangedFileRow{"Vanished", [](const auto& f) { std::filesystem::remove(f); }},
                      ChangedFileRow{"CutAfterTheDataRecord",
                                     [](const auto& f) {
                                       std::filesystem::resize_file(f, FirstLineLength(f));
                                     }},
                      ChangedFileRow{"CutInsideTheDataRecord",
                                     [](const auto& f) { std::filesystem::resize_file(f, 20); }},
                      ChangedFileRow{"RewrittenInPlace",
                                     [](const auto& f) {
                                       std::ofstream(f, std::ios::binary | std::ios::in)
                                           << kRebuilt;
                                     }},
                      ChangedFileRow{"ReplacedByMv",
                                     [](const auto& f) {
                                       const std::filesystem::path next = f.string() + ".new";
                                       std::ofstream(next, std::ios::binary) << kRebuilt;
                                       std::filesystem::rename(next, f);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Beside the log's lines, the user is told why a file is not valid and what of a valid file the
// regions leave out.
TEST_F(DownloadTest, NoticesSayWhyAFileIsInvalidAndWhatTheDownloadLeavesOut) {
  WriteSettings("", {{0x200, 0x208, 8, 8}});
  Run(WriteImage());
  EXPECT_EQ(ui_.notices(), (Lines{"8 bytes of the HEX file lie outside every memory region of \"" +
                                  settings_file().string() + "\" and are not written: 208-20F."}));
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
  // The notice comes after the log's lines so far.
  const auto& trace = ui_.trace();
  const auto notice = std::find_if(trace.begin(), trace.end(),
                                   [](const std::string& t) { return t.starts_with("notice: "); });
  ASSERT_NE(notice, trace.end());
  EXPECT_NE(
      std::find_if(trace.begin(), notice,
                   [](const std::string& t) { return t.find("Valid HEX file...") != t.npos; }),
      notice);
}

TEST_F(DownloadTest, TheRefusalNamesTheMissingSettingsFile) {
  Run(WriteImage());  // no settings file: no region
  EXPECT_TRUE(window().settings_file_read().path == settings_file());
  EXPECT_FALSE(window().settings_file_read().found);
  EXPECT_EQ(Messages().back(), "Nothing to download, so no port is opened: no settings file \"" +
                                   settings_file().string() +
                                   "\" was found, so no memory region is set; the file holds 16 "
                                   "bytes at 200-20F.");
  EXPECT_TRUE(device().calls.empty());
}

TEST_F(DownloadTest, NoNoticeWhenTheRegionsCoverTheFile) {
  WriteSettings("", {{0x200, 0x210, 8, 8}});
  Run(WriteImage());
  EXPECT_TRUE(window().settings_file_read().found);
  EXPECT_TRUE(ui_.notices().empty());
}

// A settings file named by --settings or TESSEL_SETTINGS is read instead of the one beside the
// program, the option before the variable; one named that is not there is a bad setting.
struct NamedSettingsRow {
  const char* name;
  const char* option;       // "{board}" for the board's file, "{missing}" for one not there
  const char* environment;  // TESSEL_SETTINGS, the same way; "{beside}" the one beside; "": unset
};
void PrintTo(const NamedSettingsRow& row, std::ostream* out) { *out << row.name; }

class NamedSettingsTest : public DownloadTest,
                          public ::testing::WithParamInterface<NamedSettingsRow> {
 protected:
  std::string Named(const std::string& text) {
    if (text == "{board}") return board_;
    if (text == "{missing}") return (dir_.path() / "rig/board8.INI").string();
    if (text == "{beside}") return settings_file().string();
    return text;
  }
  std::string board_ = dir_.Write("rig/board7.INI",
                                  "[TESSEL]\r\ncommport=7\r\nmem_regions=1\r\n"
                                  "[TESSEL_REGION0]\r\nr_startaddr=0x200\r\nr_endaddr=0x208\r\n"
                                  "r_block=8\r\nr_progressblock=8\r\n")
                           .string();
};

TEST_P(NamedSettingsTest, IsReadInsteadAndMustExist) {
  const NamedSettingsRow& row = GetParam();
  WriteSettings("commport=5\r\n", {{0x200, 0x210, 8, 8}});  // beside the program
  const std::string option = Named(row.option);
  const std::string environment = Named(row.environment);
  if (environment.empty()) {
    unsetenv("TESSEL_SETTINGS");
  } else {
    setenv("TESSEL_SETTINGS", environment.c_str(), 1);
  }
  Start(ui_, window(), WriteImage(), option);
  unsetenv("TESSEL_SETTINGS");

  const std::string read = option.empty() ? environment : option;
  EXPECT_EQ(window().settings_file_read().path, read);
  if (read == board_) {
    ASSERT_FALSE(device().calls.empty());
    EXPECT_EQ(device().calls.front().port_name, "COM7");
    EXPECT_EQ(Frames().size(), 4u);  // start, region, one block, end
    EXPECT_EQ(window().outcome(), Outcome::kComplete);
  } else {
    EXPECT_EQ(Messages(), (Lines{"Bad setting in \"" + read + "\": no such file."}));
    EXPECT_TRUE(device().calls.empty());
    EXPECT_EQ(window().outcome(), Outcome::kBadSetting);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, NamedSettingsTest,
                         ::testing::Values(NamedSettingsRow{"Option", "{board}", ""},
                                           NamedSettingsRow{"Variable", "", "{board}"},
                                           NamedSettingsRow{"OptionBeforeVariable", "{board}",
                                                            "{beside}"},
                                           NamedSettingsRow{"OptionNotThere", "{missing}", ""},
                                           NamedSettingsRow{"VariableNotThere", "", "{missing}"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A relative name that the program's folder does not hold is looked for in the start folder;
// the log's first line names the file taken.
TEST_F(DownloadTest, ARelativeNameFallsBackOnTheStartFolder) {
  WriteSettings("", {{0x200, 0x210, 8, 8}});
  const std::filesystem::path image = WriteImage();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(image.parent_path());
  const std::string used = (std::filesystem::current_path() / image.filename()).string();
  Run(image.filename().string());
  std::filesystem::current_path(before);
  EXPECT_EQ(Messages().front(), "Examining file: " + used);
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
}

// Names in the settings file that no reader read are told at load, before any line of the
// download: a misspelt key falls back on its default without a word otherwise.
TEST_F(DownloadTest, NoticesNameWhatTheSettingsFileHoldsAndNoReaderRead) {
  WriteSettings("mem_region=2\r\n", {{0x200, 0x210, 8, 8}});
  std::ofstream(settings_file(), std::ios::app) << "[TESSEL-REGION1]\r\nr_block=8\r\n";
  Run(WriteImage());
  const std::string start = "Settings file \"" + settings_file().string() + "\": ";
  EXPECT_EQ(ui_.notices(), (Lines{start + "unknown section [TESSEL-REGION1], not read.",
                                  start + "unknown key mem_region in [TESSEL], not read."}));
  EXPECT_EQ(ui_.trace().front(), "notice: " + ui_.notices().front());
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
}

TEST_F(DownloadTest, InvalidFileNoticeGivesThePathAndTheFault) {
  WriteSettings("", {{0x200, 0x210, 8, 8}});
  std::ofstream(dir_.path() / "bad.hex", std::ios::binary)
      << ":1002000011111111111111111111111111111111DE\n:00000001FE\n";
  const std::string bad = (dir_.path() / "bad.hex").string();
  Run(bad);
  EXPECT_EQ(Messages(), (Lines{"Examining file: " + bad, "Invalid HEX file..."}));
  EXPECT_EQ(ui_.notices(), (Lines{"Invalid HEX file \"" + bad + "\": line 2: bad checksum."}));
  EXPECT_TRUE(device().calls.empty());
}

// The file comes from the command line, kept exactly, or from the dialog; "{hex}" stands for
// the path of a valid file, "{bad}" for that of a file that is not valid.
struct FileRow {
  const char* name;
  std::string command_line;
  std::string dialog_answer;
  Lines messages;
  Outcome outcome;
};
void PrintTo(const FileRow& row, std::ostream* out) { *out << row.name; }

class FileChoiceTest : public DownloadTest, public ::testing::WithParamInterface<FileRow> {};

std::string Expand(std::string text, const std::string& hex, const std::string& bad) {
  for (const auto& [name, path] : {std::pair{"{hex}", hex}, std::pair{"{bad}", bad}}) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, 5, path);
  }
  return text;
}

TEST_P(FileChoiceTest, ExaminesTheFileNamedOnTheCommandLineOrChosen) {
  const FileRow& row = GetParam();
  WriteSettings("", {{0x200, 0x210, 8, 8}});
  const std::string hex = WriteImage();
  const std::string bad = dir_.Write("not.hex", ":10020000\r\n").string();
  ui_.dialog_answer = Expand(row.dialog_answer, hex, bad);
  Run(Expand(row.command_line, hex, bad));

  Lines expected;
  for (const std::string& line : row.messages) expected.push_back(Expand(line, hex, bad));
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(window().outcome(), row.outcome);
  EXPECT_EQ(ui_.dialogs().size(), row.command_line.empty() ? 1u : 0u);
  for (const FileDialog& dialog : ui_.dialogs()) {
    EXPECT_EQ(dialog.DialogTitle, "Download HEX File To Device");
    EXPECT_FALSE(dialog.CancelError);
    EXPECT_EQ(dialog.Flags, FileDialog::kHideReadOnly);
    EXPECT_EQ(dialog.Filter, "INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*");
    EXPECT_EQ(dialog.FileName, "");
  }
  if (row.outcome == Outcome::kNoValidFile) {
    EXPECT_TRUE(ui_.captions().empty());  // still "Tessel"
    EXPECT_TRUE(device().calls.empty());
    EXPECT_TRUE(ui_.watchdog_enabled_calls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileChoiceTest,
    ::testing::Values(FileRow{"DialogCancelled",
                              "",
                              "",
                              {"Examining file: ", "No HEX file selected..."},
                              Outcome::kNoValidFile},
                      FileRow{"DialogAnswer", "", "{hex}",
                              Join({{"Examining file: {hex}"}, kOpening,
                                    {"Writing memory 200 to 20F"}, kOrderlyClose}),
                              Outcome::kComplete},
                      // Quotes are part of the name, as the command line gave them.
                      FileRow{"QuotesKept",
                              "\"{hex}\"",
                              "",
                              {"Examining file: \"{hex}\"", "Invalid HEX file..."},
                              Outcome::kNoValidFile},
                      FileRow{"NotAHexFile",
                              "{bad}",
                              "",
                              {"Examining file: {bad}", "Invalid HEX file..."},
                              Outcome::kNoValidFile}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings the download would certainly fail on, and a settings file that cannot be read: the
// sentence is logged, and the download does not start: no port is opened, nothing is called.
struct BadSettingRow {
  const char* name;
  std::string settings;  // the file's text
  bool folder = false;   // a folder in the file's place instead
};
void PrintTo(const BadSettingRow& row, std::ostream* out) { *out << row.name; }

class BadSettingTest : public DownloadTest, public ::testing::WithParamInterface<BadSettingRow> {};

TEST_P(BadSettingTest, IsLoggedAndNoDownloadRuns) {
  const BadSettingRow& row = GetParam();
  unsetenv("TALVEX_COM0");
  if (row.folder) {
    std::filesystem::create_directory(settings_file());
  } else {
    std::ofstream(settings_file(), std::ios::binary) << row.settings;
  }
  const SettingsReading read = ReadSettings(settings_file());
  ASSERT_TRUE(std::holds_alternative<BadSetting>(read.values));
  Run(WriteImage());

  EXPECT_EQ(Messages(), (Lines{std::get<BadSetting>(read.values).sentence}));
  EXPECT_TRUE(ui_.log_window_shown());
  EXPECT_TRUE(ui_.captions().empty());  // still "Tessel"
  EXPECT_TRUE(device().calls.empty());  // no port opened
  EXPECT_EQ(window().outcome(), Outcome::kBadSetting);
  EXPECT_TRUE(ui_.RequestClose());
}

const std::string kRegion0 = "[TESSEL]\r\nmem_regions=1\r\n[TESSEL_REGION0]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, BadSettingTest,
    ::testing::Values(
        BadSettingRow{"NotANumber", "[TESSEL]\r\ncommport=2\r\nbitrate=fast\r\n"},
        BadSettingRow{"BitRateZero", "[TESSEL]\r\nbitrate=0\r\n"},
        BadSettingRow{"PortZeroWithNoDeviceNamed", "[TESSEL]\r\ncommport=0\r\n"},
        BadSettingRow{"StartBeyond24Bits",
                      kRegion0 + "r_startaddr=0x1000000\r\nr_endaddr=0x1000010\r\nr_block=8\r\n"},
        BadSettingRow{"NegativeStart",
                      kRegion0 + "r_startaddr=-16\r\nr_endaddr=16\r\nr_block=8\r\n"},
        BadSettingRow{"EndBeyond24Bits",
                      kRegion0 + "r_startaddr=0xFFFFF0\r\nr_endaddr=0x1000001\r\nr_block=8\r\n"},
        BadSettingRow{"EndBelowStart", kRegion0 + "r_startaddr=0x800\r\nr_endaddr=0x7FF\r\n"},
        BadSettingRow{"BlockOfNine", kRegion0 + "r_block=9\r\nr_progressblock=8\r\n"},
        BadSettingRow{"ProgressStepZero", kRegion0 + "r_block=8\r\nr_progressblock=0\r\n"},
        BadSettingRow{"AFolder", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case runs in a process of its own, so the signal raised here reaches this case alone.
TEST_F(DownloadTest, StopSignalBeforeTheDownloadEndsItWithoutOpeningThePort) {
  CatchStopSignals();
  WriteSettings("", {{0x200, 0x210, 8, 8}});
  const std::string hex = WriteImage();
  raise(SIGTERM);
  Run(hex);

  EXPECT_EQ(window().outcome(), Outcome::kAborted);
  EXPECT_TRUE(device().calls.empty());
  EXPECT_TRUE(Messages().empty());  // not even the file was examined
  EXPECT_EQ(ui_.notices(), (Lines{"Stopped by SIGTERM before the download began"}));
  EXPECT_TRUE(ui_.RequestClose());
}

}  // namespace
}  // namespace tessel
