/*
 * Runs a callback at a window's first expose event, and moves the log window below the main one
 * when their frames share a corner.
 */
#include "tessel/qt/window_placement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tessel::qt {
namespace {

class FirstExpose : public QObject {
 public:
  FirstExpose(QWidget& window, std::function<void()> then)
      : QObject(&window), then_(std::move(then)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && then_) {
      watched->removeEventFilter(this);
      // Emptied before the call, so an expose event that arrives while the callback runs cannot
      // start it again.
      std::function<void()> then = std::move(then_);
      then_ = nullptr;
      then();
      // Deferred, because this object's own eventFilter is still running.
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void AtFirstExpose(QWidget& window, std::function<void()> then) {
  QWindow* native = window.windowHandle();
  // Without a native window the callback is dropped and never runs.
  if (!native) return;
  native->installEventFilter(new FirstExpose(window, std::move(then)));
}

void PlaceLogWindowWhenUnplaced(const QWidget& main_window, QWidget& log_window) {
  if (!log_window.isVisible()) return;
  const QRect main_frame = main_window.frameGeometry();
  if (log_window.frameGeometry().topLeft() != main_frame.topLeft()) return;
  // QRect's bottom() is the last row inside: a frame 300 high at 0 ends at 299, so the log starts
  // at 300.
  log_window.move(main_frame.left(), main_frame.bottom() + 1);
}

}  // namespace tessel::qt
