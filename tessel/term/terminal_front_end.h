// terminal_front_end.h: the text face of the download program, for a terminal, a script or a
// test rig.
//
// The log stream (standard output, or standard error under --json) carries the status log as
// the log window holds it (time, TAB, message), each line ending as the system's streams end
// lines (LF on POSIX, CR LF on Windows), as pipes and scripts take them. The status stream
// (standard error) carries the notices, the captions that tell an outcome and, when it is a
// terminal, the captions on the way ("Tessel", "Downloading (ESC to abort)") and one progress line
// of the whole download (bar, share, bytes, rate, times), redrawn in place at most a few dozen
// times a second and fitted to the terminal's width as it changes; at the end a summary line stays.
// Quiet, it writes nothing at all: the run tells the failure. Esc typed on the terminal (when this
// process is in its foreground), a stop signal (stop_request.h) and a log that can no longer be
// written (its reader gone, a full disk; one line on standard error says why) each reach the core
// as the Esc key, at its next yield and at every one after. The watchdog ticks are delivered inside
// Yield when due. The file dialog is a prompt on the terminal; without a terminal on standard input
// it is a cancel.
#ifndef TESSEL_TERM_TERMINAL_FRONT_END_H_
#define TESSEL_TERM_TERMINAL_FRONT_END_H_

#include <chrono>
#include <cstdio>
#include <string>

#include "tessel/core/face/front_end.h"
#include "tessel/term/terminal.h"
#include "tessel/term/transfer_line.h"

namespace tessel {

class TerminalFrontEnd : public FrontEnd {
 public:
  TerminalFrontEnd(int input_fd, std::FILE* log_out, std::FILE* status_out, bool quiet = false);

  void SetEvents(WindowEvents* events) override { events_ = events; }
  void ShowMainWindow() override;
  void SetCaption(const std::string& caption) override;
  // ProgressBar1 follows one region; the terminal shows the whole payload instead.
  void SetProgressMax(float) override {}
  void SetProgressMin(float) override {}
  void SetProgressValue(float) override {}
  void ShowLogWindow() override {}
  void UnloadLogWindow() override {}
  std::string LogText() override { return log_; }
  void SetLogText(const std::string& text) override;
  void ShowNotice(const std::string& line) override;
  void ShowPayload(const Payload& payload) override;
  void SetWatchdogInterval(int32_t interval_ms) override;
  void SetWatchdogEnabled(bool enabled) override;
  void ShowOpen(FileDialog& dialog) override;
  void Yield() override;

 private:
  using Clock = std::chrono::steady_clock;

  // A look at the standard streams' pipes is a system call: one in a while, not every yield.
  static constexpr std::chrono::milliseconds kReaderLookInterval{20};

  void WriteLog(const std::string& fresh);
  // Whether the reader of standard output or error has gone (told once).
  bool ReaderGone();
  void DrawProgress();
  void EraseProgress();

  Terminal terminal_;
  std::FILE* log_out_;
  std::FILE* status_out_;
  bool status_is_terminal_;
  bool quiet_;
  WindowEvents* events_ = nullptr;
  bool dispatching_ = false;
  bool log_failed_ = false;
  std::string gone_stream_;  // the standard stream whose reader went, once it has
  Clock::time_point next_reader_look_{};
  std::string caption_ = kCaptionLoaded;
  std::string log_;
  Transfer transfer_;
  int columns_ = 0;
  bool progress_shown_ = false;
  Clock::time_point progress_drawn_at_{};
  int32_t watchdog_interval_ms_ = 0;
  bool watchdog_enabled_ = false;
  Clock::time_point next_tick_{};
};

}  // namespace tessel

#endif  // TESSEL_TERM_TERMINAL_FRONT_END_H_
