// idle_component.h: test helper: a CANComm1 for tests of the windows that run no download, so
// that the core's main window can be made; any call to it fails the test.
#ifndef TESSEL_QT_TESTING_IDLE_COMPONENT_H_
#define TESSEL_QT_TESTING_IDLE_COMPONENT_H_

#include <QTest>

#include "automation/dispatch.h"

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

}  // namespace tessel::qt::testing

#endif  // TESSEL_QT_TESTING_IDLE_COMPONENT_H_
