// The door, door controller and door group dialogs: their fields and references, a reader taken
// from another door, the controller's hidden interface types and the group's members.

#include "DialogTestSupport.h"

#include "winvyn/dialogs/DoorConfigForm.h"
#include "winvyn/dialogs/DoorCtrlConfigForm.h"
#include "winvyn/dialogs/DoorGroupCfgForm.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDoorController.h"
#include "winvyn/model/kinds/VynDoorGroup.h"
#include "winvyn/shell/Rights.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace
{
// Drives the door, door controller and door group dialogs through their widgets and click
// handlers, then reads the entities of the open location to see what was stored. Each fixture adds
// its entities before it opens its dialog. Refers looks at the references stored on an entity,
// while Numbers looks at the rows a dialog shows, which reach the entity with BtnSaveClick. Taking
// a reader from another door is different: that door loses it at once, before the save.
bool Refers(const TVynEntity* entity, std::uint8_t kind, std::uint32_t number)
{
    const TVynElementList* list = entity ? entity->Connections()->GetList(kind) : nullptr;
    return list && list->Get(number);
}

// Gives the entity numbers in row order, so a comparison checks the order as well as the members.
// The cast is unchecked, so the list passed in must hold an entity behind each row.
std::vector<std::uint32_t> Numbers(const QListWidget* list)
{
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < list->count(); ++i)
        numbers.push_back(reinterpret_cast<const TVynEntity*>(CheckListObject(list, i))->Index());
    return numbers;
}

// Door 1 owns reader 1 from the start and door 2 owns none, which gives the tests both a taken
// reader and free ones. The base SetUp has to run first, because it opens the location that Add
// and Find work on.
class DoorDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        for (std::uint32_t number = 1; number <= 3; ++number)
        {
            Add(VYN_CLASS_CARD_READER, number);
            Add(VYN_CLASS_OUTPUT, number);
        }
        Add(VYN_CLASS_DOOR, 1)->Connect(Find(VYN_CLASS_CARD_READER, 1));
        Add(VYN_CLASS_DOOR, 2);
        form = OpenDialog<TDoorConfigForm>(28);
        ASSERT_NE(form, nullptr);
        // Drops messages from the setup, so that a later WasShown can only find what the test
        // itself caused.
        prompter.shown.clear();
    }
    TVynDoor* Door(std::uint32_t number) { return Find<TVynDoor>(VYN_CLASS_DOOR, number); }
    TDoorConfigForm* form{nullptr};
};

TEST_F(DoorDialog, OptionsOutputsReadersAndLockTimeAreStoredAndShown)
{
    EXPECT_EQ(form->windowTitle(), "Deur configuratie");
    EXPECT_EQ(form->PageControl()->tabText(1), "Selecteer kaartlezer");
    EXPECT_FALSE(form->AreaList()->isHidden());
    ASSERT_EQ(form->chlbOptions()->count(), 2);
    EXPECT_EQ(form->chlbOptions()->item(0)->text(), "Deur op slot");

    Door(2)->Options = 0x10; // a bit without an item
    form->SelectEntity(2);
    SetItemChecked(form->chlbOptions(), 1, true);
    SetItemChecked(form->chlbOutputs(), 2, true);
    form->spedLockActivationTime()->setValue(12);
    // Row 1 is reader 2 and row 2 is reader 3. Neither belongs to a door yet, so they go into the
    // list without a question.
    form->lvReaders()->setCurrentRow(1);
    form->btnAddReaderClick();
    form->lvReaders()->setCurrentRow(2);
    form->btnAddReaderClick();
    form->btnAddReaderClick();
    EXPECT_EQ(Numbers(form->lvConnectedReaders()), (std::vector<std::uint32_t>{2, 3})) << "no reader twice";
    // Item 0 is reader 2, which leaves reader 3 alone for the save.
    form->lvConnectedReaders()->item(0)->setSelected(true);
    form->btnRemoveReaderClick();
    form->BtnSaveClick();
    // Checking item 1 gives 0x02, and the 0x10 that no item shows has to survive the save: 0x10 |
    // 0x02 = 0x12. Storing just the mask of the list would lose that bit.
    EXPECT_EQ(Door(2)->Options, 0x12u);
    EXPECT_EQ(Door(2)->LockActivationTime, 12);
    EXPECT_TRUE(Refers(Door(2), VYN_CLASS_OUTPUT, 3));
    EXPECT_FALSE(Refers(Door(2), VYN_CLASS_CARD_READER, 2));
    EXPECT_TRUE(Refers(Door(2), VYN_CLASS_CARD_READER, 3));
    // Clearing empties the list of connected readers, and the save then drops reader 3, which the
    // previous save had stored.
    form->btnClearReadersClick();
    form->BtnSaveClick();
    EXPECT_FALSE(Refers(Door(2), VYN_CLASS_CARD_READER, 3));

    // With -1 no door is selected and the fields go back to their defaults: the lock time shows 5
    // instead of the 12 just saved, and the checks of door 2 are gone.
    form->SelectEntity(-1);
    EXPECT_EQ(form->spedLockActivationTime()->value(), 5);
    EXPECT_EQ(form->lvConnectedReaders()->count(), 0);
    EXPECT_EQ(form->lvReaders()->currentRow(), 0);
    EXPECT_EQ(CheckListToMask(form->chlbOptions()), 0u);
    EXPECT_FALSE(IsItemChecked(form->chlbOutputs(), 2));
    // Selects door 2 again so that the pictures show a filled dialog instead of the defaults.
    form->SelectEntity(2);
    Screenshot(form, "door-config-form.png");
    form->PageControl()->setCurrentIndex(1);
    Screenshot(form, "door-config-form-readers.png");
}

TEST_F(DoorDialog, AReaderOfAnotherDoorMovesOnlyAfterYesAndLeavesThatDoorAtOnce)
{
    form->SelectEntity(2);
    form->lvReaders()->setCurrentRow(0);
    // Answering no must leave both sides alone: the reader does not enter the list of door 2 and
    // door 1 still refers to it.
    prompter.messageAnswers = {MR_NO};
    form->btnAddReaderClick();
    EXPECT_EQ(form->lvConnectedReaders()->count(), 0);
    EXPECT_TRUE(Refers(Door(1), VYN_CLASS_CARD_READER, 1));

    // Without the change right the other door keeps the reader.
    SetRights(RIGHT_MAIN_USER);
    prompter.messageAnswers = {MR_YES};
    form->btnAddReaderClick();
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    EXPECT_TRUE(Refers(Door(1), VYN_CLASS_CARD_READER, 1));
    EXPECT_EQ(form->lvConnectedReaders()->count(), 0);

    SetRights(RIGHT_MAIN_USER | RIGHT_CHANGE_CONFIG);
    // Resets the flag that earlier steps may have set, so that Modified below shows the effect of
    // taking the reader from door 1, before any save.
    main->SetModified(false);
    prompter.messageAnswers = {MR_YES};
    form->btnAddReaderClick();
    EXPECT_TRUE(prompter.WasShown("Kaartlezer \"" + std::string(Find(VYN_CLASS_CARD_READER, 1)->Name()) +
                                  "\" is al toegewezen aan een deur \"" + Door(1)->Name() +
                                  "\". Wilt U de toewijzing veranderen?"));
    EXPECT_FALSE(Refers(Door(1), VYN_CLASS_CARD_READER, 1));
    EXPECT_TRUE(main->Modified());
    EXPECT_FALSE(Refers(Door(2), VYN_CLASS_CARD_READER, 1)) << "this door gets it when saved";
    form->BtnSaveClick();
    EXPECT_TRUE(Refers(Door(2), VYN_CLASS_CARD_READER, 1));
}

// Controller 1 gets interface types 9 and 3, both shown by boxes that are hidden, and they are set
// before the dialog opens. Controller 2 keeps the values it was made with, so it shows the
// defaults.
class DoorControllerDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        auto* stored = dynamic_cast<TVynDoorController*>(Add(VYN_CLASS_DOOR_CONTROLLER, 1));
        stored->CommInterface[0] = {9, 2, 0};
        stored->CommInterface[1] = {3, 1, 2};
        Add(VYN_CLASS_DOOR_CONTROLLER, 2);
        form = OpenDialog<TDoorCtrlConfigForm>(31);
        ASSERT_NE(form, nullptr);
    }
    TVynDoorController* Controller(std::uint32_t number)
    {
        return Find<TVynDoorController>(VYN_CLASS_DOOR_CONTROLLER, number);
    }
    TDoorCtrlConfigForm* form{nullptr};
};

TEST_F(DoorControllerDialog, HiddenTypesStayCheckedAndSavingKeepsThem)
{
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    EXPECT_TRUE(form->AreaList()->isHidden());
    // Both interfaces offer the Wiegand box alone. The other two boxes still exist and can be
    // checked while hidden, which is how a stored type without a visible choice is represented.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(form->Rs232Box(i)->isHidden());
        EXPECT_TRUE(form->ClockDataBox(i)->isHidden());
        EXPECT_FALSE(form->WiegandBox(i)->isHidden());
    }

    form->SelectEntity(1);
    // The stored {9, 2, 0} appears as RS232 with 19200 and Even. The second interface, {3, 1, 2},
    // is clock/data and has its RS232 parameters hidden.
    EXPECT_TRUE(form->Rs232Box(0)->isChecked());
    EXPECT_FALSE(form->WiegandBox(0)->isChecked()) << "no visible box is checked";
    EXPECT_FALSE(form->RsParams(0)->isHidden());
    EXPECT_EQ(form->SpeedCombo(0)->currentText(), "19200");
    EXPECT_EQ(form->ParityCombo(0)->currentText(), "Even");
    EXPECT_TRUE(form->ClockDataBox(1)->isChecked());
    EXPECT_TRUE(form->RsParams(1)->isHidden());
    form->EditName()->setText("Hoofdingang");
    form->BtnSaveClick();
    EXPECT_STREQ(Controller(1)->Name(), "Hoofdingang");
    // Only the name was edited, so both triples must come back whole, including the 1 and 2 of the
    // second interface, whose parameters the user cannot see.
    EXPECT_EQ(Controller(1)->CommInterface[0], (T_DoorCtrlInterface{9, 2, 0}));
    EXPECT_EQ(Controller(1)->CommInterface[1], (T_DoorCtrlInterface{3, 1, 2}));
    Screenshot(form, "door-controller-config-form.png");

    // Choosing Wiegand hides the RS232 parameters and stores type 1.
    form->WiegandBox(0)->click();
    EXPECT_TRUE(form->RsParams(0)->isHidden());
    form->BtnSaveClick();
    EXPECT_EQ(Controller(1)->CommInterface[0].Type, 1);

    // Nothing was set on this controller, so these are the values a new one shows: Wiegand and
    // 9600.
    form->SelectEntity(2);
    EXPECT_TRUE(form->WiegandBox(1)->isChecked());
    EXPECT_EQ(form->SpeedCombo(1)->currentText(), "9600");
    // Without a controller nothing changes.
    form->SelectEntity(-1);
    // Controller 2 stays on show, unlike in the door dialog, where -1 brings back the defaults.
    EXPECT_EQ(form->EditId()->text(), "2");
    EXPECT_TRUE(form->WiegandBox(1)->isChecked());
}

// There are several doors, schedules and pacs, so that storing the wrong row would give a
// different number and fail the test. Group 1 starts without members.
class DoorGroupDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        for (std::uint32_t number = 1; number <= 3; ++number)
            Add(VYN_CLASS_DOOR, number);
        Add(VYN_CLASS_DUTY_SCHEDULE, 1);
        Add(VYN_CLASS_DUTY_SCHEDULE, 2);
        Add(VYN_CLASS_PAC, 1);
        Add(VYN_CLASS_PAC, 2);
        Add(VYN_CLASS_DOOR_GROUP, 1);
        form = OpenDialog<TDoorGroupCfgForm>(29);
        ASSERT_NE(form, nullptr);
    }
    TDoorGroupCfgForm* form{nullptr};
};

TEST_F(DoorGroupDialog, MembersSchedulesPacsAndOptionsAreStored)
{
    EXPECT_TRUE(form->AreaList()->isHidden());
    EXPECT_EQ(form->windowTitle(), "Deurgroep configuratie");
    form->SelectEntity(-1);
    EXPECT_EQ(form->lvDoorsInGroup()->count(), 0);
    // Only bits 0 to 3 of each mask are compared; nothing is claimed about higher ones.
    for (QListWidget* list : {form->chlbOptions(), form->chlbSchedules(), form->chlbPacs()})
        EXPECT_EQ(CheckListToMask(list) & 0xF, 0u);

    form->SelectEntity(1);
    EXPECT_EQ(form->labDoorsInGroup()->text(), "Deur hoort bij " + form->EditName()->text());
    // Rows 0 and 2 are doors 1 and 3. The second add must not enter them twice, so the list stays
    // at {1, 3}.
    form->lvAllDoors()->item(0)->setSelected(true);
    form->lvAllDoors()->item(2)->setSelected(true);
    form->btnAddDoorsClick();
    form->btnAddDoorsClick();
    EXPECT_EQ(Numbers(form->lvDoorsInGroup()), (std::vector<std::uint32_t>{1, 3}));
    // Item 0 is door 1, so door 3 is the one member left to save.
    form->lvDoorsInGroup()->item(0)->setSelected(true);
    form->btnRemoveDoorsClick();
    // Row 1 is schedule 2, row 0 is pac 1, and option row 3 stands for 1 << 3 = 8.
    SetItemChecked(form->chlbSchedules(), 1, true);
    SetItemChecked(form->chlbPacs(), 0, true);
    SetItemChecked(form->chlbOptions(), 3, true);
    form->BtnSaveClick();
    const auto* group = Find<TVynDoorGroup>(VYN_CLASS_DOOR_GROUP, 1);
    EXPECT_FALSE(Refers(group, VYN_CLASS_DOOR, 1));
    EXPECT_TRUE(Refers(group, VYN_CLASS_DOOR, 3));
    EXPECT_TRUE(Refers(group, VYN_CLASS_DUTY_SCHEDULE, 2));
    EXPECT_TRUE(Refers(group, VYN_CLASS_PAC, 1));
    EXPECT_EQ(group->Options, 8u);
    Screenshot(form, "door-group-config-form.png");
    form->btnClearDoorGroupClick();
    form->BtnSaveClick();
    // The pointer was fetched before this second save, so the check relies on the save changing
    // the stored group in place.
    EXPECT_FALSE(Refers(group, VYN_CLASS_DOOR, 3));
}
} // namespace
