// f_feedback_window.h: the main window F_Feedback as widgets: its caption, ProgressBar1,
// the watchdog timer T_WatchDog and the parent of CommonDialog1, wired to the core's handlers.
//
// A fixed-size window with a close box only, captioned "Tessel" when made. Typed keys and
// close requests go to the core's WindowEvents, which decide: a close they refuse is dropped
// without a message; one they allow closes the window and emits Closed. Qt delivers key, timer
// and close events only while it processes events, so during a download they reach the core
// only inside the front end's Yield. No download logic lives here. Lives on the window thread.
#ifndef TESSEL_QT_F_FEEDBACK_WINDOW_H_
#define TESSEL_QT_F_FEEDBACK_WINDOW_H_

#include <QSize>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "tessel/core/face/front_end.h"
#include "tessel/qt/progress_bar.h"

namespace tessel::qt {

inline constexpr QSize kFeedbackClientTwips{4470, 375};
inline constexpr QSize kProgressBarTwips{4455, 375};

class F_FeedbackWindow : public QWidget {
  Q_OBJECT

 public:
  F_FeedbackWindow();

  // The handlers; null drops keys and timer ticks and lets a close through.
  void SetEvents(WindowEvents* events) { events_ = events; }

  ProgressBar& ProgressBar1() { return *ProgressBar1_; }

  // T_WatchDog: the interval in milliseconds (0 or less: it never ticks) and whether it runs.
  void SetWatchdogInterval(int32_t interval_ms);
  void SetWatchdogEnabled(bool enabled);

  // True once a close went through.
  bool closed() const { return closed_; }

 signals:
  void Closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateWatchdog();

  WindowEvents* events_ = nullptr;
  ProgressBar* ProgressBar1_;
  QTimer T_WatchDog_;
  int32_t watchdog_interval_ms_ = 0;
  bool watchdog_enabled_ = false;
  bool closed_ = false;
};

}  // namespace tessel::qt

#endif  // TESSEL_QT_F_FEEDBACK_WINDOW_H_
