// The keypad dialog: function keys and what they gate, SIA codes, contrast, colours, the
// buzzer areas, the sound settings and the card reader made and removed with the keypad.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/KeypadConfigForm.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/ReaderConfigForm.h"
#include "winvyn/dialogs/SoundSettingsPage.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynKeypad.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <utility>
#include <vector>

namespace
{
// Tests the keypad dialog by setting its controls, saving, and reading keypad 5 back from the
// model or the requests from the link. OpenForm in the fixture must run first: it builds one
// module that carries the keypad and one area that an output shares, and selects the keypad.
// Stored gives the committed keypad, so what a test changes on the form shows there only after
// BtnSaveClick. A second SelectEntity loads the stored fields into the form again. Modal dialogs
// are answered by handlers that have to be queued in the prompter before the click that opens
// them.
int ItemOfObject(const QListWidget* list, const void* object)
{
    for (int i = 0; i < list->count(); ++i)
        if (CheckListObject(list, i) == reinterpret_cast<std::intptr_t>(object))
            return i;
    return -1;
}

// Fixture around one keypad, number 5 on module 40. The module link matters for the card reader,
// which is found through the module, and area 2 links the keypad to output 60 once the keypad has
// that area.
class KeypadDialog : public TDialogTest
{
protected:
    void OpenForm()
    {
        module = dynamic_cast<TVynDevice*>(main->GetOrCreateEntity(VYN_CLASS_MODULE, 0, 40));
        module->TVynDeviceData::Type = 3;
        module->Sn = 0x03000001;
        module->SetSynced(1);
        main->CommitEntity(module);
        area2 = Add(VYN_CLASS_AREA, 2);
        TVynEntity* keypad = main->GetOrCreateEntity(VYN_CLASS_KEYPAD, 0, 5);
        keypad->SetSynced(1);
        main->CommitEntity(keypad);
        keypad->Connect(module);
        output = Add(VYN_CLASS_OUTPUT, 60);
        // Output 60 and the keypad have only area 2 in common. The output is offered for a
        // function key after that area is saved for the keypad.
        output->Connect(area2);
        form = OpenDialog<TKeypadConfigForm>(5);
        ASSERT_NE(form, nullptr);
        form->SelectEntity(5);
    }
    TVynKeypad* Stored() { return Find<TVynKeypad>(VYN_CLASS_KEYPAD, 5); }
    // Selects a key's function by its text, with keys counted from 0. A missing text is reported
    // by name, but the fatal check leaves only this helper and the test goes on.
    void Choose(int key, const char* function)
    {
        QComboBox* combo = form->FunctionCombo(key);
        const int index = combo->findText(function);
        ASSERT_GE(index, 0) << function;
        combo->setCurrentIndex(index);
    }
    // Counts the readers on the module that belong to a keypad, which are those of Type 2. Other
    // readers on the same module do not count, and a module without a reader list gives 0.
    int KeypadReaders() const
    {
        const TVynElementList* readers = module->Connections()->GetList(VYN_CLASS_CARD_READER);
        int count = 0;
        for (TVynElement* reference = readers ? readers->First() : nullptr; reference;
             reference = reference->Next())
            if (auto* reader = dynamic_cast<TVynCardReaderData*>(reference->Entity());
                reader && reader->Type == 2)
                ++count;
        return count;
    }
    // Ticks an area on the form only; the keypad gets it with the next save. The area must be in
    // the list, as ItemOfObject gives -1 for one that is not.
    void TickArea(const TVynEntity* area, bool ticked)
    {
        SetItemChecked(form->AreaList(), ItemOfObject(form->AreaList(), area), ticked);
    }

    // Null until OpenForm has run; a second OpenForm replaces this and the pointers below.
    TKeypadConfigForm* form{nullptr};
    TVynDevice* module{nullptr};
    TVynEntity* area2{nullptr};
    TVynEntity* output{nullptr};
};

// Follows three functions through the controls they open: a pulse needs a time and outputs, a
// switch needs outputs only, and arming needs areas only.
TEST_F(KeypadDialog, FunctionKeysGateTheirTimeOutputsAndAreas)
{
    OpenForm();
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(Control<QWidget>(*form, "BtnVirtualKeypad")->isHidden());
    EXPECT_TRUE(Control<QWidget>(*form, "BtnVirtualKeypadNew")->isHidden());
    EXPECT_EQ(form->FunctionCombo(0)->count(), 15);
    EXPECT_EQ(form->FunctionCombo(0)->itemText(14), "Niet gebruikt");
    EXPECT_EQ(form->FunctionCombo(0)->currentText(), "Aanwezig inschakelen") << "a new keypad's key 1";

    // Key 1 starts with the arming function, so going to pulse and back shows that controls are
    // both opened and closed again.
    Choose(0, "Puls uitgangen");
    EXPECT_TRUE(form->PulseTime(0)->isEnabled());
    EXPECT_TRUE(form->KeyOutputs(0)->isEnabled());
    EXPECT_FALSE(form->KeyAreas(0)->isEnabled());
    Choose(0, "Aanwezig inschakelen");
    EXPECT_FALSE(form->PulseTime(0)->isEnabled());
    EXPECT_FALSE(form->KeyOutputs(0)->isEnabled());
    EXPECT_TRUE(form->KeyAreas(0)->isEnabled());
    Choose(1, "Schakel uitgangen");
    EXPECT_FALSE(form->PulseTime(1)->isEnabled());
    EXPECT_TRUE(form->KeyOutputs(1)->isEnabled());
    EXPECT_EQ(form->PulseTime(2)->maximum(), 25);
    Screenshot(form, "keypad-config-form-newer.png");

    // The open form still shows the first panel, so it is closed before another is opened.
    main->CloseAllConfigForms();
    Open(2630);
    OpenForm();
    EXPECT_EQ(form->FunctionCombo(0)->count(), 12);
    Choose(0, "Aanwezig inschakelen");
    // The same function opened the area list on the first panel, so the difference comes from the
    // panel alone.
    EXPECT_FALSE(form->KeyAreas(0)->isEnabled()) << "an older panel gates nothing";
    EXPECT_FALSE(form->PulseTime(0)->isEnabled());
    EXPECT_TRUE(Control<QWidget>(*form, "GroupBoxBlankDelay")->isHidden());
    Screenshot(form, "keypad-config-form-older.png");
}

// Changes fields all over the form and saves once, checking as well that what the form does not
// show comes through unharmed.
TEST_F(KeypadDialog, ContrastInTensAndTheSavedFields)
{
    OpenForm();
    Stored()->Contrast = 75;
    // The keypad is already selected; selecting it again loads the contrast just set in the model.
    form->SelectEntity(5);
    // The slider counts in tens and drops the rest: 75 gives 7, shown as 70.
    EXPECT_EQ(form->TrackBarContrast()->value(), 7);
    EXPECT_EQ(Control<QLabel>(*form, "LabContrast")->text(), "70");
    // The slider already stands at 7, so Qt signals no change. The save still writes 7 times 10,
    // and the stored 75 becomes 70.
    form->TrackBarContrast()->setValue(7);
    Choose(2, "Storing menu");
    form->SiaEdit(0)->setText("FX");
    // Edit 3 holds the restore code of key 3. Key 2 has no edit of its own here, which is why its
    // code is checked for survival below.
    form->SiaEdit(3)->setText("P");
    form->BlankDelay()->setValue(33);
    form->KeyBlockingDelay()->setValue(12);
    form->SoundsPage()->SetValue(2, 999);
    // Queued before btnColorClick, which opens the picker. The three slider values come back as
    // the parts of the colour in the same order.
    prompter.modals.push_back(
        [](QDialog& dialog)
        {
            auto& picker = static_cast<TledColorForm&>(dialog);
            picker.Slider(0)->setValue(1);
            picker.Slider(1)->setValue(2);
            picker.Slider(2)->setValue(3);
            return int(QDialog::Accepted);
        });
    form->btnColorClick(3);
    // Taken before the save, because the save rewrites Options and the bits outside the mask must
    // come out equal.
    const std::uint32_t oddBits = Stored()->Options & ~form->OptionMask();
    form->BtnSaveClick();
    const TVynKeypad* keypad = Stored();
    EXPECT_EQ(keypad->Contrast, 70);
    EXPECT_EQ(keypad->Key3Fnc, 8);
    EXPECT_STREQ(keypad->Key1Sia.Code, "FX");
    EXPECT_STREQ(keypad->Key3Sia.Code, "PA");
    EXPECT_STREQ(keypad->Key3Sia.Restore, "P");
    EXPECT_STREQ(keypad->Key2Sia.Code, "MA") << "not shown: survives";
    EXPECT_EQ(keypad->BlankDelay, 33);
    EXPECT_EQ(keypad->AutoBlockTime, 12);
    EXPECT_EQ(keypad->SndKey, 999);
    EXPECT_EQ(keypad->ColorAmbDeactive, (T_Rgb{1, 2, 3}));
    EXPECT_EQ(keypad->Options & ~form->OptionMask(), oddBits);
    for (char key : {'1', '-'})
    {
        char typed = key;
        TKeypadConfigForm::EditSiaKeyPress(typed);
        EXPECT_EQ(typed, 0);
    }
}

// The lists of areas and outputs are filled from what the keypad has stored, so the test needs one
// save to fill them and a second to store the choices made in them.
TEST_F(KeypadDialog, BuzzerAreasFollowTheSavedAreas)
{
    OpenForm();
    EXPECT_EQ(form->BuzzerAreas()->count(), 0);
    TickArea(area2, true);
    EXPECT_EQ(form->BuzzerAreas()->count(), 0) << "not before the keypad is saved";
    form->BtnSaveClick();
    ASSERT_EQ(form->BuzzerAreas()->count(), 1);
    EXPECT_EQ(form->KeyAreas(0)->count(), 1);
    EXPECT_EQ(form->KeyOutputs(0)->count(), 1) << "the output shares area 2";
    SetItemChecked(form->BuzzerAreas(), 0, true);
    // List 1 belongs to the second key, and its choices are stored under the first key's role plus
    // 1.
    SetItemChecked(form->KeyOutputs(1), 0, true);
    form->BtnSaveClick();
    const TVynKeypad* keypad = Stored();
    const TVynElementList* buzzer = keypad->Connections()->GetList(VYN_ROLE_BUZZER_AREAS);
    ASSERT_NE(buzzer, nullptr);
    EXPECT_NE(buzzer->Find(area2), nullptr);
    const TVynElementList* driven = keypad->Connections()->GetList(VYN_ROLE_F1KEY_DRIVEN_ENT + 1);
    ASSERT_NE(driven, nullptr);
    EXPECT_NE(driven->Find(output), nullptr);
    // Cleared after the earlier saves, so that only the third save could set it again.
    main->SetModified(false);
    form->BtnSaveClick();
    EXPECT_FALSE(main->Modified()) << "an unchanged keypad commits nothing";
}

TEST_F(KeypadDialog, TheCardReaderIsMadeAndRemovedWithTheKeypad)
{
    OpenForm();
    // A firmware that supports every keypad option.
    location->SetVersion({2, 0x99, "V 02.99"});
    Connect();
    ASSERT_EQ(KeypadReaders(), 0);
    form->ComboCardReader()->setCurrentIndex(1);
    EXPECT_EQ(KeypadReaders(), 0) << "nothing before the keypad is saved";
    // Empties the record, so that the comparison sees this save's requests and no earlier ones.
    link->entityRequests.clear();
    form->BtnSaveClick();
    ASSERT_EQ(KeypadReaders(), 1);
    const TVynEntity* reader = module->ConnectedEntity(VYN_CLASS_CARD_READER, 0);
    ASSERT_NE(reader, nullptr);
    // The keypad's update goes out before its reader is created. The first number is the class, 5
    // for a keypad and 27 for a reader, and the second is the entity's own number.
    EXPECT_EQ(link->entityRequests,
              (std::vector<std::string>{"UPDATE 5 5", "CREATE 27 " + std::to_string(reader->Index())}));
    // Copied now, because the reader may be gone by the time its number is needed for the
    // comparison.
    const std::uint32_t number = reader->Index();

    form->ComboCardReader()->setCurrentIndex(0);
    link->entityRequests.clear();
    form->BtnSaveClick();
    // With a link the save asks the panel to remove the reader, so the request is checked here and
    // not the count.
    EXPECT_EQ(link->entityRequests,
              (std::vector<std::string>{"UPDATE 5 5", "REMOVE 27 " + std::to_string(number)}));

    // Offline the reader goes at once.
    main->OnLinkState(0, 0);
    // Item 2 also leads to a reader of Type 2, since KeypadReaders counts it.
    form->ComboCardReader()->setCurrentIndex(2);
    form->BtnSaveClick();
    ASSERT_EQ(KeypadReaders(), 1);
    form->ComboCardReader()->setCurrentIndex(0);
    form->BtnSaveClick();
    EXPECT_EQ(KeypadReaders(), 0);
}

TEST_F(KeypadDialog, NoReaderWithoutTheChangeRightOrBeyondTheLimit)
{
    OpenForm();
    // Clears the one right to change the configuration and leaves the other low bits set, so that
    // a refusal can come only from that right.
    SetRights(511u & ~RIGHT_CHANGE_CONFIG);
    form->ComboCardReader()->setCurrentIndex(1);
    form->BtnSaveClick();
    EXPECT_EQ(KeypadReaders(), 0);
    EXPECT_EQ(prompter.shown.back().text, "Niet toegestaan!");
    EXPECT_EQ(Stored()->Cardreader, 0);

    // The right is given back first; otherwise the refusal below would come from the right and not
    // from the limit.
    SetRights(511u);
    const int limit = MaxEntities(VYN_CLASS_CARD_READER, location->ProductCode());
    ASSERT_GT(limit, 0);
    // Fills the panel's quota with readers 101 and up. They are not connected to module 40, so
    // KeypadReaders still gives 0 at the end.
    for (int number = 1; number <= limit; ++number)
        Add(VYN_CLASS_CARD_READER, std::uint32_t(100 + number));
    // Loads the keypad again, so that the choice refused above does not stay on the form.
    form->SelectEntity(5);
    form->ComboCardReader()->setCurrentIndex(2);
    form->BtnSaveClick();
    EXPECT_EQ(prompter.shown.back().text,
              "Card readers' number exceeds product limit. No card reader created");
    // The form goes back to no reader, in step with the stored 0.
    EXPECT_EQ(form->ComboCardReader()->currentText(), "Geen");
    EXPECT_EQ(Stored()->Cardreader, 0);
    EXPECT_EQ(KeypadReaders(), 0);
}

TEST_F(KeypadDialog, SoundFilesAndFactoryValues)
{
    OpenForm();
    TSoundSettingsPage* sounds = form->SoundsPage();
    // The values 2000 to 2003 all differ from the factory ones, so each later check can tell which
    // set is loaded.
    for (std::size_t i = 0; i < 4; ++i)
        sounds->SetValue(i, std::uint16_t(2000 + i));
    const std::string file = folder.path + "/bediendeel.cfg";
    prompter.modals.push_back(
        [file](QDialog& dialog)
        {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
            return int(QDialog::Accepted);
        });
    sounds->btnSaveSndsClick();
    // Overwrites the saved values on the page, so that finding them again after LoadFile proves
    // they came from the file.
    sounds->btnDefaultSndsClick();
    EXPECT_EQ(sounds->Value(0), 1000);
    EXPECT_EQ(sounds->Value(1), 1050);
    EXPECT_EQ(sounds->Value(2), 950);
    EXPECT_EQ(sounds->Value(3), 577);
    ASSERT_TRUE(sounds->LoadFile(file));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sounds->Value(i), 2000 + i);
    form->PageControl()->setCurrentWidget(sounds);
    Screenshot(form, "keypad-config-form-sounds.png");
    form->PageControl()->setCurrentIndex(form->PageControl()->indexOf(Control<QWidget>(*form, "tbshColors")));
    Screenshot(form, "keypad-config-form-colours.png");
}

TEST_F(KeypadDialog, TheReaderDialogJumpsToTheKeypad)
{
    OpenForm();
    TVynEntity* reader = main->GetOrCreateEntity(VYN_CLASS_CARD_READER, 0, 9);
    reader->SetSynced(1);
    main->CommitEntity(reader);
    // The reader's only link made here is to module 40, which also carries keypad 5.
    reader->Connect(module);
    auto* readers = OpenDialog<TReaderConfigForm>(27);
    ASSERT_NE(readers, nullptr);
    readers->SelectEntity(9);
    readers->btnGotoKeypadClick();
    // Lets events posted by the click run before the keypad form is looked up.
    QCoreApplication::processEvents();
    auto* keypads = dynamic_cast<TKeypadConfigForm*>(main->ConfigFormOfKind(VYN_CLASS_KEYPAD));
    ASSERT_NE(keypads, nullptr);
    EXPECT_EQ(keypads->SelectedEntity(), Stored());
}
// The picture keypad's button shows once the keypad windows are registered and opens them for
// the selected keypad; the button keypad's stays hidden.
TEST_F(KeypadDialog, TheVirtualKeypadButtonOpensTheSelectedKeypad)
{
    std::vector<std::pair<const TVynEntity*, bool>> opened;
    // Registered before the form opens, since the button is shown only then. The handler is static
    // and refers to a local vector, so it must be taken out before the test ends.
    TKeypadConfigForm::SetVirtualKeypad([&](TMainFM&, const TVynEntity* keypad, bool buttonKeypad)
                                        { opened.emplace_back(keypad, buttonKeypad); });
    OpenForm();
    auto* picture = form->findChild<QPushButton*>("BtnVirtualKeypadNew");
    auto* buttons = form->findChild<QPushButton*>("BtnVirtualKeypad");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(buttons, nullptr);
    EXPECT_FALSE(picture->isHidden());
    EXPECT_TRUE(buttons->isHidden());
    picture->click();
    // Taken out before the checks on the result, as a fatal failure there would leave it
    // registered for other tests, which expect the button to be hidden.
    TKeypadConfigForm::SetVirtualKeypad(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, Stored());
    // False asks for the picture keypad; true would mean the button keypad.
    EXPECT_FALSE(opened[0].second);
}
} // namespace
