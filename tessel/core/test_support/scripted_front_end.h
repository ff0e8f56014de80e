// scripted_front_end.h: a FrontEnd for tests that delivers window messages at chosen yields and
// records everything the core shows.
//
// Yields are numbered from 1 in the order the core makes them. Messages run only inside Yield,
// as in a real window, and never inside a yield that a handler of this front end's own message
// made (a tick's "Time Out..." line yields too). Watchdog ticks reach the core only while the
// timer is enabled with an interval above 0; other ticks are dropped. To bound every wait, a
// run that passes max_yields fails the test and presses Esc at every further yield.
#ifndef TESSEL_CORE_TEST_SUPPORT_SCRIPTED_FRONT_END_H_
#define TESSEL_CORE_TEST_SUPPORT_SCRIPTED_FRONT_END_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tessel/core/face/front_end.h"

namespace tessel::test_support {

class ScriptedFrontEnd : public FrontEnd {
 public:
  enum class Message { kWatchdogTick, kEscape, kOtherKey, kCloseRequest };

  using Condition = std::function<bool()>;

  // Delivers `message` at yield number `yield`.
  void At(int yield, Message message) { at_.push_back({yield, message}); }
  // Delivers `message` once, at the first yield at which `condition` holds.
  void AtFirstYieldWhen(Condition condition, Message message);
  // Delivers `message` at every yield at which `condition` holds; with a tick, a timer far
  // faster than the download.
  void AtEveryYieldWhile(Condition condition, Message message);
  // At one yield the messages of At run first, then the conditional ones, each in the order
  // they were scripted.
  // What ShowOpen answers: a path, or empty text for a cancel.
  std::string dialog_answer;
  int max_yields = 100000;

  // A close request outside any yield, as the window loop makes it after the download.
  // Returns true when the main window closed.
  bool RequestClose();

  // What the core did.
  int yields() const { return yields_; }
  int ticks_delivered() const { return ticks_delivered_; }
  const std::vector<std::string>& captions() const { return captions_; }
  // "max 16", "min 0", "value 8", in order; the values as the core gave them.
  const std::vector<std::string>& progress() const { return progress_; }
  const std::vector<int32_t>& watchdog_intervals() const { return watchdog_intervals_; }
  const std::vector<bool>& watchdog_enabled_calls() const { return watchdog_enabled_calls_; }
  const std::vector<FileDialog>& dialogs() const { return dialogs_; }
  // Answers of the close handler: true where it refused.
  const std::vector<bool>& close_refusals() const { return close_refusals_; }
  // Log lines and delivered messages interleaved: "log: " and the line added (stamp included,
  // no CR LF), "tick", "Esc", "key a", "close refused", "closed"; "log replaced" where the
  // text put back was not the old text with more at its end; "notice: " and a notice's line.
  const std::vector<std::string>& trace() const { return trace_; }
  const std::string& log_text() const { return log_text_; }
  // The payload reports, "sent of total", with " finished" on the last.
  const std::vector<std::string>& payloads() const { return payloads_; }
  // The notices shown, in order.
  const std::vector<std::string>& notices() const { return notices_; }
  // The log's lines without their line ends; a last line without CR LF as it is.
  std::vector<std::string> LogLines() const;
  bool main_window_shown() const { return main_window_shown_; }
  bool log_window_shown() const { return log_window_shown_; }
  bool log_window_unloaded() const { return log_window_unloaded_; }
  bool main_window_closed() const { return main_window_closed_; }

  // FrontEnd.
  void SetEvents(WindowEvents* events) override { events_ = events; }
  void ShowMainWindow() override { main_window_shown_ = true; }
  void SetCaption(const std::string& caption) override { captions_.push_back(caption); }
  void SetProgressMax(float max) override;
  void SetProgressMin(float min) override;
  void SetProgressValue(float value) override;
  void ShowLogWindow() override { log_window_shown_ = true; }
  void UnloadLogWindow() override { log_window_unloaded_ = true; }
  std::string LogText() override { return log_text_; }
  void SetLogText(const std::string& text) override;
  void ShowNotice(const std::string& line) override;
  void ShowPayload(const Payload& payload) override;
  void SetWatchdogInterval(int32_t interval_ms) override;
  void SetWatchdogEnabled(bool enabled) override;
  void ShowOpen(FileDialog& dialog) override;
  void Yield() override;

 private:
  struct Scripted {
    Condition condition;
    Message message;
    bool once;
    bool done = false;
  };
  struct AtYield {
    int yield;
    Message message;
  };

  void Deliver(Message message);

  WindowEvents* events_ = nullptr;
  std::vector<AtYield> at_;
  std::vector<Scripted> when_;
  bool in_handler_ = false;
  int yields_ = 0;
  int ticks_delivered_ = 0;
  int32_t watchdog_interval_ms_ = 0;
  bool watchdog_enabled_ = false;
  std::vector<std::string> captions_;
  std::vector<std::string> progress_;
  std::vector<int32_t> watchdog_intervals_;
  std::vector<bool> watchdog_enabled_calls_;
  std::vector<FileDialog> dialogs_;
  std::vector<bool> close_refusals_;
  std::vector<std::string> trace_;
  std::string log_text_;
  std::vector<std::string> notices_;
  std::vector<std::string> payloads_;
  bool main_window_shown_ = false;
  bool log_window_shown_ = false;
  bool log_window_unloaded_ = false;
  bool main_window_closed_ = false;
};

}  // namespace tessel::test_support

#endif  // TESSEL_CORE_TEST_SUPPORT_SCRIPTED_FRONT_END_H_
