// The panel-user dialog: PIN length and visibility, the access method, the card, the options,
// and users created, changed, renumbered and deleted through the main window.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/UserConfigForm.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/Rights.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstring>
#include <set>

namespace
{
class UserDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        system = Find<TVynSystem>(VYN_CLASS_SYSTEM, 0);
        ASSERT_NE(system, nullptr);
        system->SetMasterPin("1234");
        system->SetInstPin("5678");
        // Bit 0 of the system's options chooses the PIN length: clear means four digits, set means
        // six. The tests start in four-digit mode.
        system->Options &= ~1u;
        for (std::uint32_t number = 1; number <= 3; ++number)
        {
            auto* user = dynamic_cast<TVynUser*>(Add(VYN_CLASS_USER, number));
            // Gives the PINs 901456, 902456 and 903456. They still differ when cut to four digits
            // (9014, 9024, 9034), and none of those equals the master or installer PIN set above.
            user->SetPin(("90" + std::to_string(number) + "456").c_str());
            user->Connect(system);
        }
        form = OpenDialog<TUserConfigForm>(4);
        ASSERT_NE(form, nullptr);
        // Drops any prompt raised while the dialog opened, so a test sees just its own.
        prompter.shown.clear();
    }
    TVynUser* User(std::uint32_t number) { return Find<TVynUser>(VYN_CLASS_USER, number); }
    // The copy the dialog edits. User() finds the stored user instead, and comparing the two shows
    // whether a change has been committed yet.
    TVynUser* Working() { return dynamic_cast<TVynUser*>(form->WorkingEntity()); }

    TVynSystem* system{nullptr};
    TUserConfigForm* form{nullptr};
};

// The edit holds only 9024 of 902456. Saving with that text unchanged must not cut the stored PIN
// to four digits, while typing a different text replaces all six.
TEST_F(UserDialog, InFourDigitModeASixDigitPinSurvivesWhileItsFirstFourStay)
{
    form->SelectEntity(2);
    EXPECT_EQ(form->EditPincode()->text(), "9024");
    EXPECT_EQ(form->EditPincode()->maxLength(), 4);
    form->EditName()->setText("Jansen");
    form->BtnSaveClick();
    EXPECT_STREQ(User(2)->Pin, "902456");
    EXPECT_STREQ(User(2)->Name(), "Jansen");

    form->EditPincode()->setText("8765");
    form->BtnSaveClick();
    EXPECT_STREQ(User(2)->Pin, "8765");

    // The option changes while the dialog is open; the next selection picks it up and widens the
    // edit to six digits.
    system->Options |= 1;
    form->SelectEntity(3);
    EXPECT_EQ(form->EditPincode()->text(), "903456");
    EXPECT_EQ(form->EditPincode()->maxLength(), 6);
}

// Users as a panel may hold them: six digits on a 4-digit system, all three the same. Walking
// through them shows each and changes none; a rename on the way is kept.
TEST_F(UserDialog, WalkingThroughUsersWithLongerPinsChangesNothing)
{
    for (std::uint32_t number = 1; number <= 3; ++number)
        User(number)->SetPin("582716");
    Connect();
    link->entityRequests.clear();
    main->SetModified(false);
    // The walk ends on user 1 again, so the rename below applies to that user. Each step also
    // leaves a user behind, which is the moment edits are saved and an unwanted change would show.
    for (const std::uint32_t number : {1u, 2u, 3u, 1u})
    {
        form->SelectEntity(number);
        EXPECT_EQ(form->EditPincode()->text(), "5827");
    }
    // front() is evaluated only when the expectation fails, so it is not called on an empty list.
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
    EXPECT_TRUE(link->entityRequests.empty());
    EXPECT_FALSE(main->Modified());
    for (std::uint32_t number = 1; number <= 3; ++number)
        EXPECT_STREQ(User(number)->Pin, "582716");

    form->EditName()->setText("Piet");
    // Leaving user 1 saves the new name and sends one update, where 4 is the number the dialog was
    // opened with and 1 the user. The six-digit PIN must survive this save too.
    form->SelectEntity(2);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
    EXPECT_STREQ(User(1)->Name(), "Piet");
    EXPECT_STREQ(User(1)->Pin, "582716");
    EXPECT_EQ(link->entityRequests, std::vector<std::string>{"UPDATE 4 1"});
}

// A typed PIN has the system's length, as a new user's must; a stored one is not judged again.
TEST_F(UserDialog, ATypedPinNeedsTheSystemsLength)
{
    const struct
    {
        // A refused row expects the old PIN 902456 back; an accepted row expects the typed text
        // itself.
        bool sixDigits;
        const char* typed;
        const char* stored;
    } cases[] = {{false, "12", "902456"},  {false, "123", "902456"},  {false, "4321", "4321"},
                 {true, "4321", "902456"}, {true, "12345", "902456"}, {true, "654321", "654321"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        User(2)->SetPin("902456");
        system->Options = c.sixDigits ? (system->Options | 1) : (system->Options & ~1u);
        // Going by way of user 1 makes the selection of user 2 a real change, so the edit is
        // filled again under the new option and PIN.
        form->SelectEntity(1);
        form->SelectEntity(2);
        // Cleared after the selections, so that only a prompt raised by the save counts.
        prompter.shown.clear();
        form->EditPincode()->setText(c.typed);
        form->BtnSaveClick();
        EXPECT_STREQ(User(2)->Pin, c.stored);
        const std::string refusal =
            std::string("Pincode must be ") + (c.sixDigits ? "6" : "4") + " digits long";
        // Typed and stored text differ exactly in the refused rows, so the comparison also tells
        // whether the refusal is due: "12" against "902456" expects it, "4321" against "4321" does
        // not.
        EXPECT_EQ(prompter.WasShown(refusal), std::strcmp(c.typed, c.stored) != 0);
    }
}

TEST_F(UserDialog, ThePinIsShownOnlyWithTheRightToSeeUserCodes)
{
    form->SelectEntity(1);
    EXPECT_EQ(form->EditPincode()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form->EditPincode()->toolTip(), "9014");
    // Takes away this one right and keeps the others. It shows at the next selection, and the
    // tooltip must be masked along with the edit, or it would still give the PIN away.
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_VIEW_USER_CODES);
    form->SelectEntity(2);
    EXPECT_EQ(form->EditPincode()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->EditPincode()->toolTip(), "****");
}

TEST_F(UserDialog, AnInvalidAccessMethodIsRepairedInTheWorkingCopyAndStoredOnSave)
{
    // No access method has the value 0. Selecting the user puts 1, "Alleen pin", in the working
    // copy with a warning, and the stored user keeps 0 until the save.
    User(3)->Method = 0;
    main->SetModified(false);
    form->SelectEntity(3);
    EXPECT_EQ(form->ComboAccessMethod()->currentText(), "Alleen pin");
    EXPECT_TRUE(prompter.WasShown("The user has no valid access method assigned. Assuming Alleen pin."));
    EXPECT_EQ(Working()->Method, 1);
    EXPECT_EQ(User(3)->Method, 0) << "showing commits nothing";
    EXPECT_FALSE(main->Modified());
    form->BtnSaveClick();
    EXPECT_EQ(User(3)->Method, 1);
    EXPECT_TRUE(main->Modified());

    form->ComboAccessMethod()->setCurrentIndex(form->ComboAccessMethod()->findText("Kaart of pin"));
    form->BtnSaveClick();
    EXPECT_EQ(User(3)->Method, 5);
}

TEST_F(UserDialog, TheCardEditShowsTheUsersFirstCard)
{
    form->SelectEntity(1);
    // A dash stands for a selected user without a card; the edit is empty only when no user is
    // selected, as checked at the end.
    EXPECT_EQ(form->EditCardNr()->text(), "-");
    auto* card = dynamic_cast<TVynCard*>(Add(VYN_CLASS_CARD, 1));
    card->SetName("Pas 1");
    card->SetCardNumber("0012345");
    card->Connect(User(2));
    form->SelectEntity(2);
    EXPECT_EQ(form->EditCardNr()->text(), "Pas 1 (0012345)");
    form->EditCardNr()->setText("999");
    form->BtnSaveClick();
    EXPECT_STREQ(card->CardNumber, "0012345") << "the card edit is shown only";
    form->SelectEntity(-1);
    EXPECT_EQ(form->EditCardNr()->text(), "");
    EXPECT_EQ(form->EditPincode()->text(), "");
    EXPECT_EQ(form->ComboAccessMethod()->currentText(), "Kaart eerst");
}

TEST_F(UserDialog, OptionsAreTickedAndStoredUnderTheListsMask)
{
    EXPECT_EQ(form->chlbUserOptions()->count(), 15);
    // The top bit belongs to no item in the list; 4 is "Inschakelen" and 16384 is "Dwang code".
    User(1)->Options = 0x80000000u | 4 | 16384;
    form->SelectEntity(1);
    QListWidget* options = form->chlbUserOptions();
    // The text must match an item exactly: value(0) returns a null pointer when nothing is found.
    auto checked = [&](const char* text)
    { return options->findItems(text, Qt::MatchExactly).value(0)->checkState() == Qt::Checked; };
    EXPECT_TRUE(checked("Inschakelen"));
    EXPECT_TRUE(checked("Dwang code"));
    EXPECT_FALSE(checked("Uitschakelen"));
    options->findItems("Dwang code", Qt::MatchExactly).value(0)->setCheckState(Qt::Unchecked);
    options->findItems("Set auto (dis)arming", Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
    form->BtnSaveClick();
    // Unticking "Dwang code" removes 16384, ticking the auto arming item adds 524288, and 4 and
    // the top bit stay.
    EXPECT_EQ(User(1)->Options, 0x80000000u | 4 | 524288) << "bits outside the list are kept";
    Screenshot(form, "user-config-form.png");
    form->PageControl()->setCurrentIndex(1);
    Screenshot(form, "user-config-form-options.png");
}

TEST_F(UserDialog, OlderPanelsListTheirOwnOptions)
{
    // The form opened in SetUp is closed here, so the rest of the test works with the newly opened
    // one.
    main->CloseAllConfigForms();
    Open(2630);
    auto* older = OpenDialog<TUserConfigForm>(4);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->chlbUserOptions()->count(), 10);
    EXPECT_EQ(older->chlbUserOptions()->item(7)->text(), "Blokschakelen");
}

TEST_F(UserDialog, PinAndCardEditsTakeDigitsOnly)
{
    const struct
    {
        // The handler changes the key in place: 0 swallows it, while digits, backspace and Enter
        // pass unchanged.
        char key;
        char result;
    } cases[] = {{'5', '5'}, {'a', 0}, {' ', 0}, {'*', 0}, {'\b', '\b'}, {'\r', '\r'}};
    for (const auto& c : cases)
    {
        char key = c.key;
        TUserConfigForm::EditPincodeKeyPress(key);
        EXPECT_EQ(key, c.result) << int(c.key);
    }
    form->SelectEntity(1);
    form->EditPincode()->clear();
    TypeText(form->EditPincode(), "1a2-3x4");
    EXPECT_EQ(form->EditPincode()->text(), "1234");
    form->EditCardNr()->clear();
    // Eleven digits are typed besides the letter, so the last 9 is dropped.
    TypeText(form->EditCardNr(), "0b9123456789");
    EXPECT_EQ(form->EditCardNr()->text(), "0912345678") << "ten digits at most";
}

TEST_F(UserDialog, NewAsksForAPinOfTheRightLengthThatPassesTheChecks)
{
    const int before = main->EntityCount(VYN_CLASS_USER);
    // The answers are used in order, and std::nullopt stands for Cancel. The five-digit PIN is
    // refused and asked for again, and the second question is cancelled.
    prompter.inputs = {"12345", std::nullopt};
    form->BtnNewClick();
    EXPECT_TRUE(prompter.WasShown("Pincode must be 4 digits long"));
    EXPECT_EQ(main->EntityCount(VYN_CLASS_USER), before) << "Cancel creates nothing";

    prompter.shown.clear();
    // 1234 is the master PIN. 9014 is refused because user 1 holds 901456 and only the first four
    // digits count in this mode. 4321 passes.
    prompter.inputs = {"1234", "9014", "4321"};
    form->BtnNewClick();
    EXPECT_TRUE(prompter.WasShown("Pincode same as masters'"));
    EXPECT_TRUE(prompter.WasShown("Gebruikers pincode al in gebruik!"));
    ASSERT_EQ(main->EntityCount(VYN_CLASS_USER), before + 1);
    auto* made = dynamic_cast<TVynUser*>(form->SelectedEntity());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->Pin, "4321");
    EXPECT_EQ(made->ClassList(), Db().GetList(VYN_CLASS_USER));
    EXPECT_EQ(form->EditPincode()->text(), "4321");
    EXPECT_TRUE(main->Modified());
}

TEST_F(UserDialog, UsersAreChangedRenumberedAndDeletedThroughTheMainWindow)
{
    form->SelectEntity(1);
    form->EditName()->setText("Piet");
    form->SelectEntity(2);
    EXPECT_STREQ(User(1)->Name(), "Piet") << "moving the selection saves";

    form->EditId()->setEnabled(true);
    form->EditId()->setText("9");
    // Enter in the number edit carries out the renumbering: user 2 is then found as 9 and has a
    // tree node under that number.
    form->EditIdKeyPress('\r');
    EXPECT_EQ(User(2), nullptr);
    ASSERT_NE(User(9), nullptr);
    EXPECT_NE(form->EntityNode(9), nullptr);

    const int nodes = form->EntityTree()->topLevelItemCount();
    // Answers the question that the delete asks before it removes the user.
    prompter.messageAnswers = {MR_YES};
    form->SelectEntity(9);
    form->BtnDeleteClick();
    // Lets events still waiting in the queue run before the tree is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(User(9), nullptr);
    EXPECT_EQ(form->EntityNode(9), nullptr);
    EXPECT_EQ(form->EntityTree()->topLevelItemCount(), nodes - 1);
}
TEST_F(UserDialog, ConnectedTheChangesGoToThePanel)
{
    Connect();
    // Cleared after connecting, so the list compared at the end holds only what the three actions
    // sent.
    link->entityRequests.clear();
    prompter.inputs = {"4321"};
    form->BtnNewClick();
    const TVynEntity* made = form->SelectedEntity();
    ASSERT_NE(made, nullptr);
    // The number is copied while the user still exists; made must not be followed after the
    // delete.
    const std::string number = std::to_string(made->Index());
    form->EditName()->setText("Nieuw");
    form->BtnSaveClick();
    prompter.messageAnswers = {MR_YES};
    form->BtnDeleteClick();
    EXPECT_EQ(link->entityRequests,
              (std::vector<std::string>{"CREATE 4 " + number, "UPDATE 4 " + number, "REMOVE 4 " + number}));
}
// The area check list holds the areas' addresses: one removed while the dialog is open must
// leave it before the list is shown again.
TEST_F(UserDialog, AreasRemovedWhileTheDialogIsOpenLeaveItsAreaList)
{
    TVynEntity* area = Add(VYN_CLASS_AREA, 7);
    // Brings the area just added into the list of the open dialog, so that its removal has an item
    // to take out.
    form->InitAreaList();
    const int before = form->AreaList()->count();
    main->RemoveEntity(area);
    EXPECT_EQ(form->AreaList()->count(), before - 1);
    main->RemoveEntity(system);
    // The system no longer exists, so the fixture must not keep its address.
    system = nullptr;
    form->SelectEntity(1);
    form->ShowSelectedEntity();
    // Compared by address, never followed: a stale item would point at freed memory.
    TStrings areas;
    // The areas still present after both removals are the reference; each address left in the
    // check list must be among them.
    location->ListEntities(areas, VYN_CLASS_AREA);
    std::set<std::intptr_t> live;
    for (int i = 0; i < areas.Count(); ++i)
        live.insert(std::intptr_t(areas.Objects(i)));
    for (int i = 0; i < form->AreaList()->count(); ++i)
        EXPECT_TRUE(live.count(CheckListObject(form->AreaList(), i))) << "item " << i;
}

TEST_F(UserDialog, WithoutASystemANewPinMayHaveAnyLengthTheFieldHolds)
{
    // The dialog is closed before the system goes and opened again afterwards, so it starts
    // without one.
    main->CloseAllConfigForms();
    main->RemoveEntity(system);
    ASSERT_EQ(Find(VYN_CLASS_SYSTEM, 0), nullptr);
    form = OpenDialog<TUserConfigForm>(4);
    ASSERT_NE(form, nullptr);
    const int before = main->EntityCount(VYN_CLASS_USER);
    // No system means no fixed length, only the six digits the field can hold: seven are refused
    // and five are accepted, though a system would allow only four or six.
    prompter.inputs = {"1234567", "12345"};
    form->BtnNewClick();
    EXPECT_TRUE(prompter.WasShown("Pincode must be 6 digits long")) << "seven do not fit";
    ASSERT_EQ(main->EntityCount(VYN_CLASS_USER), before + 1);
    const auto* made = dynamic_cast<const TVynUser*>(form->SelectedEntity());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->Pin, "12345");
}
} // namespace
