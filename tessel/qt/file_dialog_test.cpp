// CommonDialog1: the filter text as Qt's choices, names matched without regard to case, and
// what a chosen file and a cancel give.
#include "tessel/qt/file_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include "automation/testing_env.h"

namespace tessel::qt {
namespace {

constexpr const char* kHexFilter = "INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*";

FileDialog AsTheCoreSetsIt() {
  FileDialog dialog;
  dialog.DialogTitle = "Download HEX File To Device";
  dialog.Flags = FileDialog::kHideReadOnly;
  dialog.Filter = kHexFilter;
  return dialog;
}

// Opening for writing creates the file, and the temporary QFile closes it at the end of the
// statement, leaving it empty.
void Touch(const std::string& path) {
  QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
}

// The names the dialog's list shows as choosable, once it has read the folder.
QStringList ChoosableNames(QFileDialog& dialog) {
  // "listView" is a child of Qt's own dialog, present because ConfigureOpenDialog turns the native
  // one off.
  QAbstractItemView* list = dialog.findChild<QAbstractItemView*>("listView");
  QStringList names;
  QAbstractItemModel* model = list->model();
  const QModelIndex root = list->rootIndex();
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    // Counting only enabled rows gives the same answer whether the model hides the names that do
    // not match or greys them out.
    if (model->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
  }
  // The sort makes the result independent of the folder's order. It is case-sensitive, so capitals
  // come first: "Mixed.Hex" before "app.hex".
  names.sort();
  return names;
}

}  // namespace

class FileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void FilterTextBecomesQtChoices_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("choices");
    // The second pattern turns from "*.*" into "*", while the name in front of it keeps its own
    // "(*.*)".
    QTest::newRow("the download's")
        << kHexFilter << QStringList{"INHEX32 Files (*.HEX) (*.HEX)", "All Files (*.*) (*)"};
    QTest::newRow("several patterns")
        << "Images|*.HEX;*.H86" << QStringList{"Images (*.HEX *.H86)"};
    // Three parts make one pair; "Other" at index 2 has no part 3 after it, so the loop ends
    // there.
    QTest::newRow("a name without a pattern") << "HEX|*.HEX|Other" << QStringList{"HEX (*.HEX)"};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void FilterTextBecomesQtChoices() {
    QFETCH(QString, filter);
    QFETCH(QStringList, choices);
    QCOMPARE(QtNameFilters(filter.toStdString()), choices);
  }

  void DialogAsTheCoreSetsIt() {
    QFileDialog dialog;
    ConfigureOpenDialog(dialog, AsTheCoreSetsIt());
    QCOMPARE(dialog.windowTitle(), QString("Download HEX File To Device"));
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
    QComboBox* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    // The added pattern is hidden again: "INHEX32 Files (*.HEX) (*.HEX)" shows its brackets once.
    QCOMPARE(shown, (QStringList{"INHEX32 Files (*.HEX)", "All Files (*.*)"}));
    QCOMPARE(types->currentIndex(), 0);
  }

  void NamesMatchWithoutRegardToCase() {
    automation::TempFolder folder;
    for (const char* name : {"app.hex", "BOOT.HEX", "Mixed.Hex", "notes.txt", "firmware"}) {
      Touch(folder.path() + "/" + name);
    }
    QFileDialog dialog;
    ConfigureOpenDialog(dialog, AsTheCoreSetsIt());
    dialog.setDirectory(QString::fromStdString(folder.path()));
    dialog.show();
    // The dialog reads the folder in the background, so the names are fetched anew on each try
    // until they match.
    QTRY_COMPARE_WITH_TIMEOUT(ChoosableNames(dialog),
                              (QStringList{"BOOT.HEX", "Mixed.Hex", "app.hex"}), 10000);
    // "All Files": every file, one without a dot in its name too.
    dialog.selectNameFilter(dialog.nameFilters()[1]);
    QTRY_COMPARE_WITH_TIMEOUT(
        ChoosableNames(dialog),
        (QStringList{"BOOT.HEX", "Mixed.Hex", "app.hex", "firmware", "notes.txt"}), 10000);
  }

  void ChosenFileOrEmptyTextAfterACancel_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
  }
  void ChosenFileOrEmptyTextAfterACancel() {
    QFETCH(bool, accept);
    automation::TempFolder folder;
    const std::string path = folder.path() + "/app.hex";
    Touch(path);
    FileDialog dialog = AsTheCoreSetsIt();
    // A stale name shows that a cancel really empties FileName and does not just leave it alone.
    dialog.FileName = "left from before";
    bool answered = false;
    // ShowOpen blocks until the dialog is answered, so the answer is queued beforehand and runs
    // inside the dialog's own event loop. The captured locals are still alive then.
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!shown) return;
      answered = true;
      if (accept) {
        shown->selectFile(QString::fromStdString(path));
        // accept() is protected in QFileDialog, so it is invoked by name as a slot.
        QMetaObject::invokeMethod(shown, "accept");
      } else {
        shown->reject();
      }
    });
    ShowOpen(nullptr, dialog);
    // Without this, a run in which the timer never found the dialog could pass as a cancel.
    QVERIFY(answered);
    QCOMPARE(dialog.FileName, accept ? path : std::string());
  }
};

}  // namespace tessel::qt

QTEST_MAIN(tessel::qt::FileDialogTest)
#include "file_dialog_test.moc"
