// qt_front_end.h: the download program run in its two windows.
#ifndef TESSEL_QT_QT_FRONT_END_H_
#define TESSEL_QT_QT_FRONT_END_H_

#include "tessel/core/command_line/command_line.h"

namespace tessel {

// Makes the application, the windows and CANComm1, runs the start procedure with the HEX file
// and settings file of `invocation`, then runs the windows until the user closes the main
// window or a stop signal comes (during the download it aborts it, as Esc does). Qt reads no
// argument, so the whole command line behind the options stays the HEX file's path; `program`
// (argv[0], may be null) names the application. Returns the download's Outcome as the exit
// status; 1 when CANComm1 cannot be made, whose description the log then shows.
int RunQtFrontEnd(const Invocation& invocation, char* program);

}  // namespace tessel

#endif  // TESSEL_QT_QT_FRONT_END_H_
