#pragma once

#include "winvyn/model/VynShell.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

class QComboBox;
class QLabel;
class QLayout;
class QListWidget;
class QPushButton;
class QWidget;
class TConfigForm;
class TLocation;
class TVynEntity;

// What the dialogs that edit references through plain entity lists share. The lists are
// QListWidgets whose items carry their entity's address in Qt::UserRole, as the check lists
// of Globals.h do (CheckListObject reads them).

// A label and a list named as given (the list of that width, and of that height unless 0).
QLabel* NamedLabel(QWidget* parent, const char* name);
QListWidget* NamedList(QWidget* parent, const char* name, int width, int height = 0);
// A column of buttons (named as given, each calling its handler) between two lists.
struct T_ListButton
{
    const char* name;
    std::function<void()> click;
};
QLayout* ListButtonColumn(QWidget* parent, std::initializer_list<T_ListButton> buttons);

// Selects the combo box's item of the object, the first item when none has it.
void SelectComboObject(QComboBox* combo, std::intptr_t object);

// Appends an item that is not checkable.
void AddListItem(QListWidget* list, const std::string& text, std::intptr_t object);
// Every entity of the kind of the location (name and entity); checkable items when asked.
void FillEntityList(QListWidget* list, const TLocation* location, T_VynClass kind, bool checkable);
bool ListHasObject(const QListWidget* list, std::intptr_t object);
// Appends the selected items of `from` whose object `to` does not hold yet, in `from`'s order.
void AppendSelectedItems(const QListWidget* from, QListWidget* to);
// Connects the entity to the entity of every item.
void ConnectListItems(const QListWidget* list, TVynEntity* entity);

// The panel users of a dialog that gives its entity one user: `none` ("Geen", no user) on
// top, then every panel user of the location.
void FillUserList(QListWidget* list, const TLocation* location, const char* none);
// The user of the selected item: null for the top item, and when nothing is selected.
TVynEntity* SelectedUser(const QListWidget* list);
// The selected item's text into the label (empty when nothing is selected).
void ShowSelectedUser(const QListWidget* list, QLabel* label);
// Before a user chosen for the shown entity of the kind (card, key fob): when the user carries
// another entity of that kind, asks the question (filled with the user's name, the other
// entity's name and the user's name) and on Yes takes the user from that entity through
// CommitOtherEntity. False when the choice ends there (No, or the other one kept the user).
bool TakeUserFromOther(TConfigForm& form, TVynEntity* user, T_VynClass kind, const char* question);
// Selects the user's item (the top one for null) and shows its text in the label; a user the
// list lacks selects nothing and empties the label.
void ShowListUser(QListWidget* list, QLabel* label, const TVynEntity* user);

// The controls that give an entity its one user: the users list (lvUsers under labUsers), the
// button that takes the selected one (btnSetUser) and a group box (named as given) with the
// chosen user's name (a label named as given), laid out on one panel.
struct T_UserChooser
{
    QWidget* panel{nullptr};
    QListWidget* users{nullptr};
    QPushButton* setUser{nullptr};
    QLabel* userLabel{nullptr};
};
T_UserChooser MakeUserChooser(QWidget* parent, const char* groupName, const char* labelName);

// Changes a stored entity other than the dialog's own as a save would: a copy of it is
// changed and goes through the form's validation and commit, so it needs the change right
// ("Niet toegestaan!" otherwise), marks the configuration modified and reaches a connected
// panel. False when nothing was committed; the stored entity is then unchanged.
bool CommitOtherEntity(TConfigForm& form, TVynEntity* stored, const std::function<void(TVynEntity&)>& change);
