// qt_front_end.h: the download program run in its two windows.
#ifndef TESSEL_QT_QT_FRONT_END_H_
#define TESSEL_QT_QT_FRONT_END_H_

namespace tessel {

// Makes the application, the windows and CANComm1, runs the start procedure with the command
// line argv[1..], then runs the windows until the user closes the main window or a stop signal
// comes (during the download it aborts it, as Esc does). Qt reads none of
// argv, so the whole command line stays the HEX file's path. Returns the download's Outcome as
// the exit status; 1 when CANComm1 cannot be made, whose description the log then shows.
int RunQtFrontEnd(int argc, char** argv);

}  // namespace tessel

#endif  // TESSEL_QT_QT_FRONT_END_H_
