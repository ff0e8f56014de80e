// The windows on a real X server (Xvfb), run by testing/with_x_server.sh under a window manager
// and without one: the log window's resize rule once the manager's frame is known, and the log
// window's place when nothing places it.
#include <QPlainTextEdit>
#include <QTest>
#include <cstdlib>
#include <string>

#include "tessel/qt/f_debug_window.h"
#include "tessel/qt/testing/idle_windows.h"
#include "tessel/qt/twips.h"

namespace tessel::qt {
namespace {

constexpr int kWaitMs = 10000;

bool UnderAWindowManager() {
  const char* wm = std::getenv("TESSEL_TEST_WINDOW_MANAGER");
  return wm && std::string(wm) != "none";
}

// The box's size by the rule, from the window's outer size as it is now.
QSize BoxByTheRule(const F_DebugWindow& window) {
  const TwipScale scale = TwipScale::Of(window);
  return scale.ToPixels(DebugBoxSizeTwips(scale.ToTwips(window.frameGeometry().size())));
}

}  // namespace

class RealXTest : public QObject {
  Q_OBJECT

 private slots:
  void ResizeRuleCountsTheFrameOnceItIsKnown() {
    if (!UnderAWindowManager()) QSKIP("needs a window manager's frame");
    F_DebugWindow window;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.frameGeometry().size() != window.size(), kWaitMs);
    const QPlainTextEdit* box = window.findChild<QPlainTextEdit*>("T_DebugBox");
    QTRY_COMPARE_WITH_TIMEOUT(box->size(), BoxByTheRule(window), kWaitMs);
  }

  void LogWindowGoesBelowTheMainWindowWhenNothingPlacesIt() {
    if (UnderAWindowManager()) QSKIP("the window manager places the windows");
    testing::IdleWindows windows;
    windows.ui.ShowLogWindow();
    windows.ui.ShowMainWindow();
    const QWidget& main = windows.ui.main_window();
    const QWidget& log = windows.ui.log_window();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.ui.main_window()));
    QTRY_COMPARE_WITH_TIMEOUT(log.frameGeometry().top(), main.frameGeometry().bottom() + 1,
                              kWaitMs);
    QCOMPARE(log.frameGeometry().left(), main.frameGeometry().left());
  }
};

}  // namespace tessel::qt

QTEST_MAIN(tessel::qt::RealXTest)
#include "real_x_test.moc"
