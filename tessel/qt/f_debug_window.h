// f_debug_window.h: F_DebugWindow, the status log window "Status Output", with its text box
// T_DebugBox, whose text is the whole log, and its popup menu M_DebugWindow.
//
// A sizable tool window, kept out of the task bar, with a close box only. The window holds the
// box's text exactly as set (CR LF line ends included) and shows it read-only: the user can
// select and copy it, but not type. A double-click on the box pops the menu up at the pointer:
// "Save" (no action), "Erase" (empties the text), a separator, "Close" (hides the window). The
// close box hides the window too; only Unload, the program's own request, closes it. Nothing
// here shows the window again once it is hidden, and the text goes on growing while it is.
// The resize rule is applied on every resize and again at every exposure, by which time a
// window manager's frame is known.
// Lives on the window thread.
#ifndef TESSEL_QT_F_DEBUG_WINDOW_H_
#define TESSEL_QT_F_DEBUG_WINDOW_H_

#include <QSize>
#include <QWidget>
#include <string>

class QMenu;
class QPlainTextEdit;

namespace tessel::qt {

// The resize rule in twips: the box is the window's outer size (border and caption included)
// less 120 wide and 350 high, and never below 0.
inline constexpr int kDebugBoxMarginWidthTwips = 120;
inline constexpr int kDebugBoxMarginHeightTwips = 350;
QSize DebugBoxSizeTwips(QSize outer_twips);

// The client area when first shown.
inline constexpr QSize kDebugWindowClientTwips{7200, 2805};

class F_DebugWindow : public QWidget {
  Q_OBJECT

 public:
  F_DebugWindow();

  // The text of T_DebugBox.
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);

  // Closes the window, as the program asks when the main window closes.
  void Unload();
  // True until Unload has closed the window; hiding it leaves it loaded.
  bool loaded() const { return loaded_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Watches the native window's exposures: by the first, a window manager has framed it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyResizeRule();
  void PopUpMenu(QPoint global_position);

  QPlainTextEdit* T_DebugBox_;
  QMenu* M_DebugWindow_;
  std::string text_;
  bool unload_requested_ = false;
  bool loaded_ = true;
};

}  // namespace tessel::qt

#endif  // TESSEL_QT_F_DEBUG_WINDOW_H_
