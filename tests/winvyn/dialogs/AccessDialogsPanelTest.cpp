// The access-control and schedule dialogs end to end with the real main window and link against
// panelsim on loopback: what they change reaches the panel equal to the program's entities.

#include "DialogPanelSupport.h"

#include "kov/runtime/Buffer.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/CardConfigForm.h"
#include "winvyn/dialogs/DoorConfigForm.h"
#include "winvyn/dialogs/DoorGroupCfgForm.h"
#include "winvyn/dialogs/ScheduleConfigForm.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDutySchedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
class AccessDialogsPanel : public TDialogPanelTest
{
protected:
    // How often panelsim has printed the line so far.
    std::size_t Count(const std::string& line)
    {
        const std::vector<std::string> lines = panel->Lines();
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }
    // Waits until panelsim has printed the line `times` times.
    bool PanelSaysTimes(const std::string& line, std::size_t times)
    {
        return RunEventsUntil([&] { return Count(line) >= times; }, patienceMs);
    }
    // The program reads an entity back after each CREATE or UPDATE the panel applied, and shows
    // what the panel answers; an answer the panel gave before a later UPDATE of the entity is
    // passed over, as the read-back of that UPDATE follows. Waits until the panel has had
    // `times` read-backs of the entity (the program sends one only after it has handled every
    // answer before it) and the program holds what the test expects.
    bool ReadBacksDone(const std::string& entity, std::size_t times, const std::function<bool()>& holds)
    {
        return PanelSaysTimes("query CONFIG " + entity, times) && RunEventsUntil(holds, patienceMs);
    }
    static void SelectRowText(QListWidget* list, const char* text)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == Forms::FromBytes(text))
                list->setCurrentRow(i);
    }
    // The panel's entity is the program's: the same XML (fields and references) and name.
    void ExpectHeldAsProgram(const TVynDB& panelDb, T_VynClass kind, std::uint32_t number)
    {
        const TVynEntity* ours = Open().FindEntity(kind, number);
        const TVynEntity* theirs = panelDb.FindEntity(kind, number);
        ASSERT_NE(ours, nullptr) << int(kind) << " " << number;
        ASSERT_NE(theirs, nullptr) << int(kind) << " " << number;
        EXPECT_EQ(Xml(ours), Xml(theirs)) << int(kind) << " " << number;
    }
    // An empty list reads the same written either way: which form the program's entity writes
    // depends on whether it was last read back from the panel or edited here.
    static std::string Xml(const TVynEntity* entity)
    {
        KovLibrary::TBuffer buffer;
        entity->WriteXml(&buffer, 0);
        std::string xml(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
        for (std::size_t open = xml.find('<'); open != std::string::npos; open = xml.find('<', open + 1))
        {
            const std::size_t end = xml.find('>', open);
            if (end == std::string::npos || xml[open + 1] == '/' || xml[end - 1] == '/')
                continue;
            const std::string name = xml.substr(open + 1, end - open - 1);
            if (name.find(' ') == std::string::npos &&
                xml.compare(end + 1, name.size() + 3, "</" + name + ">") == 0)
                xml.replace(open, end - open + 1 + name.size() + 3, "<" + name + "/>");
        }
        return xml;
    }
};

TEST_F(AccessDialogsPanel, CardsMadeInTheirDialogAndAUserMovedBetweenThemReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    auto* cards = ClickSideItem<TCardConfigForm>(VYN_CLASS_CARD);
    ASSERT_NE(cards, nullptr);

    prompter.inputs = {"4711"};
    cards->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE CARD 1"));
    prompter.inputs = {"4711", "4712"};
    cards->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE CARD 2"));
    EXPECT_TRUE(prompter.WasShown("Kaart nummer al in gebruik!"));

    cards->SelectEntity(1);
    SelectRowText(cards->lvUsers(), "Beheerder");
    cards->btnSetUserClick();
    cards->BtnSaveClick();
    ASSERT_TRUE(PanelSaysTimes("applied UPDATE CARD 1", 1));
    ASSERT_TRUE(ReadBacksDone(
        "CARD 1", 2, [&] { return RefersTo(Open().FindEntity(VYN_CLASS_CARD, 1), VYN_CLASS_USER, 1); }));

    // The user moves to card 2: card 1 is sent without the user at once, card 2 with its save.
    cards->SelectEntity(2);
    SelectRowText(cards->lvUsers(), "Beheerder");
    prompter.messageAnswers = {MR_YES};
    cards->btnSetUserClick();
    ASSERT_TRUE(PanelSaysTimes("applied UPDATE CARD 1", 2));
    cards->BtnSaveClick();
    ASSERT_TRUE(PanelSays("applied UPDATE CARD 2"));
    ASSERT_TRUE(ReadBacksDone(
        "CARD 1", 3, [&] { return !RefersTo(Open().FindEntity(VYN_CLASS_CARD, 1), VYN_CLASS_USER, 1); }));
    ASSERT_TRUE(ReadBacksDone(
        "CARD 2", 2, [&] { return RefersTo(Open().FindEntity(VYN_CLASS_CARD, 2), VYN_CLASS_USER, 1); }));

    TVynDB held;
    CloseAndReadPanel(held);
    ExpectHeldAsProgram(held, VYN_CLASS_CARD, 1);
    ExpectHeldAsProgram(held, VYN_CLASS_CARD, 2);
    const auto* second = dynamic_cast<const TVynCard*>(held.FindEntity(VYN_CLASS_CARD, 2));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->CardNumber, "4712");
    EXPECT_TRUE(RefersTo(second, VYN_CLASS_USER, 1));
    EXPECT_FALSE(RefersTo(held.FindEntity(VYN_CLASS_CARD, 1), VYN_CLASS_USER, 1));
}

TEST_F(AccessDialogsPanel, DoorsReadersLockTimesAndDoorGroupMembersReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    // The readers come on a module, as the module dialog would make them; the sample has door 1
    // with reader 1, so these come beside them.
    for (std::uint32_t number = 2; number <= 3; ++number)
    {
        TVynEntity* reader = main->GetOrCreateEntity(VYN_CLASS_CARD_READER, 0, number);
        ASSERT_NE(reader, nullptr);
        reader->Connect(Open().FindEntity(VYN_CLASS_MODULE, 1));
        main->CommitEntity(reader);
        ASSERT_TRUE(PanelSays("applied CREATE CARD_READER " + std::to_string(number)));
    }
    auto* doors = ClickSideItem<TDoorConfigForm>(VYN_CLASS_DOOR);
    ASSERT_NE(doors, nullptr);
    doors->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE DOOR 2"));
    doors->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE DOOR 3"));

    doors->SelectEntity(2);
    doors->lvReaders()->setCurrentRow(1);
    doors->btnAddReaderClick();
    doors->spedLockActivationTime()->setValue(9);
    doors->BtnSaveClick();
    ASSERT_TRUE(PanelSaysTimes("applied UPDATE DOOR 2", 1));
    ASSERT_TRUE(ReadBacksDone(
        "DOOR 2", 2,
        [&] { return RefersTo(Open().FindEntity(VYN_CLASS_DOOR, 2), VYN_CLASS_CARD_READER, 2); }));

    // Reader 2 moves to door 3: door 2 is sent without it at once, door 3 with its save.
    doors->SelectEntity(3);
    doors->lvReaders()->setCurrentRow(1);
    prompter.messageAnswers = {MR_YES};
    doors->btnAddReaderClick();
    ASSERT_TRUE(PanelSaysTimes("applied UPDATE DOOR 2", 2));
    doors->lvReaders()->setCurrentRow(2);
    doors->btnAddReaderClick();
    doors->BtnSaveClick();
    ASSERT_TRUE(PanelSays("applied UPDATE DOOR 3"));

    auto* groups = ClickSideItem<TDoorGroupCfgForm>(VYN_CLASS_DOOR_GROUP);
    ASSERT_NE(groups, nullptr);
    groups->BtnNewClick();
    ASSERT_TRUE(PanelSays("applied CREATE DOOR_GROUP 1"));
    groups->EditName()->setText("Ingangen");
    groups->lvAllDoors()->selectAll();
    groups->btnAddDoorsClick();
    groups->BtnSaveClick();
    ASSERT_TRUE(PanelSays("applied UPDATE DOOR_GROUP 1"));
    ASSERT_TRUE(ReadBacksDone(
        "DOOR_GROUP 1", 2,
        [&] { return RefersTo(Open().FindEntity(VYN_CLASS_DOOR_GROUP, 1), VYN_CLASS_DOOR, 3); }));
    ASSERT_TRUE(ReadBacksDone(
        "DOOR 2", 3,
        [&] { return !RefersTo(Open().FindEntity(VYN_CLASS_DOOR, 2), VYN_CLASS_CARD_READER, 2); }));
    ASSERT_TRUE(ReadBacksDone(
        "DOOR 3", 2,
        [&] { return RefersTo(Open().FindEntity(VYN_CLASS_DOOR, 3), VYN_CLASS_CARD_READER, 2); }));

    TVynDB held;
    CloseAndReadPanel(held);
    ExpectHeldAsProgram(held, VYN_CLASS_DOOR, 2);
    ExpectHeldAsProgram(held, VYN_CLASS_DOOR, 3);
    ExpectHeldAsProgram(held, VYN_CLASS_DOOR_GROUP, 1);
    EXPECT_FALSE(RefersTo(held.FindEntity(VYN_CLASS_DOOR, 2), VYN_CLASS_CARD_READER, 2));
    EXPECT_TRUE(RefersTo(held.FindEntity(VYN_CLASS_DOOR, 3), VYN_CLASS_CARD_READER, 2));
    EXPECT_TRUE(RefersTo(held.FindEntity(VYN_CLASS_DOOR, 3), VYN_CLASS_CARD_READER, 3));
    EXPECT_EQ(dynamic_cast<const TVynDoor*>(held.FindEntity(VYN_CLASS_DOOR, 2))->LockActivationTime, 9);
    EXPECT_TRUE(RefersTo(held.FindEntity(VYN_CLASS_DOOR_GROUP, 1), VYN_CLASS_DOOR, 3));
}

TEST_F(AccessDialogsPanel, ADutyScheduleDaysAndTasksReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    auto* schedules = ClickSideItem<TScheduleConfigForm>(VYN_CLASS_DUTY_SCHEDULE);
    ASSERT_NE(schedules, nullptr);
    const TVynList* list = Open().GetList(VYN_CLASS_DUTY_SCHEDULE);
    const std::uint32_t made = list ? list->FreeId(1) : 1;
    schedules->BtnNewClick();
    const std::string number = std::to_string(made);
    ASSERT_TRUE(PanelSays("applied CREATE DUTY_SCHEDULE " + number));

    schedules->EditName()->setText("Werkdagen");
    schedules->chbWholePeriod()->setChecked(false);
    for (int day : {5, 6})
        schedules->DayBox(day)->setChecked(false);
    schedules->ComboScheduleStart()->setCurrentIndex(
        schedules->ComboScheduleStart()->findText("Automatisch uitschakelen"));
    schedules->ComboScheduleEnd()->setCurrentIndex(
        schedules->ComboScheduleEnd()->findText("Automatisch inschakelen"));
    schedules->BtnSaveClick();
    ASSERT_TRUE(PanelSays("applied UPDATE DUTY_SCHEDULE " + number));
    ASSERT_TRUE(ReadBacksDone("DUTY_SCHEDULE " + number, 2,
                              [&]
                              {
                                  const TVynEntity* shown = Open().FindEntity(VYN_CLASS_DUTY_SCHEDULE, made);
                                  return shown && std::string(shown->Name()) == "Werkdagen";
                              }));

    TVynDB held;
    CloseAndReadPanel(held);
    ExpectHeldAsProgram(held, VYN_CLASS_DUTY_SCHEDULE, made);
    const auto* kept = dynamic_cast<const TVynDutySchedule*>(held.FindEntity(VYN_CLASS_DUTY_SCHEDULE, made));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Recurrence, 0x1F);
    EXPECT_EQ(kept->TaskStart, 4);
    EXPECT_EQ(kept->TaskEnd, 9);
    EXPECT_STREQ(kept->Name(), "Werkdagen");
}
} // namespace
