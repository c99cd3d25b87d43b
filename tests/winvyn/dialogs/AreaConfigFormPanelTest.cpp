// The area dialog end to end with the real main window and link against panelsim on loopback:
// connect, download, open the dialog from the side tool bar, rename an area and tick a PAC,
// New, Delete and renumber; and the same offline, saved to a file and read back.

#include "DialogPanelSupport.h"

#include "winvyn/dialogs/AreaConfigForm.h"

#include <QCheckBox>
#include <QFileDialog>

#include <filesystem>

namespace
{
// Both tests share EditAreas: connected, it waits for panelsim's log line after each save and New;
// offline, there is no panel to wait for and the program's own entities are checked at once.
class AreaDialogPanel : public TDialogPanelTest
{
protected:
    TAreaConfigForm* ClickAreas() { return ClickSideItem<TAreaConfigForm>(VYN_CLASS_AREA); }
    void AddPac(std::uint32_t number)
    {
        TVynEntity* pac = main->GetOrCreateEntity(VYN_CLASS_PAC, 0, number);
        ASSERT_NE(pac, nullptr);
        main->CommitEntity(pac);
    }

    // Rename area 1 and tick PAC 2; New; Delete area 3; renumber the new area to 7.
    void EditAreas(TAreaConfigForm* form, bool connected)
    {
        form->SelectEntity(1);
        form->EditName()->setText("Magazijn");
        // The boxes count from 0, so box 1 stands for PAC 2 here, as the reference checked below
        // shows.
        form->PacBox(1)->setChecked(true);
        form->BtnSaveClick();
        if (connected)
        {
            ASSERT_TRUE(PanelSays("applied UPDATE AREA 1"));
        }
        EXPECT_STREQ(Open().FindEntity(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
        EXPECT_TRUE(RefersTo(Open().FindEntity(VYN_CLASS_AREA, 1), VYN_CLASS_PAC, 2));

        // Asked before the click, since New takes this number and the list would then give
        // another.
        const std::uint32_t free = Open().GetList(VYN_CLASS_AREA)->FreeId(1);
        form->BtnNewClick();
        if (connected)
        {
            ASSERT_TRUE(PanelSays("applied CREATE AREA " + std::to_string(free)));
        }
        ASSERT_NE(Open().FindEntity(VYN_CLASS_AREA, free), nullptr);
        EXPECT_EQ(form->SelectedEntity(), Open().FindEntity(VYN_CLASS_AREA, free));

        form->SelectEntity(3);
        // The answer has to be ready before the click, because the question is asked while the
        // click is handled.
        prompter.messageAnswers = {MR_YES};
        form->BtnDeleteClick();
        // Connected, the area goes once the panel's answer to the REMOVE arrives.
        ASSERT_TRUE(
            RunEventsUntil([&] { return Open().FindEntity(VYN_CLASS_AREA, 3) == nullptr; }, patienceMs));
        EXPECT_EQ(form->EntityNode(3), nullptr);

        form->SelectEntity(free);
        form->EditId()->setEnabled(true);
        form->EditId()->setText("7");
        // Return in the number box carries out the renumbering; setting the text alone does not.
        form->EditIdKeyPress('\r');
        EXPECT_NE(Open().FindEntity(VYN_CLASS_AREA, 7), nullptr);
        // The old number has to be gone as well, or the area would have been copied instead of
        // moved.
        EXPECT_EQ(Open().FindEntity(VYN_CLASS_AREA, free), nullptr);
        EXPECT_NE(form->EntityNode(7), nullptr);
        // Kept for the connected test, which looks for the area in the panel under the number it
        // was created with, although the program now has it as 7.
        newNumber = free;
    }

    // The number New gave the area, before it was changed to 7; 0 until EditAreas has run to its
    // end.
    std::uint32_t newNumber{0};
};

TEST_F(AreaDialogPanel, EditsInTheDialogReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    AddPac(1);
    AddPac(2);
    ASSERT_TRUE(PanelSays("applied CREATE PAC 2"));
    TAreaConfigForm* form = ClickAreas();
    ASSERT_NE(form, nullptr);
    // isVisibleTo asks whether the box would show if the form did, so the answer does not depend
    // on the form itself being on screen. With two PACs boxes 0 and 1 are in use and box 2 is
    // hidden.
    EXPECT_TRUE(form->PacBox(1)->isVisibleTo(form));
    EXPECT_FALSE(form->PacBox(2)->isVisibleTo(form)) << "two PACs: two boxes";
    EditAreas(form, true);

    // Filled from what the panel holds after the close, so the checks below do not look at the
    // program's own entities.
    TVynDB held;
    CloseAndReadPanel(held);
    ASSERT_NE(held.FindEntity(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_STREQ(held.FindEntity(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
    EXPECT_TRUE(RefersTo(held.FindEntity(VYN_CLASS_AREA, 1), VYN_CLASS_PAC, 2));
    EXPECT_NE(held.FindEntity(VYN_CLASS_AREA, newNumber), nullptr);
    EXPECT_EQ(held.FindEntity(VYN_CLASS_AREA, 3), nullptr);
}

TEST_F(AreaDialogPanel, OfflineEditsMarkTheLocationModifiedAndSurviveSaveAndReopen)
{
    OpenLocation();
    // Nothing is downloaded here, so the areas EditAreas works on besides area 1 are made by hand;
    // it deletes area 3, and area 2 serves the pending edit further on.
    for (std::uint32_t number = 2; number <= 4; ++number)
    {
        TVynEntity* area = main->GetOrCreateEntity(VYN_CLASS_AREA, 0, number);
        area->SetSynced(1);
        main->CommitEntity(area);
    }
    AddPac(1);
    AddPac(2);
    // Cleared after the preparations, so that the flag checked after EditAreas can only come from
    // the edits in the dialog.
    main->SetModified(false);
    TAreaConfigForm* form = ClickAreas();
    ASSERT_NE(form, nullptr);
    EditAreas(form, false);
    EXPECT_TRUE(main->Modified());

    // An edit still pending is stored by File > Save.
    form->SelectEntity(2);
    // BtnSaveClick is left out on purpose: the name is still only in the edit box when the file is
    // saved.
    form->EditName()->setText("Kantine");
    TVynDB saved;
    const std::string file = folder.path + "/Data/Klantgroep 1/Kantoor/kantoor.dat";
    // Queued before the menu click, as the file dialog is modal and has to be answered while that
    // click is running. The handler picks the file and accepts.
    prompter.modals.push_back(
        [file](QDialog& dialog)
        {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
            return int(QDialog::Accepted);
        });
    main->MenuSaveFileClick();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(main->Modified());
    EXPECT_STREQ(Open().FindEntity(VYN_CLASS_AREA, 2)->Name(), "Kantine");
    // A copy taken after the save and before the close, as Open() gives the reopened location's
    // entities later on.
    saved.Assign(&Open());

    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);
    ASSERT_TRUE(main->OpenLocation(location));
    ASSERT_TRUE(main->OpenLocationFile(file));
    TVynDB reopened;
    reopened.Assign(&Open());
    // Dropped from both sides, so that a reference list which is merely empty on one side and
    // absent on the other does not count as a difference.
    DropEmptyReferenceLists(reopened);
    DropEmptyReferenceLists(saved);
    for (const T_VynClass kind : {VYN_CLASS_AREA, VYN_CLASS_PAC})
    {
        // With equal sizes, finding each saved entity again also shows that the file brought no
        // extra ones.
        ASSERT_EQ(reopened.GetList(kind)->Size(), saved.GetList(kind)->Size());
        for (const TVynEntity* entity = saved.GetList(kind)->First(); entity; entity = entity->Next())
        {
            // Looked up by number instead of walking both lists side by side, so the order in the
            // file does not matter.
            const TVynEntity* read = reopened.FindEntity(kind, entity->Index());
            ASSERT_NE(read, nullptr) << entity->Index();
            EXPECT_TRUE(*read == *entity) << entity->Index();
        }
    }
    // Checked against fixed values too: the comparison above would also pass if an edit were
    // absent from both copies.
    EXPECT_STREQ(reopened.FindEntity(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
    EXPECT_NE(reopened.FindEntity(VYN_CLASS_AREA, 7), nullptr);
}
} // namespace
