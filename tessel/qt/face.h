// face.h: the Qt face of the download program: its two windows, F_Feedback and F_DebugWindow,
// as the core's FrontEnd.
//
// Needs a QApplication, made before it and outliving it. It only forwards: captions, the bar,
// the timer and the log text go to the widgets, and Yield is one pass of Qt's event processing,
// the only place where the core's handlers run while the core is working. When the system
// places neither window, the log window goes below the main window. Lives on the window thread.
#ifndef TESSEL_QT_FACE_H_
#define TESSEL_QT_FACE_H_

#include "tessel/core/face/front_end.h"
#include "tessel/qt/f_debug_window.h"
#include "tessel/qt/f_feedback_window.h"

namespace tessel::qt {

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
};

}  // namespace tessel::qt

#endif  // TESSEL_QT_FACE_H_
