// The diagnostics window: its poll cycle, the list and its selection, the entity messages,
// closing when the link drops, the Diagnostics button, and the areas tab with Arm and
// Disarm under the user's rights.

#include "DiagnTestSupport.h"

#include "winvyn/link/LinkHost.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

namespace
{
// Runs the diagnostics window against a test link that records each request as a line of text.
// Timer ticks, clicks, selections and entity messages are fed in from the tests, which compare the
// recorded requests, the entity list and the area tree with expected values. Requests empties the
// record as it returns it, so a test that drops one result starts counting from that point. Tests
// that expect requests call Connect first, and those that change an area's state call
// OnDiagnosticsResult before they read the tree or the buttons.
class DiagnWindow : public TDiagnTest
{
protected:
    // Copies the record before clearing it, so two calls in a row give the second one only what
    // was sent in between.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> requests = link->requests;
        link->requests.clear();
        return requests;
    }
    // Flattens a node and its children depth first. Every level of recursion puts two more spaces
    // before the texts below it, so a grandchild of the root starts with four spaces.
    static std::vector<std::string> TreeTexts(const QTreeWidgetItem* node)
    {
        std::vector<std::string> texts{node->text(0).toStdString()};
        for (int i = 0; i < node->childCount(); ++i)
            for (const std::string& text : TreeTexts(node->child(i)))
                texts.push_back("  " + text);
        return texts;
    }
    std::vector<std::string> Tree() const
    {
        // Only the first top-level item is read; an empty tree gives an empty list instead of
        // passing a null node on.
        return form->tvAreaDiagn->topLevelItemCount() ? TreeTexts(form->tvAreaDiagn->topLevelItem(0))
                                                      : std::vector<std::string>{};
    }
};

const std::string mbus = "diagnostics " + std::to_string(XML_MBUS);
const std::string area = "diagnostics " + std::to_string(XML_AREA);

TEST_F(DiagnWindow, APollCycleIsNineStepsOfTwoSeconds)
{
    Add(VYN_CLASS_AREA, 1);
    Connect();
    main->OnPanelLoggedIn();
    ShowOn(VYN_CLASS_AREA, 1);
    // Drops what connecting and showing the window sent, so the first tick starts with an empty
    // record.
    Requests();
    // Four ticks of 500 ms make one step.
    std::vector<std::string> cycle;
    // Nine steps of four ticks make 36 ticks, or 18 seconds at 500 ms a tick.
    for (int tick = 0; tick < 36; ++tick)
    {
        form->Timer1Timer();
        const std::vector<std::string> sent = Requests();
        // Ticks count from 0, so a step falls due on ticks 3, 7, 11 and so on up to 35.
        if (tick % 4 != 3)
        {
            EXPECT_TRUE(sent.empty()) << tick;
        }
        else
        {
            ASSERT_EQ(sent.size(), 1u) << tick;
            cycle.push_back(sent[0]);
        }
    }
    // Four pairs of a force and an area request fill steps one to eight; the module query takes
    // the ninth.
    EXPECT_EQ(cycle, (std::vector<std::string>{"force 0", area, "force 0", area, "force 0", area, "force 0",
                                               area, mbus}));
    // On the access tab only the module query goes, and so it does while hidden; not while busy.
    form->SelectTab(VYN_CLASS_CARD_READER);
    Requests();
    std::vector<std::string> sent;
    // These 36 ticks again span a whole cycle, so a query that goes out once per cycle shows up
    // exactly once, and the eight other steps stay silent.
    for (int tick = 0; tick < 36; ++tick)
    {
        form->Timer1Timer();
        for (const std::string& request : Requests())
            sent.push_back(request);
    }
    EXPECT_EQ(sent, std::vector<std::string>{mbus});
    form->hide();
    Requests();
    for (int tick = 0; tick < 36; ++tick)
        form->Timer1Timer();
    EXPECT_EQ(Requests(), std::vector<std::string>{mbus});
    link->busy = true;
    for (int tick = 0; tick < 36; ++tick)
        form->Timer1Timer();
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DiagnWindow, SelectingAnEntityAsksForItsDiagnosticsOnce)
{
    auto* plain = Add<TVynDevice>(VYN_CLASS_MODULE, 1);
    // The two modules differ in type: selecting the one of type 14 brings up the module test
    // controls, the one of type 4 leaves them hidden.
    plain->TVynDeviceData::Type = 4;
    auto* dialer = Add<TVynDevice>(VYN_CLASS_MODULE, 2);
    dialer->TVynDeviceData::Type = 14;
    Connect();
    ShowOn(VYN_CLASS_MODULE);
    EXPECT_EQ(form->SelectedEntity(), plain);
    // Showing names the entity, and so does the selection it makes.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"diagnosed 1 1 1", "diagnosed 1 1 1", "force 0", mbus}));
    EXPECT_FALSE(form->pnlModuleTestCtrls->isVisibleTo(form.get()));
    Select(1);
    EXPECT_TRUE(Requests().empty()) << "the item already selected sends nothing";
    Select(2);
    // The middle number of the first request is the number of the module now selected. The force
    // and module requests follow at once, without a timer tick.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"diagnosed 1 2 1", "force 0", mbus}));
    EXPECT_TRUE(form->pnlModuleTestCtrls->isVisibleTo(form.get()));
    // The module test: both texts needed.
    EXPECT_FALSE(form->btnTestMbusDialer->isEnabled());
    form->edPhoneNr->setText("0201234567");
    EXPECT_FALSE(form->btnTestMbusDialer->isEnabled());
    form->edAccountNr->setText("1234");
    EXPECT_TRUE(form->btnTestMbusDialer->isEnabled());
    EXPECT_TRUE(form->btnCancelTest->isEnabled());
    form->btnTestMbusDialer->click();
    form->btnCancelTest->click();
    // The account number comes before the @ and the phone number after it, the reverse of the
    // order in which the fields were filled. Cancelling sends a fixed word in their place.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"moduletest 1234@0201234567", "moduletest CANCEL_TEST"}));
    form->hide();
    // Hiding the window withdraws the diagnosed entity and empties the list as well.
    EXPECT_EQ(Requests(), std::vector<std::string>{"diagnosed none 0"});
    EXPECT_EQ(form->lbEntities->count(), 0);
}

TEST_F(DiagnWindow, EntityMessagesKeepTheListInStep)
{
    Add(VYN_CLASS_AREA, 2, "Kantoor");
    Add(VYN_CLASS_AREA, 3, "Hal");
    ShowOn(VYN_CLASS_AREA);
    ASSERT_EQ(form->lbEntities->count(), 2);
    Add(VYN_CLASS_AREA, 1, "Voor");
    Add(VYN_CLASS_AREA, 9, "Achter");
    Add(VYN_CLASS_INPUT, 1, "Deur");
    // Four calls add two rows: 9 goes to the end and 1 to the front, the input is of another kind
    // than the tab shows, and the second call for area 1 finds it already listed. The list then
    // holds 1, 2, 3 and 9.
    form->OnEntityAdded(VYN_CLASS_AREA, 9);
    form->OnEntityAdded(VYN_CLASS_AREA, 1);
    form->OnEntityAdded(VYN_CLASS_INPUT, 1);
    form->OnEntityAdded(VYN_CLASS_AREA, 1);
    ASSERT_EQ(form->lbEntities->count(), 4);
    EXPECT_EQ(ItemNumber(0), 1u);
    EXPECT_EQ(ItemNumber(3), 9u) << "a number past the count is appended";
    EXPECT_EQ(form->lbEntities->height(), 4 * TDiagnForm::itemHeight);
    location->Configuration()->FindEntity(VYN_CLASS_AREA, 3)->SetName("Gang");
    form->OnEntityChanged(VYN_CLASS_AREA, 3);
    EXPECT_EQ(form->lbEntities->item(2)->text(), "Gang");
    // Area 12 is in the configuration but was never reported as added to the window, so its
    // removal finds no row and the count stays 4.
    TVynEntity* other = Add(VYN_CLASS_AREA, 12);
    form->OnEntityRemoved(other);
    EXPECT_EQ(form->lbEntities->count(), 4);
    form->lbEntities->setCurrentRow(0);
    // The removed area is the selected one, and the selection passes to the area that followed it,
    // number 2.
    form->OnEntityRemoved(location->Configuration()->FindEntity(VYN_CLASS_AREA, 1));
    EXPECT_EQ(form->lbEntities->count(), 3);
    EXPECT_EQ(form->SelectedEntity(), location->Configuration()->FindEntity(VYN_CLASS_AREA, 2));
    // Posted, the messages reach the window through its handle.
    Add(VYN_CLASS_AREA, 5);
    Platform::PostMessage(form->Handle(), WM_ENTITY_ADDED, VYN_CLASS_AREA, 5);
    // A posted message is handled only when events run, so the row for area 5 is awaited rather
    // than checked straight after the post.
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            for (int i = 0; i < form->lbEntities->count(); ++i)
                if (ItemNumber(i) == 5)
                    return true;
            return false;
        }));
}

TEST_F(DiagnWindow, AHiddenWindowRefillsWhenShownAndTheDroppedLinkClosesIt)
{
    Add(VYN_CLASS_AREA, 1);
    // Filling a window that is not visible only notes that a refill is due; the button click below
    // shows the window and settles it.
    form->FillEntityList();
    EXPECT_TRUE(form->RefillPending());
    Connect();
    main->findChild<QToolButton*>("BtnDiagnostics")->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->RefillPending());
    EXPECT_EQ(form->windowModality(), Qt::NonModal);
    EXPECT_EQ(form->lbEntities->count(), 0) << "the modules tab lists the modules";
    form->SelectTab(VYN_CLASS_AREA);
    EXPECT_EQ(form->lbEntities->count(), 1);
    main->OnLinkState(0, 0);
    // The window is shown again after the link state changed, so the closing checked here comes
    // from the timer tick.
    form->show();
    form->Timer1Timer();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(DiagnWindow, OlderFirmwareShowsTheWindowModal)
{
    T_VynProductVersion version{};
    version.major = 2;
    version.minor = 0x10;
    // Set before the button is clicked, because the click decides the modality. In the test above,
    // which sets no version, the same button opens the window non-modal.
    location->SetVersion(version);
    Connect();
    main->BtnDiagnosticsClick();
    EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
    form->hide();
}

// Without a window manager an unplaced window opens at the screen's corner, over the main
// window's menus: the window opens in the middle of the main window, and then where it was left.
TEST_F(DiagnWindow, OpensInTheMiddleOfTheMainWindowThenWhereItWasLeft)
{
    main->setGeometry(40, 30, 720, 540);
    main->show();
    // Leaving frames aside, the main window's middle lies near (400, 300), so a window of 500 by
    // 400 should open near (150, 100).
    form->resize(500, 400);
    Connect();
    main->BtnDiagnosticsClick();
    const QRect owner = main->frameGeometry();
    const QRect shown = form->frameGeometry();
    // Within the frame the window system adds once it is shown.
    EXPECT_LE((shown.center() - owner.center()).manhattanLength(), 6) << shown.x() << " in " << owner.x();
    form->move(20, 30);
    form->hide();
    main->BtnDiagnosticsClick();
    EXPECT_EQ(form->pos(), QPoint(20, 30));
    form->hide();
}

TEST_F(DiagnWindow, TheAreaTreeShowsStateStatusZonesAndTroubles)
{
    auto* hal = Add<TVynArea>(VYN_CLASS_AREA, 1, "Hal");
    ShowOn(VYN_CLASS_AREA, 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"001. Hal", "  Geen diagnose data"}));
    // Both buttons stay off as long as the area has no valid status.
    EXPECT_FALSE(form->btnArm->isEnabled());
    EXPECT_FALSE(form->btnDisarm->isEnabled());
    hal->Status().StatusValid = 1;
    hal->Status().CanArmAway = 1;
    // 0x42 is state 2 with bit 0x40 added: the tree shows the armed line and, for the extra bit, a
    // second line with the mode.
    hal->SetState(0x42);
    form->OnDiagnosticsResult();
    EXPECT_EQ(Tree(),
              (std::vector<std::string>{"001. Hal", "  Status:", "    Ingeschakeld", "    Aanwezig mode",
                                        "  Kan afwezig inschakelen: Ja", "  Kan aanwezig inschakelen: Nee",
                                        "  Open Zones", "    Geen", "  Storingen", "    Geen"}));
    EXPECT_TRUE(form->btnArm->isEnabled());
    EXPECT_TRUE(form->btnDisarm->isEnabled());
    hal->Status().OpenZones = {{"Voordeur", 0}};
    // The number picks the text from TroubleName, and the tree puts the name given here after it,
    // separated by a comma.
    hal->Status().Troubles = {{"Voeding", 2}};
    hal->SetState(3);
    form->OnDiagnosticsResult();
    const std::vector<std::string> tree = Tree();
    // Index 2 is the state itself, after the area's name and the status heading.
    EXPECT_EQ(tree[2], "    Inloop vertraging");
    EXPECT_NE(std::find(tree.begin(), tree.end(), "    Voordeur"), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "    " + std::string(TroubleName(2)) + ", Voeding"),
              tree.end());
    EXPECT_FALSE(form->btnDisarm->isEnabled()) << "entry delay cannot be disarmed";
    hal->SetState(4);
    form->OnDiagnosticsResult();
    EXPECT_TRUE(form->btnDisarm->isEnabled()) << "exit delay can";
    Add(VYN_CLASS_AREA, 2, "Magazijn");
    form->OnEntityAdded(VYN_CLASS_AREA, 2);
    Screenshot("diagnostics-areas.png");
    // The extra bit changes the picture too: 0x42 gives 1 where plain 0x02 gives 0. A state
    // without a picture, such as 0x09, gives -1.
    EXPECT_EQ(TDiagnForm::AreaPicture(0x42), 1);
    EXPECT_EQ(TDiagnForm::AreaPicture(0x02), 0);
    EXPECT_EQ(TDiagnForm::AreaPicture(0x01), 2);
    EXPECT_EQ(TDiagnForm::AreaPicture(0x00), 3);
    EXPECT_EQ(TDiagnForm::AreaPicture(0x09), -1);
    // A reset clears the area's diagnostics until the next answer.
    form->ResetExtDiagnostics();
    EXPECT_EQ(hal->Status().StatusValid, 0);
}

TEST_F(DiagnWindow, ArmAndDisarmNeedTheUsersRights)
{
    auto* hal = Add<TVynArea>(VYN_CLASS_AREA, 4, "Hal");
    Connect();
    ShowOn(VYN_CLASS_AREA, 4);
    // click() does nothing on a disabled button, so the area first needs a status and a state that
    // enable both.
    hal->Status().StatusValid = 1;
    hal->Status().CanArmAway = 1;
    hal->SetState(2);
    form->OnDiagnosticsResult();
    Requests();
    form->btnArm->click();
    form->btnDisarm->click();
    // The first number is the area, the second 1 to arm and 0 to disarm.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"arm 4 1", "arm 4 0"}));
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_ARM_AREAS);
    prompter.shown.clear();
    form->btnArm->click();
    EXPECT_TRUE(Requests().empty());
    // The button is still enabled without the right; the click ends in a message instead of a
    // request, while disarming goes on working.
    EXPECT_TRUE(prompter.WasShown(MainText(75)));
    form->btnDisarm->click();
    EXPECT_EQ(Requests(), std::vector<std::string>{"arm 4 0"});
    // This replaces the whole set of rights, so arming is allowed again and only disarming is
    // missing.
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_DISARM_AREAS);
    form->btnDisarm->click();
    EXPECT_TRUE(Requests().empty());
}
} // namespace
