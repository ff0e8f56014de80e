// idle_windows.h: test helper: the two windows with the core's main window behind them, for
// tests that run no download; its CANComm1 fails the test when called.
#ifndef TESSEL_QT_TESTING_IDLE_WINDOWS_H_
#define TESSEL_QT_TESTING_IDLE_WINDOWS_H_

#include <QTest>

#include "automation/dispatch.h"
#include "tessel/core/download/f_feedback.h"
#include "tessel/qt/face.h"

namespace tessel::qt::testing {

class IdleComponent : public automation::Dispatch {
 public:
  bool Invoke(automation::DispId id, automation::InvokeKind, std::span<automation::Variant>,
              automation::Variant*, automation::Error* error) noexcept override {
    QTest::qFail(qPrintable(QString("CANComm1 called, member %1").arg(id)), __FILE__, __LINE__);
    if (error) *error = {.number = 5, .source = "test", .description = "no component here"};
    return false;
  }
};

// The time of day that the tests' log lines carry.
inline constexpr const char* kTestTime = "10:00:00";
inline std::string TestTime() { return kTestTime; }

// The face and the core's main window, wired as the program wires them; nothing shown yet.
struct IdleWindows {
  IdleWindows() { ui.SetEvents(&main); }
  ~IdleWindows() { ui.SetEvents(nullptr); }

  Face ui;
  IdleComponent component;
  F_Feedback main{ui, component, TestTime};
};

}  // namespace tessel::qt::testing

#endif  // TESSEL_QT_TESTING_IDLE_WINDOWS_H_
