#include "winvyn/dialogs/DialogLists.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <set>

void AddListItem(QListWidget* list, const std::string& text, std::intptr_t object)
{
    auto* item = new QListWidgetItem(Forms::FromBytes(text), list);
    item->setData(Qt::UserRole, QVariant::fromValue(qlonglong(object)));
}

void FillEntityList(QListWidget* list, const TLocation* location, T_VynClass kind, bool checkable)
{
    list->clear();
    TStrings entities;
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
    auto* top = new QListWidgetItem(Forms::FromBytes(none ? none : ""));
    top->setData(Qt::UserRole, QVariant::fromValue(qlonglong(0)));
    list->insertItem(0, top);
    list->setCurrentRow(0);
}

TVynEntity* SelectedUser(const QListWidget* list)
{
    return reinterpret_cast<TVynEntity*>(CheckListObject(list, list->currentRow()));
}

void ShowListUser(QListWidget* list, QLabel* label, const TVynEntity* user)
{
    for (int i = 0; i < list->count(); ++i)
        if (CheckListObject(list, i) == reinterpret_cast<std::intptr_t>(user))
        {
            list->setCurrentRow(i);
            label->setText(list->item(i)->text());
            return;
        }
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
    return chooser;
}

bool CommitOtherEntity(TConfigForm& form, TVynEntity* stored, const std::function<void(TVynEntity&)>& change)
{
    if (!stored)
        return false;
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(stored->Kind(), stored->Type(), stored->Index()));
    if (!copy)
        return false;
    *copy = *stored;
    change(*copy);
    bool notAllowed = false;
    const bool committed = form.CommitEntity(stored, copy.get(), notAllowed);
    if (notAllowed)
        form.Message(FindText(MainTexts, 75), MT_ERROR);
    if (committed)
        form.Main().SetModified(true);
    return committed;
}
