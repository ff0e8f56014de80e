/*
 * Joins the core to a main window and a log window: calls from the core are handed to one or the
 * other, and Yield is the way back, pumping messages so that the windows can call the core's
 * handlers. Notices are added by reading the log window's text, extending it and setting it again.
 */
#include "tessel/win32/face.h"

#include "tessel/core/face/log_window_notice.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/win32/file_dialog.h"

namespace tessel::win32 {

namespace {

constexpr int kEscape = 27;

}  // namespace

void Face::SetEvents(WindowEvents* events) {
  // Kept here as well because Yield calls a handler itself.
  events_ = events;
  F_Feedback_.SetEvents(events);
}

void Face::ShowMainWindow() {
  F_Feedback_.Show();
  // Acts only on a log window that is already visible, so ShowLogWindow has to come first.
  PlaceLogWindowWhenUnplaced(F_Feedback_.handle(), F_DebugWindow_.handle());
}

void PlaceLogWindowWhenUnplaced(HWND main_window, HWND log_window) {
  if (!IsWindowVisible(log_window)) return;
  RECT main_frame, log_frame;
  GetWindowRect(main_window, &main_frame);
  GetWindowRect(log_window, &log_frame);
  if (main_frame.left != log_frame.left || main_frame.top != log_frame.top) return;
  // With both frames at (100, 100) and the main one ending at 190, the log window moves to (100,
  // 190).
  SetWindowPos(log_window, nullptr, main_frame.left, main_frame.bottom, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Face::SetCaption(const std::string& caption) { F_Feedback_.SetCaption(caption); }

void Face::SetProgressMax(float max) { F_Feedback_.SetProgressMax(max); }

void Face::SetProgressMin(float min) { F_Feedback_.SetProgressMin(min); }

void Face::SetProgressValue(float value) { F_Feedback_.SetProgressValue(value); }

void Face::ShowLogWindow() { F_DebugWindow_.Show(); }

void Face::UnloadLogWindow() { F_DebugWindow_.Unload(); }

std::string Face::LogText() { return F_DebugWindow_.Text(); }

void Face::SetLogText(const std::string& text) { F_DebugWindow_.SetText(text); }

void Face::ShowNotice(const std::string& line) {
  F_DebugWindow_.SetText(WithNotice(F_DebugWindow_.Text(), line));
}

void Face::ShowPayload(const Payload& payload) {
  if (const auto notice = EndNotice(payload)) ShowNotice(*notice);
}

void Face::SetWatchdogInterval(int32_t interval_ms) {
  F_Feedback_.SetWatchdogInterval(interval_ms);
}

void Face::SetWatchdogEnabled(bool enabled) { F_Feedback_.SetWatchdogEnabled(enabled); }

// Qualified, since the plain name would find this member instead of the free function.
void Face::ShowOpen(FileDialog& dialog) { win32::ShowOpen(F_Feedback_.handle(), dialog); }

void Face::Yield() {
  while (RunOneMessage()) {
  }
  if (!stop_told_ && events_ && StopSignal() != 0) {
    // Set before the call, so that a Yield reached from the handler does not send Esc again.
    stop_told_ = true;
    events_->OnKeyPress(kEscape);
  }
}

bool RunOneMessage() {
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  // Makes WM_CHAR out of key presses; the main window takes its keys from that message alone.
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return true;
}

}  // namespace tessel::win32
