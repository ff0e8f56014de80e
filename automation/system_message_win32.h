// system_message_win32.h: the system's words for an error code (a Win32 error or an HRESULT).
#ifndef AUTOMATION_SYSTEM_MESSAGE_WIN32_H_
#define AUTOMATION_SYSTEM_MESSAGE_WIN32_H_

#include <windows.h>

#include <string>

namespace automation {

// Without the line end the system puts after them; "error N" when it has no words for `code`.
std::string SystemMessage(DWORD code);

}  // namespace automation

#endif  // AUTOMATION_SYSTEM_MESSAGE_WIN32_H_
