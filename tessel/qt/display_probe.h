// display_probe.h: whether the windows can open on the display that the environment names.
//
// Qt ends the program (SIGABRT) when its platform finds no display server, with no way to ask
// first; so a child process makes the application and is watched, bounded in time.
#ifndef TESSEL_QT_DISPLAY_PROBE_H_
#define TESSEL_QT_DISPLAY_PROBE_H_

#include <chrono>
#include <optional>
#include <string>

namespace tessel::qt {

// A server that has not answered by then counts as none (an unreachable host can keep a
// connection attempt waiting for minutes).
inline constexpr std::chrono::seconds kDisplayProbeBound{10};

// nullopt when the windows can open; otherwise why not, in a few words: the first line Qt
// wrote ("qt.qpa.xcb: could not connect to display :99") or what became of the child.
// Call before any thread or Qt object exists.
std::optional<std::string> WhyWindowsCannotOpen();

}  // namespace tessel::qt

#endif  // TESSEL_QT_DISPLAY_PROBE_H_
