/*
 * Stands in for the windows: the core's calls are recorded, and scripted messages are sent back to
 * its event handlers. Yield picks the messages that are due and Deliver passes each to the
 * handler, with in_handler_ set so that yields made by the handler deliver nothing. SetEvents must
 * come before the first message. Log lines, notices and messages share one trace, which shows
 * their order.
 */
#include "tessel/core/test_support/scripted_front_end.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tessel::test_support {
namespace {

constexpr int kEscape = 27;
constexpr int kLetterA = 'a';

// Default stream formatting drops a zero fraction, so 8.0f reads "8".
std::string Number(float value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

void ScriptedFrontEnd::AtFirstYieldWhen(Condition condition, Message message) {
  when_.push_back({std::move(condition), message, true});
}

void ScriptedFrontEnd::AtEveryYieldWhile(Condition condition, Message message) {
  when_.push_back({std::move(condition), message, false});
}

// The answer is the lasting closed state, so it stays true once a close has been accepted.
bool ScriptedFrontEnd::RequestClose() {
  Deliver(Message::kCloseRequest);
  return main_window_closed_;
}

// Empty lines are kept: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> ScriptedFrontEnd::LogLines() const {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < log_text_.size()) {
    const std::size_t end = log_text_.find("\r\n", begin);
    if (end == std::string::npos) {
      lines.push_back(log_text_.substr(begin));
      break;
    }
    lines.push_back(log_text_.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

void ScriptedFrontEnd::SetProgressMax(float max) { progress_.push_back("max " + Number(max)); }
void ScriptedFrontEnd::SetProgressMin(float min) { progress_.push_back("min " + Number(min)); }
void ScriptedFrontEnd::SetProgressValue(float value) {
  progress_.push_back("value " + Number(value));
}

// The new text is compared with the old before replacing it: "a\r\n" followed by "a\r\nb\r\n"
// traces "log: b". Setting the same text again counts as a replacement.
void ScriptedFrontEnd::SetLogText(const std::string& text) {
  // The core puts back the whole text with one line more.
  if (text.size() > log_text_.size() && text.compare(0, log_text_.size(), log_text_) == 0) {
    std::string added = text.substr(log_text_.size());
    if (added.ends_with("\r\n")) added.resize(added.size() - 2);
    trace_.push_back("log: " + added);
  } else {
    trace_.push_back("log replaced");
  }
  log_text_ = text;
}

void ScriptedFrontEnd::ShowPayload(const Payload& payload) {
  payloads_.push_back(std::to_string(payload.sent) + " of " + std::to_string(payload.total) +
                      (payload.finished ? " finished" : ""));
}

void ScriptedFrontEnd::ShowNotice(const std::string& line) {
  notices_.push_back(line);
  trace_.push_back("notice: " + line);
}

void ScriptedFrontEnd::SetWatchdogInterval(int32_t interval_ms) {
  // The latest value decides whether ticks are delivered; the list keeps the history for tests.
  watchdog_interval_ms_ = interval_ms;
  watchdog_intervals_.push_back(interval_ms);
}

void ScriptedFrontEnd::SetWatchdogEnabled(bool enabled) {
  watchdog_enabled_ = enabled;
  watchdog_enabled_calls_.push_back(enabled);
}

void ScriptedFrontEnd::ShowOpen(FileDialog& dialog) {
  // The copy is taken before the answer goes in, so tests see the dialog as the core prepared it.
  dialogs_.push_back(dialog);
  dialog.FileName = dialog_answer;
}

void ScriptedFrontEnd::Yield() {
  // Yields inside a handler are counted too, so they use up numbers that At can no longer match.
  ++yields_;
  if (in_handler_) return;
  if (yields_ > max_yields) {
    // The equality limits this to one report, however many yields follow.
    if (yields_ == max_yields + 1) ADD_FAILURE() << "more than " << max_yields << " yields";
    Deliver(Message::kEscape);
    return;
  }
  for (const AtYield& entry : at_) {
    if (entry.yield == yields_) Deliver(entry.message);
  }
  for (Scripted& entry : when_) {
    // Conditions are evaluated after the earlier messages of this yield have run, so they see
    // their effects.
    if (entry.done || !entry.condition()) continue;
    entry.done = entry.once;
    Deliver(entry.message);
  }
}

void ScriptedFrontEnd::Deliver(Message message) {
  if (events_ == nullptr) {
    ADD_FAILURE() << "a window message before SetEvents";
    return;
  }
  in_handler_ = true;
  switch (message) {
    case Message::kWatchdogTick:
      if (watchdog_enabled_ && watchdog_interval_ms_ > 0) {
        ++ticks_delivered_;
        trace_.push_back("tick");
        events_->OnWatchdogTick();
      }
      break;
    case Message::kEscape:
      trace_.push_back("Esc");
      events_->OnKeyPress(kEscape);
      break;
    case Message::kOtherKey:
      trace_.push_back("key a");
      events_->OnKeyPress(kLetterA);
      break;
    case Message::kCloseRequest: {
      // The handler returns true to refuse the close, so only false marks the window closed.
      const bool refused = events_->OnQueryUnload();
      close_refusals_.push_back(refused);
      trace_.push_back(refused ? "close refused" : "closed");
      if (!refused) main_window_closed_ = true;
      break;
    }
  }
  in_handler_ = false;
}

}  // namespace tessel::test_support
