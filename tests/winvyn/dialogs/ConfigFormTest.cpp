// The configuration dialog base on the real main window offscreen: the entity tree and its
// updates, the working copy and auto-save, New, Delete and renumbering, the rights, and the
// validation of pincodes, UIDs and the antimask question.

#include "DialogTestSupport.h"

#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/dialogs/AreaConfigForm.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInovonicsButton.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/ShellTexts.h"

#include <QCheckBox>
#include <QListWidget>
#include <QStyleOptionViewItem>
#include <QTabWidget>

#include <cstring>

namespace
{
// Tests the configuration dialogs along two routes: Areas opens the real area dialog through the
// main window, and Base builds a bare TConfigForm of one kind and fills its tree by hand. In both,
// an edit goes into a working copy first, and a save or a move of the selection validates it and
// writes it to the stored entity. The tests therefore compare three things: the controls, the
// working copy and the database. Questions are answered from a queue in prompter, which also
// records the messages, so it is cleared wherever a later check must see only new ones.
constexpr const char* notAllowed = "Niet toegestaan!";

class ConfigForm : public TDialogTest
{
protected:
    // Four areas and two PACs.
    void SetUp() override
    {
        // The base class comes first because it makes the main window and the location used here.
        // Entities are added only where the opened configuration lacks them, as a number can be
        // used once per kind.
        TDialogTest::SetUp();
        for (std::uint32_t number = 1; number <= 4; ++number)
            if (!Find(VYN_CLASS_AREA, number))
                Add(VYN_CLASS_AREA, number);
        for (std::uint32_t number = 1; number <= 2; ++number)
            if (!Find(VYN_CLASS_PAC, number))
                Add(VYN_CLASS_PAC, number);
        // Tests start from an unmodified configuration, so a mark found later comes from their own
        // steps.
        main->SetModified(false);
    }
    TAreaConfigForm* Areas() { return OpenDialog<TAreaConfigForm>(3); }
    // A bare base dialog of the kind, as the main window would make it.
    std::unique_ptr<TConfigForm> Base(std::uint8_t kind)
    {
        // The tree is filled from what the database holds now, so a test makes its entities and
        // connections before it calls this. A kind without a list gives an empty tree. The caller
        // owns the dialog.
        auto form = std::make_unique<TConfigForm>(*main, location);
        form->SetKind(kind);
        if (const TVynList* list = Db().GetList(T_VynClass(kind)))
            for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
                form->UpdateEntityNode(entity);
        return form;
    }
};

TEST_F(ConfigForm, TheTreeShowsEveryAreaWithItsReferenceGroupsAndSelectsTheFirst)
{
    TAreaConfigForm* form = Areas();
    ASSERT_NE(form, nullptr);
    const int areas = main->EntityCount(VYN_CLASS_AREA);
    ASSERT_GT(areas, 1);
    QTreeWidget* tree = form->EntityTree();
    ASSERT_EQ(tree->topLevelItemCount(), areas);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(),
              std::string("001. ") + Find(VYN_CLASS_AREA, 1)->Name());
    // The numbers in front of the names are padded to three digits, so sorting by text equals
    // sorting by number: "002." comes before "010.".
    QStringList sorted = TopTexts(tree);
    sorted.sort();
    EXPECT_EQ(TopTexts(tree), sorted);
    EXPECT_EQ(form->SelectedEntity(), Find(VYN_CLASS_AREA, 1));
    EXPECT_EQ(form->EditId()->text().toStdString(), "1");
    EXPECT_EQ(form->EditName()->text().toStdString(), Find(VYN_CLASS_AREA, 1)->Name());
    EXPECT_TRUE(form->TabSheetConfiguration()->isEnabled());
}

TEST_F(ConfigForm, AKindWithoutEntitiesShowsNothingAndDisablesThePages)
{
    main->RemoveEntityByNumber(VYN_CLASS_AREA, 1);
    // The first entity is fetched anew in each pass, since the one just removed can no longer lead
    // to the next. The dialog opens only when the list is empty.
    while (Db().GetList(VYN_CLASS_AREA)->First())
        main->RemoveEntity(Db().GetList(VYN_CLASS_AREA)->First());
    TAreaConfigForm* form = Areas();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->EntityTree()->topLevelItemCount(), 0);
    EXPECT_TRUE(form->EditId()->text().isEmpty());
    EXPECT_TRUE(form->EditName()->text().isEmpty());
    for (int i = 0; i < form->PageControl()->count(); ++i)
        EXPECT_FALSE(form->PageControl()->widget(i)->isEnabled());
}

TEST_F(ConfigForm, AnotherKindIsIgnoredAndRoleListsGetNoGroup)
{
    auto form = Base(VYN_CLASS_AREA);
    const int before = form->EntityTree()->topLevelItemCount();
    // The system entity is of another kind, whichever number it has, so the area tree must not
    // take it in.
    form->UpdateEntityNode(Find(VYN_CLASS_SYSTEM, 1) ? Find(VYN_CLASS_SYSTEM, 1)
                                                     : Db().GetList(VYN_CLASS_SYSTEM)->First());
    // PAC 1 and area 1 share their number. A dialog that looked at the number alone would drop the
    // area's node here and change the count.
    form->DeleteEntityNode(VYN_CLASS_PAC, 1);
    EXPECT_EQ(form->EntityTree()->topLevelItemCount(), before);

    TVynEntity* area = Find(VYN_CLASS_AREA, 1);
    form->AddReferenceNode(1, area); // an area refers to nothing of kind 3 here: the group is "Blokken"
    QTreeWidgetItem* node = form->EntityNode(1);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(ChildTexts(node).contains("Blokken"));
    form->RemoveReferenceNode(1, area);
    EXPECT_FALSE(ChildTexts(node).contains("Blokken")) << "a group left empty goes";
}

TEST_F(ConfigForm, ReferencesShowAsGroupsWithTheirEntitiesSorted)
{
    TVynEntity* area = Find(VYN_CLASS_AREA, 2);
    TVynEntity* pac1 = Find(VYN_CLASS_PAC, 1);
    TVynEntity* pac2 = Find(VYN_CLASS_PAC, 2);
    ASSERT_TRUE(area && pac1 && pac2);
    // The PACs are connected in reverse, 2 before 1, so the expected order can come only from
    // sorting and not from the order of connecting.
    area->Connect(pac2);
    area->Connect(pac1);
    auto form = Base(VYN_CLASS_AREA);
    QTreeWidgetItem* node = form->EntityNode(2);
    ASSERT_NE(node, nullptr);
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == "Pacs")
            group = node->child(i);
    ASSERT_NE(group, nullptr) << ChildTexts(node).join(",").toStdString();
    EXPECT_EQ(ChildTexts(group),
              (QStringList{QString("001. ") + pac1->Name(), QString("002. ") + pac2->Name()}));
}

TEST_F(ConfigForm, MovingTheSelectionSavesTheEditsOfTheEntityShownBefore)
{
    TAreaConfigForm* form = Areas();
    ASSERT_NE(form, nullptr);
    form->EditName()->setText("Magazijn");
    // There is no save call here: moving from area 1 to area 2 is what stores the name and
    // relabels node 1.
    form->SelectEntity(2);
    EXPECT_STREQ(Find(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
    EXPECT_TRUE(main->Modified());
    EXPECT_EQ(form->EntityNode(1)->text(0).toStdString(), "001. Magazijn");
    EXPECT_EQ(form->EditId()->text().toStdString(), "2");

    // Under the same entity, a reference node shows the stored entity again: edits are dropped.
    form->EditName()->setText("Kantine");
    // Selecting the entity that is already shown does not save. The working copy is loaded again
    // from the store, so "Kantine" is gone.
    form->SelectEntity(2);
    EXPECT_EQ(form->EditName()->text().toStdString(), Find(VYN_CLASS_AREA, 2)->Name());
}

TEST_F(ConfigForm, AnEmptyNameKeepsTheStoredOne)
{
    TAreaConfigForm* form = Areas();
    const std::string before = Find(VYN_CLASS_AREA, 1)->Name();
    // An empty name is no error either: the save goes through its usual path and leaves the name
    // alone.
    form->EditName()->clear();
    form->BtnSaveClick();
    EXPECT_EQ(Find(VYN_CLASS_AREA, 1)->Name(), before);
}

TEST_F(ConfigForm, NewTakesTheFirstFreeNumberAndDeleteSelectsANeighbour)
{
    TAreaConfigForm* form = Areas();
    const int before = main->EntityCount(VYN_CLASS_AREA);
    // This leaves a gap between 1 and 3. The open dialog must drop the node at once, as the test
    // runs no events before it looks.
    main->RemoveEntityByNumber(VYN_CLASS_AREA, 2);
    EXPECT_EQ(form->EntityNode(2), nullptr);
    form->BtnNewClick();
    ASSERT_NE(Find(VYN_CLASS_AREA, 2), nullptr) << "the gap is filled first";
    EXPECT_EQ(main->EntityCount(VYN_CLASS_AREA), before);
    EXPECT_EQ(form->SelectedEntity(), Find(VYN_CLASS_AREA, 2));

    prompter.messageAnswers = {MR_YES};
    form->BtnDeleteClick();
    EXPECT_TRUE(prompter.WasShown("Weet u het zeker?"));
    EXPECT_EQ(Find(VYN_CLASS_AREA, 2), nullptr);
    EXPECT_EQ(form->SelectedEntity(), Find(VYN_CLASS_AREA, 1)) << "the previous sibling";

    // Area 1 has no sibling before it, and area 2 went in the step above, so the neighbour that
    // remains is 3.
    form->SelectEntity(1);
    prompter.messageAnswers = {MR_YES};
    form->BtnDeleteClick();
    EXPECT_EQ(form->SelectedEntity(), Find(VYN_CLASS_AREA, 3)) << "the next one when it was the first";
}

TEST_F(ConfigForm, TheLastAreaCannotBeDeleted)
{
    TAreaConfigForm* form = Areas();
    while (main->EntityCount(VYN_CLASS_AREA) > 1)
    {
        // Each deletion asks its own question, so a fresh Yes is queued in every pass. The loop
        // ends because each pass removes one area.
        prompter.messageAnswers = {MR_YES};
        form->EntityTreeKeyDown(46);
    }
    prompter.shown.clear();
    // No answer is queued and no message may appear: for the last area, button and key stop before
    // the question.
    form->BtnDeleteClick();
    form->EntityTreeKeyDown(46);
    EXPECT_EQ(main->EntityCount(VYN_CLASS_AREA), 1);
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ConfigForm, RenumberingMovesTheEntityOrRefusesATakenNumber)
{
    TAreaConfigForm* form = Areas();
    TVynEntity* first = Find(VYN_CLASS_AREA, 1);
    form->EditId()->setEnabled(true);
    // Area 3 exists from SetUp, so the number is taken. The field goes back to 1 and does not keep
    // the refused text.
    form->EditId()->setText("3");
    form->EditIdKeyPress('\r');
    EXPECT_TRUE(prompter.WasShown("Kan index niet wijzigen!"));
    EXPECT_EQ(form->EditId()->text().toStdString(), "1");

    // Areas 1 to 4 are taken, so the free number is none of these, and the check that node 1 has
    // gone cannot fail by chance.
    const auto free = Db().GetList(VYN_CLASS_AREA)->FreeId(1);
    form->EditId()->setText(QString::number(free));
    form->EditIdKeyPress('\r');
    // The same object gets the new number. The pointer taken before stays valid, and the selection
    // follows the entity and not the number.
    EXPECT_EQ(first->Index(), free);
    EXPECT_NE(form->EntityNode(free), nullptr);
    EXPECT_EQ(form->EntityNode(1), nullptr);
    QStringList sorted = TopTexts(form->EntityTree());
    sorted.sort();
    EXPECT_EQ(TopTexts(form->EntityTree()), sorted) << "the node moved to its new place";
    EXPECT_EQ(form->SelectedEntity(), first);
}

TEST_F(ConfigForm, WithoutRightsTwoAndFourNewSaveAndDeleteAreRefused)
{
    TAreaConfigForm* form = Areas();
    const int before = main->EntityCount(VYN_CLASS_AREA);
    // With only the delete right, New and Save lack the change right they need.
    SetRights(RIGHT_DELETE_CONFIG);
    form->BtnNewClick();
    EXPECT_TRUE(prompter.WasShown(notAllowed));
    EXPECT_EQ(main->EntityCount(VYN_CLASS_AREA), before);

    prompter.shown.clear();
    const std::string name = Find(VYN_CLASS_AREA, 1)->Name();
    form->EditName()->setText("Anders");
    EXPECT_FALSE(form->SaveEntity());
    EXPECT_TRUE(prompter.WasShown(notAllowed));
    EXPECT_EQ(Find(VYN_CLASS_AREA, 1)->Name(), name);

    // Now the rights are the other way round: changing is allowed and deleting is not.
    SetRights(RIGHT_CHANGE_CONFIG);
    prompter.shown.clear();
    // Yes is queued so that the area cannot survive merely because the question went unanswered.
    prompter.messageAnswers = {MR_YES};
    form->BtnDeleteClick();
    EXPECT_TRUE(prompter.WasShown(notAllowed));
    EXPECT_EQ(main->EntityCount(VYN_CLASS_AREA), before);
}

TEST_F(ConfigForm, AReferenceDoubleClickOpensTheReferencedDialogAndClosesThisOne)
{
    // A dialog of the base for the PACs, for this test only.
    RegisterConfigForm(VYN_CLASS_PAC,
                       [](TMainFM& owner, TLocation* at) { return new TConfigForm(owner, at); });
    TVynEntity* area = Find(VYN_CLASS_AREA, 1);
    TVynEntity* pac = Find(VYN_CLASS_PAC, 2);
    ASSERT_TRUE(area && pac);
    // The reference is made before the dialog opens, so the tree has the group and its node from
    // the beginning.
    area->Connect(pac);
    TAreaConfigForm* form = Areas();
    QTreeWidgetItem* node = form->EntityNode(1);
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == "Pacs")
            group = node->child(i);
    ASSERT_NE(group, nullptr);
    // A QPointer turns null when its object is destroyed, so it can tell that the dialog is gone
    // without touching freed memory.
    QPointer<TAreaConfigForm> guard(form);
    QTreeWidgetItem* reference = nullptr;
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->text(0).startsWith("002."))
            reference = group->child(i);
    ASSERT_NE(reference, nullptr);
    // The double click handler gets no item as an argument and works from the current one, so the
    // reference has to be made current first.
    form->EntityTree()->setCurrentItem(reference);
    form->EntityTreeDblClick();
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            // Deferred deletions are sent by hand, so a dialog that asked for its deletion goes
            // now and need not wait for control to return to an outer event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }))
        << "the dialog asked to be closed";
    auto* pacs = dynamic_cast<TConfigForm*>(main->ConfigFormOfKind(VYN_CLASS_PAC));
    ASSERT_NE(pacs, nullptr);
    EXPECT_EQ(pacs->SelectedEntity(), pac);
    // The open dialogs are closed before the entry is taken back. The registration is not tied to
    // this fixture, so leaving it would let later tests open a PAC dialog.
    main->CloseAllConfigForms();
    RegisterConfigForm(VYN_CLASS_PAC, nullptr);
}

// Pincodes: one table over the rules, with a system whose master is 1234 and installer 5678
// and a user 3 whose pincode is 4321.
struct T_PinCase
{
    const char* code;
    // At most one of the two flags is set. With both false the code is checked as a user's
    // pincode.
    bool isMaster;
    bool isInstaller;
    const char* message; // null: accepted
};
// Two codes clash when one is the beginning of the other, not only when they are equal. "123456"
// starts with the master's 1234, "567" is the start of the installer's 5678, and "43210" starts
// with user 3's 4321. Codes of zeros pass for a user but are refused for master and installer. A
// master code is still compared with the installer's and the users' codes, as the last two rows
// show.
constexpr T_PinCase pinCases[] = {
    {"2468", false, false, nullptr},
    {"123456", false, false, "Pincode same as masters'"},
    {"12", false, false, "Pincode same as masters'"},
    {"", false, false, "Pincode same as masters'"},
    {"567", false, false, "Pincode same as installers'"},
    {"43210", false, false, "Gebruikers pincode al in gebruik!"},
    {"0", false, false, nullptr},
    {"0000", false, false, nullptr},
    {"24a8", false, false, "Digits only allowed in pincode"},
    {"000000", true, false, "Master pincode 000000 not allowed"},
    {"", true, false, "Master pincode  not allowed"},
    {"0000", false, true, "Installer pincode 0000 not allowed"},
    {"8642", true, false, nullptr},
    {"5678", true, false, "Pincode same as installers'"},
    {"4321", true, false, "Hoofd Pincode al in gebruik!"},
};

TEST_F(ConfigForm, PincodeRules)
{
    auto* system = dynamic_cast<TVynSystemData*>(Db().GetList(VYN_CLASS_SYSTEM)->First());
    ASSERT_NE(system, nullptr);
    system->SetMasterPin("1234");
    system->SetInstPin("5678");
    auto* user = dynamic_cast<TVynUserData*>(Add(VYN_CLASS_USER, 3));
    ASSERT_NE(user, nullptr);
    user->SetPin("4321");
    // User 4 is the one being checked, so the pincode of user 3 counts as someone else's in every
    // row.
    auto* other = Add(VYN_CLASS_USER, 4);
    auto form = Base(VYN_CLASS_USER);
    for (const T_PinCase& c : pinCases)
    {
        prompter.shown.clear();
        const bool ok = form->CheckPincode(c.code, other, c.isMaster, c.isInstaller);
        EXPECT_EQ(ok, c.message == nullptr) << c.code;
        if (c.message)
        {
            // A refusal gives exactly one message: the check stops at the first rule that fails.
            ASSERT_EQ(prompter.shown.size(), 1u) << c.code;
            EXPECT_EQ(prompter.shown[0].text, c.message) << c.code;
        }
    }
    // A user's own pincode is no clash with itself.
    EXPECT_TRUE(form->CheckPincode("4321", Find(VYN_CLASS_USER, 3), false, false));
}

TEST_F(ConfigForm, AnEmptyStoredMasterOrInstallerPincodeMatchesNoPincode)
{
    auto* system = dynamic_cast<TVynSystemData*>(Db().GetList(VYN_CLASS_SYSTEM)->First());
    system->SetMasterPin("");
    system->SetInstPin("");
    auto form = Base(VYN_CLASS_USER);
    EXPECT_TRUE(form->CheckPincode("2468", nullptr, false, false));
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ConfigForm, UidTexts)
{
    // Valid is four groups of two hexadecimal digits in capitals with single spaces between, 11
    // characters in all. The cases below each break one part: capitals, separators, length or
    // digits.
    EXPECT_TRUE(TConfigForm::IsUidTextValid("12 AB 3C FF"));
    EXPECT_FALSE(TConfigForm::IsUidTextValid("12 ab 3c ff"));
    EXPECT_FALSE(TConfigForm::IsUidTextValid("12AB3CFF"));
    EXPECT_FALSE(TConfigForm::IsUidTextValid("12 AB 3C FF "));
    EXPECT_FALSE(TConfigForm::IsUidTextValid("12 AB 3C F"));
    EXPECT_FALSE(TConfigForm::IsUidTextValid("12 AB 3G FF"));
}

TEST_F(ConfigForm, SmokeUidsClashUnlessZeroAndButtonUidsByText)
{
    auto* smoke1 = dynamic_cast<TVynSmokeData*>(Add(VYN_CLASS_SMOKE, 1));
    auto* smoke2 = Add(VYN_CLASS_SMOKE, 2);
    ASSERT_TRUE(smoke1 && smoke2);
    // Device 1 now holds UID 7, which is therefore taken for device 2 but free for device 1
    // itself.
    smoke1->Uid = 7;
    auto smokes = Base(VYN_CLASS_SMOKE);
    EXPECT_FALSE(smokes->IsUidByteFree(7, smoke2));
    EXPECT_TRUE(smokes->IsUidByteFree(7, Find(VYN_CLASS_SMOKE, 1)));
    EXPECT_TRUE(smokes->IsUidByteFree(0, smoke2)) << "two devices with UID 0 never clash";

    auto* button = dynamic_cast<TVynInovonicsButtonData*>(Add(VYN_CLASS_INOVONICS_BUTTON, 1));
    TVynEntity* second = Add(VYN_CLASS_INOVONICS_BUTTON, 2);
    ASSERT_TRUE(button && second);
    button->SetUid("12 AB 3C FF");
    auto buttons = Base(VYN_CLASS_INOVONICS_BUTTON);
    // Button UIDs are compared as text, and this check tells the user about a clash: the message
    // names the button that has the UID, here button 1. A difference in the last digit is enough
    // to be free.
    EXPECT_FALSE(buttons->IsUidTextFree("12 AB 3C FF", second));
    EXPECT_TRUE(prompter.WasShown(Formatted(IndexedTexts[82], Find(VYN_CLASS_INOVONICS_BUTTON, 1)->Name())));
    EXPECT_TRUE(buttons->IsUidTextFree("12 AB 3C FE", second));
}
} // namespace

namespace
{
// An input in antimask mode 17 on a module that does not support it, connected through the fake
// link; the question is answered as the case says.
class AntimaskQuestion : public ConfigForm
{
protected:
    // The order matters: the input must be connected to the module before the dialog loads it, and
    // the mode is changed only once the input is shown, as selecting it fills the working copy.
    void SetUp() override
    {
        ConfigForm::SetUp();
        module = Add(VYN_CLASS_MODULE, 5);
        // A module type that takes the mode from 01.00 but reports antimask only from 03.00.
        auto* device = dynamic_cast<TVynDeviceData*>(module);
        device->Type = 18;
        device->Connected = 1;
        device->VersionMajor = 1;
        // The text repeats VersionMajor. Version 01.00 is high enough for the mode itself but
        // below 03.00, and this gap is what raises the question.
        std::strcpy(device->Version, "01.00");
        input = Add(VYN_CLASS_INPUT, 9);
        input->Connect(module);
        form = Base(VYN_CLASS_INPUT);
        form->SelectEntity(9);
        ASSERT_EQ(form->ShownEntity(), input);
        // Only the working copy gets mode 17. The stored input keeps its old value until
        // SaveEntity has decided.
        dynamic_cast<TVynInputData*>(form->WorkingEntity())->Config = 17;
    }
    TVynEntity* module{nullptr};
    TVynEntity* input{nullptr};
    std::unique_ptr<TConfigForm> form;
};

TEST_F(AntimaskQuestion, NotConnectedAsksNothing)
{
    // Without a connection the save has no question to ask, and mode 17 is stored as it was
    // chosen.
    EXPECT_TRUE(form->SaveEntity());
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(dynamic_cast<TVynInputData*>(input)->Config, 17);
}

TEST_F(AntimaskQuestion, YesStoresTheInputAs5k6DoubleEndOfLine)
{
    Connect();
    prompter.messageAnswers = {MR_YES};
    EXPECT_TRUE(form->SaveEntity());
    ASSERT_FALSE(prompter.shown.empty());
    // The message is built from the module's name and its Version text, so both must appear in it,
    // in this form.
    EXPECT_NE(prompter.shown[0].text.find(std::string("module ") + module->Name() + " (v01.00)"),
              std::string::npos)
        << prompter.shown[0].text;
    // Yes does not keep the chosen mode: 17 is replaced by 3 before the input is stored.
    EXPECT_EQ(dynamic_cast<TVynInputData*>(input)->Config, 3);
}

TEST_F(AntimaskQuestion, AbortKeepsTheStoredInput)
{
    Connect();
    prompter.messageAnswers = {MR_ABORT};
    // The old mode is read from the stored input, which the change in SetUp has not touched. After
    // Abort it must be the same, and the configuration must not count as modified.
    const std::uint8_t before = dynamic_cast<TVynInputData*>(input)->Config;
    EXPECT_FALSE(form->SaveEntity());
    EXPECT_TRUE(prompter.WasShown("Configuratie kan niet worden opgeslagen"));
    EXPECT_EQ(dynamic_cast<TVynInputData*>(input)->Config, before);
    EXPECT_FALSE(main->Modified());
}

TEST_F(ConfigForm, AStateChangeGoesToThePanelOnlyForAUserWhoMayChange)
{
    Connect();
    TVynEntity* tamper = Add(VYN_CLASS_TAMPER, 2);
    auto form = Base(VYN_CLASS_TAMPER);
    form->SelectEntity(2);
    auto* working = dynamic_cast<TVynTamper*>(form->WorkingEntity());
    ASSERT_NE(working, nullptr);
    // Flipping the top bit gives a state that differs from the stored one whatever that is: 0x00
    // becomes 0x80 and 0x80 becomes 0x00. Without a difference there would be nothing to send.
    working->SetState(std::uint8_t(tamper->State() ^ 0x80));
    SetRights(RIGHT_DELETE_CONFIG);
    // Requests from connecting and loading are dropped, so the check sees only what the save
    // sends.
    link->requests.clear();
    EXPECT_FALSE(form->SaveEntity());
    EXPECT_TRUE(prompter.WasShown(notAllowed));
    for (const std::string& request : link->requests)
        EXPECT_NE(request.rfind("state ", 0), 0u) << request;

    SetRights(ALL_RIGHTS);
    // Selecting the tamper again loads a fresh working copy, so the pointer is fetched anew and
    // the bit is flipped once more.
    form->SelectEntity(2);
    working = dynamic_cast<TVynTamper*>(form->WorkingEntity());
    working->SetState(std::uint8_t(tamper->State() ^ 0x80));
    form->SaveEntity();
    bool sent = false;
    for (const std::string& request : link->requests)
        sent |= request.rfind("state 8 2 ", 0) == 0;
    EXPECT_TRUE(sent);
}

TEST_F(ConfigForm, AnOutputWithFunction30IsAlwaysInvertedAndRecommitted)
{
    TVynEntity* output = Add(VYN_CLASS_OUTPUT, 3);
    auto form = Base(VYN_CLASS_OUTPUT);
    form->SelectEntity(3);
    // Only the function is set here. The inverted bit, the lowest one of Options, has to come from
    // the save itself.
    dynamic_cast<TVynOutputData*>(form->WorkingEntity())->Function = 30;
    EXPECT_TRUE(form->SaveEntity());
    EXPECT_EQ(dynamic_cast<TVynOutputData*>(output)->Options & 1, 1u);
    // The mark is cleared to show that the second save commits again. For other entities an
    // unchanged working copy makes SaveEntity return false.
    main->SetModified(false);
    EXPECT_TRUE(form->SaveEntity()) << "re-committed although nothing changed";
    EXPECT_TRUE(main->Modified());
}

TEST_F(ConfigForm, TheAreaDialogLooksRight)
{
    TVynEntity* area = Find(VYN_CLASS_AREA, 1);
    area->Connect(Find(VYN_CLASS_PAC, 1));
    TAreaConfigForm* form = Areas();
    ASSERT_NE(form, nullptr);
    // The node is opened so that the picture also shows the reference group with PAC 1.
    form->EntityNode(1)->setExpanded(true);
    // The pictures are taken only once the dialog is visible, as it may need some events before it
    // appears.
    RunEventsUntil([&] { return form->isVisible(); });
    Screenshot(main.get(), "area-dialog.png");
    form->PageControl()->setCurrentIndex(1);
    Screenshot(main.get(), "area-dialog-options.png");
    EXPECT_EQ(form->AreaOptions()->count(), 10);
}
} // namespace

namespace
{
// The darkest grey of the node's row as the tree draws it: 0 for black text.
int DarkestGrey(QTreeWidget* tree, QTreeWidgetItem* node)
{
    // The rectangle of a row is relative to the visible part of the tree. A row scrolled out of
    // view would leave no pixels to read, and the result would be 255.
    tree->scrollToItem(node);
    const QImage image = tree->viewport()->grab().toImage();
    // A row can be cut off at the edge, so it is limited to the image before its pixels are read.
    const QRect row = tree->visualItemRect(node).intersected(image.rect());
    int darkest = 255;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// An input on a high terminal of a GE module in a low mode cannot be used: the tree draws it
// silver, and black again once the module's mode takes it.
TEST_F(ConfigForm, EntitiesTheConfigurationCannotUseAreDrawnSilver)
{
    TVynEntity* module = Add(VYN_CLASS_MODULE, 30);
    auto* ge = dynamic_cast<TVynGeDevice*>(Add(VYN_CLASS_GE_DEVICE, 1));
    auto* unusable = dynamic_cast<TVynInput*>(Add(VYN_CLASS_INPUT, 201, 4));
    auto* usable = dynamic_cast<TVynInput*>(Add(VYN_CLASS_INPUT, 202, 4));
    ASSERT_TRUE(module && ge && unusable && usable);
    module->Connect(ge);
    ge->Mode = 0;
    // Both inputs hang on the same module and differ only in their terminal: 20 is out of reach in
    // mode 0, and 3 is not.
    for (auto [input, terminal] : {std::pair{unusable, 20}, {usable, 3}})
    {
        input->Connect(module);
        input->TerminalNr = std::uint8_t(terminal);
    }
    // The drawing checks mean something only if the model itself calls the input unusable, so that
    // is settled first.
    ASSERT_FALSE(unusable->IsAvailable());

    auto form = Base(VYN_CLASS_INPUT);
    form->resize(700, 500);
    form->show();
    QTreeWidget* tree = form->EntityTree();
    // Asks the draw handler directly for the text colour of a node. The palette starts out blue, a
    // colour the handler does not use, so blue in the result means that it left the option alone.
    const auto colour = [&](std::uint32_t number, bool selected)
    {
        const QModelIndex index =
            tree->model()->index(tree->indexOfTopLevelItem(form->EntityNode(number)), 0);
        QStyleOptionViewItem option;
        option.palette.setColor(QPalette::Text, Qt::blue);
        option.state = selected ? QStyle::State_Selected : QStyle::State_None;
        form->EntityTreeAdvancedCustomDrawItem(index, option);
        return option.palette.color(QPalette::Text);
    };
    const QColor silver(192, 192, 192);
    EXPECT_EQ(colour(201, false), silver);
    EXPECT_EQ(colour(202, false), QColor(Qt::black));
    EXPECT_EQ(colour(201, true), QColor(Qt::blue)) << "a selected node is drawn as usual";
    // Silver has a grey value of 192 and black 0. Smoothed glyph edges blend with the background,
    // so the limits of 150 and 100 leave room on both sides.
    EXPECT_GE(DarkestGrey(tree, form->EntityNode(201)), 150);
    EXPECT_LT(DarkestGrey(tree, form->EntityNode(202)), 100);
    tree->scrollToItem(form->EntityNode(201));
    Screenshot(form.get(), "entity-tree-unusable-input.png");

    // The tree gets no update after this change. The colour follows all the same, because the
    // handler asks for the entity's state each time a row is drawn.
    ge->Mode = 2;
    EXPECT_EQ(colour(201, false), QColor(Qt::black));
    EXPECT_LT(DarkestGrey(tree, form->EntityNode(201)), 100);
}

TEST_F(ConfigForm, TheFullConfigurationShowsThreeLevels)
{
    Open(FullConfiguration::largestModel);
    auto full = std::make_unique<TVynDB>();
    FullConfiguration::BuildFullConfiguration(*full);
    // The location takes ownership of the new database. The dialog opens only afterwards, since
    // its nodes point to entities and lists of the database it was filled from.
    location->ReplaceConfiguration(std::move(full));
    TAreaConfigForm* form = Areas();
    ASSERT_NE(form, nullptr);
    QTreeWidget* tree = form->EntityTree();
    const TVynList* areas = Db().GetList(VYN_CLASS_AREA);
    ASSERT_EQ(tree->topLevelItemCount(), int(areas->Size()));
    QStringList top = TopTexts(tree);
    QStringList sorted = top;
    sorted.sort();
    EXPECT_EQ(top, sorted);
    int references = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        // A top node carries its entity as data, and a group node carries the connection list
        // itself, which is how the group is found below.
        const auto* area = static_cast<const TVynEntity*>(TreeNodeData(node));
        int groups = 0;
        for (const TVynElementList* list = area->Connections()->FirstList(); list; list = list->Next())
        {
            // Empty lists and those with an index of 128 or more get no group. They are skipped
            // here too, so that groups is the exact number of children expected.
            if (!list->First() || list->ListIndex() >= 128)
                continue;
            ++groups;
            QTreeWidgetItem* group = FindTreeChildByData(node, list);
            ASSERT_NE(group, nullptr) << int(list->ListIndex());
            // The group captions stand in ClassNames behind the first VYN_CLASS_COUNT entries, at
            // the index of the list.
            EXPECT_EQ(group->text(0).toStdString(), ClassNames[VYN_CLASS_COUNT + list->ListIndex()]);
            ASSERT_EQ(group->childCount(), int(list->Size()));
            QStringList children = ChildTexts(group);
            QStringList ordered = children;
            ordered.sort();
            EXPECT_EQ(children, ordered);
            references += group->childCount();
        }
        EXPECT_EQ(node->childCount(), groups) << "no group for a role list or an empty one";
    }
    // Without this, a configuration that has no references would pass although no group had been
    // compared.
    EXPECT_GT(references, 0);
}
} // namespace

namespace
{
TEST_F(ConfigForm, AChangedEntityRelabelsItsNodeWhenTheMessageArrives)
{
    TAreaConfigForm* form = Areas();
    // The name is set directly on the stored entity, past the dialog, so its node depends on the
    // message posted next. A posted message waits in the queue, which is why events are run until
    // the label changes.
    Find(VYN_CLASS_AREA, 2)->SetName("Hal");
    PostToAllForms(WM_ENTITY_CHANGED, VYN_CLASS_AREA, 2);
    EXPECT_TRUE(RunEventsUntil([&] { return form->EntityNode(2)->text(0) == "002. Hal"; }));
}

TEST_F(ConfigForm, PincodesShowAsDigitsOnlyWithRight256)
{
    auto form = Base(VYN_CLASS_USER);
    EXPECT_EQ(form->PincodeText("1234"), "1234");
    // Every right stays except the one for viewing codes, so nothing else can explain the masked
    // text. Each digit becomes one star.
    SetRights(ALL_RIGHTS & ~RIGHT_VIEW_USER_CODES);
    EXPECT_EQ(form->PincodeText("1234"), "****");
}
} // namespace

namespace
{
TEST_F(ConfigForm, AnInvalidEditIsToldAndDroppedWhenTheSelectionMovesAndNewDropsEdits)
{
    auto* first = dynamic_cast<TVynUserData*>(Add(VYN_CLASS_USER, 3));
    Add(VYN_CLASS_USER, 4);
    first->SetPin("2468");
    auto form = Base(VYN_CLASS_USER);
    form->SelectEntity(3);
    // The letter is written straight into the working copy, so the check happens only when the
    // selection moves on.
    dynamic_cast<TVynUserData*>(form->WorkingEntity())->SetPin("24a8");
    form->SelectEntity(4);
    EXPECT_TRUE(prompter.WasShown("Digits only allowed in pincode"));
    EXPECT_TRUE(prompter.WasShown("Configuratie kan niet worden opgeslagen"));
    EXPECT_EQ(form->SelectedEntity(), Find(VYN_CLASS_USER, 4)) << "moved on all the same";
    // Validation comes before the write, so the stored pincode is still the old one although the
    // dialog has left the user.
    EXPECT_STREQ(first->Pin, "2468");

    TAreaConfigForm* areas = Areas();
    const std::string name = Find(VYN_CLASS_AREA, 1)->Name();
    areas->EditName()->setText("Niet bewaard");
    // New differs from moving the selection: it starts the new area without saving the name typed
    // for area 1.
    areas->BtnNewClick();
    EXPECT_EQ(Find(VYN_CLASS_AREA, 1)->Name(), name);
}
} // namespace

namespace
{
TEST_F(ConfigForm, TheAreaDialogKeepsWhatItDoesNotShow)
{
    // Three PACs: the area's reference to PAC 5 is neither shown nor kept.
    while (main->EntityCount(VYN_CLASS_PAC) > 3)
        main->RemoveEntity(Db().GetList(VYN_CLASS_PAC)->First()->Next()->Next()->Next());
    if (!Find(VYN_CLASS_PAC, 3))
        Add(VYN_CLASS_PAC, 3);
    auto* area = dynamic_cast<TVynAreaData*>(Find(VYN_CLASS_AREA, 1));
    TVynEntity* pac5 = Add(VYN_CLASS_PAC, 5);
    Find(VYN_CLASS_AREA, 1)->Connect(pac5);
    // The three bits add up to 11. Item 0 of the list stands for bit 2, so clearing it must leave
    // 9, with bits 1 and 8 untouched.
    area->Options = 1 | 8 | 2;
    area->Account = 0x123456;
    TAreaConfigForm* form = Areas();
    ASSERT_NE(form, nullptr);
    // The number of boxes follows the count of PACs. With PACs 1, 2, 3 and 5 it is 4, so boxes 0
    // to 3 show and none is left for PAC 5.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form->PacBox(i)->isVisibleTo(form), i < main->EntityCount(VYN_CLASS_PAC)) << i;
    // The code is shown by its hexadecimal digits: 0x123456 reads as 123456, not as its decimal
    // value.
    EXPECT_EQ(form->AccountCode()->text().toStdString(), "123456");
    form->AccountCode()->clear();
    SetItemChecked(form->AreaOptions(), 0, false); // bit 2
    form->EditName()->setText("Anders");
    form->BtnSaveClick();
    EXPECT_EQ(area->Options, 1u | 8u) << "bits without an item survive";
    EXPECT_EQ(area->Account, 0x123456u) << "an empty account code keeps the code";
    const TVynElementList* pacs = Find(VYN_CLASS_AREA, 1)->Connections()->GetList(VYN_CLASS_PAC);
    // The save builds the PAC references from the boxes, so one without a box is lost. The list
    // itself may be null when no PAC is left.
    EXPECT_FALSE(pacs && pacs->Get(5));

    char key = 'a';
    // The handler gets the key by reference and refuses a character by setting it to 0, while a
    // digit passes unchanged.
    TAreaConfigForm::edAccountCodeKeyPress(key);
    EXPECT_EQ(key, 0);
    key = '7';
    TAreaConfigForm::edAccountCodeKeyPress(key);
    EXPECT_EQ(key, '7');
}

TEST_F(ConfigForm, TheInactivityTimeNeedsFirmware264WhenConnected)
{
    // The parts are written in hexadecimal, so this is version 2.63, the last one below the limit
    // of 2.64.
    location->SetVersion(T_VynProductVersion{0x02, 0x63, {}});
    TAreaConfigForm* form = Areas();
    auto* inactivity = form->findChild<QWidget*>("edInactivityTime");
    auto* warning = form->findChild<QWidget*>("labVersionWarning1");
    // isVisibleTo asks whether the control would show if the form did, so the result does not
    // depend on the window being on screen.
    EXPECT_TRUE(inactivity->isVisibleTo(form)) << "not connected";
    Connect();
    // Selecting another area loads the page again, and there the connection is taken into account:
    // the field goes and the warning takes its place.
    form->SelectEntity(2);
    EXPECT_FALSE(inactivity->isVisibleTo(form));
    EXPECT_TRUE(warning->isVisibleTo(form));
}
} // namespace
