// windows_api.h: <windows.h> with the common controls and dialogs for the face, without the
// macros that clash with our names.
#ifndef TESSEL_WIN32_WINDOWS_API_H_
#define TESSEL_WIN32_WINDOWS_API_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, whose types they use.
#include <commctrl.h>
#include <commdlg.h>

// A relic of 16-bit Windows that would rename FrontEnd::Yield.
#undef Yield

#endif  // TESSEL_WIN32_WINDOWS_API_H_
