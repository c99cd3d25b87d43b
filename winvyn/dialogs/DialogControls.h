#pragma once

// Small builders the dialogs of inputs, outputs, modules, keypads, card readers and smoke
// devices share for their controls, so each dialog's layout code says only what it holds.

#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QWidget;

// A group box with a grid layout of its own.
QGroupBox* NewGroupBox(QWidget* parent, const char* name, const char* caption);
QGridLayout* GridOf(QWidget* widget);
QLabel* NewLabel(QWidget* parent, const char* name, const char* caption);
QSpinBox* NewSpinEdit(QWidget* parent, const char* name, int minimum, int maximum);
QComboBox* NewCombo(QWidget* parent, const char* name);
// A code edit of the SIA fields: upper case, at most two characters.
QLineEdit* NewCodeEdit(QWidget* parent, const char* name);
// A page added to the page control, with a grid layout.
QWidget* NewPage(QTabWidget* pages, const char* name, const char* caption);
// A read-only report list of two columns; checkable items when asked.
QTreeWidget* NewReportList(QWidget* parent, const char* name, int secondWidth);
// A framed shape that shows a colour.
QFrame* NewColourShape(QWidget* parent, const char* name);
// Paints a panel colour word (red bits 0-7) on the shape.
void PaintShape(QFrame* shape, std::uint32_t panelWord);
// The colour the shape shows, as a screen colour word.
std::uint32_t ShapeColour(const QFrame* shape);
// The wallpaper of a page when the program folder holds winvyn.bmp.
void SetWallpaper(QWidget* page, const std::string& programFolder);
// The text of the edit as bytes.
std::string EditText(const QLineEdit* edit);

class TMainFM;
class TledColorForm;
// The LED colour picker: the application's, or one the owner keeps when there is none.
TledColorForm& ColourPicker(TMainFM& main, QWidget* owner, std::unique_ptr<TledColorForm>& own);

struct T_CaptionText;
// The text of the control's row of a caption table; null when it has none.
const char* CaptionOf(const T_CaptionText* table, const char* name);

// The fields of a dialog's configuration sheet beside its area list: a grid of their own.
QGridLayout* AddFieldsGrid(QWidget* sheet);
// A label and a disabled edit put into the top panel's row at the position, which moves on.
QLineEdit* AddTopPanelEdit(QWidget* topPanel, int& position, const char* labelName, const char* caption,
                           const char* editName, int width);
// Key filters of edits: a printable key of the wrong kind becomes 0 (dropped).
void DropNonDigit(char& key);
void DropNonLetter(char& key);
