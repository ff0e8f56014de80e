/*
 * Runs a log window: a top-level frame that holds a read-only edit control and owns a popup menu.
 * Messages for the control pass through BoxMessage, which opens the menu; the chosen command then
 * comes to the frame's HandleMessage. The log itself is text_ and the control only displays it, so
 * Text and SetText go on working after the window is destroyed. From then on the window handles
 * are null, which Show, SetText and ApplyResizeRule test for.
 */
#include "tessel/win32/f_debug_window.h"

#include <algorithm>

#include "tessel/win32/twips.h"

namespace tessel::win32 {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW;
constexpr DWORD kBoxStyle = WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                            ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_READONLY;
// Courier New 8.25 points, in hundredths of a point.
constexpr int kLogFontCentipoints = 825;

HFONT LogFont() {
  HDC screen = GetDC(nullptr);
  // Negative asks for the height of the characters without the internal leading. 7200 is 72 points
  // to the inch in hundredths: at 96 dpi, 825 × 96 / 7200 = 11, so -11.
  const int height = -MulDiv(kLogFontCentipoints, GetDeviceCaps(screen, LOGPIXELSY), 7200);
  ReleaseDC(nullptr, screen);
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     FIXED_PITCH | FF_MODERN, L"Courier New");
}

HMENU DebugMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kM_SaveText, L"Save");
  AppendMenuW(menu, MF_STRING, kM_EraseText, L"Erase");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kM_CloseDbgWin, L"Close");
  return menu;
}

}  // namespace

// An outer size of 7500 × 300 gives 7380 × 0: the height would be -50 and is raised to 0.
SIZE DebugBoxSizeTwips(SIZE outer_twips) {
  return {std::max(0L, outer_twips.cx - kDebugBoxMarginWidthTwips),
          std::max(0L, outer_twips.cy - kDebugBoxMarginHeightTwips)};
}

F_DebugWindow::F_DebugWindow() : M_DebugWindow_(DebugMenu()), font_(LogFont()) {
  window_ = CreateTopWindow(L"F_DebugWindow", L"Status Output", kStyle, kExStyle,
                            TwipScale::OfScreen().ToPixels(kDebugWindowClientTwips), this);
  T_DebugBox_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", kBoxStyle, 0, 0, 0, 0, window_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(T_DebugBox_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageW(T_DebugBox_, EM_SETLIMITTEXT, 0, 0);  // 0: the largest the control holds
  // The subclass keeps the bare address of this object, so the object must stay where it was made.
  SetWindowSubclass(T_DebugBox_, BoxMessage, 0, reinterpret_cast<DWORD_PTR>(this));
  // The box was created 0 × 0; this gives it its first size.
  ApplyResizeRule();
}

F_DebugWindow::~F_DebugWindow() {
  // The window goes first: its last messages still need this object, and its child box uses the
  // font until it is destroyed.
  if (window_) DestroyWindow(window_);
  DestroyMenu(M_DebugWindow_);
  DeleteObject(font_);
}

void F_DebugWindow::Show() {
  if (!window_) return;
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void F_DebugWindow::SetText(const std::string& text) {
  if (T_DebugBox_) {
    // The core only ever appends a line: add the new part, so that a long log is not set
    // whole for every line. A tail that begins inside a CR LF pair would split it, so that
    // text is set whole.
    if (text.starts_with(text_) && !text_.ends_with('\r')) {
      // An empty selection at the end makes EM_REPLACESEL insert there. With "a\r\n" held and
      // "a\r\nb\r\n" given, only "b\r\n" is sent.
      const auto end = static_cast<WPARAM>(GetWindowTextLengthA(T_DebugBox_));
      SendMessageA(T_DebugBox_, EM_SETSEL, end, static_cast<LPARAM>(end));
      SendMessageA(T_DebugBox_, EM_REPLACESEL, FALSE,
                   reinterpret_cast<LPARAM>(text.c_str() + text_.size()));
    } else {
      SetWindowTextA(T_DebugBox_, text.c_str());
    }
  }
  text_ = text;
}

void F_DebugWindow::Unload() {
  // Set before the send, because SendMessageW runs the WM_CLOSE case before it returns, and that
  // case reads the flag to choose between hiding and destroying.
  unload_requested_ = true;
  if (window_) SendMessageW(window_, WM_CLOSE, 0, 0);
}

void F_DebugWindow::ApplyResizeRule() {
  if (!window_ || !T_DebugBox_) return;
  RECT outer;
  GetWindowRect(window_, &outer);
  const TwipScale scale = TwipScale::OfScreen();
  const SIZE box = scale.ToPixels(
      DebugBoxSizeTwips(scale.ToTwips({outer.right - outer.left, outer.bottom - outer.top})));
  MoveWindow(T_DebugBox_, 0, 0, box.cx, box.cy, TRUE);
}

void F_DebugWindow::PopUpMenu(POINT screen_position) {
  // Returns once the menu is closed; the choice arrives as WM_COMMAND, not as a result here.
  TrackPopupMenu(M_DebugWindow_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen_position.x,
                 screen_position.y, 0, window_, nullptr);
}

LRESULT CALLBACK F_DebugWindow::BoxMessage(HWND box, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                           DWORD_PTR self) {
  if (message == WM_LBUTTONDBLCLK) {
    const LRESULT result = DefSubclassProc(box, message, w, l);  // selects the word, as usual
    POINT at;
    GetCursorPos(&at);
    reinterpret_cast<F_DebugWindow*>(self)->PopUpMenu(at);
    return result;
  }
  return DefSubclassProc(box, message, w, l);
}

LRESULT F_DebugWindow::HandleMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      ApplyResizeRule();
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == kM_EraseText) SetText("");
      if (LOWORD(w) == kM_CloseDbgWin) ShowWindow(window, SW_HIDE);
      return 0;  // "Save" is offered but saves nothing
    case WM_CLOSE:
      // The user's close box puts the window away; it keeps collecting the log.
      if (!unload_requested_) {
        ShowWindow(window, SW_HIDE);
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(T_DebugBox_, BoxMessage, 0);
      // Cleared on the frame's final message, whoever destroyed it, so that later calls and the
      // destructor leave the dead handles alone.
      window_ = nullptr;
      T_DebugBox_ = nullptr;
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace tessel::win32
