#include "tessel/win32/f_feedback_window.h"

#include <cmath>

#include "tessel/core/face/progress_share.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/win32/twips.h"

namespace tessel::win32 {
namespace {

constexpr UINT_PTR kWatchdogTimer = 1;
// A fixed single border with a caption and a close box: no minimize, no maximize, no sizing.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

}  // namespace

int ProgressSteps(float min, float max, float value) {
  return static_cast<int>(std::lround(ProgressShare(min, max, value) * kProgressSteps));
}

F_FeedbackWindow::F_FeedbackWindow() {
  const TwipScale scale = TwipScale::OfScreen();
  window_ =
      CreateTopWindow(L"F_Feedback", L"", kStyle, 0, scale.ToPixels(kFeedbackClientTwips), this);
  SetCaption(kCaptionLoaded);
  const SIZE bar = scale.ToPixels(kProgressBarTwips);
  ProgressBar1_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, bar.cx,
                                  bar.cy, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(ProgressBar1_, PBM_SETRANGE32, 0, kProgressSteps);
  DrawProgress();
}

F_FeedbackWindow::~F_FeedbackWindow() {
  if (window_) DestroyWindow(window_);
}

void F_FeedbackWindow::Show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void F_FeedbackWindow::SetCaption(const std::string& caption) {
  if (window_) SetWindowTextA(window_, caption.c_str());
}

void F_FeedbackWindow::SetProgressMin(float min) {
  min_ = min;
  DrawProgress();
}

void F_FeedbackWindow::SetProgressMax(float max) {
  max_ = max;
  DrawProgress();
}

void F_FeedbackWindow::SetProgressValue(float value) {
  value_ = value;
  DrawProgress();
}

void F_FeedbackWindow::DrawProgress() {
  if (ProgressBar1_) SendMessageW(ProgressBar1_, PBM_SETPOS, ProgressSteps(min_, max_, value_), 0);
}

void F_FeedbackWindow::SetWatchdogInterval(int32_t interval_ms) {
  watchdog_interval_ms_ = interval_ms;
  UpdateWatchdog();
}

void F_FeedbackWindow::SetWatchdogEnabled(bool enabled) {
  watchdog_enabled_ = enabled;
  UpdateWatchdog();
}

void F_FeedbackWindow::UpdateWatchdog() {
  if (!window_) return;
  // SetTimer takes 0 as its shortest interval; here 0 means no ticks.
  if (watchdog_enabled_ && watchdog_interval_ms_ > 0) {
    SetTimer(window_, kWatchdogTimer, static_cast<UINT>(watchdog_interval_ms_), nullptr);
  } else {
    KillTimer(window_, kWatchdogTimer);
  }
}

LRESULT F_FeedbackWindow::HandleMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CHAR:
      if (events_) events_->OnKeyPress(static_cast<int>(w));
      return 0;
    case WM_TIMER:
      if (w == kWatchdogTimer && events_) events_->OnWatchdogTick();
      return 0;
    case WM_CLOSE:
      if (events_ && events_->OnQueryUnload()) return 0;
      DestroyWindow(window);
      return 0;
    case WM_QUERYENDSESSION:
      // The session is ending (a program with windows gets this, not the console's logoff and
      // shutdown events): a download stops in order at once, as Esc stops it, and the program
      // ends, rather than being ended by the system part way. It never holds the session up.
      RequestStop(kSessionEnd);
      return TRUE;
    case WM_NCDESTROY:
      window_ = nullptr;
      ProgressBar1_ = nullptr;
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace tessel::win32
