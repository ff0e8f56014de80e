// stop_request.h: the process's one request to stop, made by SIGHUP, SIGTERM or SIGINT.
//
// On Windows by the console's Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and its closing (SIGTERM),
// and by the session's end, stop_request_win32.cpp; stop_request_posix.cpp has the signals.
//
// The first of these signals is kept for the rest of the run; the faces turn it into Esc at
// their next yield, or end before the download when it came first. SIGPIPE is ignored, so a
// reader of the log that went away shows as a write that fails.
#ifndef TESSEL_CORE_PLATFORM_STOP_REQUEST_H_
#define TESSEL_CORE_PLATFORM_STOP_REQUEST_H_

#include <string>

namespace tessel {

// Installs the handlers, except for a signal ignored from the start (nohup), and unblocks
// them, so that one pending since before the start counts. They restart no system call, so a
// blocking read at a prompt returns.
void CatchStopSignals();

// The first stop signal received; 0 while none has come.
int StopSignal();

#ifdef _WIN32
// An event that is set once a stop request has come and stays so, for a wait to watch; null
// before CatchStopSignals.
void* StopSignalEvent();

// The session's end (logging off, shutting down), which no signal stands for: the console's
// logoff and shutdown events, or the windows' WM_QUERYENDSESSION.
inline constexpr int kSessionEnd = 0x10000;
// Makes the stop request `request` (a signal's number or kSessionEnd) unless one came before.
void RequestStop(int request);
#else
// A descriptor that turns readable once a stop signal has come and stays so, for an event
// loop to watch; -1 before CatchStopSignals.
int StopSignalFd();
#endif

// "SIGHUP", "SIGTERM", "SIGINT" (on Windows "Ctrl+C", "Ctrl+Break", "the console's closing",
// "the session's end");
// "signal N" for any other.
std::string SignalName(int signal_number);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_STOP_REQUEST_H_
