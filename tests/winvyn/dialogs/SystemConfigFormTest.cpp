// The system dialog through the main window: the model rules, the general settings and how
// they are stored, the companion entities and their save order, the MSN and CLIP numbers, the
// 802.1x text and the SMS phone book.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "tests/support/QtTestSupport.h"

#include "platform/forms/RadioGroup.h"
#include "winvyn/dialogs/DlgEditPhone.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/SystemConfigForm.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynMobitex.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUvsServer.h"
#include "winvyn/model/kinds/VynVopServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <cstring>

namespace
{
// Checks the system dialog against locations of several panel models. The fixture opens a
// location, makes sure system entity 1 exists and leaves the dialog in form. A test typically sets
// fields on a stored entity, calls SelectEntity or ShowSelectedEntity to load the controls, and
// edits those. It then calls StoreEntity and reads Working(), or calls BtnSaveClick and reads the
// stored system, its companions or the location. Messages pile up in prompter.shown, so it is
// cleared before a step whose messages matter.
class SystemDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        Reopen(9100);
    }
    // A fresh location of the model with its system entity, and the dialog on it.
    void Reopen(std::int16_t product)
    {
        // The dialogs on the previous location are closed before Open puts another one in its
        // place. Controls and entities fetched before a Reopen must therefore be looked up again
        // after it.
        main->CloseAllConfigForms();
        Open(product);
        // Some models may already bring a system entity; adding number 1 is needed only where the
        // lookup fails.
        if (!Find(VYN_CLASS_SYSTEM, 1))
            Add(VYN_CLASS_SYSTEM, 1);
        form = OpenDialog<TSystemConfigForm>(VYN_CLASS_SYSTEM);
        // A failed ASSERT leaves just this function, so the calling test would continue with a
        // null form.
        ASSERT_NE(form, nullptr);
        form->SelectEntity(1);
    }
    TVynSystem* Stored() { return Find<TVynSystem>(VYN_CLASS_SYSTEM, 1); }
    // The dialog's editable counterpart of Stored(). It is looked up again after SelectEntity,
    // while a pointer kept across StoreEntity goes on showing the new values.
    TVynSystem* Working() { return dynamic_cast<TVynSystem*>(form->WorkingEntity()); }
    // A wrong name is reported with its text but does not stop the test; null is returned, and
    // callers that use the result directly rely on the name being right.
    template <typename T> T* Control(const char* name)
    {
        T* control = form->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Asks for the control's own hidden flag. isVisible() would also be false for a control on a
    // tab that is not in front, or while a parent is hidden.
    bool Shown(const char* name)
    {
        QWidget* control = Control<QWidget>(name);
        return control && !control->isHidden();
    }
    // A page in a tab widget is hidden whenever another tab is in front, so the dialog is asked
    // whether the tab itself is offered.
    bool TabShown(const char* name) { return TSystemConfigForm::IsTabShown(Control<QWidget>(name)); }
    // Ticks the check-list item of that key.
    static void Tick(QListWidget* list, std::intptr_t key, bool on)
    {
        // Items are found by key because their rows depend on the model. A key without an item
        // changes nothing and is not reported.
        for (int i = 0; i < list->count(); ++i)
            if (CheckListObject(list, i) == key)
                SetItemChecked(list, i, on);
    }
    // Every companion of the system the model allows (a new location has most of them).
    void AddCompanions()
    {
        // Kinds that already exist are left alone, and a null from GetOrCreateEntity, for a kind
        // the model does not allow, is skipped. The controls are reloaded afterwards because the
        // dialog was filled before these entities existed.
        for (auto [kind, number] :
             {std::pair{VYN_CLASS_VOP_SERVER, 1u}, std::pair{VYN_CLASS_RMS_SERVER, 1u},
              std::pair{VYN_CLASS_UPDATE_SW_SERVER, 1u}, std::pair{VYN_CLASS_NTP_SERVER, 1u},
              std::pair{VYN_CLASS_UVS_SERVER, 1u}, std::pair{VYN_CLASS_ETH, 1u}, std::pair{VYN_CLASS_ETH, 2u},
              std::pair{VYN_CLASS_GPRS, 1u}, std::pair{VYN_CLASS_MOBITEX, 1u}})
            if (!Db().FindEntity(kind, number))
                if (TVynEntity* entity = main->GetOrCreateEntity(kind, 0, number))
                    main->CommitEntity(entity);
        form->ShowSelectedEntity();
    }
    // Removing an absent entity is accepted, so callers can name numbers that the model may not
    // have.
    void Remove(std::uint8_t kind, std::uint32_t number)
    {
        if (TVynEntity* entity = Find(kind, number))
            main->RemoveEntity(entity);
        ASSERT_EQ(Find(kind, number), nullptr);
    }

    // Null until the first Reopen, and set anew by each one.
    TSystemConfigForm* form{nullptr};
};

TEST_F(SystemDialog, ModelRulesShowAndHideByPanelModel)
{
    struct T_Rules
    {
        std::int16_t product;
        // The rows below fill these flags by position, so a new flag has to be inserted at the
        // same place in each row. No row expects the ATP class box.
        bool extAccessTab, msnLists, lanTab, dhcpClient, newerServerTabs, network, gprs, gprsPort, dhcpServer,
            dot1x, setTime, timeZone, flashPassword, atp, mobitex;
    };
    // 5600: newer, Ethernet, GPRS, DHCP server, 802.1x; 9100: newer, Ethernet only; 9140 the
    // Mobitex generation; 10201 an older Ethernet and GPRS panel; 2630 an older panel without both.
    const T_Rules cases[] = {
        {5600, false, false, true, true, true, true, true, false, true, true, true, true, true, false, false},
        {9100, false, false, true, true, true, true, false, false, false, false, true, true, true, false,
         false},
        {9140, false, false, true, true, true, true, true, false, false, false, true, true, true, false,
         true},
        {10201, true, true, false, false, false, true, true, true, false, false, false, false, false, false,
         false},
        {2630, true, true, false, false, false, false, false, true, false, false, false, false, false, false,
         false},
    };
    for (const T_Rules& c : cases)
    {
        SCOPED_TRACE(c.product);
        // Reopened for each row, since the rules are checked on a dialog that was built for that
        // model.
        Reopen(c.product);
        EXPECT_EQ(TabShown("TabSheetExtAccess"), c.extAccessTab);
        EXPECT_EQ(Shown("GroupBoxMsnList"), c.msnLists);
        EXPECT_EQ(Shown("GroupBoxClipList"), c.msnLists);
        EXPECT_EQ(TabShown("tbshLan"), c.lanTab);
        EXPECT_EQ(Shown("labDhcpClient"), c.dhcpClient);
        EXPECT_EQ(Shown("CheckBoxDhcpEth0"), c.dhcpClient);
        for (const char* tab : {"tbshUpdate", "tbshPingServer", "tbshUvsServer"})
            EXPECT_EQ(TabShown(tab), c.newerServerTabs) << tab;
        EXPECT_EQ(Shown("pageCtrlNet"), c.network);
        EXPECT_EQ(Shown("grpbServers"), c.network);
        EXPECT_EQ(Shown("GroupBoxGprs"), c.gprs);
        EXPECT_EQ(Shown("cmbGprsPortNr"), c.gprsPort);
        EXPECT_EQ(Shown("labGprsPortNr"), c.gprsPort);
        for (const char* name : {"CheckBoxDhcpEth1", "labDhcpServer", "EditDhcpStartEth1", "labDhcpStart",
                                 "EditDhcpEndEth1", "labDhcpEnd"})
            EXPECT_EQ(Shown(name), c.dhcpServer) << name;
        for (const char* name : {"labUse802_1x_0", "chbUse802_1x_0", "labUse802_1x_1", "chbUse802_1x_1"})
            EXPECT_EQ(Shown(name), c.dot1x) << name;
        EXPECT_FALSE(TabShown("tbsh802_1x")) << "shown only once the WAN box is ticked";
        EXPECT_FALSE(TabShown("tbshSms"));
        EXPECT_EQ(Shown("btnSetVynTime"), c.setTime);
        EXPECT_EQ(Shown("GroupBoxTimeZone"), c.timeZone);
        EXPECT_EQ(Shown("edFlashPassword"), c.flashPassword);
        EXPECT_EQ(Shown("grpbAtpClass"), c.atp);
        EXPECT_EQ(Shown("grpbMobitex"), c.mobitex);
        // The same delay field is labelled in minutes on the models with the time zone box and in
        // seconds on the older ones.
        EXPECT_EQ(Control<QLabel>("LabSeconds1")->text(), c.timeZone ? "Minuten" : "Seconden");
        // The dialog edits a single entity, so the buttons for creating and deleting and the area
        // list stay hidden on each of the five models.
        EXPECT_TRUE(form->BtnNew()->isHidden());
        EXPECT_TRUE(form->BtnDelete()->isHidden());
        EXPECT_TRUE(form->AreaList()->isHidden());
    }
}

TEST_F(SystemDialog, ExternalAccessBoxesFollowTheModelAndStackFromTheTop)
{
    const struct
    {
        std::int16_t product;
        std::vector<QString> shown;
    } cases[] = {
        {9100, {"Telnet toegestaan", "SSH toegestaan", "WinVyn toegestaan", "Installateurs code"}},
        {2630, {"Serieel toegestaan", "WinVyn toegestaan", "Installateurs code", "24/7 externe toegang"}},
        {10201,
         {"Telnet toegestaan", "Ftp toegestaan", "Serieel toegestaan", "WinVyn toegestaan",
          "Installateurs code", "24/7 externe toegang"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.product);
        Reopen(c.product);
        std::vector<QString> shown;
        // Visible boxes start at y 24 and follow at steps of 24, and a hidden box takes no room.
        // The four boxes of the 9100 therefore sit at 24, 48, 72 and 96.
        int top = 24;
        for (int n = 1; n <= 6; ++n)
            if (!form->SecurityBox(n)->isHidden())
            {
                shown.push_back(form->SecurityBox(n)->text());
                EXPECT_EQ(form->SecurityBox(n)->y(), top);
                top += 24;
            }
        EXPECT_EQ(shown, c.shown);
    }
    // A hidden box's bit passes through a save: Ftp (2) on a newer panel.
    Reopen(9100);
    // Bits do not follow the box numbers: from 2 | 8, unticking box 5 takes away 8 and ticking box
    // 2 adds 32, which ends at 2 | 32 with the hidden 2 intact.
    Stored()->Security = 2 | 8;
    form->SelectEntity(1);
    form->StoreEntity();
    EXPECT_EQ(Working()->Security, 2 | 8);
    form->SecurityBox(5)->setChecked(false); // WinVyn toegestaan
    form->SecurityBox(2)->setChecked(true);  // SSH toegestaan
    form->StoreEntity();
    EXPECT_EQ(Working()->Security, 2 | 32);
}

TEST_F(SystemDialog, GeneralSettingsAreShownAndStored)
{
    TVynSystem* stored = Stored();
    stored->DispDel = 7;
    stored->LockTime = 15;
    // One bit for each hour, bit 0 being hour 0: these two bits tick rows 3 and 23 of the hour
    // list.
    stored->TestHours = (1u << 3) | (1u << 23);
    stored->TestMinutes = 42;
    // 0x10 has an item in the options list and bit 31 has none, so the store below must clear the
    // first without losing the second.
    stored->Options = 0x10 | (1u << 31);
    stored->TimezoneName = "America/Chicago";
    stored->UseUps = 2;
    stored->UpsIp[0] = 10;
    stored->UpsIp[3] = 9;
    // The port combo shows which user port carries function 12: index 1 stands for port 1, index 2
    // for port 2 and index 0 for "-".
    stored->UserPort2Funct = 12;
    form->SelectEntity(1);
    EXPECT_EQ(Control<QSpinBox>("Edit230vDisplayDelay")->value(), 7);
    EXPECT_EQ(Control<QSpinBox>("EditKeypadLockoutTime")->value(), 15);
    EXPECT_EQ(Control<QComboBox>("cmbTimeZoneName")->currentText(), "America/Chicago");
    EXPECT_EQ(Control<QComboBox>("ComboTimeZone")->count(), 38);
    EXPECT_EQ(Control<QComboBox>("ComboTimeZone")->itemText(37), "Uit");
    EXPECT_EQ(Control<QLineEdit>("edUpsIpAddress")->text(), "010.000.000.009");
    EXPECT_EQ(Control<QComboBox>("cbUseUps")->currentText(), "Le Grand AR2200Bi 115 3U XL");
    EXPECT_EQ(Control<QComboBox>("cmbGprsPortNr")->currentIndex(), 2);
    auto* hours = Control<QListWidget>("CheckListBoxTestHours");
    EXPECT_TRUE(IsItemChecked(hours, 3));
    EXPECT_TRUE(IsItemChecked(hours, 23));
    EXPECT_FALSE(IsItemChecked(hours, 4));

    Control<QSpinBox>("EditAutoArmDelay")->setValue(99);
    SetItemChecked(hours, 3, false);
    Tick(Control<QListWidget>("chlbSystemOptions"), 0x10, false);
    Tick(Control<QListWidget>("chlbSystemOptions"), 0x80, true);
    Control<QComboBox>("cmbTimeZoneName")
        ->setCurrentIndex(Control<QComboBox>("cmbTimeZoneName")->findText("Asia/Tokyo"));
    // 300 does not fit an address byte, so the whole address is stored as zeros; the earlier 10
    // and 9 do not come back.
    Control<QLineEdit>("edUpsIpAddress")->setText("300.1.1.1");
    // Choosing port 1 moves the function: 12 goes to the first port, and the second, which had it,
    // is set to 0.
    Control<QComboBox>("cmbGprsPortNr")->setCurrentIndex(1);
    form->StoreEntity();
    TVynSystem* working = Working();
    EXPECT_EQ(working->PreAutoArm, 99);
    EXPECT_EQ(working->TestHours, 1u << 23);
    EXPECT_EQ(working->Options, 0x80 | (1u << 31)) << "a bit without an item survives";
    EXPECT_EQ(working->TimezoneName, "Asia/Tokyo");
    EXPECT_EQ(std::vector<int>(working->UpsIp, working->UpsIp + 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(working->UserPort1Funct, 12);
    EXPECT_EQ(working->UserPort2Funct, 0);

    // "-" leaves a port with the GPRS function as it is.
    Control<QComboBox>("cmbGprsPortNr")->setCurrentIndex(0);
    form->StoreEntity();
    EXPECT_EQ(working->UserPort1Funct, 12);

    // A zone name the list lacks selects nothing and is saved as Amsterdam.
    stored->TimezoneName = "Mars/Olympus";
    form->SelectEntity(1);
    EXPECT_EQ(Control<QComboBox>("cmbTimeZoneName")->currentIndex(), -1);
    form->StoreEntity();
    EXPECT_EQ(Working()->TimezoneName, "Europe/Amsterdam");
}

TEST_F(SystemDialog, AlarmTransmissionBitsOutsideTheListStaySet)
{
    Reopen(2630);
    // Key k lives in byte (k - 1) / 8 at bit (k - 1) % 8. Key 41 is byte 5, bit 0, and key 3 is
    // byte 0, bit 2. With 38 items in this model's list, key 41 has nothing to tick.
    Stored()->SetSiaReport(40 / 8, 40 % 8, false); // key 41, a newer panel's event
    Stored()->SetSiaReport(0, 2, true);            // key 3
    form->SelectEntity(1);
    auto* list = Control<QListWidget>("chlbAlarmTx");
    EXPECT_EQ(list->count(), 38);
    Tick(list, 3, false);
    form->StoreEntity();
    EXPECT_FALSE(Working()->SiaReport(0, 2));
    // Key 41 was passed false above and is expected to read true after the store: on this model an
    // event without a list item ends up set.
    EXPECT_TRUE(Working()->SiaReport(40 / 8, 40 % 8));
    EXPECT_TRUE(Working()->SiaReport(5, 7));
    Reopen(9100);
    EXPECT_EQ(Control<QListWidget>("chlbAlarmTx")->count(), 45);
}

TEST_F(SystemDialog, PacBoxesStandForTheExistingPacs)
{
    // Leaves PAC 1 to 3, so that boxes 4 to 8 have no entity behind them.
    for (std::uint32_t n = 4; n <= 8; ++n)
        Remove(VYN_CLASS_PAC, n);
    // A ticked box stands for a connection between the system and that PAC, not for a field of the
    // system, which is why the result is read from the connection list.
    Stored()->Connect(Find(VYN_CLASS_PAC, 2));
    form->SelectEntity(1);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(!form->PacBox(n)->isHidden(), n <= 3) << n;
    EXPECT_EQ(form->PacBox(1)->text(), "PAC1");
    EXPECT_TRUE(form->PacBox(2)->isChecked());
    form->PacBox(2)->setChecked(false);
    form->PacBox(3)->setChecked(true);
    // Hiding a box does not prevent code from ticking it, so the store has to check for itself
    // that the PAC exists.
    form->PacBox(5)->setChecked(true);
    form->StoreEntity();
    const TVynElementList* pacs = Working()->Connections()->GetList(VYN_CLASS_PAC);
    ASSERT_NE(pacs, nullptr);
    EXPECT_EQ(pacs->Get(2), nullptr);
    EXPECT_NE(pacs->Get(3), nullptr);
    EXPECT_EQ(pacs->Get(5), nullptr) << "no PAC 5 exists";
}

TEST_F(SystemDialog, PinLengthFollowsTheSixDigitOption)
{
    TVynSystem* stored = Stored();
    // Bit 0 of Options selects six-digit codes. It is cleared on the stored entity before
    // SelectEntity, so the dialog loads in four-digit mode and the tick below is a real switch.
    stored->Options &= ~1u;
    stored->SetMasterPin("1357");
    stored->SetInstPin("2468");
    form->SelectEntity(1);
    Tick(Control<QListWidget>("chlbSystemOptions"), 1, true);
    form->BtnSaveClick();
    EXPECT_TRUE(prompter.WasShown(FindText(SystemDialogTexts, 20)));
    EXPECT_STREQ(stored->MasterPin, "135700");
    EXPECT_STREQ(stored->InstPin, "246800");

    prompter.shown.clear();
    // Going back cuts the last two digits, which restores both codes here because those digits
    // were the added zeros.
    Tick(Control<QListWidget>("chlbSystemOptions"), 1, false);
    form->BtnSaveClick();
    EXPECT_TRUE(prompter.WasShown(FindText(SystemDialogTexts, 23)));
    EXPECT_STREQ(stored->MasterPin, "1357");
    EXPECT_STREQ(stored->InstPin, "2468");

    // One PIN alone gets its own message.
    Tick(Control<QListWidget>("chlbSystemOptions"), 1, true);
    // This store makes the switch to six digits, and its messages are thrown away. The message
    // checked below then comes from the second store, where one code has six digits and the other
    // four.
    form->StoreEntity();
    prompter.shown.clear();
    form->findChild<QLineEdit*>("EditMasterPincode")->setText("975311");
    form->findChild<QLineEdit*>("EditInstallerPincode")->setText("8642");
    form->StoreEntity();
    EXPECT_TRUE(prompter.WasShown(FindText(SystemDialogTexts, 22)));
    EXPECT_STREQ(Working()->InstPin, "864200");

    // In 4-digit mode a six-digit code is shown by its first four and kept whole when untouched.
    stored->Options &= ~1u;
    stored->SetMasterPin("975311");
    form->SelectEntity(1);
    EXPECT_EQ(Control<QLineEdit>("EditMasterPincode")->text(), "9753");
    form->StoreEntity();
    EXPECT_STREQ(Working()->MasterPin, "975311");
    EXPECT_EQ(Control<QLineEdit>("EditMasterPincode")->echoMode(), QLineEdit::Password);
}

// Switching to six digits: a code shown by the first four of its six keeps all six while those
// four are unchanged; only a code of four digits gets the two zeros, and only its message.
TEST_F(SystemDialog, SixDigitSwitchKeepsACodeThatHasSix)
{
    struct T_Case
    {
        const char *master, *installer;
        const char *typedMaster, *typedInstaller; // null: left as shown
        const char *savedMaster, *savedInstaller;
        // Text keys by which code was extended: 20 for both, 21 for the master code alone, 22 for
        // the installer code alone.
        int message; // 0: none of the appending messages
    };
    // Each typed code is compared with the first four digits of its own field. Typing 1234 over
    // the shown 7403 gives 123400. Typing 7403 as installer code gives 740300, although the master
    // code starts the same way, because the installer field showed 3152.
    const T_Case cases[] = {
        {"740391", "315208", nullptr, nullptr, "740391", "315208", 0},
        {"740391", "2468", nullptr, nullptr, "740391", "246800", 22},
        {"1357", "315208", nullptr, nullptr, "135700", "315208", 21},
        {"740391", "315208", "1234", nullptr, "123400", "315208", 21},
        {"740391", "315208", nullptr, "7403", "740391", "740300", 22},
        {"1357", "2468", nullptr, nullptr, "135700", "246800", 20},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.master) + "/" + c.installer);
        TVynSystem* stored = Stored();
        // The save of the previous row switched the option on, so each row has to start by
        // clearing it, before SelectEntity loads the codes.
        stored->Options &= ~1u;
        stored->SetMasterPin(c.master);
        stored->SetInstPin(c.installer);
        form->SelectEntity(1);
        EXPECT_EQ(Control<QLineEdit>("EditInstallerPincode")->text().size(), 4);
        // Typed while the dialog still works with four digits; the switch follows afterwards, as
        // in the case the table describes.
        if (c.typedMaster)
            Control<QLineEdit>("EditMasterPincode")->setText(c.typedMaster);
        if (c.typedInstaller)
            Control<QLineEdit>("EditInstallerPincode")->setText(c.typedInstaller);
        prompter.shown.clear();
        Tick(Control<QListWidget>("chlbSystemOptions"), 1, true);
        form->BtnSaveClick();
        EXPECT_STREQ(stored->MasterPin, c.savedMaster);
        EXPECT_STREQ(stored->InstPin, c.savedInstaller);
        // All three keys are tested in each row, so a message that does not belong fails as well.
        // For key 0 none of them may appear.
        for (const int key : {20, 21, 22})
            EXPECT_EQ(prompter.WasShown(FindText(SystemDialogTexts, key)), key == c.message) << key;
        EXPECT_EQ(Control<QLineEdit>("EditMasterPincode")->text(), c.savedMaster);
    }
}

TEST_F(SystemDialog, PinHintOnlyWithTheRightToSeeCodes)
{
    Stored()->SetMasterPin("1357");
    // 511 has the nine lowest bits set, and taking away 256 removes the right to see codes.
    // SelectEntity follows each change of rights so that the edit is set up again.
    SetRights(511 & ~256u);
    form->SelectEntity(1);
    EXPECT_TRUE(Control<QLineEdit>("EditMasterPincode")->toolTip().isEmpty());
    SetRights(511);
    form->SelectEntity(1);
    // With the right, the tooltip follows the text being typed and not just the code that was
    // loaded.
    Control<QLineEdit>("EditMasterPincode")->setText("2468");
    EXPECT_EQ(Control<QLineEdit>("EditMasterPincode")->toolTip(), "2468");
}

TEST_F(SystemDialog, KeyFiltersOfTheNumberAndPasswordEdits)
{
    QLineEdit* msn = form->MsnEdit(1);
    // A star is accepted in an empty field alone, and nothing may follow it. When the star is
    // selected a digit passes, because it replaces the star instead of following it. Key 8 is
    // Backspace and passes in either state.
    const struct
    {
        const char* text;
        bool selectAll;
        char key;
        bool passes;
    } cases[] = {
        {"", false, '5', true},   {"", false, '*', true},    {"", false, 'a', false},
        {"12", false, '3', true}, {"12", false, '*', false}, {"*", false, '1', false},
        {"*", true, '7', true},   {"12", false, 8, true},    {"*", false, 8, true},
    };
    for (const auto& c : cases)
    {
        msn->setText(c.text);
        if (c.selectAll)
            msn->selectAll();
        else
            msn->deselect();
        // The filter takes the key by reference and sets it to 0 to swallow it, so it gets a copy
        // and the row keeps its own key for the message.
        char key = c.key;
        TSystemConfigForm::EditMsn1KeyPress(msn, key);
        EXPECT_EQ(key != 0, c.passes) << c.text << " + " << int(c.key);
    }
    char blank = ' ';
    TSystemConfigForm::edFlashPasswordKeyPress(blank);
    EXPECT_EQ(blank, 0);
    Control<QLineEdit>("edFlashPassword")->clear();
    // The check above calls the filter directly; typing shows that it is also connected to the
    // edit.
    TypeText(Control<QLineEdit>("edFlashPassword"), "a b");
    EXPECT_EQ(Control<QLineEdit>("edFlashPassword")->text(), "ab");
}

TEST_F(SystemDialog, MsnNumbersChangeTheLocationOnlyWithTheChangeRight)
{
    Reopen(10201);
    // The location counts numbers from 0 and the edits from 1: index 2 is MsnEdit(3), and row 2 of
    // the mask list, labelled "03".
    location->SetMsn(2, "0201234");
    location->SetClip(0, "*");
    form->SelectEntity(1);
    EXPECT_EQ(form->MsnEdit(3)->text(), "0201234");
    auto* mask = Control<QListWidget>("chlbPppMsnMask");
    EXPECT_EQ(mask->item(2)->text(), "03 - 0201234");
    EXPECT_EQ(mask->item(3)->text(), "04 - LEEG");

    form->MsnEdit(3)->clear();
    SetItemChecked(mask, 1, true);
    form->BtnSaveClick();
    EXPECT_TRUE(location->Msn(2).empty());
    // Row r of the mask list is bit r, so ticking row 1 alone stores 2. The row text follows the
    // number too: clearing it turns "0201234" into "LEEG" after the save.
    EXPECT_EQ(Stored()->PppMsnMask, 2);
    EXPECT_EQ(mask->item(2)->text(), "03 - LEEG");

    // Bit 2 is the right to change the configuration. The edit still accepts 555, but the save
    // leaves the location as it was.
    SetRights(511 & ~2u);
    form->MsnEdit(1)->setText("555");
    form->BtnSaveClick();
    EXPECT_TRUE(location->Msn(0).empty()) << "not allowed to change the configuration";
}

TEST_F(SystemDialog, CompanionsAreShownAndSavedInStepOrder)
{
    Reopen(5600);
    AddCompanions();
    auto* rms = Find<TVynRmsServer>(VYN_CLASS_RMS_SERVER, 1);
    ASSERT_NE(rms, nullptr);
    rms->SetHostname("rms.example");
    rms->PortNr = 4433;
    // With DHCP on, the fixed address fields are disabled as a group; the box is unticked further
    // down before an address is entered.
    Find<TVynEth>(VYN_CLASS_ETH, 1)->Dhcp = 1;
    form->ShowSelectedEntity();
    EXPECT_EQ(Control<QLineEdit>("edHostName")->text(), "rms.example");
    EXPECT_TRUE(Control<QCheckBox>("CheckBoxDhcpEth0")->isChecked());
    EXPECT_FALSE(Control<QWidget>("pnlIpconfigEth0")->isEnabled());
    EXPECT_EQ(Control<QLabel>("labSupportedYesNo")->text(), "Ja");

    Control<QLineEdit>("EditVopIpAddress")->setText("192.168.001.010");
    Control<QLineEdit>("edVopVsn")->setText("12345");
    Control<QLineEdit>("edHostName")->setText("  beheer.example  ");
    // Port 0 does not block the save: the user gets a message, and the 0 is stored all the same.
    Control<QSpinBox>("edRmsPort")->setValue(0);
    Control<QSpinBox>("edUpdateSwPort")->setValue(6969);
    Control<QLineEdit>("edNtpDomainName")->setText("pool.ntp.org");
    Control<QSpinBox>("edUvsServerPort")->setValue(5567);
    Control<QCheckBox>("CheckBoxDhcpEth0")->setChecked(false);
    Control<QLineEdit>("EditIpAddressEth0")->setText("10.1.2.3");
    Control<QLineEdit>("EditGatewayEth0")->setText("10.1.2.254");
    Control<QLineEdit>("EditIpAddressEth1")->setText("172.016.000.001");
    Control<QLineEdit>("EditDhcpStartEth1")->setText("172.016.000.100");
    Control<QLineEdit>("EditGprsApn")->setText("internet");
    Control<QComboBox>("cbOperatorKind")->setCurrentIndex(1);
    Control<QComboBox>("cbOperatorCountry")->setCurrentIndex(1);
    // The operator list is filled for the chosen country, so this handler has to run before an
    // operator is picked from it.
    form->cbOperatorCountryChange();
    Control<QComboBox>("cbGprsOperator")->setCurrentIndex(2);
    Control<QSpinBox>("spedPingRetries")->setValue(3);
    Control<Forms::TRadioGroup>("rgUseMobitex")->SetItemIndex(2);

    std::vector<std::uint8_t> order;
    TVynEntity* stored = nullptr;
    TVynEntity* edited = nullptr;
    // Each call hands out one step, and the loop goes on until the call returns false. The edited
    // object belongs to the caller and is deleted here; the stored one stays with the model. The
    // walk itself saves nothing, so BtnSaveClick below still finds the same changes.
    while (form->NextChangedEntity(stored, edited))
        if (stored && edited)
        {
            order.push_back(stored->Kind());
            delete edited;
        }
    EXPECT_EQ(order, (std::vector<std::uint8_t>{VYN_CLASS_VOP_SERVER, VYN_CLASS_RMS_SERVER,
                                                VYN_CLASS_UPDATE_SW_SERVER, VYN_CLASS_NTP_SERVER,
                                                VYN_CLASS_UVS_SERVER, VYN_CLASS_ETH, VYN_CLASS_ETH,
                                                VYN_CLASS_GPRS, VYN_CLASS_MOBITEX}));
    prompter.shown.clear();
    form->BtnSaveClick();
    EXPECT_TRUE(prompter.WasShown("Ongeldig RMS poort nummer")) << "port 0 only warns";
    auto* vop = Find<TVynVopServer>(VYN_CLASS_VOP_SERVER, 1);
    EXPECT_EQ(std::vector<int>(vop->Ip, vop->Ip + 4), (std::vector<int>{192, 168, 1, 10}));
    EXPECT_STREQ(vop->VopVsn, "12345");
    EXPECT_STREQ(rms->Hostname, "beheer.example");
    EXPECT_EQ(Control<QLineEdit>("edHostName")->text(), "beheer.example");
    EXPECT_EQ(rms->PortNr, 0);
    EXPECT_EQ(Find<TVynUpdateSwServer>(VYN_CLASS_UPDATE_SW_SERVER, 1)->PortNr, 6969);
    EXPECT_EQ(Find<TVynNtpServer>(VYN_CLASS_NTP_SERVER, 1)->DomainName, "pool.ntp.org");
    EXPECT_EQ(Find<TVynUvsServer>(VYN_CLASS_UVS_SERVER, 1)->PortNr, 5567);
    auto* wan = Find<TVynEth>(VYN_CLASS_ETH, 1);
    EXPECT_EQ(wan->Dhcp, 0);
    EXPECT_EQ(std::vector<int>(wan->Ip, wan->Ip + 4), (std::vector<int>{10, 1, 2, 3}));
    EXPECT_EQ(wan->DefaultGateway[3], 254);
    auto* lan = Find<TVynEth>(VYN_CLASS_ETH, 2);
    EXPECT_EQ(std::vector<int>(lan->Ip, lan->Ip + 4), (std::vector<int>{172, 16, 0, 1}));
    EXPECT_EQ(lan->Eth1DhcpPoolStart[3], 100);
    // A gateway was entered for Eth0 alone; zeros here show that it did not leak into the second
    // ETH entity.
    EXPECT_EQ(std::vector<int>(lan->DefaultGateway, lan->DefaultGateway + 4), (std::vector<int>{0, 0, 0, 0}));
    auto* gprs = Find<TVynGprs>(VYN_CLASS_GPRS, 1);
    EXPECT_STREQ(gprs->Apn, "internet");
    EXPECT_EQ(gprs->OperatorKind, 1);
    EXPECT_EQ(gprs->OperatorCountry, 1);
    EXPECT_EQ(gprs->OperatorIndex, 2);
    EXPECT_EQ(gprs->PingNrOfRetries, 3);
    EXPECT_EQ(Find<TVynMobitex>(VYN_CLASS_MOBITEX, 1)->UseMobitex, 2);
}

TEST_F(SystemDialog, MissingCompanionsGiveNoPairAndMobitexNeedsTheChangeRight)
{
    Reopen(9140);
    // Number 0 looks a kind up without knowing its number, and the number found is then passed to
    // Remove. If the kind is absent, 1 is passed and nothing is removed.
    for (auto kind : {VYN_CLASS_VOP_SERVER, VYN_CLASS_RMS_SERVER, VYN_CLASS_UPDATE_SW_SERVER,
                      VYN_CLASS_NTP_SERVER, VYN_CLASS_UVS_SERVER, VYN_CLASS_GPRS})
        Remove(kind, Find(kind, 0) ? Find(kind, 0)->Index() : 1);
    Remove(VYN_CLASS_ETH, 2);
    ASSERT_NE(Find(VYN_CLASS_ETH, 1), nullptr);
    ASSERT_NE(Find(VYN_CLASS_MOBITEX, 1), nullptr);
    form->ShowSelectedEntity();
    EXPECT_EQ(Control<QLabel>("labSupportedYesNo")->text(), "Nee");
    std::vector<std::uint8_t> order;
    int steps = 0;
    TVynEntity* stored = nullptr;
    TVynEntity* edited = nullptr;
    while (form->NextChangedEntity(stored, edited))
    {
        ++steps;
        if (stored && edited)
        {
            order.push_back(stored->Kind());
            delete edited;
        }
    }
    // The walk has nine steps whatever exists: five servers, two ETH, GPRS and Mobitex. A missing
    // companion still takes its step, but without a complete pair. ETH 1 and Mobitex are handed
    // out although nothing was edited, so a pair does not by itself mean a change.
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(order, (std::vector<std::uint8_t>{VYN_CLASS_ETH, VYN_CLASS_MOBITEX}));

    SetRights(511 & ~2u);
    Control<Forms::TRadioGroup>("rgUseMobitex")->SetItemIndex(1);
    form->BtnSaveClick();
    EXPECT_EQ(Find<TVynMobitex>(VYN_CLASS_MOBITEX, 1)->UseMobitex, 0);
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    SetRights(511);
    // The radio group still holds the refused choice, so the same save succeeds once the right is
    // back. It has to walk from the first step again to reach Mobitex, which is the last.
    form->BtnSaveClick();
    EXPECT_EQ(Find<TVynMobitex>(VYN_CLASS_MOBITEX, 1)->UseMobitex, 1) << "a refused save starts over";
}

TEST_F(SystemDialog, Dot1xTemplateAndItsParseBack)
{
    const std::string text = TSystemConfigForm::MakeDot1xConfig("MD5", "jan", "geheim");
    EXPECT_EQ(text,
              "ctrl_interface=/tmp/wpa_supplicant\r\n\r\nap_scan=0\r\nnetwork={\r\n    key_mgmt=IEEE8021X\r\n"
              "    eap=MD5\r\n    identity=\"jan\"\r\n    password=\"geheim\"\r\n    eapol_flags=0\r\n}\r\n");
    EXPECT_EQ(std::strlen(Dot1xTemplate), 156u);
    // Login and password start as "old", which separates a missing key from an empty one: without
    // a password line "old" stays, while password="" replaces it with nothing. Values may come
    // without quotes, spaces around them are dropped, and of two identity lines the last one
    // counts.
    const struct
    {
        const char* text;
        const char* eap;
        bool eapFound;
        const char* login;
        const char* password;
    } cases[] = {
        {"eap=MSCHAPv2\nidentity=\"piet\"\npassword=\"x y\"\n", "MSCHAPv2", true, "piet", "x y"},
        {"  identity=kees  \n", "", false, "kees", "old"},
        {"identity=\"a\"\nidentity=\"b\"\n", "", false, "b", "old"},
        {"password=\"\"\n", "", false, "old", ""},
    };
    for (const auto& c : cases)
    {
        std::string eap;
        // Starts as true, so a false afterwards shows that the parser wrote it.
        bool found = true;
        std::string login = "old";
        std::string password = "old";
        TSystemConfigForm::ParseDot1xConfig(c.text, eap, found, login, password);
        EXPECT_EQ(found, c.eapFound) << c.text;
        EXPECT_EQ(eap, c.eap) << c.text;
        EXPECT_EQ(login, c.login) << c.text;
        EXPECT_EQ(password, c.password) << c.text;
    }
    // Each field is placed inside one quoted line of the template, so a line break would start a
    // new setting and a quote would close the value.
    for (const char* bad : {"a\"b", "a\\b", "a\nb", "a\rb"})
        EXPECT_FALSE(TSystemConfigForm::Dot1xFieldAllowed(bad)) << bad;
    EXPECT_TRUE(TSystemConfigForm::Dot1xFieldAllowed("jan.de-vries@example.com"));
    // The mask has one star for each character and leaves the other lines and the indentation
    // alone.
    EXPECT_EQ(TSystemConfigForm::MaskDot1xPassword("a\n  password=\"abc\"\nb"), "a\n  password=\"***\"\nb");
}

TEST_F(SystemDialog, Dot1xTabGeneratesReadsBackAndHidesThePassword)
{
    Reopen(5600);
    auto* wan = Find<TVynEth>(VYN_CLASS_ETH, 1);
    wan->Use8021x = 1;
    wan->Cfg8021 = "network={\n    eap=MSCHAPv2\n    identity=\"piet\"\n    password=\"s3cr3t\"\n}\n";
    form->ShowSelectedEntity();
    EXPECT_TRUE(TabShown("tbsh802_1x"));
    EXPECT_EQ(Control<QComboBox>("cbEapType")->currentText(), "MSCHAPv2");
    EXPECT_EQ(Control<QLineEdit>("ed802_1_Login")->text(), "piet");
    EXPECT_EQ(Control<QLineEdit>("ed802_1_Password")->text(), "s3cr3t");
    EXPECT_EQ(Control<QLineEdit>("ed802_1_Password")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Control<QPlainTextEdit>("memo802_1")->toPlainText().contains("s3cr3t"));

    // A quote in the login would end the value early: refused, the memo keeps its text.
    Control<QLineEdit>("ed802_1_Login")->setText("piet\"\n}\nnetwork={");
    form->btn802_1_CfgGenClick();
    EXPECT_TRUE(prompter.WasShown(FindText(SystemDialogTexts, 30)));
    EXPECT_TRUE(Control<QPlainTextEdit>("memo802_1")->toPlainText().contains("identity=\"piet\""));

    Control<QLineEdit>("ed802_1_Login")->setText("klaas");
    form->btn802_1_CfgGenClick();
    form->BtnSaveClick();
    // The generator writes CR LF, but the text passes through the memo, which works with plain
    // line feeds, and is stored with those.
    EXPECT_EQ(wan->Cfg8021,
              "ctrl_interface=/tmp/wpa_supplicant\n\nap_scan=0\nnetwork={\n    key_mgmt=IEEE8021X\n"
              "    eap=MSCHAPv2\n    identity=\"klaas\"\n    password=\"s3cr3t\"\n    eapol_flags=0\n}\n");

    // Without right 256 the memo shows stars and cannot be edited; the stored text is kept.
    SetRights(511 & ~256u);
    form->ShowSelectedEntity();
    const QString shown = Control<QPlainTextEdit>("memo802_1")->toPlainText();
    EXPECT_FALSE(shown.contains("s3cr3t"));
    EXPECT_TRUE(shown.contains("password=\"******\""));
    EXPECT_FALSE(Control<QPushButton>("btn802_1_AllowManual")->isEnabled());
    // Changes another field of the same ETH entity, so that it is really saved while the memo
    // holds stars. The check on Cfg8021 then shows that the stars did not replace the password.
    Control<QLineEdit>("EditIpAddressEth0")->setText("10.0.0.9");
    form->BtnSaveClick();
    EXPECT_EQ(wan->Ip[3], 9);
    EXPECT_TRUE(wan->Cfg8021.find("password=\"s3cr3t\"") != std::string::npos);

    // Unticking the WAN box hides the tab.
    Control<QCheckBox>("chbUse802_1x_0")->setChecked(false);
    // setChecked does not emit clicked in Qt, so the click handler is called by hand.
    form->chbUse802_1x_1Click();
    EXPECT_FALSE(TabShown("tbsh802_1x"));
}

TEST_F(SystemDialog, PhonebookEntriesAreEditedCheckedAndStored)
{
    TSmsSystemData* sms = Stored()->SmsData();
    ASSERT_NE(sms, nullptr);
    // An entry is the number followed by the name, and the grid uses the same order: column 0 is
    // the number and column 1 the name.
    sms->Phonebook = {{"0612345678", "Jan"}, {"0687654321", "Piet"}};
    form->SelectEntity(1);
    auto* grid = Control<QTableWidget>("grdPhonebook");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 1)->text(), "Piet");

    const auto type = [](const char* name, const char* phone)
    {
        // Captures by value because the answer runs after this lambda has returned; the pointers
        // stay valid as they refer to string literals.
        return [=](QDialog& dialog)
        {
            auto& edit = static_cast<TdlgEditPhone&>(dialog);
            edit.edName()->setText(name);
            edit.edPhone()->setText(phone);
            return int(QDialog::Accepted);
        };
    };
    // Editing row 2 to Jan's name is refused, an empty number too; its own name is allowed.
    grid->setCurrentCell(1, 0);
    // A single edit uses up all three answers, since the dialog is shown again after each refusal.
    // The spaces are trimmed before the checks, so " " counts as empty and " Piet " is compared as
    // the row's own name.
    prompter.modals = {type("Jan", "0611"), type("Piet", " "), type(" Piet ", " 0699 ")};
    EXPECT_TRUE(form->EditPhonebookEntry());
    EXPECT_TRUE(prompter.WasShown("Name is not unique !"));
    EXPECT_TRUE(prompter.WasShown("Phone number cannot be empty !"));
    EXPECT_EQ(grid->item(1, 0)->text(), "0699");
    EXPECT_EQ(grid->item(1, 1)->text(), "Piet");

    // Add, then cancel: the added row goes.
    prompter.modals.clear();
    // With no answer queued the dialog counts as cancelled.
    form->btnAddPhonebookEntryClick();
    EXPECT_EQ(grid->rowCount(), 2);
    prompter.modals = {type("Kees", "0101")};
    form->btnAddPhonebookEntryClick();
    EXPECT_EQ(grid->rowCount(), 3);
    form->BtnSaveClick();
    EXPECT_EQ(Stored()->SmsData()->Phonebook,
              (TPhonebook{{"0612345678", "Jan"}, {"0699", "Piet"}, {"0101", "Kees"}}));

    // Delete every row: the empty row left stores an empty phone book.
    for (int i = 0; i < 3; ++i)
    {
        // Row 0 is selected each time because the remaining rows move up. The third delete empties
        // the last row instead of removing it, which leaves a count of 1.
        grid->setCurrentCell(0, 0);
        form->btnDeletePhonebookEntryClick();
    }
    EXPECT_EQ(grid->rowCount(), 1);
    prompter.modals.clear();
    form->btnAddPhonebookEntryClick();
    EXPECT_EQ(grid->rowCount(), 1) << "the only, empty row stays";
    form->BtnSaveClick();
    EXPECT_TRUE(Stored()->SmsData()->Phonebook.empty());
}

TEST_F(SystemDialog, SetVynTimeNeedsAConnection)
{
    int opened = 0;
    // The hook is static and this lambda refers to a local variable, so it has to be reset at the
    // end of the test; a later call would otherwise use a variable that is gone.
    TSystemConfigForm::SetDateTimeDialog([&](TMainFM&) { ++opened; });
    form->btnSetVynTimeClick();
    EXPECT_TRUE(prompter.WasShown("Not connected. Connect to VYN first."));
    EXPECT_EQ(opened, 0);
    Connect();
    form->btnSetVynTimeClick();
    EXPECT_EQ(opened, 1);
    TSystemConfigForm::SetDateTimeDialog(nullptr);
}

TEST_F(SystemDialog, OperatorSelectionShowsThePairsOfItsKind)
{
    Reopen(5600);
    auto* kind = Control<QComboBox>("cbOperatorKind");
    // Without a selection the four country and operator controls are disabled as well as hidden.
    // Kind 0 enables them but keeps them hidden, kind 1 shows them, and kind 2 shows the manual
    // number instead.
    const struct
    {
        int index;
        bool countryShown, manualShown, enabled;
    } cases[] = {
        {-1, false, false, false}, {0, false, false, true}, {1, true, false, true}, {2, false, true, true}};
    for (const auto& c : cases)
    {
        kind->setCurrentIndex(c.index);
        form->cbOperatorKindChange();
        for (const char* name :
             {"labOperatorCountry", "cbOperatorCountry", "labGprsOperator", "cbGprsOperator"})
        {
            EXPECT_EQ(Shown(name), c.countryShown) << c.index << name;
            EXPECT_EQ(Control<QWidget>(name)->isEnabled(), c.enabled) << c.index << name;
        }
        for (const char* name : {"labOperatorIdManual", "edOperatorIdManual"})
            EXPECT_EQ(Shown(name), c.manualShown) << c.index << name;
    }
    auto* country = Control<QComboBox>("cbOperatorCountry");
    // The country is picked by the key attached to its item, not by its row. The handler then
    // refills the operators and selects the first.
    country->setCurrentIndex(IndexOfObjectOrDefault(country, 1, -1));
    form->cbOperatorCountryChange();
    auto* operators = Control<QComboBox>("cbGprsOperator");
    EXPECT_EQ(operators->currentIndex(), 0);
    EXPECT_EQ(operators->itemText(2), "Mobistar");
    EXPECT_EQ(ObjectAtOrDefault(operators, 2, -1), 2);
}

TEST_F(SystemDialog, UpdateServerWarningOnOlderFirmwareWhileConnected)
{
    auto* warning = Control<QLabel>("labUpdateServSupport");
    // 2.9 gets the warning and 2.10 does not, so the minor number is compared as a whole number
    // and not as a decimal fraction. 1.50 is older still, but without a connection no warning is
    // shown.
    const struct
    {
        std::uint8_t major, minor;
        bool connected, shown;
    } cases[] = {{2, 9, true, true}, {2, 10, true, false}, {1, 50, false, false}, {3, 0, true, false}};
    for (const auto& c : cases)
    {
        T_VynProductVersion version;
        version.major = c.major;
        version.minor = c.minor;
        location->SetVersion(version);
        // The link carries over from one row to the next, so it is opened or dropped only when the
        // row needs the other state.
        if (c.connected && !main->Connected())
            Connect();
        if (!c.connected && main->Connected())
            main->OnLinkState(0, 0);
        // The warning is worked out when the tab is shown, so this comes after both the version
        // and the link are set.
        form->TabSheetCommunicationShow();
        EXPECT_EQ(!warning->isHidden(), c.shown) << int(c.major) << "." << int(c.minor);
    }
}

TEST_F(SystemDialog, ACompanionGainingAReferenceIsShownAtOnce)
{
    auto* wan = Find<TVynEth>(VYN_CLASS_ETH, 1);
    ASSERT_NE(wan, nullptr);
    wan->Ip[0] = 10;
    wan->Ip[3] = 77;
    // The address is filled in first, because gaining the reference is what makes the dialog
    // reload. That happens through the event loop, so the test runs events until the text appears
    // and does not call ShowSelectedEntity itself.
    wan->Connect(Stored());
    ASSERT_TRUE(
        RunEventsUntil([&] { return Control<QLineEdit>("EditIpAddressEth0")->text() == "010.000.000.077"; }));
}

TEST_F(SystemDialog, ScreenshotsOfEveryTab)
{
    for (std::int16_t product : {std::int16_t(5600), std::int16_t(10201)})
    {
        Reopen(product);
        AddCompanions();
        if (auto* wan = Find<TVynEth>(VYN_CLASS_ETH, 1))
        {
            // The 802.1x tab is offered only while this flag is set, so without it that page would
            // be missing from the pictures.
            wan->Use8021x = 1;
            wan->Cfg8021 = TSystemConfigForm::MakeDot1xConfig("MD5", "jan", "geheim");
        }
        form->ShowSelectedEntity();
        form->resize(1250, 820);
        QTabWidget* pages = form->PageControl();
        for (int i = 0; i < pages->count(); ++i)
        {
            if (!pages->isTabVisible(i))
                continue;
            pages->setCurrentIndex(i);
            // Lets Qt lay out and paint the page just brought to the front before it is captured.
            QCoreApplication::processEvents();
            const std::string name = "system-config-form-" + std::to_string(product) + "-" +
                                     pages->widget(i)->objectName().toStdString() + ".png";
            Screenshot(form, name.c_str());
        }
    }
    // The SMS tab is never offered; its page all the same.
    QWidget* sms = Control<QWidget>("tbshSms");
    // The tab widget gives no size to a page it never shows, so one is set here.
    sms->resize(900, 500);
    Screenshot(sms, "system-config-form-tbshSms.png");
}
} // namespace
