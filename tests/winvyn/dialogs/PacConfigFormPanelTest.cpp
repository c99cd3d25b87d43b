// The receiving-centre dialog end to end with the real main window and link against panelsim on
// loopback: PACs added through the dialog, and a type change whose pairing question is answered
// Abort and then Yes, reach the panel.

#include "DialogPanelSupport.h"

#include "winvyn/dialogs/PacConfigForm.h"
#include "winvyn/model/kinds/VynPac.h"

#include <QPushButton>

namespace
{
class PacDialogPanel : public TDialogPanelTest
{
protected:
    std::size_t Count(const std::string& line)
    {
        std::size_t count = 0;
        for (const std::string& seen : panel->Lines())
            count += seen == line ? 1 : 0;
        return count;
    }
    bool PanelSaysAgain(const std::string& line, std::size_t before)
    {
        return RunEventsUntil([&] { return Count(line) > before; }, patienceMs);
    }
};

TEST_F(PacDialogPanel, PacsAddedAndTheirTypesPairedReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    auto* pacs = ClickSideItem<TPacConfigForm>(VYN_CLASS_PAC);
    ASSERT_NE(pacs, nullptr);
    const int before = main->EntityCount(VYN_CLASS_PAC);
    ASSERT_LT(before, location->MaxPacCount());
    ASSERT_FALSE(pacs->btnAddPacs()->isHidden());

    prompter.messageAnswers = {MR_OK, MR_OK};
    pacs->btnAddPacsClick();
    ASSERT_TRUE(PanelSays("applied CREATE PAC " + std::to_string(location->MaxPacCount())));

    // PAC 2 becomes a backup over "ATS5 (AL2 over IP)".
    pacs->SelectEntity(2);
    pacs->SelectMode(2);
    pacs->ComboConnectionModeChange();
    pacs->SelectType(2);
    pacs->ComboConnectionTypeChange();
    std::size_t updates = Count("applied UPDATE PAC 2");
    pacs->BtnSaveClick();
    ASSERT_TRUE(PanelSaysAgain("applied UPDATE PAC 2", updates));
    // The program reads PAC 2 back after its CREATE and its UPDATE; the first answer holds the
    // PAC as made. The panel has the second read-back only once the program handled the first.
    ASSERT_TRUE(RunEventsUntil([&] { return Count("query CONFIG PAC 2") >= 2; }, patienceMs));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return dynamic_cast<TVynPac*>(Open().FindEntity(VYN_CLASS_PAC, 2))->ConnectionType() == 2; },
        patienceMs));

    // PAC 1 asks for "ATS5 PLUS": its backup must follow. Abort leaves both as they were.
    pacs->SelectEntity(1);
    prompter.messageAnswers = {MR_ABORT};
    pacs->SelectType(10);
    pacs->ComboConnectionTypeChange();
    EXPECT_NE(pacs->SelectedType(), 10);
    EXPECT_EQ(dynamic_cast<TVynPac*>(Open().FindEntity(VYN_CLASS_PAC, 2))->ConnectionType(), 2);

    // Yes changes PAC 2 at once, on the panel too. The panel's answers are let in only after
    // the save: each is followed by a re-read that shows the stored PAC again.
    updates = Count("applied UPDATE PAC 2");
    const std::size_t firstUpdates = Count("applied UPDATE PAC 1");
    prompter.messageAnswers = {MR_YES};
    pacs->SelectType(10);
    pacs->ComboConnectionTypeChange();
    EXPECT_EQ(dynamic_cast<TVynPac*>(Open().FindEntity(VYN_CLASS_PAC, 2))->ConnectionType(), 128);
    pacs->BtnSaveClick();
    ASSERT_TRUE(PanelSaysAgain("applied UPDATE PAC 2", updates));
    ASSERT_TRUE(PanelSaysAgain("applied UPDATE PAC 1", firstUpdates));

    TVynDB held;
    CloseAndReadPanel(held);
    const auto* primary = dynamic_cast<const TVynPac*>(held.FindEntity(VYN_CLASS_PAC, 1));
    const auto* backup = dynamic_cast<const TVynPac*>(held.FindEntity(VYN_CLASS_PAC, 2));
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(primary->ConnectionType(), 10);
    EXPECT_EQ(primary->Mode, 0);
    EXPECT_EQ(backup->ConnectionType(), 128);
    EXPECT_EQ(backup->Mode, 2);
    EXPECT_NE(held.FindEntity(VYN_CLASS_PAC, std::uint32_t(location->MaxPacCount())), nullptr);
}
} // namespace
