// file_dialog.h: CommonDialog1.ShowOpen as the system's common file-open dialog.
#ifndef TESSEL_WIN32_FILE_DIALOG_H_
#define TESSEL_WIN32_FILE_DIALOG_H_

#include <string>

#include "tessel/core/face/front_end.h"
#include "tessel/win32/windows_api.h"

namespace tessel::win32 {

// The dialog's filter text: "Name|pattern|..." with every bar a NUL and two NULs at the end,
// as the dialog reads it.
std::string CommonDialogFilter(const std::string& filter);

// The modal dialog over `owner` with the title, flags and filter of `dialog` (its first
// choice selected); sets dialog.FileName to the chosen path, or empty after a cancel.
void ShowOpen(HWND owner, FileDialog& dialog);

}  // namespace tessel::win32

#endif  // TESSEL_WIN32_FILE_DIALOG_H_
