#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QLabel;
class QListWidget;

// The user groups: their members, duty schedules, door groups and areas, all references of
// the group. Member changes are stored with the next save of the group.
class TUserGroupConfigFM final : public TConfigForm
{
    Q_OBJECT
public:
    TUserGroupConfigFM(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // Appends the selected users that are not members yet, in the order of all users.
    void btnAddUsersClick();
    void btnRemoveUsersClick();
    void btnClearUserGroupClick();
    // After the base's handling of a new selection: the member list names the group.
    void EntityTreeChanged();

    QListWidget* chlbSchedules() const { return m_schedules; }
    QListWidget* chlbDoorGroups() const { return m_doorGroups; }
    QListWidget* lvUsersInGroup() const { return m_usersInGroup; }
    QListWidget* lvAllUsers() const { return m_allUsers; }
    QLabel* labUsersInGroup() const { return m_labUsersInGroup; }

private:
    QListWidget* m_schedules;
    QListWidget* m_doorGroups;
    QListWidget* m_usersInGroup;
    QListWidget* m_allUsers;
    QLabel* m_labUsersInGroup;
};

extern const T_CaptionText UserGroupConfigFMCaptions[];
