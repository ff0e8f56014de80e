/*
 * Builds the fixed-size main window and passes its typed characters, close requests and watchdog
 * ticks to the handler in `events_`. Without a handler, characters and ticks are dropped and a
 * close is accepted. The two watchdog setters only store their value and leave UpdateWatchdog to
 * bring the timer into line, so they can be called in either order.
 */
#include "tessel/qt/f_feedback_window.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "tessel/qt/twips.h"

namespace tessel::qt {
namespace {

constexpr int kEscapeCode = 27;

// The character code of a typed key, as the core's key handler takes it; -1 for a key that
// types no character.
int CharacterCode(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape) return kEscapeCode;
  const QString text = event.text();
  // "a" gives 97; a bare Shift has no text, and a character that takes two UTF-16 units is also
  // turned away with -1.
  return text.size() == 1 ? text.front().unicode() : -1;
}

}  // namespace

F_FeedbackWindow::F_FeedbackWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("F_Feedback");
  setWindowTitle(kCaptionLoaded);
  setFocusPolicy(Qt::StrongFocus);
  const TwipScale scale = TwipScale::Of(*this);
  setFixedSize(scale.ToPixels(kFeedbackClientTwips));

  ProgressBar1_ = new ProgressBar(this);
  ProgressBar1_->setObjectName("ProgressBar1");
  ProgressBar1_->setGeometry(QRect(QPoint(0, 0), scale.ToPixels(kProgressBarTwips)));

  T_WatchDog_.setObjectName("T_WatchDog");
  connect(&T_WatchDog_, &QTimer::timeout, this, [this] {
    if (events_) events_->OnWatchdogTick();
  });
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
  // A QTimer started with 0 would fire on every pass of the event loop; 0 means no ticks.
  if (!watchdog_enabled_ || watchdog_interval_ms_ <= 0) {
    T_WatchDog_.stop();
  } else if (!T_WatchDog_.isActive() || T_WatchDog_.interval() != watchdog_interval_ms_) {
    // Reached only when the timer is stopped or its interval changed, so repeating a setting does
    // not restart a running countdown.
    T_WatchDog_.start(watchdog_interval_ms_);
  }
}

void F_FeedbackWindow::keyPressEvent(QKeyEvent* event) {
  const int code = CharacterCode(*event);
  if (code < 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  if (events_) events_->OnKeyPress(code);
}

void F_FeedbackWindow::closeEvent(QCloseEvent* event) {
  // True from the handler means that the window must stay open.
  if (events_ && events_->OnQueryUnload()) {
    event->ignore();
    return;
  }
  event->accept();
  // Set before the signal, so a directly connected slot already finds the window closed.
  closed_ = true;
  emit Closed();
}

}  // namespace tessel::qt
