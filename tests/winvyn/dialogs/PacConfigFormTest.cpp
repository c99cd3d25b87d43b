// The receiving-centre dialog: its fields to the PAC record and back, its lists per panel kind,
// which settings each connection type shows, and the pairing of an "ATS5 PLUS" primary with
// its "ATS5 GPRS" backup.

#include "DialogTestSupport.h"

#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/PacConfigForm.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

namespace
{
constexpr std::int16_t newerModel = 9100;
constexpr std::int16_t olderGprsModel = 2650;

class PacDialog : public TDialogTest
{
protected:
    // A location of the model with the PACs 1 to count (types and modes as given), the
    // system's ATP class, and the dialog open on it.
    void OpenWith(std::int16_t product, std::uint32_t range, std::uint32_t count,
                  std::vector<std::pair<std::uint8_t, std::uint8_t>> typesAndModes = {},
                  std::uint8_t atpClass = 9)
    {
        main->CloseAllConfigForms();
        Open(product);
        location->SetVersionRange(range);
        if (auto* system = Find<TVynSystem>(VYN_CLASS_SYSTEM, 0))
            system->AtpClass = atpClass;
        // A new configuration comes with every PAC the panel allows.
        while (TVynEntity* extra =
                   Db().FindEntity(VYN_CLASS_PAC, std::uint32_t(main->EntityCount(VYN_CLASS_PAC))))
        {
            if (extra->Index() <= count)
                break;
            main->RemoveEntity(extra);
        }
        for (std::uint32_t number = 1; number <= count; ++number)
        {
            auto* pac = Pac(number) ? Pac(number) : dynamic_cast<TVynPac*>(Add(VYN_CLASS_PAC, number));
            ASSERT_NE(pac, nullptr);
            if (number <= typesAndModes.size())
            {
                pac->TVynPacData::Type = typesAndModes[number - 1].first;
                pac->Mode = typesAndModes[number - 1].second;
            }
        }
        form = OpenDialog<TPacConfigForm>(VYN_CLASS_PAC);
        ASSERT_NE(form, nullptr);
    }
    TVynPac* Pac(std::uint32_t number) { return Find<TVynPac>(VYN_CLASS_PAC, number); }
    TVynPac* Working() { return dynamic_cast<TVynPac*>(form->WorkingEntity()); }
    // The user picks the type (or mode) in its list.
    void ChooseType(std::int32_t key)
    {
        form->SelectType(key);
        form->ComboConnectionTypeChange();
    }
    void ChooseMode(std::int32_t key)
    {
        form->SelectMode(key);
        form->ComboConnectionModeChange();
    }
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    std::string Question(E_PacFormText key, const TVynEntity* partner)
    {
        return Formatted(FindText(PacFormTexts, key, 0), partner->Name());
    }

    TPacConfigForm* form{nullptr};
};

TEST_F(PacDialog, FieldsAreStoredAndShownAsThePanelKeepsThem)
{
    OpenWith(newerModel, 0, 3);
    auto* dialer = dynamic_cast<TVynDevice*>(Add(VYN_CLASS_MODULE, 0));
    ASSERT_NE(dialer, nullptr);
    dialer->TVynDeviceData::Type = 14;
    main->CloseAllConfigForms();
    form = OpenDialog<TPacConfigForm>(VYN_CLASS_PAC);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    EXPECT_EQ(form->cmbDialer()->count(), 2);
    EXPECT_EQ(form->cmbDialer()->itemText(0), "Geen kiezer");

    form->SelectEntity(2);
    EXPECT_TRUE(form->ComboConnectionMode()->isEnabled());
    // Three PACs: the status list has three items; PAC 2's own is never ticked and the other
    // two take bits 0 and 1.
    ASSERT_EQ(form->CheckListBoxStatusToOtherPacs()->count(), 3);
    form->EditAccountCode()->setText("1234");
    form->EditCug()->setValue(25);
    form->EditPacIpAddress()->setText("192.168.001.020");
    SetItemChecked(form->CheckListBoxStatusToOtherPacs(), 0, true);
    SetItemChecked(form->CheckListBoxStatusToOtherPacs(), 1, true);
    SetItemChecked(form->CheckListBoxStatusToOtherPacs(), 2, true);
    form->ComboLtc()->setCurrentIndex(2);
    form->ComboHtc()->setCurrentIndex(5);
    form->edPstnDialNr()->setText("0T20P5");
    form->cmbDialer()->setCurrentIndex(1);
    form->GroupBoxMsnSelection()->findChild<QRadioButton*>("MSN3")->setChecked(true);
    form->StoreEntity();
    TVynPac* pac = Working();
    EXPECT_EQ(pac->Account, 0x1234u);
    EXPECT_EQ(pac->Cug, 0x25);
    EXPECT_EQ(pac->StatusToOtherPac, 0x03);
    EXPECT_EQ(pac->Ip[0], 192);
    EXPECT_EQ(pac->Ip[2], 1);
    EXPECT_EQ(pac->Ip[3], 20);
    EXPECT_EQ(pac->Ltc, 3);
    EXPECT_EQ(pac->Htc, 6);
    EXPECT_EQ(pac->MsnSelection, 0x04);
    EXPECT_EQ(pac->DialNumber, "0T20P5");
    EXPECT_EQ(pac->ConnectedEntity(VYN_CLASS_MODULE, 0), dialer);

    // An account the edit cannot read leaves the stored one.
    form->EditAccountCode()->clear();
    form->StoreEntity();
    EXPECT_EQ(Working()->Account, 0x1234u);

    form->BtnSaveClick();
    EXPECT_EQ(Pac(2)->Account, 0x1234u);
    form->SelectEntity(1);
    EXPECT_FALSE(form->ComboConnectionMode()->isEnabled());
    form->SelectEntity(2);
    EXPECT_EQ(form->EditAccountCode()->text(), "001234");
    EXPECT_EQ(form->EditCug()->value(), 25);
    EXPECT_FALSE(IsItemChecked(form->CheckListBoxStatusToOtherPacs(), 1));
    EXPECT_TRUE(IsItemChecked(form->CheckListBoxStatusToOtherPacs(), 0));
    EXPECT_TRUE(IsItemChecked(form->CheckListBoxStatusToOtherPacs(), 2));
    EXPECT_EQ(form->EditPacIpAddress()->text(), "192.168.001.020");
    EXPECT_EQ(form->cmbDialer()->currentIndex(), 1);

    // A stored LTC or HTC of 0 shows the first item.
    Pac(3)->Ltc = 0;
    Pac(3)->Htc = 0;
    form->SelectEntity(3);
    EXPECT_EQ(form->ComboLtc()->currentText(), "1");
    EXPECT_EQ(form->ComboHtc()->currentText(), "1");
}

TEST_F(PacDialog, LookingAtAPacWithValuesOutsideItsEditsChangesNothing)
{
    OpenWith(newerModel, 0, 2);
    // A new PAC has no PSTN retries, which the edits cannot show.
    ASSERT_EQ(Pac(1)->DialRetryDelay, 0);
    Pac(1)->Tei = 70;
    // No poll message: its bit goes whenever its box is hidden.
    Pac(1)->Options = 0x01;
    form->SelectEntity(1);
    main->SetModified(false);
    form->SelectEntity(2);
    EXPECT_FALSE(main->Modified());
    EXPECT_EQ(Pac(1)->DialRetryDelay, 0);
    EXPECT_EQ(Pac(1)->Tei, 70);

    // What the user sets is stored.
    form->SelectEntity(1);
    form->edPstnRetryDelay()->setValue(5);
    form->EditTei()->setValue(12);
    form->BtnSaveClick();
    EXPECT_EQ(Pac(1)->DialRetryDelay, 5);
    EXPECT_EQ(Pac(1)->Tei, 12);
    EXPECT_TRUE(main->Modified());
}

// What an edit shows is what is stored, also for a value its range leaves out: a new PAC's
// PSTN retries of 0 show as 0, and the user can store the edit's minimum over them.
TEST_F(PacDialog, AValueOutsideAnEditsRangeIsShownAsStored)
{
    OpenWith(newerModel, 0, 2);
    ASSERT_EQ(Pac(1)->DialRetryDelay, 0);
    ASSERT_EQ(Pac(1)->DialRetryNumber, 0);
    Pac(1)->Attempts = 0;
    Pac(1)->Tei = 70;
    Pac(2)->DialRetryDelay = 15;
    form->SelectEntity(1);
    const struct
    {
        QSpinBox* edit;
        int stored;
    } cases[] = {{form->edPstnRetryDelay(), 0},
                 {form->edPstnMaxRetry(), 0},
                 {form->EditCallAttempts(), 0},
                 {form->EditTei(), 70}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.edit->value(), c.stored) << c.edit->objectName().toStdString();
        EXPECT_EQ(c.edit->text(), QString::number(c.stored)) << c.edit->objectName().toStdString();
    }

    form->edPstnRetryDelay()->setValue(1);
    form->edPstnMaxRetry()->setValue(1);
    form->BtnSaveClick();
    EXPECT_EQ(Pac(1)->DialRetryDelay, 1);
    EXPECT_EQ(Pac(1)->DialRetryNumber, 1);
    EXPECT_EQ(Pac(1)->Tei, 70) << "untouched";

    // Choosing a connection type sets the call attempts to 1, which a stored 0 takes.
    ChooseType(2);
    form->BtnSaveClick();
    EXPECT_EQ(Pac(1)->Attempts, 1);

    // The next PAC's edits have their own range again.
    form->SelectEntity(2);
    EXPECT_EQ(form->edPstnRetryDelay()->minimum(), 1);
    EXPECT_EQ(form->EditTei()->maximum(), 69);
}

TEST_F(PacDialog, EachPanelKindListsItsOwnConnectionTypes)
{
    OpenWith(olderGprsModel, 0, 1);
    EXPECT_EQ(Items(form->ComboConnectionType()),
              QStringList({"AL2 ISDN/D", "AL1 ISDN/D", "AL1 ISDN/B FSK", "AL1 ISDN/B X.75", "AL1 RAM",
                           "AL1 over IP", "AL2 over IP", "Niet gebruikt"}));
    EXPECT_EQ(Items(form->ComboConnectionMode()), QStringList({"Backup", "Primair"}));
    EXPECT_TRUE(form->btnAddPacs()->isHidden());

    OpenWith(newerModel, 0, 1);
    EXPECT_EQ(form->ComboConnectionType()->count(), 11);
    EXPECT_EQ(form->ComboConnectionType()->itemText(4), "ATS5 PLUS");

    OpenWith(newerModel, 2, 1);
    EXPECT_EQ(form->ComboConnectionType()->count(), 10);
    EXPECT_EQ(form->ComboConnectionType()->itemText(3), "ATS5 (AL2) over GPRS");
    EXPECT_EQ(Items(form->cbInterfaceType()),
              QStringList({"ETHERNET", "GPRS", "MOBITEX", "PSTN", "B-NOTIFIED", "NIET GEBRUIKT"}));
}

// Which settings show for each connection type (or interface type) and panel kind.
TEST_F(PacDialog, VisibilityFollowsTheConnectionTypeOnEveryPanelKind)
{
    enum : std::uint8_t
    {
        INTERFACE,
        RANGE2,
        NEWER,
        OLDER
    };
    // One character per group of controls, in the order of the checks below: 1 shown,
    // 0 hidden, - not looked at.
    const struct
    {
        std::uint8_t kind;
        std::uint8_t key;
        std::uint8_t options;
        const char* shown;
    } cases[] = {
        {INTERFACE, 1, 0, "101100--0000001"},  {INTERFACE, 3, 0, "101000--0000101"},
        {INTERFACE, 4, 0, "101000--0000011"},  {INTERFACE, 0, 0, "00---0---0-0-01"},
        {RANGE2, 5, 0, "101100--0000000"},     {RANGE2, 16, 0, "100101--0000000"},
        {RANGE2, 18, 0, "100000--0000010"},    {RANGE2, 9, 0, "00---0---0-0-00"},
        {NEWER, 12, 0, "100000--0000100"},     {NEWER, 17, 0, "100101--0000000"},
        {NEWER, 18, 0, "100100--0000010"},     {NEWER, 9, 0, "00---0---0-0-0-"},
        {OLDER, 112, 0x80, "11110010000100-"}, {OLDER, 112, 0, "11010010000100-"},
        {OLDER, 16, 0, "10001110011100-"},     {OLDER, 32, 0, "10001110111100-"},
        {OLDER, 96, 0, "10010010000100-"},     {OLDER, 0, 0, "00---0---0-0-0-"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << int(c.kind) << " key " << int(c.key));
        const std::int16_t product = c.kind == OLDER ? olderGprsModel : newerModel;
        const std::uint32_t range = c.kind == INTERFACE || c.kind == RANGE2 ? 2 : 0;
        OpenWith(product, range, 2, {}, c.kind == INTERFACE ? 15 : 9);
        TVynPac* pac = Pac(2);
        if (c.kind == INTERFACE)
        {
            pac->TVynPacData::Type = 1;
            pac->Interface = c.key;
        }
        else
            pac->TVynPacData::Type = c.key;
        pac->Options = c.options;
        form->SelectEntity(2);

        const auto shown = [](const QWidget* widget) { return !widget->isHidden(); };
        const bool groups[] = {
            shown(form->GroupBoxConnectionMode()) && shown(form->GroupBoxSiaWithText()) &&
                shown(form->GroupBoxAccountInfo()),
            shown(form->CheckBoxGprs()),
            shown(form->CheckBoxPollWithTest()),
            shown(form->EditPacIpAddress()),
            shown(form->EditPacAddress()),
            shown(form->GroupBoxDialParameters()),
            shown(form->EditActivePolltime()) && shown(form->ComboActivePollUnit()),
            shown(form->EditDeactivePolltime()) || shown(form->ComboDeactivePollUnit()),
            shown(form->EditCallAttempts()),
            shown(form->GroupBoxIsdnSettings()),
            form->MsnTabVisible(),
            shown(form->GroupBoxStatusToOtherPacs()),
            shown(form->edManNumber()) && shown(form->findChild<QLabel*>("labManNumber")),
            shown(form->grpbPstn()),
            shown(form->grpbInterfaceType()),
        };
        const std::string expected = c.shown;
        ASSERT_EQ(expected.size(), std::size(groups));
        for (std::size_t group = 0; group < expected.size(); ++group)
        {
            if (expected[group] == '0' || expected[group] == '1')
            {
                EXPECT_EQ(groups[group], expected[group] == '1') << "group " << group;
            }
        }
        // A label is exactly as visible as the control it names.
        EXPECT_EQ(shown(form->findChild<QLabel*>("LabPacIpAddress")), shown(form->EditPacIpAddress()));
        if (c.kind == INTERFACE)
        {
            EXPECT_TRUE(form->ComboConnectionType()->isHidden());
            EXPECT_EQ(form->labSystemAtpClass()->text(), "SP3 (set on system level)");
        }
    }
}

TEST_F(PacDialog, AnAts5PlusPrimaryPairsWithAnAts5GprsBackupOnTheUsersWord)
{
    OpenWith(newerModel, 0, 3, {{2, 0}, {9, 0}, {2, 2}});
    form->SelectEntity(2);
    ASSERT_EQ(form->LastConnectionType(), 9);

    // Abort refuses: the type goes back and PAC 3 stays.
    prompter.messageAnswers = {MR_ABORT};
    ChooseType(10);
    EXPECT_TRUE(prompter.WasShown(Question(PAC_TEXT_BACKUP_TO_ATS5_GPRS, Pac(3))));
    EXPECT_EQ(form->SelectedType(), 9);
    EXPECT_EQ(Pac(3)->ConnectionType(), 2);

    // Yes changes PAC 3 at once, as a save of it would.
    prompter.messageAnswers = {MR_YES};
    ChooseType(10);
    EXPECT_EQ(form->SelectedType(), 10);
    EXPECT_EQ(Pac(3)->ConnectionType(), 128);
    EXPECT_EQ(form->EditCallAttempts()->value(), 1);
    EXPECT_TRUE(main->Modified());
    form->BtnSaveClick();
    EXPECT_EQ(Pac(2)->ConnectionType(), 10);

    // The backup leaves "ATS5 GPRS" while its primary is "ATS5 PLUS": the primary is asked about.
    form->SelectEntity(3);
    prompter.shown.clear();
    prompter.messageAnswers = {MR_YES};
    ChooseType(2);
    EXPECT_TRUE(prompter.WasShown(Question(PAC_TEXT_PRIMARY_TO_ATS5, Pac(2))));
    EXPECT_EQ(Pac(2)->ConnectionType(), 2);

    // "ATS5 PLUS" is for primaries only; a backup mode is refused for it too.
    prompter.shown.clear();
    ChooseType(10);
    EXPECT_TRUE(prompter.WasShown(FindText(PacFormTexts, PAC_TEXT_ONLY_PRIMARY, 0)));
    EXPECT_EQ(form->SelectedType(), 2);
}

TEST_F(PacDialog, AnAts5GprsPrimaryIsRefusedOrMadeABackup)
{
    OpenWith(newerModel, 0, 2, {{1, 0}, {2, 0}});
    // PAC 1's mode cannot change: the refusal only informs and the type goes back.
    form->SelectEntity(1);
    ChooseType(128);
    EXPECT_TRUE(prompter.WasShown(FindText(PacFormTexts, PAC_TEXT_NOT_FOR_PRIMARY, 0)));
    EXPECT_EQ(form->SelectedType(), 1);

    // PAC 2 agrees to become a backup; its primary (PAC 1) is then asked to become ATS5 PLUS.
    form->SelectEntity(2);
    prompter.messageAnswers = {MR_YES, MR_YES};
    ChooseType(128);
    EXPECT_EQ(form->SelectedMode(), 2);
    EXPECT_EQ(form->SelectedType(), 128);
    EXPECT_EQ(Pac(1)->ConnectionType(), 10);
    EXPECT_EQ(Pac(1)->Mode, 0);
}

TEST_F(PacDialog, ThePartnerChangesOnlyWithTheChangeRight)
{
    OpenWith(newerModel, 0, 2, {{2, 0}, {2, 2}});
    SetRights(ALL_RIGHTS & ~RIGHT_CHANGE_CONFIG);
    form->SelectEntity(1);
    prompter.messageAnswers = {MR_YES};
    ChooseType(10);
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    EXPECT_EQ(Pac(2)->ConnectionType(), 2);
    EXPECT_EQ(form->SelectedType(), 2);
}

TEST_F(PacDialog, AnAts5PlusWithoutItsBackupIsSavedAsAts5)
{
    OpenWith(newerModel, 0, 1);
    form->SelectEntity(1);
    ChooseType(10);
    EXPECT_TRUE(prompter.WasShown(FindText(PacFormTexts, PAC_TEXT_NO_BACKUP, 0)));
    EXPECT_EQ(form->SelectedType(), 10);
    form->BtnSaveClick();
    EXPECT_TRUE(prompter.WasShown(FindText(PacFormTexts, PAC_TEXT_STORED_AS_ATS5, 0)));
    EXPECT_EQ(Pac(1)->ConnectionType(), 2);
    EXPECT_EQ(form->SelectedType(), 2);
}

TEST_F(PacDialog, OnlyOnePacOfAnOlderPanelMayUseIsdnFsk)
{
    OpenWith(olderGprsModel, 0, 2, {{48, 0}, {16, 0}});
    form->SelectEntity(2);
    ChooseType(48);
    EXPECT_TRUE(prompter.WasShown(FindText(PacFormTexts, PAC_TEXT_ONLY_ONE, 0)));
    EXPECT_EQ(form->ComboConnectionType()->currentText(), "Niet gebruikt");
    EXPECT_TRUE(form->GroupBoxAccountInfo()->isHidden());
    EXPECT_TRUE(form->GroupBoxIsdnSettings()->isHidden());
    EXPECT_FALSE(form->GroupBoxConnectionType()->isHidden());
}

TEST_F(PacDialog, AddMorePacsUpToThePanelsMaximum)
{
    OpenWith(newerModel, 0, 2);
    EXPECT_FALSE(form->btnAddPacs()->isHidden());
    EXPECT_NE(form->labAddPacs()->text().indexOf("8 PAC's"), -1);
    prompter.messageAnswers = {MR_CANCEL};
    form->btnAddPacsClick();
    EXPECT_EQ(main->EntityCount(VYN_CLASS_PAC), 2);
    prompter.messageAnswers = {MR_OK, MR_OK};
    form->btnAddPacsClick();
    EXPECT_EQ(main->EntityCount(VYN_CLASS_PAC), location->MaxPacCount());
    EXPECT_EQ(form->CheckListBoxStatusToOtherPacs()->count(), location->MaxPacCount());
    EXPECT_EQ(form->CheckListBoxStatusToOtherPacs()->item(7)->text(), "PAC8");
    EXPECT_TRUE(form->btnAddPacs()->isHidden());
    EXPECT_TRUE(prompter.WasShown(FindText(PacFormTexts, PAC_TEXT_ADDED, 0)));
}

TEST(PacDialogKeys, AddressAndDialNumberFilters)
{
    const struct
    {
        char typed;
        char address;
        char dialNumber;
    } cases[] = {{'5', '5', '5'}, {'a', 0, 0}, {'t', 0, 'T'}, {'P', 0, 'P'}, {'\b', '\b', '\b'}, {'.', 0, 0}};
    for (const auto& c : cases)
    {
        char address = c.typed;
        TPacConfigForm::EditPacAddressKeyPress(address);
        EXPECT_EQ(address, c.address) << c.typed;
        char dial = c.typed;
        TPacConfigForm::edPstnDialNrKeyPress(dial);
        EXPECT_EQ(dial, c.dialNumber) << c.typed;
    }
}

TEST_F(PacDialog, Screenshots)
{
    OpenWith(newerModel, 0, 3, {{16, 0}, {18, 2}, {2, 2}});
    form->SelectEntity(1);
    main->resize(1280, 860);
    QCoreApplication::processEvents();
    Screenshot(main.get(), "pac-dialog-newer.png");
    OpenWith(olderGprsModel, 0, 3, {{32, 0}, {112, 0}, {0, 0}});
    form->SelectEntity(1);
    QCoreApplication::processEvents();
    Screenshot(main.get(), "pac-dialog-older.png");
    form->PageControl()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    Screenshot(main.get(), "pac-dialog-older-msn.png");
    OpenWith(newerModel, 2, 2, {}, 15);
    Pac(1)->Interface = 4;
    form->SelectEntity(1);
    QCoreApplication::processEvents();
    Screenshot(main.get(), "pac-dialog-range2-interface.png");
}
} // namespace
