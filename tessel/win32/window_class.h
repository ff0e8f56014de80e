// window_class.h: a window class whose messages go to a C++ object, one per window.
//
// Register makes the class once per name; Create passes `owner` through CreateWindowEx, and
// from WM_NCCREATE on every message of that window reaches owner->HandleMessage. The object
// must outlive its window.
#ifndef TESSEL_WIN32_WINDOW_CLASS_H_
#define TESSEL_WIN32_WINDOW_CLASS_H_

#include "tessel/win32/windows_api.h"

namespace tessel::win32 {

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM w, LPARAM l) = 0;
};

// Registers the class `name` once; later calls do nothing.
void RegisterWindowClass(const wchar_t* name);

// A top-level window of the class `name` with the client area `client` (pixels) and the
// system's default place; its messages go to `owner`.
HWND CreateTopWindow(const wchar_t* name, const wchar_t* caption, DWORD style, DWORD ex_style,
                     SIZE client, MessageHandler* owner);

}  // namespace tessel::win32

#endif  // TESSEL_WIN32_WINDOW_CLASS_H_
