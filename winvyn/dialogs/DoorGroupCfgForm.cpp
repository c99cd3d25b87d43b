/*
 * Edits a door group: its member doors, duty schedules, PACs and options. The constructor fills
 * the lists from the location, ShowEntity marks what the working group refers to, and StoreEntity
 * rebuilds those references from the lists. The member buttons only move items in and out of the
 * list on screen, so the group itself changes in StoreEntity. A change of selection in the entity
 * tree also renews the label above the members.
 */
#include "winvyn/dialogs/DoorGroupCfgForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogLists.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/kinds/VynDoorGroup.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TDoorGroupCfgForm::TDoorGroupCfgForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TDoorGroupCfgForm");
    QWidget* sheet = TabSheetConfiguration();
    auto* panel = new QWidget(sheet);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* checks = new QVBoxLayout;
    checks->addWidget(NamedLabel(panel, "labOptions"));
    m_options = NamedList(panel, "chlbOptions", 280, 80);
    checks->addWidget(m_options);
    checks->addWidget(NamedLabel(panel, "labSchedules"));
    m_schedules = NamedList(panel, "chlbSchedules", 280);
    checks->addWidget(m_schedules);
    checks->addWidget(NamedLabel(panel, "labPacs"));
    m_pacs = NamedList(panel, "chlbPacs", 280, 140);
    checks->addWidget(m_pacs);
    grid->addLayout(checks, 0, 0, 2, 1);

    m_labDoorsInGroup = NamedLabel(panel, "labDoorsInGroup");
    m_doorsInGroup = NamedList(panel, "lvDoorsInGroup", 280);
    m_doorsInGroup->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_allDoors = NamedList(panel, "lvAllDoors", 280);
    m_allDoors->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QLayout* buttons = ListButtonColumn(panel, {{"btnAddDoors", [this] { btnAddDoorsClick(); }},
                                                {"btnRemoveDoors", [this] { btnRemoveDoorsClick(); }},
                                                {"btnClearDoorGroup", [this] { btnClearDoorGroupClick(); }}});
    grid->addWidget(m_labDoorsInGroup, 0, 1);
    grid->addWidget(m_doorsInGroup, 1, 1);
    grid->addLayout(buttons, 1, 2);
    grid->addWidget(NamedLabel(panel, "labAllDoors"), 0, 3);
    grid->addWidget(m_allDoors, 1, 3);
    grid->setRowStretch(1, 1);
    // The sheet's layout is cast without a check and must be a grid. The panel takes its column 1
    // over two rows.
    static_cast<QGridLayout*>(sheet->layout())->addWidget(panel, 0, 1, 2, 1);

    ShowAreaList(false);
    // The later casts to TVynDoorGroup depend on the working entity being a group; otherwise
    // ShowEntity clears the controls and StoreEntity skips the group's fields.
    SetWorkingEntity(new TVynDoorGroup(0, 0));
    FillEntityList(m_allDoors, location, VYN_CLASS_DOOR, false);
    FillEntityList(m_schedules, location, VYN_CLASS_DUTY_SCHEDULE, true);
    FillEntityList(m_pacs, location, VYN_CLASS_PAC, true);
    TStrings options;
    // The same m_optionMask is used in StoreEntity to tell the bits offered here from the rest.
    FillStringsFromTable(DoorGroupOptionTexts, options, &m_optionMask, -1);
    for (int i = 0; i < options.Count(); ++i)
        AddCheckListItem(m_options, options.Strings(i), options.Objects(i));
    TranslateForm(this, DoorGroupCfgFormCaptions);
    setWindowTitle(Forms::FromBytes(DoorGroupCfgFormCaptions[0].text));
    // Connected after the base's own handler, so this runs once the new group is shown.
    connect(EntityTree(), &QTreeWidget::itemSelectionChanged, this, &TDoorGroupCfgForm::EntityTreeChanged);
}

void TDoorGroupCfgForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    const auto* group = entity ? dynamic_cast<const TVynDoorGroup*>(WorkingEntity()) : nullptr;
    if (!group)
    {
        // Without a group the members and all check marks are cleared, so nothing of the
        // previously shown group stays behind. The list of all doors is left alone, as it does not
        // depend on the group.
        m_doorsInGroup->clear();
        for (QListWidget* list : {m_options, m_schedules, m_pacs})
            for (int i = 0; i < list->count(); ++i)
                SetItemChecked(list, i, false);
        return;
    }
    FillWithReferences(m_doorsInGroup, group, VYN_CLASS_DOOR);
    CheckReferencedItems(m_schedules, group, VYN_CLASS_DUTY_SCHEDULE);
    CheckReferencedItems(m_pacs, group, VYN_CLASS_PAC);
    MaskToCheckList(m_options, group->Options);
}

void TDoorGroupCfgForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* group = dynamic_cast<TVynDoorGroup*>(WorkingEntity());
    if (!group)
        return;
    // Each kind of reference is cleared before its list is connected again. Without that, doors
    // removed from the list and schedules or PACs that were unchecked would stay in the group.
    group->ClearReferences(VYN_CLASS_DOOR);
    ConnectListItems(m_doorsInGroup, group);
    group->ClearReferences(VYN_CLASS_DUTY_SCHEDULE);
    ConnectCheckedItems(m_schedules, group);
    // Replaces only the bits under m_optionMask. With a mask of 3, stored options of 6 and only
    // bit 1 checked, 6 & ~3 leaves 4 and the result is 5.
    group->Options = (group->Options & ~m_optionMask) | CheckListToMask(m_options);
    group->ClearReferences(VYN_CLASS_PAC);
    ConnectCheckedItems(m_pacs, group);
}

void TDoorGroupCfgForm::EntityTreeChanged()
{
    std::string text;
    // The name comes from the edit, not from the entity, so the base must have filled the edit for
    // the new selection by now.
    TVynData::AppendFormat(text, FindText(DoorGroupFormTexts, 1), Forms::ToBytes(EditName()->text()).c_str());
    m_labDoorsInGroup->setText(Forms::FromBytes(text));
}

void TDoorGroupCfgForm::btnAddDoorsClick()
{
    // Doors are added without asking whether another group holds them, and no other group is
    // changed.
    AppendSelectedItems(m_allDoors, m_doorsInGroup);
}

void TDoorGroupCfgForm::btnRemoveDoorsClick()
{
    // Deleting the items removes them from the list, while the doors they point to remain. The
    // change reaches the group when StoreEntity connects what is left.
    qDeleteAll(m_doorsInGroup->selectedItems());
}

void TDoorGroupCfgForm::btnClearDoorGroupClick()
{
    // Empties the list only; a StoreEntity that follows finds no items to connect and leaves the
    // group without doors.
    m_doorsInGroup->clear();
}
