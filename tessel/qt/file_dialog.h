// file_dialog.h: CommonDialog1, the modal file-open dialog, on Qt's own (not the desktop's)
// dialog, so that it behaves the same everywhere.
//
// The filter text "Name|pattern|Name|pattern" becomes Qt's list "Name (pattern)", several
// patterns of one choice (separated by ';') joined by spaces, and the first choice is selected.
// The pattern "*.*" matches every file, names without a dot included; the choice's name, which
// the dialog shows, keeps its "(*.*)".
// Names match the patterns without regard to case, so app.hex shows under *.HEX. Qt's dialog
// has no read-only check box, so FileDialog::kHideReadOnly always holds. A cancel gives an
// empty FileName and never an error; the core only asks for that (CancelError false).
#ifndef TESSEL_QT_FILE_DIALOG_H_
#define TESSEL_QT_FILE_DIALOG_H_

#include <QStringList>
#include <string>

#include "tessel/core/face/front_end.h"

class QFileDialog;
class QWidget;

namespace tessel::qt {

// The choices of a filter text; a trailing name without a pattern is left out.
QStringList QtNameFilters(const std::string& filter);

// Gives `qt_dialog` the title and filter of `dialog`.
void ConfigureOpenDialog(QFileDialog& qt_dialog, const FileDialog& dialog);

// Shows the dialog modal to `parent` and sets dialog.FileName to the chosen path, or to empty
// text after a cancel.
void ShowOpen(QWidget* parent, FileDialog& dialog);

}  // namespace tessel::qt

#endif  // TESSEL_QT_FILE_DIALOG_H_
