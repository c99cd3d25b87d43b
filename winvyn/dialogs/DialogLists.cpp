/*
 * Fills list widgets with entities and carries choices made in them back to the entities. Each
 * item holds its entity's address as an integer in its user data, with 0 standing for no entity,
 * and the other functions find, copy or connect items by that number. The user functions build on
 * this with a "none" row on top. Changes to an entity other than the shown one go through
 * CommitOtherEntity, which edits a copy and commits it through the form.
 */
#include "winvyn/dialogs/DialogLists.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <set>

QLabel* NamedLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

QListWidget* NamedList(QWidget* parent, const char* name, int width, int height)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFixedWidth(width);
    // A height of 0 leaves the list free to grow with its layout.
    if (height)
        list->setFixedHeight(height);
    return list;
}

QLayout* ListButtonColumn(QWidget* parent, std::initializer_list<T_ListButton> buttons)
{
    auto* column = new QVBoxLayout;
    column->addStretch(1);
    for (const T_ListButton& row : buttons)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(row.name);
        button->setFixedSize(120, 25);
        // The parent is the context object, so the connection ends when the parent is destroyed.
        QObject::connect(button, &QPushButton::clicked, parent, row.click);
        column->addWidget(button);
    }
    column->addStretch(1);
    // The column has no parent yet; the caller must put it into a layout. The buttons already
    // belong to the parent widget.
    return column;
}

void SelectComboObject(QComboBox* combo, std::intptr_t object)
{
    combo->setCurrentIndex(IndexOfObjectOrDefault(combo, object, 0));
}

void AddListItem(QListWidget* list, const std::string& text, std::intptr_t object)
{
    // Passing the list to the constructor appends the item and gives the list ownership.
    auto* item = new QListWidgetItem(Forms::FromBytes(text), list);
    item->setData(Qt::UserRole, QVariant::fromValue(qlonglong(object)));
}

void FillEntityList(QListWidget* list, const TLocation* location, T_VynClass kind, bool checkable)
{
    list->clear();
    TStrings entities;
    // With a null location the list just ends up empty.
    if (location)
        location->ListEntities(entities, kind);
    for (int i = 0; i < entities.Count(); ++i)
    {
        if (checkable)
            AddCheckListItem(list, entities.Strings(i), entities.Objects(i));
        else
            AddListItem(list, entities.Strings(i), entities.Objects(i));
    }
}

bool ListHasObject(const QListWidget* list, std::intptr_t object)
{
    // A null list holds nothing, so the answer is false.
    for (int i = 0; list && i < list->count(); ++i)
        if (CheckListObject(list, i) == object)
            return true;
    return false;
}

void AppendSelectedItems(const QListWidget* from, QListWidget* to)
{
    std::set<std::intptr_t> held;
    for (int i = 0; i < to->count(); ++i)
        held.insert(CheckListObject(to, i));
    for (int i = 0; i < from->count(); ++i)
    {
        const std::intptr_t object = CheckListObject(from, i);
        // The selection is tested first, so an unselected item never enters the set. The insert
        // fails for an object already there: with A in the target and A and B selected, only B is
        // added. The source list keeps its items.
        if (from->item(i)->isSelected() && held.insert(object).second)
            AddListItem(to, Forms::ToBytes(from->item(i)->text()), object);
    }
}

void ConnectListItems(const QListWidget* list, TVynEntity* entity)
{
    for (int i = 0; entity && i < list->count(); ++i)
        if (const std::intptr_t object = CheckListObject(list, i))
            entity->Connect(reinterpret_cast<TVynEntity*>(object));
}

void FillUserList(QListWidget* list, const TLocation* location, const char* none)
{
    FillEntityList(list, location, VYN_CLASS_USER, false);
    // Made without a list, since that constructor would append it; insertItem then puts it first.
    // This must follow FillEntityList, which clears the list.
    auto* top = new QListWidgetItem(Forms::FromBytes(none ? none : ""));
    top->setData(Qt::UserRole, QVariant::fromValue(qlonglong(0)));
    list->insertItem(0, top);
    list->setCurrentRow(0);
}

TVynEntity* SelectedUser(const QListWidget* list)
{
    // The "none" row holds 0, so choosing it gives null.
    return reinterpret_cast<TVynEntity*>(CheckListObject(list, list->currentRow()));
}

void ShowSelectedUser(const QListWidget* list, QLabel* label)
{
    const QListWidgetItem* item = list->currentItem();
    label->setText(item ? item->text() : QString());
}

bool TakeUserFromOther(TConfigForm& form, TVynEntity* user, T_VynClass kind, const char* question)
{
    TVynEntity* other = user ? user->ConnectedEntity(kind, 0) : nullptr;
    // A user who is free, or already connected to the shown entity, needs no question.
    if (!other || other == form.ShownEntity())
        return true;
    std::string text;
    // The question receives three names in this order: the user, the other entity, the user again.
    TVynData::AppendFormat(text, question, user->Name(), other->Name(), user->Name());
    if (form.Message(text, MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
        return false;
    // The lambda gets the copy, so the disconnect reaches the stored entity only through the
    // commit. A failed commit returns false, just like the answer No.
    return CommitOtherEntity(form, other, [user](TVynEntity& entity) { entity.Disconnect(user); });
}

void ShowListUser(QListWidget* list, QLabel* label, const TVynEntity* user)
{
    // A null user matches the row holding 0, so the "none" row is selected when the list has one.
    for (int i = 0; i < list->count(); ++i)
        if (CheckListObject(list, i) == reinterpret_cast<std::intptr_t>(user))
        {
            list->setCurrentRow(i);
            label->setText(list->item(i)->text());
            return;
        }
    // Without a match, the previous user must not stay marked or named.
    list->setCurrentRow(-1);
    list->clearSelection();
    label->clear();
}

T_UserChooser MakeUserChooser(QWidget* parent, const char* groupName, const char* labelName)
{
    T_UserChooser chooser;
    chooser.panel = new QWidget(parent);
    auto* grid = new QGridLayout(chooser.panel);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(chooser.panel);
    group->setObjectName(groupName);
    group->setFixedWidth(240);
    auto* groupLayout = new QVBoxLayout(group);
    chooser.userLabel = new QLabel(group);
    chooser.userLabel->setObjectName(labelName);
    groupLayout->addWidget(chooser.userLabel);
    chooser.setUser = new QPushButton(chooser.panel);
    chooser.setUser->setObjectName("btnSetUser");
    chooser.setUser->setFixedSize(100, 25);
    auto* title = new QLabel(chooser.panel);
    title->setObjectName("labUsers");
    chooser.users = new QListWidget(chooser.panel);
    chooser.users->setObjectName("lvUsers");
    chooser.users->setFixedSize(220, 200);
    grid->addWidget(group, 1, 0, Qt::AlignTop);
    grid->addWidget(chooser.setUser, 1, 1, Qt::AlignTop);
    grid->addWidget(title, 0, 2);
    grid->addWidget(chooser.users, 1, 2);
    // The panel owns all the controls; the caller places it and connects the button, which does
    // nothing by itself yet.
    return chooser;
}

bool CommitOtherEntity(TConfigForm& form, TVynEntity* stored, const std::function<void(TVynEntity&)>& change)
{
    if (!stored)
        return false;
    // Kind, type and index are taken from the stored entity, so the assignment below copies
    // between two of the same sort.
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(stored->Kind(), stored->Type(), stored->Index()));
    if (!copy)
        return false;
    *copy = *stored;
    // The stored entity is still unchanged here, so a refused commit needs no undoing in this
    // function.
    change(*copy);
    bool notAllowed = false;
    // The copy stays owned here and is destroyed on return, whatever the outcome.
    const bool committed = form.CommitEntity(stored, copy.get(), notAllowed);
    if (notAllowed)
        form.Message(FindText(MainTexts, 75), MT_ERROR);
    // Only a successful commit marks the main form as modified.
    if (committed)
        form.Main().SetModified(true);
    return committed;
}
