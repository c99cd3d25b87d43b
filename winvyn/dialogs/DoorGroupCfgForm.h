#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QLabel;
class QListWidget;

// The door groups: their doors, the duty schedules that open them, the PACs they report to
// and their log and report options. Member changes are stored with the group's next save.
class TDoorGroupCfgForm final : public TConfigForm
{
    Q_OBJECT
public:
    TDoorGroupCfgForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // After the base's handling of a new selection: the member list names the group.
    void EntityTreeChanged();
    // Appends the selected doors that are not members yet.
    void btnAddDoorsClick();
    void btnRemoveDoorsClick();
    void btnClearDoorGroupClick();

    QListWidget* chlbOptions() const { return m_options; }
    QListWidget* chlbSchedules() const { return m_schedules; }
    QListWidget* chlbPacs() const { return m_pacs; }
    QListWidget* lvDoorsInGroup() const { return m_doorsInGroup; }
    QListWidget* lvAllDoors() const { return m_allDoors; }
    QLabel* labDoorsInGroup() const { return m_labDoorsInGroup; }

private:
    QListWidget* m_options;
    QListWidget* m_schedules;
    QListWidget* m_pacs;
    QListWidget* m_doorsInGroup;
    QListWidget* m_allDoors;
    QLabel* m_labDoorsInGroup;
};

extern const T_KeyedText DoorGroupOptionTexts[];
extern const T_KeyedText DoorGroupFormTexts[];
extern const T_CaptionText DoorGroupCfgFormCaptions[];
