#pragma once

#include "platform/win/WindowMessages.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/IpText.h"

#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QTreeWidgetItem;
class QWidget;
class TAdapterSource;
class TShellPrompter;
class TVynEntity;

// The helpers the configuration dialogs, the main window and the views share. They keep no
// state. Check lists are QListWidgets whose items are checkable and carry their object in
// Qt::UserRole: a bit key (masks) or an entity's address (references); keyed combo boxes carry
// theirs the same way.

// Check lists and masks.
// Adds a checkable, unticked item.
void AddCheckListItem(QListWidget* list, const std::string& text, std::intptr_t object);
// The object of the item at the index; 0 beyond the list.
std::intptr_t CheckListObject(const QListWidget* list, int index);
bool IsItemChecked(const QListWidget* list, int index);
void SetItemChecked(QListWidget* list, int index, bool checked);
// OR of the objects of the ticked items among the first 32.
std::uint32_t CheckListToMask(const QListWidget* list);
// Ticks each of the first 32 items whose object shares a bit with the mask, unticks the rest
// of them; items beyond the 32nd keep their state.
void MaskToCheckList(QListWidget* list, std::uint32_t mask);

// References in lists. Nothing for a null entity.
void ConnectListObjects(const TStrings& strings, TVynEntity* entity);
void ConnectCheckedItems(const QListWidget* list, TVynEntity* entity);
// Unticks every item, then ticks the items whose object is an entity of the entity's
// reference list of that code.
void CheckReferencedItems(QListWidget* list, const TVynEntity* entity, std::uint8_t code);
// Clears the strings; adds the name of each entity of that reference list, entity as object.
void FillWithReferences(TStrings& strings, const TVynEntity* entity, std::uint8_t code);
void FillWithReferences(QListWidget* list, const TVynEntity* entity, std::uint8_t code);
std::intptr_t ObjectAtOrDefault(const TStrings* strings, int index, std::intptr_t fallback);
int IndexOfObjectOrDefault(const TStrings* strings, std::intptr_t object, int fallback);
// The same for keyed combo boxes (object in Qt::UserRole).
void AddComboItem(QComboBox* combo, const std::string& text, std::intptr_t object);
std::intptr_t ObjectAtOrDefault(const QComboBox* combo, int index, std::intptr_t fallback);
int IndexOfObjectOrDefault(const QComboBox* combo, std::intptr_t object, int fallback);
// Fills the combo box from a keyed table (rows as FillStringsFromTable takes them).
void FillComboFromTable(QComboBox* combo, const T_KeyedText* table, std::int32_t endKey = 0);
// The first direct child whose data (Qt::UserRole) is the address; null when none.
QTreeWidgetItem* FindTreeChildByData(const QTreeWidgetItem* node, const void* data);
// The address a tree node carries; null for none.
void* TreeNodeData(const QTreeWidgetItem* node);

// Forms and controls.
// Sizes the drop-down of every combo box of a visible form to the larger room above or below
// it on its screen.
void FitComboDropDowns(QWidget* form);
// FitComboDropDowns on every MDI child of a visible form.
void FitMdiChildComboDropDowns(QWidget* form);
void ShowCheckBox(QCheckBox* box, bool value);
// PostToAllForms (posts a message to every form, in form order, without waiting) is the
// model's, which VynShell.h declares: the main window's shell carries it to the forms.

// Colours.
// Each non-zero channel c becomes 128 + c / 2: red bits 0-7, green 8-15, blue 16-23.
std::uint32_t PanelColorWord(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// A screen colour word (red, green, blue in the low three bytes) as a panel colour word.
std::uint32_t ColorToPanelWord(std::uint32_t screenColour);
std::uint32_t PackRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
struct T_LedColor
{
    std::uint8_t red{0};
    std::uint8_t green{0};
    std::uint8_t blue{0};
};
T_LedColor& MakeLedColor(T_LedColor& record, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Texts. SetHeapText, StripIpLeadingZeros and SetIpText come with IpText.h.
// Copies at most n bytes and always ends the destination at byte n-1 (n of 0 copies nothing).
char* CopyText(char* destination, const char* source, std::size_t n);

// IP-address edits: masked edits of four three-digit groups, empty "   .   .   .   ".
// Makes the edit an IP edit (mask, filters) named as given.
QLineEdit* MakeIpEdit(QWidget* parent, const char* name);
// The OnKeyPress filter: a '.' that would close an empty group becomes 0 (dropped).
void IpEditKeyPress(QLineEdit* edit, char& key);
void IpEditExit(QLineEdit* edit);
// Puts the text back as four groups of three digits, blanks as zeros.
void NormalizeIpEdit(QLineEdit* edit);
// The address of the edit; false (told through the prompter when one is given) when a group
// holds more than 255 or the text is no address; the bytes are then left as they were.
bool ReadIpEdit(const QLineEdit* edit, std::uint8_t address[4], TShellPrompter* prompter);
// Shows the four bytes as the edit's padded text.
void WriteIpEdit(QLineEdit* edit, const std::uint8_t address[4]);

// Grids: every row of a QTableWidget is a data row (its headers are the fixed row).
bool IsGridEmpty(const QTableWidget* grid);
void ClearGridRow(QTableWidget* grid, int row);
void AddGridRow(QTableWidget* grid);
void DeleteGridRow(QTableWidget* grid, int row);

// Network adapters, in the source's order (the machine's when null): per adapter a line of
// "|address" per address, its MAC ("00:1A:2B:3C:4D:5E") and its name. The lists are cleared.
void GetNetworkAdapters(TStrings& addresses, TStrings* macs, TStrings* names,
                        const TAdapterSource* source = nullptr);

// The code a PIN edit stores. A stored code longer than four digits, shown by its first four in
// 4-digit mode (`shownByFour`), stays whole while those four are unchanged: showing and saving
// an untouched PIN must not shorten it.
std::string PinToStore(const std::string& stored, const std::string& typed, bool shownByFour);
