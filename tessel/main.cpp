// tessel: downloads an Intel HEX file into a target on a CAN bus through the interface device.
//
// In its two windows when a display is there; in the terminal when none is (neither DISPLAY
// nor WAYLAND_DISPLAY set, or the one named does not answer: one line on standard error says
// so) or TESSEL_UI=terminal asks for it. On Windows, tessel.exe is a console program that opens
// its windows, or keeps to the console when TESSEL_UI=terminal asks for it.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "automation/error.h"
#include "tessel/core/command_line/command_line.h"
#include "tessel/core/platform/standard_streams.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/term/run_terminal.h"
#ifdef _WIN32
#include "tessel/win32/win32_front_end.h"
#else
#include "tessel/qt/display_probe.h"
#include "tessel/qt/qt_front_end.h"
#endif

namespace {

bool TerminalAskedFor() {
  const char* ui = std::getenv("TESSEL_UI");
  return ui && std::strcmp(ui, "terminal") == 0;
}

#ifndef _WIN32
bool UseTerminal() {
  if (TerminalAskedFor()) return true;
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return true;
  using Answer = tessel::qt::DisplayProbe::Answer;
  const tessel::qt::DisplayProbe probe = tessel::qt::ProbeDisplay(tessel::StopSignalFd());
  // Stopped while asking: the terminal face ends before the download, as after any stop.
  if (probe.answer == Answer::kStopped) return true;
  if (probe.answer == Answer::kWindowsCannotOpen) {
    std::fprintf(stderr, "tessel: the windows cannot open (%s); using the terminal\n",
                 probe.why.c_str());
    return true;
  }
  return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  tessel::OpenNullOnClosedStandardStreams();  // before anything opens a file
  tessel::CatchStopSignals();
  std::setlocale(LC_TIME, "");  // the log's time of day in the user's own form
  try {
    const tessel::Invocation invocation = tessel::ParseCommandLine(argc, argv);
    if (const auto status = tessel::RunWithoutDownload(invocation, stdout, stderr)) {
      return *status;
    }
#ifdef _WIN32
    return TerminalAskedFor() ? tessel::RunTerminalFrontEnd(invocation)
                              : tessel::RunWin32FrontEnd(invocation);
#else
    return UseTerminal() ? tessel::RunTerminalFrontEnd(invocation)
                         : tessel::RunQtFrontEnd(invocation, argc > 0 ? argv[0] : nullptr);
#endif
  } catch (const automation::Error& e) {
    std::fprintf(stderr, "tessel: %s\n", e.description.c_str());
    return 1;
  }
}
