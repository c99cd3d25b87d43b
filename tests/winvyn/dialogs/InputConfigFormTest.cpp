// The input dialog: zone types and their defaults, the SIA code list and edits, the video
// server's codes, the bypass and the keypads to block, on both panel generations.

#include "CheckListSupport.h"
#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "platform/forms/RadioGroup.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/InputConfigForm.h"
#include "winvyn/dialogs/SiaCodes.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstring>
#include <set>
#include <string>

namespace
{
// Drives the input dialog through its own handlers and widgets, then reads the stored entities,
// the working copy or the recorded link requests to see what a save did. The first test checks the
// static code table alone; the others share a fixture whose OpenForm must run first, because it
// makes the inputs and keypads and sets the form pointer. Inputs 201 to 203 are the test data: a
// test may change their stored fields directly, but must do so before SelectEntity loads them into
// the form. Choosing a zone type rewrites options and codes, so edits to those come after it.
TEST(SiaCodeTable, HoldsTheStandardsCodesWithTheirTwins)
{
    // Fatal on a mismatch, because the fixed indexes 322 and 323 below rely on this count.
    ASSERT_EQ(SiaCodeCount(), 323u);
    std::set<std::string> codes;
    std::set<std::string> twins;
    for (std::size_t row = 0; row < SiaCodeCount(); ++row)
    {
        ASSERT_EQ(std::strlen(SiaCodeTable[row].code), 2u) << row;
        // A set refuses a second insert of the same code, so a refused code is a twin. With 323
        // rows and 313 different codes there are ten repeats, and ten twins are listed, so each of
        // them occurs exactly twice.
        if (!codes.insert(SiaCodeTable[row].code).second)
            twins.insert(SiaCodeTable[row].code);
        if (row > 0)
        {
            // Neighbours may be equal, since twins stand next to each other in the sorted table;
            // only a step backwards fails.
            EXPECT_LE(std::strcmp(SiaCodeTable[row - 1].code, SiaCodeTable[row].code), 0) << row;
        }
    }
    EXPECT_EQ(codes.size(), 313u);
    EXPECT_EQ(twins, (std::set<std::string>{"AA", "CA", "CX", "DS", "OA", "PH", "RO", "RT", "TT", "UX"}));
    EXPECT_STREQ(SiaCodeTable[0].code, "AA");
    EXPECT_STREQ(SiaCodeTable[0].description, "Auto Arm");
    EXPECT_STREQ(SiaCodeTable[322].code, "ZU");
    EXPECT_STREQ(SiaCodeTable[322].description, "Freeze Unbypass");
    // One row past the count holds a null code, which ends the table for a reader that walks it
    // without the count.
    EXPECT_EQ(SiaCodeTable[323].code, nullptr);
}

// Fixture that gives the dialog inputs with known numbers and terminals and two keypads to block.
// It opens nothing by itself: each test calls OpenForm, and may call it again after switching to
// another panel.
class InputDialog : public TDialogTest
{
protected:
    void OpenForm()
    {
        // Inputs of our own, beside the main board's, on a module of their own.
        module = Add(VYN_CLASS_MODULE, 40);
        dynamic_cast<TVynDeviceData*>(module)->Type = 136;
        for (std::uint32_t number = 201; number <= 203; ++number)
        {
            TVynEntity* input = main->GetOrCreateEntity(VYN_CLASS_INPUT, 0, number);
            input->Connect(module);
            // Terminals count from 0 in the model, so input 201 gets 0, 202 gets 1 and 203 gets 2.
            // The dialog shows them from 1.
            dynamic_cast<TVynInputData*>(input)->TerminalNr = std::uint8_t(number - 201);
            input->SetSynced(1);
            main->CommitEntity(input);
        }
        keypad = Add(VYN_CLASS_KEYPAD, 3);
        keypad->SetName("Hal");
        Add(VYN_CLASS_KEYPAD, 4);
        form = OpenDialog<TInputConfigForm>(6);
        // A fatal assertion in a helper leaves only the helper, so a test would still run on with
        // a null form.
        ASSERT_NE(form, nullptr);
    }
    TVynInput* Stored(std::uint32_t number) { return Find<TVynInput>(VYN_CLASS_INPUT, number); }
    // Picks a zone type by its shown text, as the lists differ per panel generation and an index
    // would not hold for both. Qt signals a change only when the index really moves, so choosing
    // the type already shown does not apply its defaults again.
    void ChooseType(const char* text)
    {
        const int index = form->ComboZoneType()->findText(text);
        ASSERT_GE(index, 0) << text;
        form->ComboZoneType()->setCurrentIndex(index);
    }
    // Joins the twelve SIA edits in index order with spaces, so one comparison covers both the
    // codes and their places.
    QString Codes() const
    {
        QStringList codes;
        for (int i = 0; i < TInputConfigForm::codeEditCount; ++i)
            codes << form->SiaEdit(i)->text();
        return codes.join(' ');
    }

    // Null until OpenForm has run; a second OpenForm overwrites it and the two pointers below.
    TInputConfigForm* form{nullptr};
    TVynEntity* module{nullptr};
    TVynEntity* keypad{nullptr};
};

// Checks the defaults twice for each type: straight from ZoneTypeDefaults, and through the form
// after choosing the type. Type 0 comes last, because a new input already shows it and choosing it
// first would change nothing.
TEST_F(InputDialog, EachZoneTypeWritesItsDefaultOptionsAndCodes)
{
    OpenForm();
    form->SelectEntity(201);
    const struct
    {
        int type;
        std::uint32_t options;
        char family;
    } cases[] = {
        {1, 0x30648D, 'B'},  {2, 0x30648D, 'B'},  {3, 0x30648D, 'B'},  {4, 0x30648D, 'B'},
        {5, 0x3064AD, 'B'},  {6, 0x3064AD, 'B'},  {7, 0x3064AD, 'B'},  {8, 0x3064AD, 'B'},
        {9, 0x346409, 'T'},  {10, 0x306412, 'F'}, {11, 0x306412, 'F'}, {12, 0x346409, 'B'},
        {13, 0x346409, 'B'}, {14, 0x342408, 'B'}, {15, 0x342000, 'B'}, {16, 0x342400, 'P'},
        {17, 0x342400, 'H'}, {18, 0x342400, 'B'}, {19, 0x342400, 'M'}, {20, 0x342000, 'B'},
        {21, 0, 'B'},        {22, 0x342000, 'B'}, {23, 0x342000, 'B'}, {24, 0x342400, 'B'},
        {25, 0, 'B'},        {26, 0x4409, 'P'},   {0, 0, 'B'},
    };
    for (const auto& c : cases)
    {
        const T_ZoneTypeDefaults defaults = ZoneTypeDefaults(c.type);
        EXPECT_EQ(defaults.options, c.options) << c.type;
        EXPECT_EQ(defaults.family, c.family) << c.type;
        // Type 19 has no item: its defaults are never reached through the list.
        if (c.type == 19)
            continue;
        ChooseType(FindText(ZoneTypeTextsA, c.type, -1));
        // For types 9 to 23 the option 0x40000 is forced on and its item is locked.
        const bool powerFixed = c.type >= 9 && c.type <= 23;
        // The forced bit matters where the defaults lack it: type 10 has 0x306412 and becomes
        // 0x346412, and type 21 goes from 0 to 0x40000. The mask then drops bits that have no item
        // on this panel, since the list cannot show them.
        const std::uint32_t expected = (c.options | (powerFixed ? 0x40000u : 0u)) & form->OptionMask();
        EXPECT_EQ(CheckListToMask(form->InputOptions()), expected) << c.type;
        const QString f(QChar(c.family));
        // The single argument replaces every %1, so family B gives "BA BH TA TR BT BJ BB BU BA BH
        // BT BJ". TA and TR are the same for all families.
        EXPECT_EQ(Codes(), QString("%1A %1H TA TR %1T %1J %1B %1U %1A %1H %1T %1J").arg(f)) << c.type;
        const int power = ItemOfKey(form->InputOptions(), 0x40000);
        ASSERT_GE(power, 0);
        EXPECT_EQ(bool(form->InputOptions()->item(power)->flags() & Qt::ItemIsEnabled), !powerFixed)
            << c.type;
        // Only type 25 uses the list of keypads to block, so its page is hidden for the others.
        EXPECT_EQ(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->KeypadsPage())),
                  c.type == 25)
            << c.type;
    }
}

// Opens the dialog on the fixture's default panel and then on product 2630, comparing list
// lengths, pages and edits.
TEST_F(InputDialog, TheListsFollowThePanelGeneration)
{
    OpenForm();
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    EXPECT_EQ(form->SiaCodeList()->topLevelItemCount(), 323);
    EXPECT_EQ(form->UvsCodeList()->topLevelItemCount(), 323);
    // The codes 0 to 26 make 27, and 19 has no item, which leaves 26. Code 0 comes last, at index
    // 25, so an index is not a type code.
    EXPECT_EQ(form->ComboZoneType()->count(), 26);
    EXPECT_EQ(form->ComboZoneType()->itemText(25), "Geen functie");
    EXPECT_EQ(form->ComboZoneMode()->count(), 19);
    EXPECT_TRUE(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->UvsPage())));
    // Asks whether the edit would show if the form did, so the answer does not depend on the form
    // being on screen.
    EXPECT_TRUE(form->SiaEdit(8)->isVisibleTo(form));
    form->SelectEntity(201);
    Screenshot(form, "input-config-form-newer.png");
    form->PageControl()->setCurrentWidget(form->UvsPage());
    Screenshot(form, "input-config-form-newer-uvs.png");

    // The form belongs to the panel that is open, so it is closed before the next one opens;
    // OpenForm then makes the entities again there.
    main->CloseAllConfigForms();
    Open(2630);
    OpenForm();
    EXPECT_EQ(form->ComboZoneType()->count(), 23);
    EXPECT_EQ(form->ComboZoneMode()->count(), 10);
    EXPECT_FALSE(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->UvsPage())));
    // Edits 8 to 11, the last four of the twelve, are hidden on this panel.
    for (int i = 8; i < 12; ++i)
        EXPECT_FALSE(form->SiaEdit(i)->isVisibleTo(form)) << i;
    const int antimask = ItemOfKey(form->InputOptions(), 0x80000);
    ASSERT_GE(antimask, 0);
    EXPECT_EQ(form->InputOptions()->item(antimask)->text(), "Zoemer antimask");
    // The item stays in the list with its own text but cannot be ticked here.
    EXPECT_FALSE(form->InputOptions()->item(antimask)->flags() & Qt::ItemIsEnabled);
    form->SelectEntity(201);
    Screenshot(form, "input-config-form-older.png");
}

TEST_F(InputDialog, ANewInputAndCodesMissingFromTheTables)
{
    OpenForm();
    form->SelectEntity(201);
    EXPECT_EQ(form->ComboZoneType()->currentText(), "Geen functie");
    EXPECT_EQ(form->ComboZoneMode()->currentText(), "5K6 Dubbele eindweerstand");
    EXPECT_EQ(Control<QLineEdit>(*form, "EditDeviceName")->text(), Forms::FromBytes(module->Name()));
    // Terminal 0 is shown as 1.
    EXPECT_EQ(Control<QLineEdit>(*form, "EditPinNr")->text(), "1");

    // A code the table lacks shows the first item, which the next save stores.
    Stored(202)->TVynInputData::Type = 99;
    Stored(202)->Config = 42;
    form->SelectEntity(202);
    EXPECT_EQ(form->ComboZoneType()->currentIndex(), 0);
    EXPECT_EQ(form->ComboZoneMode()->currentIndex(), 0);
    // Saving without touching a list still changes the input: type 99 becomes 1 and Config 42
    // becomes 0, the codes of the two first items.
    form->BtnSaveClick();
    EXPECT_EQ(Stored(202)->ZoneType(), 1);
    EXPECT_EQ(Stored(202)->Config, 0);

    // A code whose row has no text leaves no item selected; the store writes 0 and 4.
    Stored(203)->TVynInputData::Type = 19;
    Stored(203)->Config = 4;
    Stored(203)->SiaAlarm = SiaCodes("XA", "XH");
    form->SelectEntity(203);
    EXPECT_EQ(form->ComboZoneType()->currentIndex(), -1);
    EXPECT_EQ(form->ComboZoneMode()->currentIndex(), -1);
    // Loading keeps the input's own codes; the defaults of a zone type are applied only when the
    // user chooses one.
    EXPECT_EQ(form->SiaEdit(0)->text(), "XA");
    // StoreEntity writes the form into the working copy, which is why the checks read
    // WorkingEntity and not the stored input.
    form->StoreEntity();
    EXPECT_EQ(dynamic_cast<TVynInput*>(form->WorkingEntity())->ZoneType(), 0);
    EXPECT_EQ(dynamic_cast<TVynInput*>(form->WorkingEntity())->Config, 4);
}

TEST_F(InputDialog, SaveStoresEveryFieldAndKeepsOptionBitsWithoutAnItem)
{
    OpenForm();
    // Two option bits that no item shows, set before the input is loaded. Type 25 has no default
    // options, so they would vanish if a save wrote only the ticked items.
    Stored(201)->Options = 0x40 | 0x10000;
    form->SelectEntity(201);
    ChooseType("Blokkeer bediendeel");
    EXPECT_TRUE(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->KeypadsPage())));
    ASSERT_EQ(form->KeypadsToBlock()->topLevelItemCount(), main->EntityCount(VYN_CLASS_KEYPAD));
    QTreeWidgetItem* hal = nullptr;
    // Finds the row by the name in column 1, so the test does not depend on the order of the
    // keypads. The number and the check box are in column 0.
    for (int i = 0; i < form->KeypadsToBlock()->topLevelItemCount(); ++i)
        if (form->KeypadsToBlock()->topLevelItem(i)->text(1) == "Hal")
            hal = form->KeypadsToBlock()->topLevelItem(i);
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(hal->text(0), "3");
    hal->setCheckState(0, Qt::Checked);
    form->ComboZoneMode()->setCurrentIndex(form->ComboZoneMode()->findText("1K Enkele eindweerstand"));
    // Must follow ChooseType, which would put the default BA back here. The restore code beside it
    // is left alone and is saved as the default BH.
    form->SiaEdit(0)->setText("Q");
    form->UvsEdit(3)->setText("ZR");
    form->UvsInputMode()->SetItemIndex(1);
    form->CheckBoxBypassed()->setChecked(true);
    // Cleared just before the save, so that Modified tells about this save alone.
    main->SetModified(false);
    form->BtnSaveClick();

    const TVynInput* input = Stored(201);
    EXPECT_TRUE(main->Modified());
    EXPECT_EQ(input->ZoneType(), 25);
    EXPECT_EQ(input->Config, 9);
    EXPECT_STREQ(input->SiaAlarm.Code, "Q") << "a one-letter code is stored as it is";
    EXPECT_STREQ(input->SiaAlarm.Restore, "BH");
    EXPECT_STREQ(input->UvsTamper.Restore, "ZR");
    EXPECT_EQ(input->UvsInputMode, 1);
    EXPECT_EQ(input->Options & (0x40 | 0x10000), 0x40u | 0x10000u) << "bits without an item survive";
    const TVynElementList* blocked = input->Connections()->GetList(VYN_ROLE_BLOCKED_KEYPAD);
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->Count(), 1u);
    EXPECT_NE(blocked->Find(keypad), nullptr);

    // Leaving type 25 hides the page but keeps the list for the next save.
    ChooseType("Directe zone");
    EXPECT_FALSE(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->KeypadsPage())));
    form->BtnSaveClick();
    EXPECT_NE(Stored(201)->Connections()->GetList(VYN_ROLE_BLOCKED_KEYPAD)->Find(keypad), nullptr);

    // An unchanged input commits nothing.
    main->SetModified(false);
    form->BtnSaveClick();
    EXPECT_FALSE(main->Modified());
}

// Covers the three ways into a code edit: the key filter called directly, real typing, and a row
// dropped from a code list.
TEST_F(InputDialog, CodeEditsTakeLettersAndDroppedRows)
{
    OpenForm();
    form->SelectEntity(201);
    for (char key : {'1', '-', ' ', '.'})
    {
        char typed = key;
        TInputConfigForm::EditSiaKeyPress(typed);
        // The filter takes the key by reference and sets it to 0 to swallow it.
        EXPECT_EQ(typed, 0) << key;
    }
    for (char key : {'a', 'Z', '\b'})
    {
        char typed = key;
        TInputConfigForm::EditSiaKeyPress(typed);
        // Letters pass unchanged, so upper case is not the filter's work. Backspace must pass too,
        // or a code could not be erased.
        EXPECT_EQ(typed, key);
    }
    QLineEdit* edit = form->SiaEdit(6);
    edit->clear();
    edit->setFocus();
    // Only b gets through and becomes B; then u makes BU, and x is refused because two characters
    // are the limit.
    TypeText(edit, "1-b");
    TypeText(edit, "ux");
    EXPECT_EQ(edit->text(), "BU") << "digits dropped, upper case, two characters";

    // A drop copies the code of the list's current row, so the row is made current first.
    form->SiaCodeList()->setCurrentItem(form->SiaCodeList()->findItems("ZU", Qt::MatchExactly).first());
    EXPECT_TRUE(TInputConfigForm::EditSiaAlarmDragOver(form->SiaCodeList()));
    EXPECT_FALSE(TInputConfigForm::EditSiaAlarmDragOver(form->KeypadsToBlock()));
    form->EditSiaAlarmDragDrop(form->SiaEdit(11), form->SiaCodeList());
    EXPECT_EQ(form->SiaEdit(11)->text(), "ZU");
    form->UvsCodeList()->setCurrentItem(form->UvsCodeList()->findItems("AB", Qt::MatchExactly).first());
    form->EditSiaAlarmDragDrop(form->UvsEdit(0), form->UvsCodeList());
    EXPECT_EQ(form->UvsEdit(0)->text(), "AB");
    // A list that is no code list is refused on the drop as well as while dragging over.
    form->EditSiaAlarmDragDrop(form->UvsEdit(1), form->KeypadsToBlock());
    EXPECT_NE(form->UvsEdit(1)->text(), "AB");
}

TEST_F(InputDialog, TheBypassGoesToThePanelAsAStateChange)
{
    OpenForm();
    // Connected before the input is selected, so that the save has a link to send its request
    // over.
    Connect();
    form->SelectEntity(201);
    EXPECT_FALSE(form->CheckBoxBypassed()->isChecked());
    form->CheckBoxBypassed()->setChecked(true);
    form->BtnSaveClick();
    // The numbers are the input class, the input's number and the new state, where 0 means
    // bypassed.
    EXPECT_EQ(link->requests.back(), "state 6 201 0") << "bypassed: off";
    EXPECT_TRUE(link->entityRequests.empty()) << "the state is no configuration change";
}

TEST_F(InputDialog, TheVideoPageColoursTheInputsByMode)
{
    OpenForm();
    // Input 201 keeps the mode it was made with, as the case to compare modes 1 and 2 with.
    Stored(202)->UvsInputMode = 1;
    Stored(203)->UvsInputMode = 2;
    EXPECT_EQ(form->NodeColour(Stored(202), false), QColor(Qt::black)) << "only on the video page";
    form->PageControl()->setCurrentWidget(form->UvsPage());
    EXPECT_EQ(form->NodeColour(Stored(202), false), QColor(Qt::red));
    // The flag changes the colour for the same mode: red becomes orange.
    EXPECT_EQ(form->NodeColour(Stored(202), true), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(form->NodeColour(Stored(203), false), QColor(Qt::blue));
    EXPECT_TRUE(form->NodeBold(Stored(203)));
    EXPECT_EQ(form->NodeColour(Stored(201), true), QColor(Qt::white));
    EXPECT_FALSE(form->NodeBold(Stored(201)));
}
} // namespace
