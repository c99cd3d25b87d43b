// The user-group dialog: members, duty schedules and door groups as references of the group,
// stored with the next save.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/UserGroupConfigFM.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/model/kinds/VynUserGroup.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

namespace
{
class UserGroupDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        for (std::uint32_t number = 1; number <= 4; ++number)
            Add(VYN_CLASS_USER, number)->SetName(("Gebruiker " + std::to_string(number)).c_str());
        Add(VYN_CLASS_DUTY_SCHEDULE, 1)->SetName("Kantoortijden");
        Add(VYN_CLASS_DUTY_SCHEDULE, 2)->SetName("Weekend");
        Add(VYN_CLASS_DOOR_GROUP, 1)->SetName("Voordeuren");
        Add(VYN_CLASS_USER_GROUP, 1)->SetName("Schoonmaak");
        Add(VYN_CLASS_USER_GROUP, 2)->SetName("Beveiliging");
        Find(VYN_CLASS_USER_GROUP, 1)->Connect(Find(VYN_CLASS_USER, 3));
        form = OpenDialog<TUserGroupConfigFM>(30);
        ASSERT_NE(form, nullptr);
    }
    // The numbers of the group's references of the kind, in list order.
    std::vector<std::uint32_t> References(std::uint32_t group, std::uint8_t kind)
    {
        std::vector<std::uint32_t> numbers;
        for (const TVynElement* element = Find(VYN_CLASS_USER_GROUP, group)->Reference(kind, 0); element;
             element = element->Next())
            numbers.push_back(element->Entity()->Index());
        return numbers;
    }
    std::vector<std::string> Members()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < form->lvUsersInGroup()->count(); ++i)
            texts.push_back(form->lvUsersInGroup()->item(i)->text().toStdString());
        return texts;
    }
    void SelectAllUsers(std::initializer_list<int> rows)
    {
        form->lvAllUsers()->clearSelection();
        for (int row : rows)
            form->lvAllUsers()->item(row)->setSelected(true);
    }
    TUserGroupConfigFM* form{nullptr};
};

TEST_F(UserGroupDialog, MembersAreAddedOnceInTheOrderOfAllUsersAndStoredOnSave)
{
    form->SelectEntity(1);
    EXPECT_EQ(Members(), (std::vector<std::string>{"Gebruiker 3"}));
    EXPECT_EQ(form->labUsersInGroup()->text(), "Leden van Schoonmaak");
    ASSERT_EQ(form->lvAllUsers()->count(), 4);
    SelectAllUsers({3, 0, 2});
    form->btnAddUsersClick();
    EXPECT_EQ(Members(), (std::vector<std::string>{"Gebruiker 3", "Gebruiker 1", "Gebruiker 4"}));
    EXPECT_EQ(References(1, VYN_CLASS_USER), (std::vector<std::uint32_t>{3})) << "nothing stored yet";
    form->BtnSaveClick();
    EXPECT_EQ(References(1, VYN_CLASS_USER), (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_NE(Find(VYN_CLASS_USER, 4)->Reference(VYN_CLASS_USER_GROUP, 1), nullptr);

    EXPECT_EQ(Members(), (std::vector<std::string>{"Gebruiker 1", "Gebruiker 3", "Gebruiker 4"}))
        << "shown again as stored";

    form->lvUsersInGroup()->item(1)->setSelected(true);
    form->btnRemoveUsersClick();
    EXPECT_EQ(Members(), (std::vector<std::string>{"Gebruiker 1", "Gebruiker 4"}));
    form->PageControl()->setCurrentIndex(1);
    Screenshot(form, "user-group-config-form-members.png");
}

TEST_F(UserGroupDialog, ClearingTheGroupAndSavingLeavesItWithoutUsers)
{
    form->SelectEntity(1);
    form->btnClearUserGroupClick();
    form->BtnSaveClick();
    EXPECT_TRUE(References(1, VYN_CLASS_USER).empty());
    EXPECT_EQ(Find(VYN_CLASS_USER, 3)->Reference(VYN_CLASS_USER_GROUP, 1), nullptr)
        << "the user loses its reference to the group";
}

TEST_F(UserGroupDialog, SchedulesAndDoorGroupsAreTickedAndStored)
{
    EXPECT_EQ(form->windowTitle(), "Gebruikersgroep configuratie");
    form->SelectEntity(2);
    EXPECT_EQ(form->labUsersInGroup()->text(), "Leden van Beveiliging");
    ASSERT_EQ(form->chlbSchedules()->count(), 2);
    ASSERT_EQ(form->chlbDoorGroups()->count(), 1);
    form->chlbSchedules()->item(1)->setCheckState(Qt::Checked);
    form->chlbDoorGroups()->item(0)->setCheckState(Qt::Checked);
    form->SelectEntity(1);
    EXPECT_EQ(References(2, VYN_CLASS_DUTY_SCHEDULE), (std::vector<std::uint32_t>{2})) << "moving saved it";
    EXPECT_EQ(References(2, VYN_CLASS_DOOR_GROUP), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(form->chlbSchedules()->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->chlbDoorGroups()->item(0)->checkState(), Qt::Unchecked);
    form->SelectEntity(2);
    EXPECT_EQ(form->chlbSchedules()->item(1)->checkState(), Qt::Checked);
    Screenshot(form, "user-group-config-form.png");

    form->SelectEntity(-1);
    EXPECT_TRUE(Members().empty());
    EXPECT_EQ(form->chlbSchedules()->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->chlbDoorGroups()->item(0)->checkState(), Qt::Checked) << "door-group ticks stay";
}

TEST_F(UserGroupDialog, GroupsAreCreatedAndDeletedThroughTheMainWindow)
{
    form->BtnNewClick();
    ASSERT_NE(Find(VYN_CLASS_USER_GROUP, 3), nullptr);
    EXPECT_EQ(form->SelectedEntity(), Find(VYN_CLASS_USER_GROUP, 3));
    prompter.messageAnswers = {MR_YES};
    form->BtnDeleteClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(Find(VYN_CLASS_USER_GROUP, 3), nullptr);
    EXPECT_EQ(form->EntityNode(3), nullptr);
}
TEST_F(UserGroupDialog, ConnectedTheChangesGoToThePanel)
{
    Connect();
    link->entityRequests.clear();
    form->SelectEntity(2);
    form->lvAllUsers()->item(1)->setSelected(true);
    form->btnAddUsersClick();
    form->BtnSaveClick();
    form->BtnNewClick();
    prompter.messageAnswers = {MR_YES};
    form->BtnDeleteClick();
    EXPECT_EQ(link->entityRequests, (std::vector<std::string>{"UPDATE 30 2", "CREATE 30 3", "REMOVE 30 3"}));
}
} // namespace
