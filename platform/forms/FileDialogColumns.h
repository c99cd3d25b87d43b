#pragma once

// The columns of Qt's own file dialog, wide enough for what they show in the program's
// language.

class QFileDialog;

namespace Forms
{

// Widens the detail view's size, type and date columns to their widest usual text and their
// caption (Qt sizes them for English texts without room for the margins); a column the user
// made wider stays so. At its first showing the dialog opens wide enough for all its columns
// together, within its screen. Call it once the dialog is made.
void FitFileDialogColumns(QFileDialog& dialog);

} // namespace Forms
