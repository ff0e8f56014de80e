// display_probe.h: whether the windows can open on the display that the environment names.
//
// Qt ends the program (SIGABRT) when its platform finds no display server, with no way to ask
// first; so a child process makes the application and is watched, bounded in time. A stop
// request ends the watch at once: the child is ended and nothing is learnt.
#ifndef TESSEL_QT_DISPLAY_PROBE_H_
#define TESSEL_QT_DISPLAY_PROBE_H_

#include <chrono>
#include <string>

namespace tessel::qt {

// A server that has not answered by then counts as none (an unreachable host can keep a
// connection attempt waiting for minutes).
inline constexpr std::chrono::seconds kDisplayProbeBound{10};

struct DisplayProbe {
  enum class Answer { kWindowsCanOpen, kWindowsCannotOpen, kStopped };
  Answer answer;
  // For kWindowsCannotOpen, why not in a few words: the first line Qt wrote ("qt.qpa.xcb:
  // could not connect to display :99") or what became of the child.
  std::string why = {};
};

// `stop_fd` turns readable on a stop request (StopSignalFd()); -1 for none. Call before any
// thread or Qt object exists.
DisplayProbe ProbeDisplay(int stop_fd);

}  // namespace tessel::qt

#endif  // TESSEL_QT_DISPLAY_PROBE_H_
