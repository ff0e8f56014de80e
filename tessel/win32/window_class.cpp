/*
 * Routes window messages to C++ objects through one shared window procedure. The owner travels as
 * CreateWindowExW's last argument, is stored in the window's user data at WM_NCCREATE, and is read
 * back from there for later messages.
 */
#include "tessel/win32/window_class.h"

namespace tessel::win32 {
namespace {

LRESULT CALLBACK Dispatch(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<MessageHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // A top-level window can get messages such as WM_GETMINMAXINFO before WM_NCCREATE, when no owner
  // is stored yet.
  return owner ? owner->HandleMessage(window, message, w, l)
               : DefWindowProcW(window, message, w, l);
}

}  // namespace

void RegisterWindowClass(const wchar_t* name) {
  WNDCLASSEXW window_class{};
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &window_class)) return;
  window_class.cbSize = sizeof window_class;
  // Without this style the windows of the class get no double-click messages.
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = Dispatch;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  RegisterClassExW(&window_class);
}

HWND CreateTopWindow(const wchar_t* name, const wchar_t* caption, DWORD style, DWORD ex_style,
                     SIZE client, MessageHandler* owner) {
  RegisterWindowClass(name);
  RECT outer{0, 0, client.cx, client.cy};
  // Grows the rectangle outward from the client area, so left and top can turn negative and the
  // outer size must be taken as differences.
  AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  return CreateWindowExW(ex_style, name, caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                         outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), owner);
}

}  // namespace tessel::win32
