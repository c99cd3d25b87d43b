// The access-control tab: the card lookup with the reader's options, the chains of a
// presented card and of the reader with their breaks, what stands in the way of access, and
// a click that hands an unknown card to the card dialog.

#include "DiagnTestSupport.h"

#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/views/DiagnFormTexts.h"

#include <QTableWidget>

namespace
{
// Stands in for the card dialog: keeps the numbers it is handed.
class TCardDialogStandIn final : public QWidget, public TEntityDialog
{
public:
    static inline std::vector<std::string> numbers;
    void SetKind(std::uint8_t) override {}
    void UpdateEntityNode(TVynEntity*) override {}
    void DeleteEntityNode(std::uint8_t, std::uint32_t) override {}
    void AddReferenceNode(std::uint32_t, TVynEntity*) override {}
    void RemoveReferenceNode(std::uint32_t, TVynEntity*) override {}
    void SelectEntity(std::int64_t) override {}
    void ShowSelectedEntity() override {}
    void ClearTree() override {}
    void InitAreaList() override {}
    void RemoveAreaItem(const TVynEntity*) override {}
    void EnablePages(bool) override {}
    void RefreshModuleNames(int) override {}
    bool SaveEntity() override { return false; }
    void AddCardNumber(const std::string& number) override { numbers.push_back(number); }
};

class DiagnAccess : public TDiagnTest
{
protected:
    TVynCard* Card(std::uint32_t number, const char* text)
    {
        auto* card = Add<TVynCard>(VYN_CLASS_CARD, number, ("Kaart " + std::to_string(number)).c_str());
        card->SetCardNumber(text);
        return card;
    }
    // A reader at a door with door group 1, a card of user Jan in user group 1, both groups on
    // duty schedule 1, and the door in area 1.
    void Chain()
    {
        reader = Add<TVynCardReader>(VYN_CLASS_CARD_READER, 1, "Lezer hal");
        door = Add<TVynDoor>(VYN_CLASS_DOOR, 1, "Hal");
        doorGroup = Add(VYN_CLASS_DOOR_GROUP, 1, "Personeel");
        userGroup = Add(VYN_CLASS_USER_GROUP, 1, "Kantoor");
        user = Add(VYN_CLASS_USER, 1, "Jan");
        schedule = Add<TVynDutySchedule>(VYN_CLASS_DUTY_SCHEDULE, 1, "Werkdagen");
        area = Add<TVynArea>(VYN_CLASS_AREA, 1, "Hal");
        card = Card(1, "123456");
        Refer(reader, door);
        Refer(door, doorGroup);
        Refer(door, area);
        Refer(card, user);
        Refer(user, userGroup);
        Refer(userGroup, doorGroup);
        Refer(userGroup, schedule);
        Refer(doorGroup, schedule);
    }
    void Present(const std::string& event)
    {
        Feed("<DIAGNOSTICS><CARD_READER id=\"1\"><DIAGN_EVENT>" + event +
             "</DIAGN_EVENT></CARD_READER></DIAGNOSTICS>");
    }
    std::string Cell(QTableWidget* grid, int column, int row) const
    {
        return form->AccessCellText(grid, column, row);
    }

    TVynCardReader* reader{nullptr};
    TVynDoor* door{nullptr};
    TVynEntity* doorGroup{nullptr};
    TVynEntity* userGroup{nullptr};
    TVynEntity* user{nullptr};
    TVynDutySchedule* schedule{nullptr};
    TVynArea* area{nullptr};
    TVynCard* card{nullptr};
};

TEST_F(DiagnAccess, CardsAreFoundByTheirNumberUnderTheReadersMask)
{
    Card(1, "123456");
    Card(2, "99999999999999999999");
    Card(3, "4294967297"); // 2^32 + 1
    Card(4, "x12");
    auto* plain = Add<TVynCardReader>(VYN_CLASS_CARD_READER, 1);
    auto* masked = Add<TVynCardReader>(VYN_CLASS_CARD_READER, 2);
    masked->Options = 0x04;
    auto* sixteen = Add<TVynCardReader>(VYN_CLASS_CARD_READER, 3);
    sixteen->Options = 0x08;
    struct T_Case
    {
        const TVynCardReader* reader;
        const char* number;
        std::uint32_t card; // 0: none
    };
    const T_Case cases[] = {
        {plain, "123456", 1},
        {plain, "123457", 0},
        {plain, "", 0},
        {plain, "abc", 0},
        {masked, "057920", 1}, // 123456 and 57920 share their low 16 bits
        {plain, "057920", 0},
        {masked, "0000000001", 3}, // ten characters: the low 32 bits
        {plain, "0000000001", 0},
        {sixteen, "12345678901234567890", 0}, // cut to 18, the first two become 0
        {plain, "99999999999999999999", 0},   // cut to 18 characters: 999999999999999999
    };
    for (const T_Case& c : cases)
    {
        const TVynEntity* found = form->FindCardByNumber(c.number, std::strlen(c.number), c.reader);
        EXPECT_EQ(found ? found->Index() : 0u, c.card) << c.number << " options " << c.reader->Options;
    }
    Card(5, "3456789012345678");
    const TVynEntity* found = form->FindCardByNumber("12345678901234567890", 20, sixteen);
    EXPECT_EQ(found ? found->Index() : 0u, 5u) << "with up to 16 digits the leading ones read as 0";
    EXPECT_EQ(form->FindCardByNumber("999999999999999999", 18, plain), nullptr);
    Card(6, "999999999999999999");
    found = form->FindCardByNumber("99999999999999999999", 20, plain);
    EXPECT_EQ(found ? found->Index() : 0u, 6u);
}

TEST_F(DiagnAccess, APresentedCardShowsBothChainsAndTheAccessDecision)
{
    Chain();
    schedule->Active = 1;
    ShowOn(VYN_CLASS_CARD_READER, 1);
    Present("<CARD_INSERTED nr=\"123456\"/>");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 0), "123456");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 1), "Kaart 1");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 2), "Jan");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 3), "Kantoor");
    EXPECT_EQ(Cell(form->grdCrDiagn_Reader, 1, 2), "Lezer hal");
    EXPECT_EQ(Cell(form->grdCrDiagn_Reader, 1, 1), "Hal");
    EXPECT_EQ(Cell(form->grdCrDiagn_Reader, 1, 0), "Personeel");
    EXPECT_EQ(form->CardBreakRow(), 4);
    EXPECT_EQ(form->ReaderBreakRow(), -1);
    // Group and door group share an active duty schedule and the door's area is not armed.
    EXPECT_EQ(form->EvaluateAccess(userGroup, door, doorGroup), 0u);
    EXPECT_GT(form->CardGroupX(userGroup), 0);
    EXPECT_GT(form->ReaderGroupX(doorGroup), 0);
    area->SetState(2);
    EXPECT_EQ(form->EvaluateAccess(userGroup, door, doorGroup), 0x10u) << "every area armed";
    Refer(userGroup, area);
    EXPECT_EQ(form->EvaluateAccess(userGroup, door, doorGroup), 0u) << "unless the group is in one";
    schedule->Active = 0;
    EXPECT_EQ(form->EvaluateAccess(userGroup, door, doorGroup), 0x02u);
    auto* bare = Add<TVynDoor>(VYN_CLASS_DOOR, 2);
    auto* otherGroup = Add(VYN_CLASS_DOOR_GROUP, 2);
    EXPECT_EQ(form->EvaluateAccess(userGroup, bare, otherGroup), 0x01u | 0x02u | 0x08u | 0x40u);
    schedule->Active = 1;
    Screenshot("diagnostics-access.png");
}

TEST_F(DiagnAccess, MissingLinksBreakTheChains)
{
    Chain();
    ShowOn(VYN_CLASS_CARD_READER, 1);
    Present("<CARD_INSERTED nr=\"777\"/>");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 1), "Niet gevonden");
    EXPECT_EQ(form->CardBreakRow(), 1);
    EXPECT_TRUE(form->CardPresented());
    Present("<CARD_LEARNING nr=\"555\"/>");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 0), "555");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 1), "Kaart in leer modus");
    EXPECT_EQ(form->CardBreakRow(), -1);
    for (const auto& [event, text] :
         {std::pair{"<CARD_ERROR/>", "kaart error"}, std::pair{"<CARD_NR_TOO_LONG/>", "Nummer te lang"},
          std::pair{"<CARD_UNAUTHORIZED/>", "Kaart niet geautoriseerd"}})
    {
        Present(event);
        EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 0), text);
        EXPECT_EQ(form->CardBreakRow(), 0);
    }
    door->Options = 0x01;
    Present("<CARD_INSERTED nr=\"123456\"/>");
    EXPECT_EQ(Cell(form->grdCrDiagn_Reader, 1, 1), "Deur op slot");
    EXPECT_EQ(form->ReaderBreakRow(), 1);
    // Another reader's events are not this window's.
    Add(VYN_CLASS_CARD_READER, 2);
    Feed("<DIAGNOSTICS><CARD_READER "
         "id=\"2\"><DIAGN_EVENT><CARD_ERROR/></DIAGN_EVENT></CARD_READER></DIAGNOSTICS>");
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 0), "123456");
}

TEST_F(DiagnAccess, ClickingAnUnknownCardAddsItThroughTheCardDialog)
{
    RegisterConfigForm(26, [](TMainFM&, TLocation*) -> QWidget* { return new TCardDialogStandIn; });
    TCardDialogStandIn::numbers.clear();
    Chain();
    ShowOn(VYN_CLASS_CARD_READER, 1);
    form->grdCrDiagn_CardMouseDown(0, 1);
    EXPECT_TRUE(TCardDialogStandIn::numbers.empty()) << "no card presented yet";
    Present("<CARD_INSERTED nr=\"4242\"/>");
    form->grdCrDiagn_CardMouseDown(1, 1);
    EXPECT_TRUE(TCardDialogStandIn::numbers.empty()) << "only the label cell";
    form->grdCrDiagn_CardMouseDown(0, 1);
    EXPECT_EQ(TCardDialogStandIn::numbers, std::vector<std::string>{"4242"});
    EXPECT_NE(dynamic_cast<TCardDialogStandIn*>(main->ConfigFormOfKind(26)), nullptr);
    main->CloseAllConfigForms();
}

// The removal's message reaches the window after the entity was freed, when a new entity may
// live at its address: the cell of the entity now at that address keeps it.
TEST_F(DiagnAccess, ARemovalMessageLeavesTheEntityNowAtThatAddressAlone)
{
    Chain();
    schedule->Active = 1;
    ShowOn(VYN_CLASS_CARD_READER, 1);
    Present("<CARD_INSERTED nr=\"123456\"/>");
    ASSERT_EQ(Cell(form->grdCrDiagn_Card, 1, 2), "Jan");
    ASSERT_TRUE(Platform::PostMessage(form->Handle(), WM_ENTITY_REMOVED, VYN_CLASS_USER,
                                      reinterpret_cast<Platform::LPARAM>(user)));
    Platform::ProcessMessages();
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 2), "Jan");
    EXPECT_EQ(form->AccessCellEntity(form->grdCrDiagn_Card, 1, 2), user);
}

// An entity of the shown chains removed from the configuration: its cell lets go of it before
// it is freed, so neither a paint before the window reads its messages nor the next answer's
// repaint reads it, and the grid no longer shows it.
struct T_RemovedCase
{
    T_VynClass kind;
    bool readerGrid;
    int column;
    int row;
    const char* name;
    const char* label;
};

void PrintTo(const T_RemovedCase& removed, std::ostream* out)
{
    *out << removed.label;
}

class DiagnAccessRemoved : public DiagnAccess, public ::testing::WithParamInterface<T_RemovedCase>
{
};

TEST_P(DiagnAccessRemoved, LeavesNoCellHoldingIt)
{
    const T_RemovedCase& c = GetParam();
    Chain();
    schedule->Active = 1;
    ShowOn(VYN_CLASS_CARD_READER, 1);
    Present("<CARD_INSERTED nr=\"123456\"/>");
    QTableWidget* grid = c.readerGrid ? form->grdCrDiagn_Reader : form->grdCrDiagn_Card;
    ASSERT_EQ(Cell(grid, c.column, c.row), c.name);
    ASSERT_EQ(main->RemoveEntityByNumber(c.kind, 1), 1);
    // Drawn before the window has read the removal's message.
    form->pbxCrDiagn->grab();
    grid->grab();
    EXPECT_NE(Cell(grid, c.column, c.row), c.name);
    EXPECT_EQ(form->AccessCellEntity(grid, c.column, c.row), nullptr);
    Platform::ProcessMessages();
    form->OnDiagnosticsResult();
    form->pbxCrDiagn->grab();
    grid->grab();
    EXPECT_NE(Cell(grid, c.column, c.row), c.name);
    // What is left of the chains still draws.
    EXPECT_EQ(Cell(form->grdCrDiagn_Card, 1, 0), "123456");
}

INSTANTIATE_TEST_SUITE_P(
    Chains, DiagnAccessRemoved,
    ::testing::Values(T_RemovedCase{VYN_CLASS_USER_GROUP, false, 1, 3, "Kantoor", "UserGroup"},
                      T_RemovedCase{VYN_CLASS_DOOR, true, 1, 1, "Hal", "Door"},
                      T_RemovedCase{VYN_CLASS_DOOR_GROUP, true, 1, 0, "Personeel", "DoorGroup"},
                      T_RemovedCase{VYN_CLASS_USER, false, 1, 2, "Jan", "User"},
                      T_RemovedCase{VYN_CLASS_CARD, false, 1, 1, "Kaart 1", "Card"}),
    [](const auto& info) { return std::string(info.param.label); });
} // namespace
