#include "tessel/qt/file_dialog.h"

#include <QFile>
#include <QFileDialog>

namespace tessel::qt {

namespace {

// "*.*" means every file, as on the system the filter text comes from; on Linux it would hide
// names without a dot (main.ihx shows, firmware would not).
QString LinuxPattern(const QString& pattern) { return pattern == "*.*" ? "*" : pattern; }

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(u'|');
  QStringList choices;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) pattern = LinuxPattern(pattern);
    choices.append(parts[i] + " (" + patterns.join(u' ') + ")");
  }
  return choices;
}

void ConfigureOpenDialog(QFileDialog& qt_dialog, const FileDialog& dialog) {
  qt_dialog.setObjectName("CommonDialog1");
  qt_dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The system's choice names already show their patterns; Qt would show them twice.
  qt_dialog.setOption(QFileDialog::HideNameFilterDetails);
  qt_dialog.setAcceptMode(QFileDialog::AcceptOpen);
  qt_dialog.setFileMode(QFileDialog::ExistingFile);
  qt_dialog.setWindowTitle(QString::fromStdString(dialog.DialogTitle));
  qt_dialog.setFilter(qt_dialog.filter() & ~QDir::CaseSensitive);
  const QStringList choices = QtNameFilters(dialog.Filter);
  qt_dialog.setNameFilters(choices);
  if (!choices.isEmpty()) qt_dialog.selectNameFilter(choices.first());
}

void ShowOpen(QWidget* parent, FileDialog& dialog) {
  QFileDialog qt_dialog(parent);
  ConfigureOpenDialog(qt_dialog, dialog);
  dialog.FileName.clear();
  if (qt_dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = qt_dialog.selectedFiles();
  if (!chosen.isEmpty()) dialog.FileName = QFile::encodeName(chosen.first()).toStdString();
}

}  // namespace tessel::qt
