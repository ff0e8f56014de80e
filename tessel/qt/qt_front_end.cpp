#include "tessel/qt/qt_front_end.h"

#include <QApplication>
#include <QSocketNotifier>

#include "tessel/core/command_line/command_line.h"
#include "tessel/core/download/f_feedback.h"
#include "tessel/core/download/missing_component.h"
#include "tessel/core/download/start.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/qt/face.h"

namespace tessel {
namespace {

constexpr int kEscape = 27;

// A stop signal reaches the core as Esc, where Qt delivers its events (inside the download's
// yields), and ends the window loop: nobody may be there to close the window.
class StopSignalWatch {
 public:
  StopSignalWatch(QApplication& app, WindowEvents& events)
      : notifier_(StopSignalFd(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this, &app, &events] {
      notifier_.setEnabled(false);  // the descriptor stays readable
      events.OnKeyPress(kEscape);
      app.exit(0);  // quit() would ask the windows first, and the log window may refuse
    });
  }

 private:
  QSocketNotifier notifier_;
};

// Runs the windows until the main window has closed or a stop signal came, at once when either
// already happened.
void RunUntilClosed(QApplication& app, qt::Face& ui) {
  if (!ui.main_window().closed() && StopSignal() == 0) app.exec();
}

}  // namespace

int RunQtFrontEnd(const Invocation& invocation, char* program) {
  char program_name[] = "tessel";
  int qt_argc = 1;
  char* qt_argv[] = {program ? program : program_name, nullptr};
  QApplication app(qt_argc, qt_argv);
  // The log window alone does not keep the program running, nor does closing it end it.
  app.setQuitOnLastWindowClosed(false);

  qt::Face ui;
  QObject::connect(&ui.main_window(), &qt::F_FeedbackWindow::Closed, &app, &QCoreApplication::quit);

  auto CANComm1 = CreateCANComm1();
  if (!CANComm1.ok()) {
    MissingComponent missing(CANComm1.error());
    F_Feedback window(ui, missing, LocalTimeOfDay);
    ui.SetEvents(&window);
    StopSignalWatch watch(app, window);
    ui.ShowLogWindow();
    window.PutStatusMsg(CANComm1.error().description, automation::kTrue);
    ShowMissingComponentNotice(ui, CANComm1.error());
    ui.ShowMainWindow();
    RunUntilClosed(app, ui);
    ui.SetEvents(nullptr);
    return FinishRun(invocation, MissingComponentResult(CANComm1.error()));
  }

  F_Feedback window(ui, *CANComm1.value(), LocalTimeOfDay);
  ui.SetEvents(&window);
  StopSignalWatch watch(app, window);
  Start(ui, window, invocation.hex_file, invocation.settings_file, invocation.run);
  RunUntilClosed(app, ui);
  ui.SetEvents(nullptr);
  return FinishRun(invocation, window.Result());
}

}  // namespace tessel
