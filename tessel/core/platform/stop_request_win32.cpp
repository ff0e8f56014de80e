#include <windows.h>

#include <csignal>

#include "tessel/core/platform/stop_request.h"

// The console's control events stand for the signals: Ctrl+C for SIGINT, Ctrl+Break for
// SIGBREAK, closing the console window for SIGTERM; the user's logging off and the system's
// shutting down are the session's end. Windows runs the handler on a thread of its own, and
// ends the process once a close, logoff or shutdown event's handler returns; it waits so that
// the download can leave the bus first.

namespace tessel {
namespace {

// Windows allows a close handler about five seconds; the rest is the system's.
constexpr DWORD kCloseGraceMs = 4500;

volatile LONG first_signal = 0;
HANDLE stop_event = nullptr;

BOOL WINAPI OnControlEvent(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal_number = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal_number = SIGBREAK;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = SIGTERM;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal_number = kSessionEnd;
      break;
    default:
      return FALSE;
  }
  RequestStop(signal_number);
  // The process ends when this returns; the program's own end comes first if it can.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(kCloseGraceMs);
  return TRUE;
}

}  // namespace

void CatchStopSignals() {
  if (!stop_event) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Windows calls no handler for Ctrl+C where the process was started to ignore it (start /b,
  // or a parent that asked so), as nohup is kept on POSIX.
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void RequestStop(int request) {
  InterlockedCompareExchange(&first_signal, request, 0);
  SetEvent(stop_event);
}

int StopSignal() { return static_cast<int>(first_signal); }

void* StopSignalEvent() { return stop_event; }

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl+C";
    case SIGBREAK:
      return "Ctrl+Break";
    case SIGTERM:
      return "the console's closing";
    case kSessionEnd:
      return "the session's end";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace tessel
