// The card reader and smoke device dialogs: what a reader shows on a Mifare module and on a
// keypad module, the version rules, its sound settings files, and the smoke identifiers.

#include "CheckListSupport.h"
#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/ReaderConfigForm.h"
#include "winvyn/dialogs/SmokeConfigForm.h"
#include "winvyn/dialogs/SoundSettingsPage.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <fstream>
#include <sstream>

namespace
{
// Drives the card reader and smoke device dialogs as a user would and checks the controls and the
// stored records. The fixtures build their entities in the open location first and then open the
// dialog on them. A test selects an entity by number, which loads the controls, changes some of
// them, and clicks save, after which the record is looked up again. Answers to modal dialogs are
// queued in the prompter beforehand, because a click runs its modal before it returns.
class ReaderDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        mifare = AddModule(40, 11, 0x0B000001);
        keypadModule = AddModule(41, 3, 0x03000001);
        AddReader(1, mifare);
        AddReader(2, keypadModule);
        keypad = Add(VYN_CLASS_KEYPAD, 5);
        keypad->Connect(keypadModule);
        form = OpenDialog<TReaderConfigForm>(27);
        ASSERT_NE(form, nullptr);
    }
    // Fills a module before committing it and hands back the entity. The tests keep that pointer,
    // so a later write to its version changes the module that the reader hangs on.
    TVynDevice* AddModule(std::uint32_t number, std::uint8_t type, std::uint32_t serial)
    {
        auto* module = dynamic_cast<TVynDevice*>(main->GetOrCreateEntity(VYN_CLASS_MODULE, 0, number));
        module->TVynDeviceData::Type = type;
        module->Sn = serial;
        module->SetSynced(1);
        main->CommitEntity(module);
        return module;
    }
    // The reader gets no type of its own here: what the dialog shows for it follows from the
    // module it is connected to, so the connection is made before the commit.
    void AddReader(std::uint32_t number, TVynEntity* module)
    {
        TVynEntity* reader = main->GetOrCreateEntity(VYN_CLASS_CARD_READER, 0, number);
        reader->Connect(module);
        reader->SetSynced(1);
        main->CommitEntity(reader);
    }
    TVynCardReader* Stored(std::uint32_t number)
    {
        return Find<TVynCardReader>(VYN_CLASS_CARD_READER, number);
    }
    // Asks the tab bar and not the page, since a page in a QTabWidget is also hidden when another
    // tab is in front.
    bool SoundsVisible() const
    {
        return form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->SoundsPage()));
    }
    // Queues the answer to the next file dialog, for saving as well as loading, so it has to come
    // before the click that opens one. The cast is unchecked: the next modal must really be a
    // QFileDialog.
    void ChooseFile(const std::string& path)
    {
        prompter.modals.push_back(
            [path](QDialog& dialog)
            {
                static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            });
    }

    TVynDevice* mifare{nullptr};
    TVynDevice* keypadModule{nullptr};
    TVynEntity* keypad{nullptr};
    TReaderConfigForm* form{nullptr};
};

TEST_F(ReaderDialog, AMifareReaderHasItsOwnColourDelayAndSounds)
{
    form->SelectEntity(1);
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_FALSE(form->ColourShape()->isHidden());
    EXPECT_FALSE(form->BlankDelayBox()->isHidden());
    EXPECT_TRUE(SoundsVisible());
    EXPECT_FALSE(ItemEnabled(form->Options(), 0x2)) << "classic mode";
    EXPECT_TRUE(form->GotoKeypad()->isHidden());
    EXPECT_EQ(form->BlankDelay()->value(), 10);
    EXPECT_EQ(form->SoundsPage()->Value(2), 577);
    Screenshot(form, "reader-config-form-newer.png");

    // Same open form, other module: the controls shown for reader 1 must go away again and the
    // hidden ones must come back.
    form->SelectEntity(2);
    EXPECT_TRUE(form->ColourShape()->isHidden());
    EXPECT_TRUE(form->BlankDelayBox()->isHidden());
    EXPECT_FALSE(SoundsVisible());
    EXPECT_TRUE(ItemEnabled(form->Options(), 0x2));
    EXPECT_FALSE(form->GotoKeypad()->isHidden());
    EXPECT_FALSE(form->OtherOptions()->isHidden());
    // Reader 2 and keypad 5 have no direct link. Both are connected to module 41, and that shared
    // module leads from the one to the other.
    EXPECT_EQ(form->KeypadToOpen(), keypad);
    Screenshot(form, "reader-config-form-keypad-module.png");
}

TEST_F(ReaderDialog, ClassicModeBarsDisabling)
{
    form->SelectEntity(2);
    EXPECT_TRUE(ItemEnabled(form->Options(), 0x1));
    // ItemOfKey turns the option bit into its row in the list, so the test does not depend on the
    // order of the items.
    SetItemChecked(form->Options(), ItemOfKey(form->Options(), 0x2), true);
    EXPECT_FALSE(ItemEnabled(form->Options(), 0x1));
    SetItemChecked(form->Options(), ItemOfKey(form->Options(), 0x2), false);
    EXPECT_TRUE(ItemEnabled(form->Options(), 0x1));
}

TEST_F(ReaderDialog, SaveStoresColourDelaySoundsAndOptions)
{
    // Set before the selection so that the form loads it. Ticking 0x10 must then add to the stored
    // bits: 0x100 | 0x10 = 0x110.
    Stored(1)->Options = 0x100;
    form->SelectEntity(1);
    // Sliders 0, 1 and 2 fill the colour in that order, so the stored value reads {20, 0, 90}.
    prompter.modals.push_back(
        [](QDialog& dialog)
        {
            auto& picker = static_cast<TledColorForm&>(dialog);
            picker.Slider(0)->setValue(20);
            picker.Slider(1)->setValue(0);
            picker.Slider(2)->setValue(90);
            return int(QDialog::Accepted);
        });
    form->btnColorAmbientActiveClick();
    form->BlankDelay()->setValue(30);
    form->SoundsPage()->SetValue(1, 1111);
    SetItemChecked(form->Options(), ItemOfKey(form->Options(), 0x10), true);
    form->BtnSaveClick();
    const TVynCardReader* reader = Stored(1);
    EXPECT_EQ(reader->ColorAmbActive, (TVynCardReaderData::T_Colour{20, 0, 90}));
    EXPECT_EQ(reader->BlankDelay, 30);
    EXPECT_EQ(reader->SndBeepCmd, 1111);
    EXPECT_EQ(reader->SndKey, 950) << "the key sound is not shown and survives";
    EXPECT_EQ(reader->Options, 0x110u);
}

TEST_F(ReaderDialog, TheVersionRulesOfALinkedPanel)
{
    // The minor version is written in hex digits that read as the decimal number: 0x40 stands for
    // the 40 in "V 02.40". Both versions are in place before the link and the selection, when the
    // form applies them.
    location->SetVersion({2, 0x40, "V 02.40"});
    mifare->VersionMajor = 4;
    mifare->VersionMinor = 0x31;
    Connect();
    form->SelectEntity(1);
    EXPECT_TRUE(form->BlankDelayBox()->isHidden());
    EXPECT_TRUE(form->AreaList()->isHidden());
    EXPECT_FALSE(form->VersionWarning2()->isHidden());
    EXPECT_TRUE(SoundsVisible());
    EXPECT_TRUE(form->SoundsPage()->VersionWarning()->isHidden());

    // The reverse case: the panel goes up to 2.64 and the module down from 4.31 to 4.30. The delay
    // and areas follow the panel's version, the sounds the module's.
    mifare->VersionMinor = 0x30;
    location->SetVersion({2, 0x64, "V 02.64"});
    // Reader 1 is already selected, so the detour over reader 2 makes picking it a real change
    // that loads the form with the new versions.
    form->SelectEntity(2);
    form->SelectEntity(1);
    EXPECT_FALSE(SoundsVisible()) << "module 4.30 is too old for sounds";
    EXPECT_FALSE(form->BlankDelayBox()->isHidden());
    EXPECT_FALSE(form->AreaList()->isHidden());
    EXPECT_TRUE(form->VersionWarning2()->isHidden());
}

TEST_F(ReaderDialog, SoundFilesRoundTripAndABadOneChangesNothing)
{
    form->SelectEntity(1);
    TSoundSettingsPage* sounds = form->SoundsPage();
    sounds->SetValue(0, 1200);
    sounds->SetValue(1, 1300);
    sounds->SetValue(2, 600);
    const std::string file = folder.path + "/lezer.cfg";
    ChooseFile(file);
    sounds->btnSaveSndsClick();
    // Binary mode keeps the "\r\n" line ends as they are on disk, on Windows too.
    std::ifstream written(file, std::ios::binary);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), "SND_COMM_FAIL_FREQ=1200\r\nSND_BEEP_CMD_FREQ=1300\r\nSND_CARD_FREQ=600\r\n");

    // Moves all three values away from the saved ones, so that the load below has something to
    // restore.
    sounds->btnDefaultSndsClick();
    EXPECT_EQ(sounds->Value(0), 1000);
    EXPECT_EQ(sounds->Value(1), 1050);
    EXPECT_EQ(sounds->Value(2), 577);
    ChooseFile(file);
    sounds->btnLoadSndsClick();
    EXPECT_EQ(sounds->Value(0), 1200);
    EXPECT_EQ(sounds->Value(1), 1300);
    EXPECT_EQ(sounds->Value(2), 600);

    // A word for a number, a missing line and 70000. The other lines are valid, so a loader that
    // stored values while reading would leave 900 in the first sound or 500 in the last.
    for (const char* bad : {"SND_COMM_FAIL_FREQ=900\nSND_BEEP_CMD_FREQ=abc\nSND_CARD_FREQ=500\n",
                            "SND_COMM_FAIL_FREQ=900\nSND_CARD_FREQ=500\n",
                            "SND_COMM_FAIL_FREQ=900\nSND_BEEP_CMD_FREQ=70000\nSND_CARD_FREQ=500\n"})
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // LoadFile opens it.
        std::ofstream(folder.path + "/slecht.cfg", std::ios::binary) << bad;
        prompter.shown.clear();
        EXPECT_FALSE(sounds->LoadFile(folder.path + "/slecht.cfg"));
        ASSERT_EQ(prompter.shown.size(), 1u) << bad;
        EXPECT_EQ(prompter.shown[0].type, MT_WARNING);
        EXPECT_EQ(sounds->Value(0), 1200) << "nothing changes: " << bad;
        EXPECT_EQ(sounds->Value(2), 600);
    }
    EXPECT_FALSE(sounds->LoadFile(folder.path + "/bestaat-niet.cfg"));
    form->PageControl()->setCurrentWidget(sounds);
    Screenshot(form, "reader-config-form-sounds.png");
}

class SmokeDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        for (std::uint32_t number = 1; number <= 3; ++number)
            Add(VYN_CLASS_SMOKE, number);
        // Identifiers 1 and 2 are taken and smoke device 3 is given none, which makes 3 the first
        // free one.
        Find<TVynSmoke>(VYN_CLASS_SMOKE, 1)->Uid = 1;
        Find<TVynSmoke>(VYN_CLASS_SMOKE, 2)->Uid = 2;
        form = OpenDialog<TSmokeConfigForm>(37);
        ASSERT_NE(form, nullptr);
    }
    TSmokeConfigForm* form{nullptr};
};

TEST_F(SmokeDialog, TheFirstFreeIdentifierAndTheTimes)
{
    form->SelectEntity(3);
    EXPECT_EQ(form->PanicSmokeTime()->value(), 2);
    form->btnFirstFreeUidClick();
    EXPECT_EQ(form->Uid()->value(), 3);
    form->SmokeTime()->setValue(45);
    form->PanicSmokeTime()->setValue(7);
    form->BtnSaveClick();
    const auto* smoke = Find<TVynSmoke>(VYN_CLASS_SMOKE, 3);
    EXPECT_EQ(smoke->FogTime, 45u);
    EXPECT_EQ(smoke->PanicFogTime, 7u);
    EXPECT_EQ(smoke->Uid, 3);
    Screenshot(form, "smoke-config-form-newer.png");

    // An identifier in use is refused at the commit.
    form->Uid()->setValue(1);
    // Smoke device 1 holds identifier 1, so the record keeps 3 although the edit shows 1.
    form->BtnSaveClick();
    EXPECT_EQ(Find<TVynSmoke>(VYN_CLASS_SMOKE, 3)->Uid, 3);
    EXPECT_EQ(prompter.shown.back().text, "Configuratie kan niet worden opgeslagen");

    // Index -1 selects no device, and the edits fall back to their starting values instead of
    // keeping those of device 3.
    form->SelectEntity(-1);
    EXPECT_EQ(form->PanicSmokeTime()->value(), 2);
    EXPECT_EQ(form->Uid()->value(), 0);
}

TEST_F(SmokeDialog, TheOlderGeneration)
{
    // SetUp has already opened a dialog on another location. It is closed before the new one
    // opens, and the form pointer is set again below.
    main->CloseAllConfigForms();
    Open(2630);
    Add(VYN_CLASS_SMOKE, 1);
    form = OpenDialog<TSmokeConfigForm>(37);
    ASSERT_NE(form, nullptr);
    form->SelectEntity(1);
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    Screenshot(form, "smoke-config-form-older.png");
}

TEST_F(ReaderDialog, TheOlderGeneration)
{
    main->CloseAllConfigForms();
    Open(2630);
    // The fixture's modules belong to the location opened in SetUp, so this one gets its own. The
    // inner call commits the module before the reader connects to it.
    AddReader(7, AddModule(40, 11, 0x0B000009));
    form = OpenDialog<TReaderConfigForm>(27);
    ASSERT_NE(form, nullptr);
    form->SelectEntity(7);
    EXPECT_TRUE(SoundsVisible());
    Screenshot(form, "reader-config-form-older.png");
}
} // namespace
