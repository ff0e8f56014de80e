#include "tessel/qt/f_debug_window.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "tessel/qt/twips.h"

namespace tessel::qt {
namespace {

constexpr const char* kLogFontFamily = "Courier New";
constexpr double kLogFontPoints = 8.25;

// T_DebugBox: a plain text box that reports double-clicks.
class DebugBox : public QPlainTextEdit {
 public:
  DebugBox(QWidget* parent, std::function<void(QPoint)> on_double_click)
      : QPlainTextEdit(parent), on_double_click_(std::move(on_double_click)) {}

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    on_double_click_(event->globalPosition().toPoint());
  }

 private:
  std::function<void(QPoint)> on_double_click_;
};

QFont LogFont() {
  QFont font(kLogFontFamily);
  font.setPointSizeF(kLogFontPoints);
  // Where the family is missing, the font matcher takes a monospace one instead.
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

}  // namespace

QSize DebugBoxSizeTwips(QSize outer_twips) {
  return {std::max(0, outer_twips.width() - kDebugBoxMarginWidthTwips),
          std::max(0, outer_twips.height() - kDebugBoxMarginHeightTwips)};
}

F_DebugWindow::F_DebugWindow()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
  setObjectName("F_DebugWindow");
  setWindowTitle("Status Output");

  T_DebugBox_ = new DebugBox(this, [this](QPoint at) { PopUpMenu(at); });
  T_DebugBox_->setObjectName("T_DebugBox");
  T_DebugBox_->move(0, 0);
  T_DebugBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
  T_DebugBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  T_DebugBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  T_DebugBox_->setReadOnly(true);
  T_DebugBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  T_DebugBox_->setFont(LogFont());

  M_DebugWindow_ = new QMenu("Menu", this);
  M_DebugWindow_->setObjectName("M_DebugWindow");
  QAction* save = M_DebugWindow_->addAction("Save");  // offered, but saves nothing
  save->setObjectName("M_SaveText");
  QAction* erase = M_DebugWindow_->addAction("Erase");
  erase->setObjectName("M_EraseText");
  connect(erase, &QAction::triggered, this, [this] { SetText(""); });
  M_DebugWindow_->addSeparator()->setObjectName("SPACE0");
  QAction* close = M_DebugWindow_->addAction("Close");
  close->setObjectName("M_CloseDbgWin");
  connect(close, &QAction::triggered, this, &QWidget::hide);

  resize(TwipScale::Of(*this).ToPixels(kDebugWindowClientTwips));
}

void F_DebugWindow::SetText(const std::string& text) {
  QScrollBar* bar = T_DebugBox_->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  // The core only ever appends a line: add the new part and leave the view where it is.
  // A tail that begins inside a CR LF pair would split it, so that text is set whole.
  if (text.starts_with(text_) && !text_.ends_with('\r')) {
    QTextCursor end(T_DebugBox_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(text.substr(text_.size())));
  } else {
    T_DebugBox_->setPlainText(QString::fromStdString(text));
  }
  text_ = text;
  if (at_end) bar->setValue(bar->maximum());
}

void F_DebugWindow::Unload() {
  unload_requested_ = true;
  close();
}

void F_DebugWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyResizeRule();
}

void F_DebugWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window manager adds its frame after the first resize, without one of its own: the rule,
  // which counts the frame, is applied again whenever the window is exposed.
  if (QWindow* native = windowHandle()) native->installEventFilter(this);
}

bool F_DebugWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose) ApplyResizeRule();
  return QWidget::eventFilter(watched, event);
}

void F_DebugWindow::closeEvent(QCloseEvent* event) {
  if (!unload_requested_) {
    // The user's close box puts the window away; it keeps collecting the log.
    event->ignore();
    hide();
    return;
  }
  loaded_ = false;
  event->accept();
}

void F_DebugWindow::ApplyResizeRule() {
  const TwipScale scale = TwipScale::Of(*this);
  const QSize outer = scale.ToTwips(frameGeometry().size());
  T_DebugBox_->setGeometry(QRect(QPoint(0, 0), scale.ToPixels(DebugBoxSizeTwips(outer))));
}

void F_DebugWindow::PopUpMenu(QPoint global_position) { M_DebugWindow_->popup(global_position); }

}  // namespace tessel::qt
