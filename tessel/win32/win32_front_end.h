// win32_front_end.h: the download program run in its two Win32 windows.
#ifndef TESSEL_WIN32_WIN32_FRONT_END_H_
#define TESSEL_WIN32_WIN32_FRONT_END_H_

#include "tessel/core/command_line/command_line.h"

namespace tessel {

// Makes the windows and CANComm1, runs the start procedure with the HEX file and settings
// file of `invocation`, then runs the windows until the user closes the main window or a stop
// request comes (during the download it aborts it, as Esc does). Returns the download's
// Outcome as the exit status; 1 when CANComm1 cannot be made, whose description the log then
// shows.
int RunWin32FrontEnd(const Invocation& invocation);

}  // namespace tessel

#endif  // TESSEL_WIN32_WIN32_FRONT_END_H_
