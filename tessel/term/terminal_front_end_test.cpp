// The progress line as a terminal receives it: drawn on a pseudo-terminal whose width changes
// between two frames, and the summary that stays; only the summary when it is not a terminal,
// the log's lines in LF, the outcome's caption alone, nothing when quiet. A status log that
// cannot be written: a stop request with its reason, and one line why.
#include "tessel/term/terminal_front_end.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace tessel {
namespace {

using ::testing::HasSubstr;

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    slave_ = std::fopen(ptsname(master_), "w");
  }
  ~PseudoTerminal() {
    if (slave_) std::fclose(slave_);
    if (master_ >= 0) close(master_);
  }

  std::FILE* slave() { return slave_; }
  // Resizes the terminal and tells this process, as the terminal does its foreground.
  void SetColumns(int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    raise(SIGWINCH);
  }
  // The lines as drawn: the text between carriage returns, erase-to-end codes taken out.
  std::vector<std::string> DrawnLines() {
    char chunk[4096];
    ssize_t n;
    while ((n = read(master_, chunk, sizeof chunk)) > 0) text_.append(chunk, n);
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text_.size(); ++i) {
      if (text_.compare(i, 3, "\033[K") == 0) {
        i += 2;
      } else if (text_[i] == '\r' || text_[i] == '\n') {
        if (!line.empty()) lines.push_back(line);
        line.clear();
      } else {
        line += text_[i];
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  int master_ = -1;
  std::FILE* slave_ = nullptr;
  std::string text_;
};

TEST(TerminalFrontEndTest, ProgressLineFollowsTheTerminalsWidthAndLeavesASummary) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.slave());
  terminal.SetColumns(40);
  std::FILE* log = std::tmpfile();
  {
    TerminalFrontEnd ui(-1, log, terminal.slave());
    ui.ShowPayload({0, 6208, false});
    terminal.SetColumns(120);
    ui.ShowPayload({2048, 6208, false});  // at once: the new width is drawn without waiting
    ui.ShowPayload({6208, 6208, true});
  }
  std::fclose(log);
  const std::vector<std::string> lines = terminal.DrawnLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_LT(lines[0].size(), 40u);
  EXPECT_THAT(lines[0], HasSubstr("0 of 6,208 B"));
  EXPECT_GT(lines[1].size(), 40u);
  EXPECT_LT(lines[1].size(), 120u);
  EXPECT_THAT(lines[1], HasSubstr(" 32%  2,048 of 6,208 B"));
  EXPECT_THAT(lines[1], HasSubstr("elapsed"));
  EXPECT_THAT(lines[2], ::testing::StartsWith("Wrote 6,208 bytes in "));
}

TEST(TerminalFrontEndTest, WithoutATerminalOnlyTheSummaryIsWritten) {
  std::FILE* status = std::tmpfile();
  std::FILE* log = std::tmpfile();
  {
    TerminalFrontEnd ui(-1, log, status);
    ui.ShowPayload({0, 100, false});
    ui.ShowPayload({50, 100, false});
    ui.ShowPayload({50, 100, true});
  }
  std::rewind(status);
  char text[256] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, status);
  EXPECT_THAT(std::string(text, n), ::testing::MatchesRegex("Stopped after 50 of 100 bytes in "
                                                            "[0-9.]+ s\n"));
  std::fclose(status);
  std::fclose(log);
}

// What a script reads: log lines ending in LF, and on standard error only what tells the outcome
// (the captions on the way are for a terminal's eye); quiet, nothing at all.
TEST(TerminalFrontEndTest, WithoutATerminalTheLogEndsInLfAndOnlyTheOutcomeIsCaptioned) {
  struct Row {
    bool quiet;
    std::string log, status;
  };
  const Row rows[] = {
      {false, "10:00:00\tone\n10:00:00\ttwo\n",
       "why\nWrote 8 bytes in 1.0 s (8 B/s)\nDownload complete\n"},
      {true, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.quiet ? "quiet" : "plain");
    std::FILE* status = std::tmpfile();
    std::FILE* log = std::tmpfile();
    {
      TerminalFrontEnd ui(-1, log, status, r.quiet);
      ui.ShowMainWindow();  // "Tessel"
      ui.SetLogText("10:00:00\tone\r\n");
      ui.SetCaption("Downloading (ESC to abort)");
      ui.ShowNotice("why");
      ui.SetLogText("10:00:00\tone\r\n10:00:00\ttwo\r\n");
      ui.ShowPayload({0, 8, false, 0});
      ui.ShowPayload({8, 8, true, 1.0});
      ui.SetCaption("Download complete");
      EXPECT_EQ(ui.LogText(), "10:00:00\tone\r\n10:00:00\ttwo\r\n");  // the window's own
    }
    for (const auto& [file, text] : {std::pair{log, r.log}, std::pair{status, r.status}}) {
      std::rewind(file);
      char buffer[512] = {};
      const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
      EXPECT_EQ(std::string(buffer, n), text);
      std::fclose(file);
    }
  }
}

// Records the keys and the stop requests the front end delivers.
class KeyRecorder : public WindowEvents {
 public:
  bool OnQueryUnload() override { return false; }
  void OnKeyPress(int KeyAscii) override { keys.push_back(KeyAscii); }
  void OnWatchdogTick() override {}
  void OnStopRequest(const std::string& reason) override { stops.push_back(reason); }
  std::vector<int> keys;
  std::vector<std::string> stops;
};

TEST(TerminalFrontEndTest, ALogThatCannotBeWrittenIsAStopRequestAtEveryYieldAndOneLineWhy) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_TRUE(full);
  std::FILE* status = std::tmpfile();
  KeyRecorder events;
  {
    TerminalFrontEnd ui(-1, full, status);
    ui.SetEvents(&events);
    ui.Yield();
    EXPECT_TRUE(events.stops.empty());
    ui.SetLogText("10:00:00\tone\r\n");
    ui.Yield();
    ui.SetLogText("10:00:00\tone\r\n10:00:00\ttwo\r\n");
    ui.Yield();
    ui.SetEvents(nullptr);
  }
  EXPECT_TRUE(events.keys.empty());
  EXPECT_EQ(events.stops, (std::vector<std::string>(2, "Stopped: the status log cannot be written")));
  std::rewind(status);
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, status);
  EXPECT_EQ(std::string(text, n),
            "tessel: the status log cannot be written (No space left on device); the download "
            "stops\n");
  std::fclose(status);
  std::fclose(full);
}

}  // namespace
}  // namespace tessel
