// The main window: its fixed size and caption, the bar's clamped display, the watchdog timer,
// and the key and close requests that reach the core only when events run.
#include "tessel/qt/f_feedback_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>

#include "tessel/core/download/f_feedback.h"
#include "tessel/qt/face.h"
#include "tessel/qt/testing/idle_windows.h"
#include "tessel/qt/twips.h"

namespace tessel::qt {
namespace {

// Counts the watchdog's ticks; the other handlers are not used.
class TickCounter : public WindowEvents {
 public:
  bool OnQueryUnload() override { return false; }
  void OnKeyPress(int) override {}
  void OnWatchdogTick() override { ++ticks; }
  void OnStopRequest(const std::string&) override {}
  int ticks = 0;
};

// Lets the events of `ms` milliseconds run.
void RunEventsFor(int ms) { QTest::qWait(ms); }

}  // namespace

class FeedbackWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void FixedSizeCaptionAndBar() {
    F_FeedbackWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const TwipScale scale = TwipScale::Of(window);
    QCOMPARE(window.windowTitle(), QString("Tessel"));
    QCOMPARE(window.size(), scale.ToPixels(kFeedbackClientTwips));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    window.resize(window.size() * 2);
    QCOMPARE(window.size(), scale.ToPixels(kFeedbackClientTwips));

    ProgressBar& bar = window.ProgressBar1();
    QCOMPARE(bar.objectName(), QString("ProgressBar1"));
    QCOMPARE(bar.geometry(), QRect(QPoint(0, 0), scale.ToPixels(kProgressBarTwips)));
    QCOMPARE(bar.orientation(), Qt::Horizontal);
  }

  // Each row sets the range and value in the order the core does (maximum, minimum, value),
  // or the value first.
  void BarShowsAnyRangeAndValueClamped_data() {
    QTest::addColumn<bool>("value_first");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("steps");
    QTest::newRow("halfway") << false << 6144.0f << 3072.0f << kProgressSteps / 2;
    QTest::newRow("at the maximum") << false << 64.0f << 64.0f << kProgressSteps;
    QTest::newRow("past the maximum") << false << 64.0f << 65.0f << kProgressSteps;
    QTest::newRow("below the minimum") << false << 64.0f << -16.0f << 0;
    QTest::newRow("maximum 0") << false << 0.0f << 0.0f << 0;
    QTest::newRow("maximum below 0") << false << -16.0f << 8.0f << 0;
    QTest::newRow("beyond 32-bit steps") << false << 4.0e9f << 1.0e9f << kProgressSteps / 4;
    QTest::newRow("value before a larger maximum")
        << true << 400.0f << 300.0f << kProgressSteps * 3 / 4;
  }
  void BarShowsAnyRangeAndValueClamped() {
    QFETCH(bool, value_first);
    QFETCH(float, max);
    QFETCH(float, value);
    QFETCH(int, steps);
    F_FeedbackWindow window;
    ProgressBar& bar = window.ProgressBar1();
    if (value_first) bar.SetValue(value);
    bar.SetMax(max);
    bar.SetMin(0);
    if (!value_first) bar.SetValue(value);
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), kProgressSteps);
    QCOMPARE(bar.value(), steps);
  }

  void WatchdogTicksOnlyWhenEnabledWithAnInterval_data() {
    QTest::addColumn<int>("interval_ms");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("ticks");
    QTest::newRow("interval 0") << 0 << true << false;
    QTest::newRow("negative interval") << -5 << true << false;
    QTest::newRow("disabled") << 5 << false << false;
    QTest::newRow("enabled with an interval") << 5 << true << true;
  }
  void WatchdogTicksOnlyWhenEnabledWithAnInterval() {
    QFETCH(int, interval_ms);
    QFETCH(bool, enabled);
    QFETCH(bool, ticks);
    F_FeedbackWindow window;
    TickCounter counter;
    window.SetEvents(&counter);
    window.SetWatchdogInterval(interval_ms);
    window.SetWatchdogEnabled(enabled);
    if (ticks) {
      QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 3, 10000);
    } else {
      RunEventsFor(100);
      QCOMPARE(counter.ticks, 0);
    }
  }

  void WatchdogStopsWhenDisabledAndTicksOnlyWhenEventsRun() {
    Face ui;
    TickCounter counter;
    ui.SetEvents(&counter);
    ui.SetWatchdogInterval(1);
    ui.SetWatchdogEnabled(true);
    QThread::msleep(50);
    QCOMPARE(counter.ticks, 0);
    QTRY_VERIFY_WITH_TIMEOUT((ui.Yield(), counter.ticks > 0), 10000);
    ui.SetWatchdogEnabled(false);
    const int seen = counter.ticks;
    RunEventsFor(50);
    QCOMPARE(counter.ticks, seen);
  }

  void KeysReachTheCoreInsideYield_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("abort_flag");
    QTest::newRow("Esc") << int{Qt::Key_Escape} << QString("\x1b") << int{automation::kTrue};
    QTest::newRow("Esc without text") << int{Qt::Key_Escape} << QString() << int{automation::kTrue};
    QTest::newRow("a letter") << int{Qt::Key_A} << QString("a") << int{automation::kFalse};
    QTest::newRow("Enter") << int{Qt::Key_Return} << QString("\r") << int{automation::kFalse};
  }
  void KeysReachTheCoreInsideYield() {
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, abort_flag);
    testing::IdleWindows windows;
    Face& ui = windows.ui;
    F_Feedback& main = windows.main;
    ui.ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&ui.main_window()));
    QCoreApplication::postEvent(&ui.main_window(),
                                new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCOMPARE(main.AbortFlag, automation::kFalse);
    ui.Yield();
    QCOMPARE(int{main.AbortFlag}, abort_flag);
  }

  // A close request from the window system (the close box), as the core answers it.
  void CloseRefusedWhileBusyAndAllowedAfter_data() {
    QTest::addColumn<int>("busy_flag");
    QTest::addColumn<bool>("closes");
    QTest::newRow("busy") << int{automation::kTrue} << false;
    QTest::newRow("any non-zero is busy") << 1 << false;
    QTest::newRow("idle") << int{automation::kFalse} << true;
  }
  void CloseRefusedWhileBusyAndAllowedAfter() {
    QFETCH(int, busy_flag);
    QFETCH(bool, closes);
    testing::IdleWindows windows;
    Face& ui = windows.ui;
    F_Feedback& main = windows.main;
    ui.ShowLogWindow();
    ui.ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&ui.main_window()));
    QSignalSpy closed(&ui.main_window(), &F_FeedbackWindow::Closed);
    main.BusyFlag = static_cast<int16_t>(busy_flag);

    QCoreApplication::postEvent(ui.main_window().windowHandle(), new QCloseEvent);
    QVERIFY(ui.main_window().isVisible());  // nothing happens before events run
    ui.Yield();
    QCOMPARE(ui.main_window().closed(), closes);
    QCOMPARE(ui.main_window().isVisible(), !closes);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(ui.log_window().loaded(), !closes);
    QCOMPARE(ui.log_window().isVisible(), !closes);
  }

  void ClosingTakesAHiddenLogWindowWithIt() {
    testing::IdleWindows windows;
    Face& ui = windows.ui;
    ui.ShowLogWindow();
    ui.ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&ui.log_window()));
    QCoreApplication::postEvent(ui.log_window().windowHandle(), new QCloseEvent);
    ui.Yield();
    QVERIFY(!ui.log_window().isVisible());
    QVERIFY(ui.log_window().loaded());
    QVERIFY(ui.main_window().close());
    QVERIFY(!ui.log_window().loaded());
  }
};

}  // namespace tessel::qt

QTEST_MAIN(tessel::qt::FeedbackWindowTest)
#include "f_feedback_window_test.moc"
