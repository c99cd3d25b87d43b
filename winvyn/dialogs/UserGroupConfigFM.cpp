/*
 * Edits a user group: the users in it and the duty schedules and door groups ticked for it. The
 * constructor fills the lists of candidates from the location, and ShowEntity then marks what the
 * working group refers to. The three member buttons change only the list on screen; StoreEntity
 * rebuilds the group's references from the lists. List rows carry entity addresses, which is how a
 * row leads back to its entity.
 */
#include "winvyn/dialogs/UserGroupConfigFM.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynUserGroup.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace
{
QLabel* MakeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

// Multiple selection is for the two user lists, whose buttons act on the selected rows. The
// schedule and door group lists work by check marks and keep the default selection.
QListWidget* MakeList(QWidget* parent, const char* name, bool multiSelect)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFixedWidth(260);
    if (multiSelect)
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

// Without a location the list stays empty. Each row gets its entity as the object, which
// ConnectCheckedItems needs to have when the group is stored.
void FillCheckList(QListWidget* list, const TLocation* location, T_VynClass kind)
{
    TStrings entities;
    if (location)
        location->ListEntities(entities, kind);
    for (int i = 0; i < entities.Count(); ++i)
        AddCheckListItem(list, entities.Strings(i), entities.Objects(i));
}

void AddUserItem(QListWidget* list, const QString& text, const QVariant& user)
{
    // Giving the list as parent already appends the item and makes the list its owner, so no
    // addItem call is needed.
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, user);
}

TVynEntity* ItemEntity(const QListWidgetItem* item)
{
    // The address was stored as a 64-bit integer and is turned back here. The row does not own the
    // entity, which must therefore outlive it.
    return reinterpret_cast<TVynEntity*>(std::intptr_t(item->data(Qt::UserRole).toLongLong()));
}
} // namespace

TUserGroupConfigFM::TUserGroupConfigFM(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TUserGroupConfigFM");
    QWidget* sheet = TabSheetConfiguration();
    auto* lists = new QWidget(sheet);
    auto* column = new QVBoxLayout(lists);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(MakeLabel(lists, "labSchedules"));
    m_schedules = MakeList(lists, "chlbSchedules", false);
    column->addWidget(m_schedules);
    column->addWidget(MakeLabel(lists, "labDoorGroups"));
    m_doorGroups = MakeList(lists, "chlbDoorGroups", false);
    column->addWidget(m_doorGroups);
    static_cast<QGridLayout*>(sheet->layout())->addWidget(lists, 0, 1, 2, 1);

    auto* members = new QWidget;
    members->setObjectName("TabSheetMembers");
    auto* grid = new QGridLayout(members);
    m_labUsersInGroup = MakeLabel(members, "labUsersInGroup");
    m_usersInGroup = MakeList(members, "lvUsersInGroup", true);
    m_allUsers = MakeList(members, "lvAllUsers", true);
    auto* buttons = new QVBoxLayout;
    // Each row pairs an object name with its click handler. The name is also what a caption row
    // has to match, so renaming a button means changing the caption table too.
    const struct
    {
        const char* name;
        void (TUserGroupConfigFM::*handler)();
    } buttonRows[] = {{"btnAddUsers", &TUserGroupConfigFM::btnAddUsersClick},
                      {"btnRemoveUsers", &TUserGroupConfigFM::btnRemoveUsersClick},
                      {"btnClearUserGroup", &TUserGroupConfigFM::btnClearUserGroupClick}};
    buttons->addStretch(1);
    for (const auto& row : buttonRows)
    {
        auto* button = new QPushButton(members);
        button->setObjectName(row.name);
        button->setFixedSize(120, 25);
        connect(button, &QPushButton::clicked, this, row.handler);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    grid->addWidget(m_labUsersInGroup, 0, 0);
    grid->addWidget(MakeLabel(members, "labAllUsers"), 0, 2);
    grid->addWidget(m_usersInGroup, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_allUsers, 1, 2);
    grid->setColumnStretch(3, 1);
    PageControl()->addTab(members, "Leden");

    ShowAreaList(true);
    SetWorkingEntity(new TVynUserGroup(0, 0));
    TStrings users;
    if (location)
        location->ListEntities(users, VYN_CLASS_USER);
    for (int i = 0; i < users.Count(); ++i)
        AddUserItem(m_allUsers, Forms::FromBytes(users.Strings(i)),
                    QVariant::fromValue(qlonglong(users.Objects(i))));
    FillCheckList(m_schedules, location, VYN_CLASS_DUTY_SCHEDULE);
    FillCheckList(m_doorGroups, location, VYN_CLASS_DOOR_GROUP);
    // Translation comes after the labels, buttons and tabs are built, because it can only reach
    // widgets that already exist.
    TranslateForm(this, UserGroupConfigFMCaptions);
    // The caption table's first row names the form, which TranslateForm leaves to windows.
    setWindowTitle(Forms::FromBytes(UserGroupConfigFMCaptions[0].text));
    // Connected after the base's own handler, so this runs once the new group is shown.
    connect(EntityTree(), &QTreeWidget::itemSelectionChanged, this, &TUserGroupConfigFM::EntityTreeChanged);
}

void TUserGroupConfigFM::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // The references are read from the working entity, not from the argument; the argument only
    // tells whether there is anything to show.
    const TVynEntity* group = entity ? WorkingEntity() : nullptr;
    if (!group)
    {
        m_usersInGroup->clear();
        for (int i = 0; i < m_schedules->count(); ++i)
            SetItemChecked(m_schedules, i, false);
        return;
    }
    FillWithReferences(m_usersInGroup, group, VYN_CLASS_USER);
    CheckReferencedItems(m_schedules, group, VYN_CLASS_DUTY_SCHEDULE);
    CheckReferencedItems(m_doorGroups, group, VYN_CLASS_DOOR_GROUP);
}

void TUserGroupConfigFM::StoreEntity()
{
    TConfigForm::StoreEntity();
    TVynEntity* group = WorkingEntity();
    if (!group)
        return;
    // Each kind of reference is cleared before it is connected again, so that rows taken out or
    // unticked disappear from the group. If A and B were members and the list now holds A and C,
    // the group ends with A and C.
    group->ClearReferences(VYN_CLASS_USER);
    for (int i = 0; i < m_usersInGroup->count(); ++i)
        group->Connect(ItemEntity(m_usersInGroup->item(i)));
    group->ClearReferences(VYN_CLASS_DUTY_SCHEDULE);
    ConnectCheckedItems(m_schedules, group);
    group->ClearReferences(VYN_CLASS_DOOR_GROUP);
    ConnectCheckedItems(m_doorGroups, group);
}

void TUserGroupConfigFM::btnAddUsersClick()
{
    // The set starts with the addresses already listed, and insert reports false for one it holds.
    // With A and B in the group and B and C selected, only C is added.
    std::set<qlonglong> members;
    for (int i = 0; i < m_usersInGroup->count(); ++i)
        members.insert(m_usersInGroup->item(i)->data(Qt::UserRole).toLongLong());
    for (int i = 0; i < m_allUsers->count(); ++i)
    {
        const QListWidgetItem* item = m_allUsers->item(i);
        if (item->isSelected() && members.insert(item->data(Qt::UserRole).toLongLong()).second)
            AddUserItem(m_usersInGroup, item->text(), item->data(Qt::UserRole));
    }
}

void TUserGroupConfigFM::btnRemoveUsersClick()
{
    // Deleting a QListWidgetItem also takes it out of its list. The user entities stay, and the
    // group keeps its references until StoreEntity runs.
    qDeleteAll(m_usersInGroup->selectedItems());
}

void TUserGroupConfigFM::btnClearUserGroupClick()
{
    m_usersInGroup->clear();
}

void TUserGroupConfigFM::EntityTreeChanged()
{
    std::string text;
    // The group name comes from the name edit and not from the entity, so the edit must already
    // show the newly selected group.
    TVynData::AppendFormat(text, FindText(UserGroupFormTexts, 1), Forms::ToBytes(EditName()->text()).c_str());
    m_labUsersInGroup->setText(Forms::FromBytes(text));
}
