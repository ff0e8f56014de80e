// f_feedback_window.h: the main window F_Feedback as a Win32 window: its caption, ProgressBar1
// (the common controls' bar), the watchdog timer T_WatchDog (a window timer), wired to the
// core's handlers.
//
// A single fixed border with a close box only, captioned "Tessel" when made, client area
// 4470 × 375 twips, placed by the system. A typed character (Esc is 27) and a close request go
// to the core's WindowEvents, which decide: a close they refuse is dropped; one they allow
// destroys the window, after which closed() is true. Messages reach it only while the thread
// pumps them, so during a download only inside the front end's Yield. Lives on the window
// thread.
#ifndef TESSEL_WIN32_F_FEEDBACK_WINDOW_H_
#define TESSEL_WIN32_F_FEEDBACK_WINDOW_H_

#include <cstdint>
#include <string>

#include "tessel/core/face/front_end.h"
#include "tessel/win32/window_class.h"
#include "tessel/win32/windows_api.h"

namespace tessel::win32 {

inline constexpr SIZE kFeedbackClientTwips{4470, 375};
inline constexpr SIZE kProgressBarTwips{4455, 375};

// ProgressBar1's range in steps: the core's float range is drawn as a share of it.
inline constexpr int kProgressSteps = 10000;
int ProgressSteps(float min, float max, float value);

class F_FeedbackWindow : public MessageHandler {
 public:
  F_FeedbackWindow();
  ~F_FeedbackWindow() override;
  F_FeedbackWindow(const F_FeedbackWindow&) = delete;
  F_FeedbackWindow& operator=(const F_FeedbackWindow&) = delete;

  HWND handle() const { return window_; }

  // The handlers; null drops keys and timer ticks and lets a close through.
  void SetEvents(WindowEvents* events) { events_ = events; }

  void Show();
  void SetCaption(const std::string& caption);

  // ProgressBar1's range and value, drawn clamped.
  void SetProgressMin(float min);
  void SetProgressMax(float max);
  void SetProgressValue(float value);

  // T_WatchDog: the interval in milliseconds (0 or less: it never ticks) and whether it runs.
  void SetWatchdogInterval(int32_t interval_ms);
  void SetWatchdogEnabled(bool enabled);

  // True once a close went through.
  bool closed() const { return window_ == nullptr; }

  LRESULT HandleMessage(HWND window, UINT message, WPARAM w, LPARAM l) override;

 private:
  void DrawProgress();
  void UpdateWatchdog();

  HWND window_ = nullptr;
  HWND ProgressBar1_ = nullptr;
  WindowEvents* events_ = nullptr;
  float min_ = 0, max_ = 100, value_ = 0;
  int32_t watchdog_interval_ms_ = 0;
  bool watchdog_enabled_ = false;
};

}  // namespace tessel::win32

#endif  // TESSEL_WIN32_F_FEEDBACK_WINDOW_H_
