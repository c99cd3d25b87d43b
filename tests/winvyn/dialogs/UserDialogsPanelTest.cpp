// The panel-user and user-group dialogs end to end with the real main window and link against
// panelsim on loopback: users and groups created, changed, renumbered and deleted through their
// dialogs reach the panel.

#include "DialogPanelSupport.h"

#include "winvyn/dialogs/UserConfigForm.h"
#include "winvyn/dialogs/UserGroupConfigFM.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynUser.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace
{
class UserDialogsPanel : public TDialogPanelTest
{
protected:
    std::uint32_t FreeNumber(T_VynClass kind)
    {
        const TVynList* list = Open().GetList(kind);
        return list ? list->FreeId(1) : 1;
    }
    // PINs of the location's length that no sample user or system code starts with.
    std::deque<std::optional<std::string>> NewPins()
    {
        const std::size_t length = std::size_t(location->PinCodeLength());
        std::deque<std::optional<std::string>> pins;
        for (const char* pin : {"864297", "753186", "246813", "319752"})
            pins.emplace_back(std::string(pin).substr(0, length));
        return pins;
    }
};

TEST_F(UserDialogsPanel, UsersAndGroupsEditedInTheirDialogsReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    auto* users = ClickSideItem<TUserConfigForm>(VYN_CLASS_USER);
    ASSERT_NE(users, nullptr);
    ASSERT_NE(Open().FindEntity(VYN_CLASS_USER, 2), nullptr);

    users->SelectEntity(1);
    users->EditName()->setText("Beheerder");
    users->ComboAccessMethod()->setCurrentIndex(users->ComboAccessMethod()->findText("Kaart of pin"));
    // The sample's users share one PIN, which the check refuses: this one gets its own.
    users->EditPincode()->setText(QString("975310").left(location->PinCodeLength()));
    users->BtnSaveClick();
    ASSERT_TRUE(PanelSays("applied UPDATE USER 1"));

    const std::uint32_t made = FreeNumber(VYN_CLASS_USER);
    prompter.inputs = NewPins();
    users->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE USER " + std::to_string(made)));
    ASSERT_EQ(users->SelectedEntity(), Open().FindEntity(VYN_CLASS_USER, made));

    users->SelectEntity(2);
    prompter.messageAnswers = {MR_YES};
    users->BtnDeleteClick();
    // The user goes once the panel's answer to the REMOVE arrives.
    ASSERT_TRUE(RunEventsUntil([&] { return Open().FindEntity(VYN_CLASS_USER, 2) == nullptr; }, patienceMs));
    EXPECT_EQ(users->EntityNode(2), nullptr);

    users->SelectEntity(made);
    users->EditId()->setEnabled(true);
    users->EditId()->setText("77");
    users->EditIdKeyPress('\r');
    EXPECT_NE(Open().FindEntity(VYN_CLASS_USER, 77), nullptr);
    EXPECT_NE(users->EntityNode(77), nullptr);

    auto* groups = ClickSideItem<TUserGroupConfigFM>(VYN_CLASS_USER_GROUP);
    ASSERT_NE(groups, nullptr);
    const std::uint32_t group = FreeNumber(VYN_CLASS_USER_GROUP);
    groups->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE USER_GROUP " + std::to_string(group)));
    groups->EditName()->setText("Schoonmaak");
    groups->lvAllUsers()->item(0)->setSelected(true);
    groups->btnAddUsersClick();
    groups->BtnSaveClick();
    ASSERT_TRUE(PanelSays("applied UPDATE USER_GROUP " + std::to_string(group)));

    const std::uint32_t dropped = FreeNumber(VYN_CLASS_USER_GROUP);
    groups->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE USER_GROUP " + std::to_string(dropped)));
    prompter.messageAnswers = {MR_YES};
    groups->BtnDeleteClick();
    ASSERT_TRUE(RunEventsUntil([&] { return Open().FindEntity(VYN_CLASS_USER_GROUP, dropped) == nullptr; },
                               patienceMs));

    TVynDB held;
    CloseAndReadPanel(held);
    const auto* first = dynamic_cast<const TVynUser*>(held.FindEntity(VYN_CLASS_USER, 1));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Name(), "Beheerder");
    EXPECT_EQ(first->Method, 5);
    EXPECT_EQ(held.FindEntity(VYN_CLASS_USER, 2), nullptr);
    EXPECT_NE(held.FindEntity(VYN_CLASS_USER, made), nullptr);
    const TVynEntity* kept = held.FindEntity(VYN_CLASS_USER_GROUP, group);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->Name(), "Schoonmaak");
    EXPECT_TRUE(RefersTo(kept, VYN_CLASS_USER, 1));
    EXPECT_EQ(held.FindEntity(VYN_CLASS_USER_GROUP, dropped), nullptr);
}
} // namespace
