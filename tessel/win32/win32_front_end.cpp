#include "tessel/win32/win32_front_end.h"

#include "tessel/core/command_line/command_line.h"
#include "tessel/core/download/f_feedback.h"
#include "tessel/core/download/missing_component.h"
#include "tessel/core/download/start.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/win32/face.h"
#include "tessel/win32/windows_api.h"

namespace tessel {
namespace {

// Runs the windows until the main window has closed or a stop request came, at once when
// either already happened. Nobody may be there to close the window after a stop request.
void RunUntilClosed(win32::Face& ui) {
  HANDLE stop = StopSignalEvent();
  while (!ui.main_window().closed() && StopSignal() == 0) {
    const DWORD woke = MsgWaitForMultipleObjects(stop ? 1 : 0, &stop, FALSE, INFINITE, QS_ALLINPUT);
    if (stop && woke == WAIT_OBJECT_0) return;
    while (win32::RunOneMessage()) {
    }
  }
}

}  // namespace

int RunWin32FrontEnd(const Invocation& invocation) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  win32::Face ui;

  auto CANComm1 = CreateCANComm1();
  if (!CANComm1.ok()) {
    MissingComponent missing(CANComm1.error());
    F_Feedback window(ui, missing, LocalTimeOfDay);
    ui.SetEvents(&window);
    ui.ShowLogWindow();
    window.PutStatusMsg(CANComm1.error().description, automation::kTrue);
    ShowMissingComponentNotice(ui, CANComm1.error());
    ui.ShowMainWindow();
    RunUntilClosed(ui);
    ui.SetEvents(nullptr);
    return FinishRun(invocation, MissingComponentResult(CANComm1.error()));
  }

  F_Feedback window(ui, *CANComm1.value(), LocalTimeOfDay);
  ui.SetEvents(&window);
  Start(ui, window, invocation.hex_file, invocation.settings_file, invocation.run);
  RunUntilClosed(ui);
  ui.SetEvents(nullptr);
  return FinishRun(invocation, window.Result());
}

}  // namespace tessel
