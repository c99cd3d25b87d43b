/*
 * Moves data between Qt controls and the model's values: bit masks, entity references, keyed
 * choices, colours, IP addresses and PIN codes. List and combo items carry an integer in
 * Qt::UserRole, which is either a key or an entity address, and the filling, searching and storing
 * helpers all rely on that convention. The address held this way does not own the entity, so the
 * entity must outlive its use through the item. The remaining helpers size drop-downs, keep grids
 * at one row or more and collect network adapter texts.
 */
#include "winvyn/dialogs/Globals.h"

#include "platform/forms/Text.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/shell/IpText.h"
#include "winvyn/shell/NetworkAdapters.h"
#include "winvyn/shell/ShellPrompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTableWidget>
#include <QTreeWidgetItem>

#include <cstring>

namespace
{
// A mask has 32 bits, so the mask helpers stop after this many items.
constexpr int maskItems = 32;
constexpr int comboItemHeight = 16;

// An item without data reads as 0, the same as an item that carries key 0.
std::intptr_t ItemData(const QVariant& value)
{
    return value.isValid() ? static_cast<std::intptr_t>(value.value<qlonglong>()) : 0;
}

// The groups of an address text, blanks dropped; empty when it does not have four.
QStringList IpGroups(const QString& text)
{
    QString plain = text;
    plain.remove(' ');
    plain.remove('_');
    const QStringList groups = plain.split('.');
    return groups.size() == 4 ? groups : QStringList();
}
} // namespace

// Passing the list to the item's constructor appends the item and makes the list its owner. The
// check state must be set explicitly, because Qt draws no box for an item that has none.
void AddCheckListItem(QListWidget* list, const std::string& text, std::intptr_t object)
{
    auto* item = new QListWidgetItem(Forms::FromBytes(text), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, QVariant::fromValue(qlonglong(object)));
}

std::intptr_t CheckListObject(const QListWidget* list, int index)
{
    const QListWidgetItem* item = list && index >= 0 && index < list->count() ? list->item(index) : nullptr;
    return item ? ItemData(item->data(Qt::UserRole)) : 0;
}

bool IsItemChecked(const QListWidget* list, int index)
{
    const QListWidgetItem* item = list && index >= 0 && index < list->count() ? list->item(index) : nullptr;
    return item && item->checkState() == Qt::Checked;
}

void SetItemChecked(QListWidget* list, int index, bool checked)
{
    if (QListWidgetItem* item = list && index >= 0 && index < list->count() ? list->item(index) : nullptr)
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The bits come from the items' objects, not their positions: ticked items with objects 1 and 8
// give 9, wherever they stand in the list.
std::uint32_t CheckListToMask(const QListWidget* list)
{
    std::uint32_t mask = 0;
    for (int i = 0; list && i < std::min(list->count(), maskItems); ++i)
        if (IsItemChecked(list, i))
            mask |= static_cast<std::uint32_t>(CheckListObject(list, i));
    return mask;
}

// With objects 1, 2, 4 and 8, mask 5 ticks the first and third. An object of several bits needs
// only one of them in the mask, so object 3 is ticked by mask 1.
void MaskToCheckList(QListWidget* list, std::uint32_t mask)
{
    for (int i = 0; list && i < std::min(list->count(), maskItems); ++i)
        SetItemChecked(list, i, (static_cast<std::uint32_t>(CheckListObject(list, i)) & mask) != 0);
}

// The objects must be addresses of live entities, since they are cast back to pointers here. An
// object of 0 stands for no entity and is skipped.
void ConnectListObjects(const TStrings& strings, TVynEntity* entity)
{
    for (int i = 0; entity && i < strings.Count(); ++i)
        if (strings.Objects(i))
            entity->Connect(reinterpret_cast<TVynEntity*>(strings.Objects(i)));
}

void ConnectCheckedItems(const QListWidget* list, TVynEntity* entity)
{
    // A ticked item with object 0 is passed over, so a row that stands for no entity can be in the
    // list.
    for (int i = 0; entity && list && i < list->count(); ++i)
        if (IsItemChecked(list, i) && CheckListObject(list, i))
            entity->Connect(reinterpret_cast<TVynEntity*>(CheckListObject(list, i)));
}

void CheckReferencedItems(QListWidget* list, const TVynEntity* entity, std::uint8_t code)
{
    if (!entity || !list)
        return;
    for (int i = 0; i < list->count(); ++i)
        SetItemChecked(list, i, false);
    // Reference yields the head of the chain and Next walks it. Entities are matched by address,
    // not by name, and a reference whose entity is not in the list ticks nothing.
    for (const TVynElement* reference = entity->Reference(code, 0); reference; reference = reference->Next())
        for (int i = 0; i < list->count(); ++i)
            if (CheckListObject(list, i) == reinterpret_cast<std::intptr_t>(reference->Entity()))
                SetItemChecked(list, i, true);
}

// The strings are cleared before the entity is looked at, so a null entity leaves them empty.
// References without an entity are skipped.
void FillWithReferences(TStrings& strings, const TVynEntity* entity, std::uint8_t code)
{
    strings.Clear();
    for (const TVynElement* reference = entity ? entity->Reference(code, 0) : nullptr; reference;
         reference = reference->Next())
        if (TVynEntity* target = reference->Entity())
            strings.AddObject(target->Name(), reinterpret_cast<std::intptr_t>(target));
}

// Goes through the string list version so both apply the same selection. These items get no check
// state and therefore show no box.
void FillWithReferences(QListWidget* list, const TVynEntity* entity, std::uint8_t code)
{
    TStrings strings;
    FillWithReferences(strings, entity, code);
    list->clear();
    for (int i = 0; i < strings.Count(); ++i)
    {
        auto* item = new QListWidgetItem(Forms::FromBytes(strings.Strings(i)), list);
        item->setData(Qt::UserRole, QVariant::fromValue(qlonglong(strings.Objects(i))));
    }
}

// The fallback is for a null list or an index out of range; a stored object of 0 is returned as 0.
std::intptr_t ObjectAtOrDefault(const TStrings* strings, int index, std::intptr_t fallback)
{
    return strings && index >= 0 && index < strings->Count() ? strings->Objects(index) : fallback;
}

// With duplicate objects the first index wins.
int IndexOfObjectOrDefault(const TStrings* strings, std::intptr_t object, int fallback)
{
    for (int i = 0; strings && i < strings->Count(); ++i)
        if (strings->Objects(i) == object)
            return i;
    return fallback;
}

void AddComboItem(QComboBox* combo, const std::string& text, std::intptr_t object)
{
    combo->addItem(Forms::FromBytes(text), QVariant::fromValue(qlonglong(object)));
}

std::intptr_t ObjectAtOrDefault(const QComboBox* combo, int index, std::intptr_t fallback)
{
    return combo && index >= 0 && index < combo->count() ? ItemData(combo->itemData(index)) : fallback;
}

int IndexOfObjectOrDefault(const QComboBox* combo, std::intptr_t object, int fallback)
{
    for (int i = 0; combo && i < combo->count(); ++i)
        if (ItemData(combo->itemData(i)) == object)
            return i;
    return fallback;
}

// The default end key of 0 suits tables whose keys start at 1; a table with a real key 0 needs
// another end key, such as -1.
void FillComboFromTable(QComboBox* combo, const T_KeyedText* table, std::int32_t endKey)
{
    TStrings strings;
    FillStringsFromTable(table, strings, nullptr, endKey);
    combo->clear();
    for (int i = 0; i < strings.Count(); ++i)
        AddComboItem(combo, strings.Strings(i), strings.Objects(i));
}

// The address is read from column 0 as a quintptr, so whoever fills the node must store it in a
// form that converts to that type.
void* TreeNodeData(const QTreeWidgetItem* node)
{
    return node ? reinterpret_cast<void*>(node->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* FindTreeChildByData(const QTreeWidgetItem* node, const void* data)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (TreeNodeData(node->child(i)) == data)
            return node->child(i);
    return nullptr;
}

// An invisible form is left alone, so call this once the form is shown.
void FitComboDropDowns(QWidget* form)
{
    if (!form || !form->isVisible())
        return;
    for (QComboBox* combo : form->findChildren<QComboBox*>())
    {
        const QScreen* screen = combo->screen();
        if (!screen)
            continue;
        const QRect work = screen->availableGeometry();
        const QWidget* parent = combo->parentWidget();
        // geometry() is relative to the parent, so the parent maps it to screen coordinates, which
        // is what availableGeometry uses.
        const int top = parent ? parent->mapToGlobal(combo->geometry().topLeft()).y() : combo->y();
        const int bottom = top + combo->height();
        // Adds top and height because QRect::bottom() is one less than that sum.
        const int room = std::max(top - work.top(), work.top() + work.height() - bottom);
        // Two rows are held back as a margin. With a work area from 0 to 1040 and a 24 high combo
        // box at 500, the room is 516 and (516 - 32) / 16 gives 30 rows. At least one row remains
        // however small the room.
        combo->setMaxVisibleItems(std::max(1, (room - 2 * comboItemHeight) / comboItemHeight));
    }
}

void FitMdiChildComboDropDowns(QWidget* form)
{
    if (!form || !form->isVisible())
        return;
    // A subwindow may have no widget; FitComboDropDowns returns on null.
    for (QMdiArea* area : form->findChildren<QMdiArea*>())
        for (QMdiSubWindow* child : area->subWindowList())
            FitComboDropDowns(child->widget());
}

// One value drives all three states, so a false value hides the box instead of showing it
// unticked.
void ShowCheckBox(QCheckBox* box, bool value)
{
    box->setChecked(value);
    box->setEnabled(value);
    box->setVisible(value);
}

std::uint32_t PanelColorWord(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // Zero stays 0 so that an unlit channel stays dark; 1 becomes 128 and 255 becomes 128 + 127 =
    // 255, which still fits the byte.
    const auto channel = [](std::uint8_t c) { return c ? std::uint32_t(128 + c / 2) : 0u; };
    return channel(red) | channel(green) << 8 | channel(blue) << 16;
}

// The casts pick one byte each and drop the top byte: 0x000A01 has red 1 and green 10, which
// become 0x80 and 0x85, giving 0x8580.
std::uint32_t ColorToPanelWord(std::uint32_t screenColour)
{
    return PanelColorWord(std::uint8_t(screenColour), std::uint8_t(screenColour >> 8),
                          std::uint8_t(screenColour >> 16));
}

std::uint32_t PackRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return std::uint32_t(red) | std::uint32_t(green) << 8 | std::uint32_t(blue) << 16;
}

T_LedColor& MakeLedColor(T_LedColor& record, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    record.red = red;
    record.green = green;
    record.blue = blue;
    return record;
}

// strncpy fills the rest of the destination with zeros, so all n bytes are written and must exist.
// With n of 4, "abcdef" becomes "abc"; a null source gives an empty text.
char* CopyText(char* destination, const char* source, std::size_t n)
{
    if (!destination || n == 0)
        return destination;
    std::strncpy(destination, source ? source : "", n);
    destination[n - 1] = '\0';
    return destination;
}

QLineEdit* MakeIpEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // A 9 in the mask accepts a digit without requiring one, and the space after the semicolon is
    // the blank character, so groups may be left short.
    edit->setInputMask("999.999.999.999; ");
    // The edit is also the connection's context, so the connection ends with it.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] { IpEditExit(edit); });
    return edit;
}

void IpEditKeyPress(QLineEdit* edit, char& key)
{
    if (!edit || key != '.')
        return;
    const std::string text = Forms::ToBytes(edit->text());
    const int cursor = std::min(edit->cursorPosition(), int(text.size()));
    // Nothing stands between the cursor and the start of the group, so the dot would close an
    // empty one.
    if (cursor == 0 || text[std::size_t(cursor - 1)] == '.')
    {
        key = 0;
        return;
    }
    // Finds the group around the character before the cursor, which the test above has shown is
    // not a dot. In "10.  ." with the cursor at 4 the group runs from 3 to 5, holds no digit, and
    // the dot is dropped.
    std::size_t begin = text.rfind('.', std::size_t(cursor - 1));
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::size_t end = text.find('.', std::size_t(cursor - 1));
    end = end == std::string::npos ? text.size() : end;
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            return;
    key = 0;
}

void IpEditExit(QLineEdit* edit)
{
    if (edit)
        NormalizeIpEdit(edit);
}

void NormalizeIpEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    QStringList groups = IpGroups(edit->text());
    if (groups.isEmpty())
        groups = QStringList{"", "", "", ""};
    for (QString& group : groups)
        group = group.rightJustified(3, '0');
    edit->setText(groups.join('.'));
}

bool ReadIpEdit(const QLineEdit* edit, std::uint8_t address[4], TShellPrompter* prompter)
{
    const std::string text = edit ? Forms::ToBytes(edit->text()) : std::string();
    if (edit && ParseIpText(text, address))
        return true;
    // A null edit ends up here too, with an empty text in the message.
    if (prompter)
    {
        std::string message;
        TVynData::AppendFormat(message, invalidIpText, text.c_str());
        prompter->MessageDlg(message, MT_WARNING, MB_OK);
    }
    return false;
}

void WriteIpEdit(QLineEdit* edit, const std::uint8_t address[4])
{
    edit->setText(QString::asprintf("%03u.%03u.%03u.%03u", address[0], address[1], address[2], address[3]));
}

// Two or more rows count as filled even when their cells are blank; a single row counts as empty
// when it has no text.
bool IsGridEmpty(const QTableWidget* grid)
{
    if (grid->rowCount() > 1)
        return false;
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column)
            if (const QTableWidgetItem* cell = grid->item(row, column); cell && !cell->text().isEmpty())
                return false;
    return true;
}

void ClearGridRow(QTableWidget* grid, int row)
{
    if (row < 0 || row >= grid->rowCount())
        return;
    for (int column = 0; column < grid->columnCount(); ++column)
        if (QTableWidgetItem* cell = grid->item(row, column))
            cell->setText(QString());
}

void AddGridRow(QTableWidget* grid)
{
    // A single blank row is reused instead of adding a second. A grid without rows also counts as
    // empty, hence the separate test for 0.
    if (!IsGridEmpty(grid) || grid->rowCount() == 0)
        grid->setRowCount(grid->rowCount() + 1);
    const int last = grid->rowCount() - 1;
    grid->setCurrentCell(last, 0);
    ClearGridRow(grid, last);
}

void DeleteGridRow(QTableWidget* grid, int row)
{
    if (row < 0 || row >= grid->rowCount())
        return;
    // The last remaining row is blanked, not removed, so the user keeps a row to type in.
    if (grid->rowCount() > 1)
        grid->removeRow(row);
    else
        ClearGridRow(grid, row);
}

void GetNetworkAdapters(TStrings& addresses, TStrings* macs, TStrings* names, const TAdapterSource* source)
{
    const TSystemAdapters system;
    const TAdapterSource& from = source ? *source : system;
    // Collected in local lists first, because the inner call needs all three while the caller may
    // leave out macs and names.
    TStrings found;
    TStrings foundMacs;
    TStrings foundNames;
    GetNetworkAdapters(from, found, foundMacs, foundNames);
    addresses.Clear();
    if (macs)
        macs->Clear();
    if (names)
        names->Clear();
    for (int i = 0; i < found.Count(); ++i)
    {
        addresses.AddObject(("|" + found.Strings(i)).c_str(), found.Objects(i));
        if (macs)
            macs->AddObject(foundMacs.Strings(i).c_str(), foundMacs.Objects(i));
        if (names)
            names->AddObject(foundNames.Strings(i).c_str(), foundNames.Objects(i));
    }
}

// With stored "123456" shown as "1234", typing "1234" keeps "123456", while "1235" replaces it. A
// stored code of four digits or fewer is simply replaced.
std::string PinToStore(const std::string& stored, const std::string& typed, bool shownByFour)
{
    const bool keep =
        shownByFour && stored.size() > 4 && typed.size() == 4 && stored.compare(0, 4, typed) == 0;
    return keep ? stored : typed;
}
