#include "tessel/term/terminal_front_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessel/core/platform/standard_streams.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/term/terminal_width.h"

namespace tessel {
namespace {

constexpr int kEscape = 27;
constexpr auto kProgressRedraw = std::chrono::milliseconds(40);

// The filter's first description, "INHEX32 Files (*.HEX)".
std::string FirstFilterName(const std::string& filter) {
  return filter.substr(0, filter.find('|'));
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(int input_fd, std::FILE* log_out, std::FILE* status_out,
                                   bool quiet)
    : terminal_(input_fd),
      log_out_(log_out),
      status_out_(status_out),
      status_is_terminal_(!quiet && isatty(fileno(status_out))),
      quiet_(quiet) {
  if (!status_is_terminal_) return;
  WatchTerminalWidth();
  columns_ = TerminalColumns(fileno(status_out_));
}

void TerminalFrontEnd::ShowMainWindow() { SetCaption(caption_); }

void TerminalFrontEnd::SetCaption(const std::string& caption) {
  caption_ = caption;
  // A script reads the outcome; the states on the way are for the eye.
  const bool on_the_way = caption == kCaptionLoaded || caption == kCaptionDownloading;
  if (quiet_ || (on_the_way && !status_is_terminal_)) return;
  EraseProgress();
  std::fprintf(status_out_, "%s\n", caption_.c_str());
  std::fflush(status_out_);
}

void TerminalFrontEnd::ShowPayload(const Payload& payload) {
  transfer_ = {payload.sent, payload.total, payload.elapsed_s};
  if (quiet_) return;
  if (!payload.finished) {
    DrawProgress();
    return;
  }
  EraseProgress();
  std::fprintf(status_out_, "%s\n", FormatTransferSummary(transfer_).c_str());
  std::fflush(status_out_);
}

void TerminalFrontEnd::SetLogText(const std::string& text) {
  // The core puts the whole log back with a line added; only the new part is printed. A log
  // that does not go on from the printed text (it was erased) is printed from its start.
  const bool continues = text.compare(0, log_.size(), log_) == 0;
  const std::string fresh = continues ? text.substr(log_.size()) : text;
  log_ = text;
  if (fresh.empty() || quiet_) return;
  EraseProgress();
  // Lines end LF, which a Windows stream in text mode writes CR LF; the log window keeps CR LF.
  std::string lines;
  for (std::size_t at = 0; at < fresh.size();) {
    const std::size_t end = fresh.find("\r\n", at);
    lines += fresh.substr(at, end - at);
    if (end == std::string::npos) break;
    lines += '\n';
    at = end + 2;
  }
  WriteLog(lines);
}

void TerminalFrontEnd::WriteLog(const std::string& fresh) {
  if (log_failed_) return;
  errno = 0;
  const bool written = std::fwrite(fresh.data(), 1, fresh.size(), log_out_) == fresh.size();
  if (written && std::fflush(log_out_) == 0) return;
  // A log nobody can read is no reason to download on unseen: it stops as Esc does.
  log_failed_ = true;
  const int error = errno;
  ShowNotice(std::string("tessel: the status log cannot be written (") +
             (error ? std::strerror(error) : "write error") + "); the download stops");
}

void TerminalFrontEnd::ShowNotice(const std::string& line) {
  if (quiet_) return;
  EraseProgress();
  std::fprintf(status_out_, "%s\n", line.c_str());
  std::fflush(status_out_);
}

void TerminalFrontEnd::SetWatchdogInterval(int32_t interval_ms) {
  watchdog_interval_ms_ = interval_ms;
  next_tick_ = Clock::now() + std::chrono::milliseconds(interval_ms);
}

void TerminalFrontEnd::SetWatchdogEnabled(bool enabled) {
  if (enabled && !watchdog_enabled_) {
    next_tick_ = Clock::now() + std::chrono::milliseconds(watchdog_interval_ms_);
  }
  watchdog_enabled_ = enabled;
}

void TerminalFrontEnd::ShowOpen(FileDialog& dialog) {
  dialog.FileName.clear();
  if (!terminal_.input_is_terminal()) return;  // nobody to ask: a cancel
  EraseProgress();
  std::fprintf(status_out_, "%s [%s], empty to cancel: ", dialog.DialogTitle.c_str(),
               FirstFilterName(dialog.Filter).c_str());
  std::fflush(status_out_);
  if (auto line = terminal_.ReadLine()) dialog.FileName = *line;
}

void TerminalFrontEnd::Yield() {
  // A handler that logs yields again; like a window's own messages, none is delivered inside
  // another's handler.
  if (!events_ || dispatching_) return;
  dispatching_ = true;
  for (int key : terminal_.PendingKeys()) events_->OnKeyPress(key);
  if (StopSignal() != 0) {
    events_->OnKeyPress(kEscape);
  } else if (log_failed_) {
    events_->OnStopRequest("Stopped: the status log cannot be written");
  } else if (ReaderGone()) {
    events_->OnStopRequest("Stopped: the reader of " + gone_stream_ + " went away");
  }
  // A timer that fell behind ticks once, as a window timer does.
  if (watchdog_enabled_ && watchdog_interval_ms_ > 0 && Clock::now() >= next_tick_) {
    next_tick_ = Clock::now() + std::chrono::milliseconds(watchdog_interval_ms_);
    events_->OnWatchdogTick();
  }
  dispatching_ = false;
}

bool TerminalFrontEnd::ReaderGone() {
  if (!gone_stream_.empty()) return true;
  const auto now = Clock::now();
  if (now < next_reader_look_) return false;
  next_reader_look_ = now + kReaderLookInterval;
  gone_stream_ = StandardStreamWithoutReader();
  if (gone_stream_.empty()) return false;
  // Like a stop signal: whoever started the download is gone, and nobody would see its end.
  ShowNotice("tessel: the reader of " + gone_stream_ + " went away; the download stops");
  return true;
}

void TerminalFrontEnd::DrawProgress() {
  if (!status_is_terminal_) return;
  const bool resized = TakeWidthChange();
  if (resized) columns_ = TerminalColumns(fileno(status_out_));
  const auto now = Clock::now();
  if (!resized && progress_shown_ && now - progress_drawn_at_ < kProgressRedraw) return;
  progress_drawn_at_ = now;
  // Erasing to the end of the line clears what a longer line before left.
  const std::string line = FormatTransferLine(transfer_, columns_);
  std::fprintf(status_out_, "\r%s%s", line.c_str(), ClearRestOfLine(line.size(), columns_).c_str());
  std::fflush(status_out_);
  progress_shown_ = true;
}

void TerminalFrontEnd::EraseProgress() {
  if (!progress_shown_) return;
  std::fprintf(status_out_, "\r%s\r", ClearRestOfLine(0, columns_).c_str());
  progress_shown_ = false;
}

}  // namespace tessel
