// f_debug_window.h: F_DebugWindow, the status log window "Status Output", with its text box
// T_DebugBox (an edit control), whose text is the whole log, and its popup menu M_DebugWindow.
//
// A sizable tool window (a small caption with a close box only, kept out of the task bar),
// client area 7200 × 2805 twips when first shown, placed by the system. The box is read-only:
// the user can select and copy but not type. A double-click on it pops the menu up at the
// pointer, its items chosen with either button: "Save" (no action), "Erase" (empties the
// text), a separator, "Close" (hides the window). The close box hides the window too; only
// Unload, the program's own request, destroys it. Nothing here shows it again once hidden,
// and the text goes on growing while it is. On every size change the box becomes the outer
// size (border and caption included) less 120 × 350 twips. Lives on the window thread.
#ifndef TESSEL_WIN32_F_DEBUG_WINDOW_H_
#define TESSEL_WIN32_F_DEBUG_WINDOW_H_

#include <string>

#include "tessel/win32/window_class.h"
#include "tessel/win32/windows_api.h"

namespace tessel::win32 {

inline constexpr SIZE kDebugWindowClientTwips{7200, 2805};
inline constexpr int kDebugBoxMarginWidthTwips = 120;
inline constexpr int kDebugBoxMarginHeightTwips = 350;
// The resize rule in twips, never below 0.
SIZE DebugBoxSizeTwips(SIZE outer_twips);

// The menu items' command identifiers.
enum DebugMenuItem : UINT { kM_SaveText = 1, kM_EraseText = 2, kM_CloseDbgWin = 3 };

class F_DebugWindow : public MessageHandler {
 public:
  F_DebugWindow();
  ~F_DebugWindow() override;
  F_DebugWindow(const F_DebugWindow&) = delete;
  F_DebugWindow& operator=(const F_DebugWindow&) = delete;

  HWND handle() const { return window_; }

  void Show();

  // The text of T_DebugBox.
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);

  // Destroys the window, as the program asks when the main window closes.
  void Unload();

  LRESULT HandleMessage(HWND window, UINT message, WPARAM w, LPARAM l) override;

 private:
  static LRESULT CALLBACK BoxMessage(HWND box, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                     DWORD_PTR self);
  void ApplyResizeRule();
  void PopUpMenu(POINT screen_position);

  HWND window_ = nullptr;
  HWND T_DebugBox_ = nullptr;
  HMENU M_DebugWindow_ = nullptr;
  HFONT font_ = nullptr;
  std::string text_;
  bool unload_requested_ = false;
};

}  // namespace tessel::win32

#endif  // TESSEL_WIN32_F_DEBUG_WINDOW_H_
