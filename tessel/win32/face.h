// face.h: the Win32 face of the download program: its two windows, F_Feedback and
// F_DebugWindow, as the core's FrontEnd.
//
// Needs the common controls initialised (InitCommonControlsEx) before it is made. It only
// forwards: captions, the bar, the timer and the log text go to the windows, and Yield runs
// every pending window message once, the only place where the core's handlers run while the
// core is working. When the system places neither window apart, the log window goes below
// the main window. A stop request (Ctrl+C, Ctrl+Break, the console's closing) reaches the core
// as Esc at the next Yield, once. Lives on the window thread.
#ifndef TESSEL_WIN32_FACE_H_
#define TESSEL_WIN32_FACE_H_

#include "tessel/core/face/front_end.h"
#include "tessel/win32/f_debug_window.h"
#include "tessel/win32/f_feedback_window.h"

namespace tessel::win32 {

class Face : public FrontEnd {
 public:
  F_FeedbackWindow& main_window() { return F_Feedback_; }
  F_DebugWindow& log_window() { return F_DebugWindow_; }

  void SetEvents(WindowEvents* events) override;
  void ShowMainWindow() override;
  void SetCaption(const std::string& caption) override;
  void SetProgressMax(float max) override;
  void SetProgressMin(float min) override;
  void SetProgressValue(float value) override;
  void ShowLogWindow() override;
  void UnloadLogWindow() override;
  std::string LogText() override;
  void SetLogText(const std::string& text) override;
  void ShowNotice(const std::string& line) override;
  // At the end, the summary line the terminal prints, after the log's lines.
  void ShowPayload(const Payload& payload) override;
  void SetWatchdogInterval(int32_t interval_ms) override;
  void SetWatchdogEnabled(bool enabled) override;
  void ShowOpen(FileDialog& dialog) override;
  void Yield() override;

 private:
  F_FeedbackWindow F_Feedback_;
  F_DebugWindow F_DebugWindow_;
  WindowEvents* events_ = nullptr;
  bool stop_told_ = false;
};

// Moves the log window below the main window when the system placed both at one spot (as
// Wine's default placement does), so that neither hides the other.
void PlaceLogWindowWhenUnplaced(HWND main_window, HWND log_window);

// Runs one window message; false when none was waiting.
bool RunOneMessage();

}  // namespace tessel::win32

#endif  // TESSEL_WIN32_FACE_H_
