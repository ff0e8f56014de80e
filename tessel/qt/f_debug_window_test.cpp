// The log window: its resize rule, its locked text box, its popup menu and its close box.
#include "tessel/qt/f_debug_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "tessel/core/download/f_feedback.h"
#include "tessel/qt/face.h"
#include "tessel/qt/testing/idle_windows.h"
#include "tessel/qt/twips.h"

namespace tessel::qt {
namespace {

// Looks the box up by object name and dereferences the result unchecked, so the name must stay the
// one that the F_DebugWindow constructor sets.
QPlainTextEdit& Box(F_DebugWindow& window) {
  return *window.findChild<QPlainTextEdit*>("T_DebugBox");
}
QMenu& Menu(F_DebugWindow& window) { return *window.findChild<QMenu*>("M_DebugWindow"); }
QAction& Item(F_DebugWindow& window, const QString& name) {
  return *Menu(window).findChild<QAction*>(name);
}

// The box turns the CR LF into a single line break, so tests compare its plain text with "\n" at
// the end, but Text() with these very bytes.
constexpr const char* kLine = "10:00:00\tline\r\n";

// Shows `window` holding one log line, with the focus in its box.
bool ShowWithALine(F_DebugWindow& window) {
  window.SetText(kLine);
  window.show();
  // The focus is set only once the window is exposed, so that the key events sent afterwards find
  // a box that is ready for them.
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  Box(window).setFocus();
  return true;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a `_data` partner once per row of that
// partner. Apart from the erase test, which needs the core behind the log, the tests that open a
// window build their own, so no text or hidden state carries over.
class DebugWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ResizeRuleInTwips_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QSize>("box");
    // The margins come off the outer size: 6000 - 120 = 5880 and 3000 - 350 = 2650.
    QTest::newRow("resized") << QSize(6000, 3000) << QSize(5880, 2650);
    // The result equals kDebugWindowClientTwips: when the frame takes up exactly the margins, the
    // box fills the client area.
    QTest::newRow("first shown") << QSize(7320, 3155) << QSize(7200, 2805);
    QTest::newRow("just the margins") << QSize(120, 350) << QSize(0, 0);
    // 100 - 120 and 200 - 350 are both negative, and each side is held at 0 separately.
    QTest::newRow("smaller than the margins") << QSize(100, 200) << QSize(0, 0);
  }
  void ResizeRuleInTwips() {
    QFETCH(QSize, outer);
    QFETCH(QSize, box);
    QCOMPARE(DebugBoxSizeTwips(outer), box);
  }

  void TwipsFollowTheLogicalDpi_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("pixels");
    // An inch has 1440 twips, so a pixel is 15 twips at 96 dpi, 12 at 120 and 10 at 144. Here 5880
    // / 15 = 392, and 2650 / 15 = 176.67 rounds to 177, which shows that the conversion rounds to
    // nearest and does not cut off.
    QTest::newRow("96 dpi") << 96.0 << QSize(392, 177);
    QTest::newRow("120 dpi") << 120.0 << QSize(490, 221);
    QTest::newRow("144 dpi") << 144.0 << QSize(588, 265);
  }
  void TwipsFollowTheLogicalDpi() {
    QFETCH(double, dpi);
    QFETCH(QSize, pixels);
    const TwipScale scale(dpi, dpi);
    QCOMPARE(scale.ToPixels(QSize(5880, 2650)), pixels);
    // The round trip is exact only because 6000 and 3000 divide evenly by 15, 12 and 10. A height
    // of 2650 at 96 dpi would come back as 177 * 15 = 2655.
    QCOMPARE(scale.ToTwips(scale.ToPixels(QSize(6000, 3000))), QSize(6000, 3000));
  }

  void FirstShownAndResizedTheBoxFollows() {
    F_DebugWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const TwipScale scale = TwipScale::Of(window);
    QCOMPARE(window.size(), scale.ToPixels(kDebugWindowClientTwips));
    QCOMPARE(window.windowTitle(), QString("Status Output"));
    QCOMPARE(Box(window).pos(), QPoint(0, 0));

    // The rule counts the frame: give the window an outer size of 6000 x 3000.
    const QSize frame = window.frameGeometry().size() - window.size();
    // resize() sets the client size, so the frame is taken off first to reach the wanted outer
    // size. At 96 dpi that outer size is 400 x 200 pixels.
    window.resize(scale.ToPixels(QSize(6000, 3000)) - frame);
    // A window manager may carry out the resize later, so this check and the next one retry while
    // events run.
    QTRY_COMPARE(window.frameGeometry().size(), scale.ToPixels(QSize(6000, 3000)));
    QTRY_COMPARE(Box(window).size(), scale.ToPixels(QSize(5880, 2650)));
    QCOMPARE(Box(window).pos(), QPoint(0, 0));
  }

  void IsAToolWindowWithACloseBoxOnly() {
    F_DebugWindow window;
    const Qt::WindowFlags flags = window.windowFlags();
    // The window type is a value under a mask, not a set of independent bits: Qt::Tool shares bits
    // with Qt::Dialog and Qt::Popup, so the masked value is compared whole.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(window.parentWidget() == nullptr);
  }

  void BoxShowsTheLogInAFixedFontWithoutWrapping() {
    F_DebugWindow window;
    QPlainTextEdit& box = Box(window);
    QCOMPARE(box.lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(box.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // font() reports the family that was asked for, so this holds even where another font is drawn
    // in its place.
    QCOMPARE(box.font().family(), QString("Courier New"));
    QCOMPARE(box.font().pointSizeF(), 8.25);
    // Courier New, or a monospace stand-in: narrow and wide letters take the same width (the
    // font's own fixed-pitch flag is not reliable across font packages).
    const QFontMetricsF metrics(box.font());
    QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('M'));
  }

  // Each row is a series of texts set one after the other; the box shows the last one, and
  // the window gives it back byte for byte.
  void ShowsTheTextAsSet_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("shown");
    // The second text begins with the first, so SetText inserts only the tail "\tb\r\n".
    QTest::newRow("lines appended") << QStringList{"\ta\r\n", "\ta\r\n\tb\r\n"} << "\ta\n\tb\n";
    // The new text does not begin with the old one, so the whole box is set again.
    QTest::newRow("replaced") << QStringList{"\ta\r\n", "\tc\r\n"} << "\tc\n";
    // Erasing replaces the text; after that any text begins with the empty one, so the next line
    // goes in as an append.
    QTest::newRow("erased, then a line") << QStringList{"\ta\r\n", "", "\tb\r\n"} << "\tb\n";
    // The tail would begin with the "\n" of a split pair and could show an extra empty line, so
    // SetText must set this text whole.
    QTest::newRow("tail inside a CR LF pair")
        << QStringList{"\ta\r", "\ta\r\n\tb\r\n"} << "\ta\n\tb\n";
  }
  void ShowsTheTextAsSet() {
    QFETCH(QStringList, texts);
    QFETCH(QString, shown);
    F_DebugWindow window;
    for (const QString& text : texts) window.SetText(text.toStdString());
    QCOMPARE(Box(window).toPlainText(), shown);
    QCOMPARE(QString::fromStdString(window.Text()), texts.back());
  }

  void BoxRefusesTypedText_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("letters") << QKeySequence("x");
    QTest::newRow("enter") << QKeySequence(Qt::Key_Return);
    QTest::newRow("backspace") << QKeySequence(Qt::Key_Backspace);
    QTest::newRow("delete") << QKeySequence(Qt::Key_Delete);
    QTest::newRow("paste") << QKeySequence(QKeySequence::Paste);
    QTest::newRow("cut") << QKeySequence(QKeySequence::Cut);
  }
  void BoxRefusesTypedText() {
    QFETCH(QKeySequence, keys);
    // Gives the paste row something to insert; with an empty clipboard it would pass even in an
    // editable box.
    QGuiApplication::clipboard()->setText("pasted");
    F_DebugWindow window;
    QVERIFY(ShowWithALine(window));
    QPlainTextEdit& box = Box(window);
    QTest::keyClick(&box, Qt::Key_End);
    // Selects everything so that cut, backspace and delete would have text to remove if the box
    // accepted them.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keySequence(&box, keys);
    QTest::keyClicks(&box, "typed");
    QCOMPARE(box.toPlainText(), QString("10:00:00\tline\n"));
    QCOMPARE(window.Text(), std::string(kLine));
  }

  void BoxTextCanBeSelectedAndCopied() {
    F_DebugWindow window;
    QVERIFY(ShowWithALine(window));
    QPlainTextEdit& box = Box(window);
    QTest::keySequence(&box, QKeySequence::SelectAll);
    QTest::keySequence(&box, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("10:00:00\tline\n"));
  }

  void DoubleClickPopsTheMenuUpAtThePointer() {
    F_DebugWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A scroll area receives its mouse events through the viewport, so the click goes there and
    // the expected menu position is mapped from there too.
    QWidget* viewport = Box(window).viewport();
    const QPoint at(40, 30);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QMenu& menu = Menu(window);
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(menu.pos(), viewport->mapToGlobal(at));

    QStringList items;
    for (QAction* action : menu.actions()) {
      items << (action->isSeparator() ? "-" : action->objectName() + " " + action->text());
    }
    QCOMPARE(items,
             (QStringList{"M_SaveText Save", "M_EraseText Erase", "-", "M_CloseDbgWin Close"}));
    QCOMPARE(menu.actions()[2]->objectName(), QString("SPACE0"));
  }

  void MenuItemsAct_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("visible");
    const std::string log = kLine;
    // Both mouse buttons must act on a menu item: three items with two buttons make six rows. Only
    // Close changes the visibility, and only Erase the text.
    for (const auto& [button, name] :
         {std::pair{Qt::LeftButton, "left"}, std::pair{Qt::RightButton, "right"}}) {
      QTest::addRow("Save, %s button", name) << "M_SaveText" << button << log << true;
      QTest::addRow("Erase, %s button", name) << "M_EraseText" << button << std::string() << true;
      QTest::addRow("Close, %s button", name) << "M_CloseDbgWin" << button << log << false;
    }
  }
  void MenuItemsAct() {
    QFETCH(QString, item);
    QFETCH(Qt::MouseButton, button);
    QFETCH(std::string, text);
    QFETCH(bool, visible);
    F_DebugWindow window;
    QVERIFY(ShowWithALine(window));
    QMenu& menu = Menu(window);
    menu.popup(window.mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(menu.isVisible());
    // The item's place is asked for only once the menu is visible, when its layout is settled.
    const QPoint on_item = menu.actionGeometry(&Item(window, item)).center();
    QTest::mouseMove(&menu, on_item);
    QTest::mouseClick(&menu, button, {}, on_item);
    QTRY_VERIFY(!menu.isVisible());
    QCOMPARE(window.Text(), text);
    QCOMPARE(window.isVisible(), visible);
    // Holds for Close as well, which hides the window without unloading it.
    QVERIFY(window.loaded());
  }

  void EraseThenTheNextLineStartsTheLog() {
    testing::IdleWindows windows;
    Face& ui = windows.ui;
    F_Feedback& main = windows.main;
    ui.ShowLogWindow();
    main.PutStatusMsg("Examining file: a.hex", automation::kTrue);
    Item(ui.log_window(), "M_EraseText").trigger();
    main.PutStatusMsg("Valid HEX file...", automation::kTrue);
    // Only the second message is expected: the erased line must not return when the core adds the
    // next one.
    QCOMPARE(ui.LogText(), std::string("10:00:00\tValid HEX file...\r\n"));
    QCOMPARE(Box(ui.log_window()).toPlainText(), QString("10:00:00\tValid HEX file...\n"));
  }

  void CloseBoxHidesTheWindowAndTheProgramsUnloadClosesIt() {
    F_DebugWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The close box: a close request from the window system, delivered when events run.
    QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(window.loaded());
    // A hidden window still takes text, so nothing logged after the user closes it is lost.
    window.SetText("10:00:00\tstill collected\r\n");
    QCOMPARE(Box(window).toPlainText(), QString("10:00:00\tstill collected\n"));

    // close() sends a close event to a hidden widget too, so Unload clears loaded() here without
    // the window being shown again.
    window.Unload();
    QVERIFY(!window.loaded());
    QVERIFY(!window.isVisible());
  }

  void UnloadOfAShownWindowClosesIt() {
    F_DebugWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Unload sets its flag before closing, so closeEvent accepts the request instead of merely
    // hiding the window. All of this happens within the call, so the checks need no retry.
    window.Unload();
    QVERIFY(!window.loaded());
    QVERIFY(!window.isVisible());
  }
};

}  // namespace tessel::qt

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tessel::qt::DebugWindowTest)
#include "f_debug_window_test.moc"
