// The windows through whole downloads of the sample image, with the component and a recording
// TALVEX below it standing in for the device: the captions, the log, and what a close request, Esc
// or "Erase" does while the download runs.
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "tessel/core/download/f_feedback.h"
#include "tessel/core/download/start.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tessel/qt/face.h"
#include "tessel/qt/testing/idle_windows.h"
#include "tessel/qt/twips.h"
#include "vireo/registers.h"
#include "vireo/testing/component_folder.h"

namespace tessel::qt {
namespace {

// What the test does when the caption turns to "Downloading (ESC to abort)", that is, in the
// middle of the download; it reaches the core at the download's next yield. kPortFails makes
// the port's opening, which comes next, fail.
enum class Action { kNone, kCloseRequest, kEsc, kErase, kPortFails };

// The program's folder with the sample settings and image, and the link that names it.
class ProgramFolder {
 public:
  ProgramFolder() {
    dir_.Write("tessel", "");
    std::filesystem::create_symlink("tessel", dir_.path() / "self");
    std::filesystem::copy_file(TESSEL_EXAMPLES_DIR "/tessel.INI", dir_.path() / "tessel.INI");
    std::filesystem::copy_file(TESSEL_EXAMPLES_DIR "/sample.hex", dir_.path() / "sample.hex");
  }
  std::filesystem::path self_link() const { return dir_.path() / "self"; }
  std::string hex_file() const { return (dir_.path() / "sample.hex").string(); }

 private:
  test_support::TempDir dir_;
};

// The log's lines, each without the test's time stamp and its TAB; a line without them stays
// whole, so that the comparison shows it.
QStringList Messages(const std::string& log) {
  const QString stamp = QString(testing::kTestTime) + '\t';
  QStringList messages = QString::fromStdString(log).split("\r\n");
  if (messages.back().isEmpty()) messages.removeLast();
  for (QString& line : messages) {
    if (line.startsWith(stamp)) line.remove(0, stamp.size());
  }
  return messages;
}

}  // namespace

class DownloadWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void WindowsThroughADownload_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("progress");
    const QStringList opened = {"Valid HEX file...", "Communications opened: COM2 57600bps",
                                "Connected to the CAN bus..."};
    const QStringList regions = {"Writing memory 800 to 1FFF", "Writing memory FFF0 to 1002F"};
    // After the log's lines, unstamped, the summary the terminal prints (the test's clock
    // stands still).
    const QStringList closed = {"Leaving the CAN bus...", "Communications closed...",
                                "Wrote 6,208 bytes in 0.0 s"};
    QTest::newRow("complete") << Action::kNone << opened + regions + closed << "Download complete"
                              << Outcome::kComplete << kProgressSteps;
    // The refusal says why, once, in the log.
    QTest::newRow("close refused")
        << Action::kCloseRequest
        << QStringList{"Valid HEX file...",
                       "The window stays open while the download runs: Esc stops it, and then "
                       "the window can be closed."} +
               opened.mid(1) + regions + closed
        << "Download complete" << Outcome::kComplete << kProgressSteps;
    QTest::newRow("Esc") << Action::kEsc
                         << opened + QStringList{"Operation aborted...", closed[0], closed[1],
                                                 "Stopped after 0 of 6,208 bytes in 0.0 s"}
                         << "Download aborted" << Outcome::kAborted << 0;
    QTest::newRow("Erase") << Action::kErase << opened.mid(1) + regions + closed
                           << "Download complete" << Outcome::kComplete << kProgressSteps;
    // The reason stands after the log's line, unstamped.
    QTest::newRow("port fails") << Action::kPortFails
                                << QStringList{"Valid HEX file...", "Failed to open port",
                                               "COM2 is /dev/ttyS1: the library answered 0"}
                                << "Download failed" << Outcome::kError << 0;
  }
  void WindowsThroughADownload() {
    QFETCH(Action, action);
    QFETCH(QStringList, messages);
    QFETCH(QString, caption);
    QFETCH(Outcome, outcome);
    QFETCH(int, progress);
    std::unique_ptr<automation::Control> CANComm1 = component_folder_.Create();
    QVERIFY(CANComm1);
    // The bus: every frame is acknowledged at the download's next yield.
    vireo::testing::RecordingState& device = component_folder_.talvex();
    device.Reset();
    QTimer bus;
    connect(&bus, &QTimer::timeout,
            [&] { device.memory[zantCAN::zant_TXB0] &= ~vireo::kTransmitPending; });
    bus.start(0);
    ProgramFolder program;
    Face ui;
    F_Feedback main(ui, *CANComm1, testing::TestTime, program.self_link(), [] { return 0.0; });
    ui.SetEvents(&main);
    F_FeedbackWindow& window = ui.main_window();

    QStringList captions{window.windowTitle()};
    int16_t busy_at_action = 0;
    connect(&window, &QWidget::windowTitleChanged, [&](const QString& title) {
      captions << title;
      if (title != "Downloading (ESC to abort)") return;
      busy_at_action = main.BusyFlag;
      switch (action) {
        case Action::kNone:
          break;
        case Action::kCloseRequest:
          QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
          break;
        case Action::kEsc:
          QCoreApplication::postEvent(
              &window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
          break;
        case Action::kErase:
          QTimer::singleShot(0, ui.log_window().findChild<QAction*>("M_EraseText"),
                             &QAction::trigger);
          break;
        case Action::kPortFails:
          device.FailNextCall(0);
          break;
      }
    });

    Start(ui, main, program.hex_file());

    if (action != Action::kErase)
      messages.prepend(QString::fromStdString("Examining file: " + program.hex_file()));
    QCOMPARE(Messages(ui.LogText()), messages);
    QCOMPARE(captions, (QStringList{"Tessel", "Downloading (ESC to abort)", caption}));
    QCOMPARE(main.outcome(), outcome);
    QCOMPARE(busy_at_action, automation::kTrue);
    QCOMPARE(window.size(), TwipScale::Of(window).ToPixels(kFeedbackClientTwips));
    QCOMPARE(window.ProgressBar1().value(), progress);

    // Still open after the download, whatever came during it; a close now ends both windows.
    QVERIFY(window.isVisible());
    QVERIFY(ui.log_window().isVisible());
    QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
    ui.Yield();
    QVERIFY(window.closed());
    QVERIFY(!ui.log_window().loaded());
  }

 private:
  // One folder for every download: the component finds the recording TALVEX that the first
  // one loaded by its name, so the test must reach that same one.
  vireo::testing::ComponentFolder component_folder_;
};

}  // namespace tessel::qt

QTEST_MAIN(tessel::qt::DownloadWindowTest)
#include "download_window_test.moc"
