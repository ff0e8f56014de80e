/*
 * Shows the system's file-open dialog modally, filling its structure from a FileDialog and writing
 * the chosen path back.
 */
#include "tessel/win32/file_dialog.h"

#include <algorithm>
#include <vector>

namespace tessel::win32 {

std::string CommonDialogFilter(const std::string& filter) {
  std::string text = filter;
  // "Text|*.txt" becomes Text, NUL, *.txt, and the two NULs added next end the list.
  std::replace(text.begin(), text.end(), '|', '\0');
  text.append(2, '\0');
  return text;
}

void ShowOpen(HWND owner, FileDialog& dialog) {
  const std::string filter = CommonDialogFilter(dialog.Filter);
  // Zeroed, because the dialog reads this buffer as the initial file name before writing the
  // choice into it.
  std::vector<char> path(MAX_PATH * 8, '\0');
  OPENFILENAMEA open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner;
  open.lpstrFilter = filter.c_str();
  open.nFilterIndex = 1;
  open.lpstrFile = path.data();
  open.nMaxFile = static_cast<DWORD>(path.size());
  open.lpstrTitle = dialog.DialogTitle.c_str();
  // The flags are the dialog's own (4 hides the read-only box); the chosen file must exist.
  open.Flags = static_cast<DWORD>(dialog.Flags) | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  dialog.FileName = GetOpenFileNameA(&open) ? path.data() : "";
}

}  // namespace tessel::win32
