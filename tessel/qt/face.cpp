/*
 * Turns the core's calls into calls on the two widgets, while keys, ticks and close requests go
 * the other way, from the main window to the handlers SetEvents gave it, whenever Yield lets Qt
 * deliver them.
 */
#include "tessel/qt/face.h"

#include <QCoreApplication>

#include "tessel/core/face/log_window_notice.h"
#include "tessel/qt/file_dialog.h"
#include "tessel/qt/window_placement.h"

namespace tessel::qt {

void Face::SetEvents(WindowEvents* events) { F_Feedback_.SetEvents(events); }

void Face::ShowMainWindow() {
  F_Feedback_.show();
  // The callback captures this, so the Face must still exist when the first expose comes.
  AtFirstExpose(F_Feedback_, [this] { PlaceLogWindowWhenUnplaced(F_Feedback_, F_DebugWindow_); });
}

void Face::SetCaption(const std::string& caption) {
  F_Feedback_.setWindowTitle(QString::fromStdString(caption));
}

void Face::SetProgressMax(float max) { F_Feedback_.ProgressBar1().SetMax(max); }

void Face::SetProgressMin(float min) { F_Feedback_.ProgressBar1().SetMin(min); }

void Face::SetProgressValue(float value) { F_Feedback_.ProgressBar1().SetValue(value); }

void Face::ShowLogWindow() { F_DebugWindow_.show(); }

void Face::UnloadLogWindow() { F_DebugWindow_.Unload(); }

std::string Face::LogText() { return F_DebugWindow_.Text(); }

void Face::SetLogText(const std::string& text) { F_DebugWindow_.SetText(text); }

void Face::ShowNotice(const std::string& line) {
  F_DebugWindow_.SetText(WithNotice(F_DebugWindow_.Text(), line));
}

void Face::ShowPayload(const Payload& payload) {
  // A payload that yields no notice leaves the log untouched.
  if (const auto notice = EndNotice(payload)) ShowNotice(*notice);
}

void Face::SetWatchdogInterval(int32_t interval_ms) {
  F_Feedback_.SetWatchdogInterval(interval_ms);
}

void Face::SetWatchdogEnabled(bool enabled) { F_Feedback_.SetWatchdogEnabled(enabled); }

// The qt:: is needed: inside the class, plain ShowOpen would find this member.
void Face::ShowOpen(FileDialog& dialog) { qt::ShowOpen(&F_Feedback_, dialog); }

// Handles what is pending and returns; handlers run on the caller's stack, so the core's state may
// have changed afterwards.
void Face::Yield() { QCoreApplication::processEvents(); }

}  // namespace tessel::qt
