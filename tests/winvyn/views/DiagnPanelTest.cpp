// The diagnostics window end to end: the real main window and link against panelsim on
// loopback. The window opens from the tool bar, follows an input opened at the panel, shows a
// module's values, arms and disarms an area, shows a presented card with its access decision,
// and closes when the link drops.

#include "tests/winvyn/shell/program/PanelProgramTest.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/shell/Location.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/DiagnosticsAnswers.h"

#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace
{
class DiagnPanel : public TPanelProgramTest
{
protected:
    DiagnPanel()
    {
        // A panel whose live state moves only when told.
        panel = std::make_unique<LinkTest::TPanelProcess>(std::vector<std::string>{
            "--panel-password", "1234", "--version", "V 02.50", "--product", ModelName(product), "--config",
            samplePath, "--save", savePath, "--live-period", "0"});
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
    }
    ~DiagnPanel() override
    {
        if (main)
        {
            main->SetStartupForms(&progress, &about, &login, &popup, nullptr);
            main->CloseAllConfigForms();
        }
        form.reset();
    }

    void OpenAndConnect()
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        ASSERT_NE(location, nullptr);
        location->SetProduct(product);
        ASSERT_TRUE(main->OpenLocation(location));
        form = std::make_unique<TDiagnForm>(*main);
        main->SetStartupForms(&progress, &about, &login, &popup, form.get());
        ConnectByDialog(main->findChild<QToolButton*>("BtnConnect"));
        ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && !main->Downloading(); }, patienceMs));
        AwaitDownloadEnd();
    }
    bool PanelSays(const std::string& line)
    {
        return RunEventsUntil([&] { return panel->HasLine(line); }, patienceMs);
    }
    bool Shows(const std::function<bool()>& condition) { return RunEventsUntil(condition, patienceMs); }
    bool TreeHas(const std::string& text)
    {
        return !form->tvAreaDiagn
                    ->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    }
    std::string PanelLines()
    {
        std::string text;
        for (const std::string& line : panel->Lines())
            text += line + "\n";
        return text;
    }
    std::string TreeText() const
    {
        std::string text;
        for (QTreeWidgetItemIterator it(form->tvAreaDiagn); *it; ++it)
            text += (*it)->text(0).toStdString() + "|";
        return text;
    }
    void SelectItem(std::uint32_t number)
    {
        for (int i = 0; i < form->lbEntities->count(); ++i)
        {
            auto* entity =
                static_cast<TVynEntity*>(form->lbEntities->item(i)->data(Qt::UserRole).value<void*>());
            if (entity && entity->Index() == number)
                form->lbEntities->setCurrentRow(i);
        }
    }
    // A committed entity of the open configuration; it reaches the panel as a CREATE.
    TVynEntity* Create(T_VynClass kind, const char* name, std::initializer_list<TVynEntity*> refers = {},
                       std::uint32_t number = 1)
    {
        TVynEntity* entity = main->GetOrCreateEntity(kind, 0, number);
        EXPECT_NE(entity, nullptr);
        if (!entity)
            return nullptr;
        entity->SetName(name);
        for (TVynEntity* other : refers)
            entity->Connect(other);
        main->CommitEntity(entity);
        return location->Configuration()->FindEntity(kind, number);
    }
    void Screenshot(const char* name)
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(QString(KOV_TEST_BINARY_DIR "/") + name));
    }

    TLocation* location{nullptr};
    std::unique_ptr<TDiagnForm> form;
};

TEST_F(DiagnPanel, TheWindowFollowsThePanelsLiveState)
{
    OpenAndConnect();
    main->findChild<QToolButton*>("BtnDiagnostics")->click();
    ASSERT_TRUE(form->isVisible());
    form->SelectTab(VYN_CLASS_MODULE);
    ASSERT_TRUE(PanelSays("diagnosed MBUS 1"));
    // The module's values arrive with their multipliers: millivolts, thousandths of a degree.
    ASSERT_TRUE(Shows([&] { return ExtDiagnostics.received && ExtDiagnostics.referenceVoltage > 13000; }));
    EXPECT_GE(ExtDiagnostics.temperature, 20000);
    EXPECT_LE(ExtDiagnostics.temperature, 22000);
    EXPECT_EQ(form->ModuleCellText(0, 0), "Ing. spanning");
    EXPECT_EQ(form->ModuleCellText(1, 0).substr(0, 2), "13");
    EXPECT_EQ(form->ModuleCellText(0, 1), "Ing.1 (Ingang 1)");
    EXPECT_EQ(form->ModuleCellText(1, 1).substr(0, 1), "5") << "a closed loop of 5K6";

    // An input opened at the panel shows in the module's grid and as an open zone of its area.
    panel->Command("open 1");
    ASSERT_TRUE(Shows([&] { return form->ModuleCellText(1, 1).substr(0, 2) == "11"; }))
        << form->ModuleCellText(1, 1);
    Screenshot("diagnostics-live-modules.png");
    form->SelectTab(VYN_CLASS_AREA);
    SelectItem(1);
    ASSERT_TRUE(Shows([&] { return TreeHas("Ingang 1"); }))
        << TreeText() << " items " << form->lbEntities->count() << " tab " << int(form->TabKind())
        << " selected " << form->SelectedEntity() << " " << panel->HasLine("diagnosed AREA 1")
        << PanelLines();
    EXPECT_TRUE(TreeHas("Kan afwezig inschakelen: Nee"));

    // Arm, then disarm: the panel's area follows, and the tree with it.
    panel->Command("close 1");
    ASSERT_TRUE(Shows([&] { return TreeHas("Kan afwezig inschakelen: Ja") && form->btnArm->isEnabled(); }));
    form->btnArm->click();
    ASSERT_TRUE(PanelSays("armed AREA 1"));
    ASSERT_TRUE(Shows([&] { return TreeHas("Ingeschakeld") && form->btnDisarm->isEnabled(); }));
    Screenshot("diagnostics-live-areas.png");
    form->btnDisarm->click();
    ASSERT_TRUE(PanelSays("disarmed AREA 1"));
    ASSERT_TRUE(Shows([&] { return TreeHas("Uitgeschakeld"); }));

    // A card presented at a reader: its chain and the access decision. The sample's own door,
    // reader and schedule are number 1: this chain is built beside them.
    TVynEntity* schedule = Create(VYN_CLASS_DUTY_SCHEDULE, "Werkdagen", {}, 2);
    TVynEntity* doorGroup = Create(VYN_CLASS_DOOR_GROUP, "Personeel", {schedule});
    TVynEntity* door = Create(VYN_CLASS_DOOR, "Hal",
                              {doorGroup, location->Configuration()->FindEntity(VYN_CLASS_AREA, 1)}, 2);
    // A card reader sits on a module.
    Create(VYN_CLASS_CARD_READER, "Lezer hal",
           {door, location->Configuration()->FindEntity(VYN_CLASS_MODULE, 1)}, 2);
    TVynEntity* user = location->Configuration()->FindEntity(VYN_CLASS_USER, 1);
    ASSERT_NE(user, nullptr);
    TVynEntity* userGroup = Create(VYN_CLASS_USER_GROUP, "Kantoor", {doorGroup, schedule});
    TVynEntity* card = main->GetOrCreateEntity(VYN_CLASS_CARD, 0, 1);
    ASSERT_NE(card, nullptr);
    dynamic_cast<TVynCard*>(card)->SetCardNumber("123456");
    card->SetName("Pas Jan");
    card->Connect(user);
    main->CommitEntity(card);
    // The panel's answers to the creations come back in order; the card's is the last.
    ASSERT_TRUE(PanelSays("query CONFIG CARD 1"));
    ASSERT_TRUE(
        Shows([&] { return location->Configuration()->FindEntity(VYN_CLASS_CARD_READER, 2) != nullptr; }));
    form->SelectTab(VYN_CLASS_CARD_READER);
    SelectItem(2);
    ASSERT_TRUE(PanelSays("diagnosed CARD_READER 2"))
        << PanelLines() << " items " << form->lbEntities->count() << " visible " << form->isVisible();
    // An unknown card first: once it shows, every answer before it has been read.
    panel->Command("card 2 999");
    ASSERT_TRUE(Shows([&] { return form->AccessCellText(form->grdCrDiagn_Card, 1, 0) == "999"; }));
    EXPECT_EQ(form->CardBreakRow(), 1);
    user->Connect(userGroup);
    panel->Command("card 2 123456");
    ASSERT_TRUE(Shows([&] { return form->CardBreakRow() == 4; }))
        << form->CardBreakRow() << " " << form->AccessCellText(form->grdCrDiagn_Card, 1, 0) << "|"
        << form->AccessCellText(form->grdCrDiagn_Card, 1, 1) << "|"
        << form->AccessCellText(form->grdCrDiagn_Card, 1, 2) << "|"
        << form->AccessCellText(form->grdCrDiagn_Card, 1, 3) << "|" << PanelLines();
    EXPECT_EQ(form->AccessCellText(form->grdCrDiagn_Card, 1, 1), "Pas Jan");
    EXPECT_EQ(form->AccessCellText(form->grdCrDiagn_Card, 1, 3), "Kantoor");
    EXPECT_EQ(form->ReaderBreakRow(), -1);
    EXPECT_EQ(form->EvaluateAccess(userGroup, door, doorGroup), 0u) << "access granted";
    Screenshot("diagnostics-live-access.png");

    // The link dropped closes the window at its next tick.
    panel->Command("drop");
    ASSERT_TRUE(Shows([&] { return !form->isVisible(); }));
}
} // namespace
