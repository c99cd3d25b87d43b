// The GE, Inovonics receiver, Inovonics button and key fob dialogs: what they show and store, the
// button's UID edit and key functions, and the key fob's functions and user.

#include "DialogTestSupport.h"

#include "platform/forms/RadioGroup.h"
#include "winvyn/dialogs/GeConfigForm.h"
#include "winvyn/dialogs/InovonicsBtnCfgForm.h"
#include "winvyn/dialogs/InovonicsConfigFm.h"
#include "winvyn/dialogs/KeyfobConfigForm.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInovonics.h"
#include "winvyn/model/kinds/VynInovonicsButton.h"
#include "winvyn/model/kinds/VynKeyfob.h"
#include "winvyn/shell/Rights.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

namespace
{
class WirelessDialogs : public TDialogTest
{
protected:
    void AddUsers()
    {
        for (std::uint32_t number = 1; number <= 2; ++number)
            Add(VYN_CLASS_USER, number)->SetName(("Gebruiker " + std::to_string(number)).c_str());
    }
    static void ChooseRow(QListWidget* list, const QString& text)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == text)
                list->setCurrentRow(i);
    }
    // Types the text into the edit key by key, as a user would.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->home(false);
        for (const QChar c : text)
        {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
        }
    }
    const TVynEntity* UserOf(T_VynClass kind, std::uint32_t number)
    {
        return Find(kind, number)->ConnectedEntity(VYN_CLASS_USER, 0);
    }
};

TEST_F(WirelessDialogs, GeModeIsAlwaysSavedAsZeroAndSensitivityAsZeroOrOne)
{
    auto* stored = dynamic_cast<TVynGeDevice*>(Add(VYN_CLASS_GE_DEVICE, 1));
    stored->Mode = 2;
    stored->Sensitivity = true;
    stored->LongSupervisionHours = 5;
    stored->SmokeSupervisionMinutes = 45;
    auto* form = OpenDialog<TGeConfigForm>(25);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->AreaList()->isHidden());
    form->SelectEntity(1);
    EXPECT_EQ(form->rgMode()->Item(form->rgMode()->ItemIndex())->text(), "Ext. 16 ingangen");
    EXPECT_EQ(form->rgRxSensivity()->Item(form->rgRxSensivity()->ItemIndex())->text(), "Klein");
    EXPECT_EQ(form->HoursEdit(0)->value(), 5);
    EXPECT_EQ(form->MinutesEdit(2)->value(), 45);
    EXPECT_EQ(form->HoursEdit(0)->maximum(), 32);
    EXPECT_EQ(form->MinutesEdit(0)->maximum(), 59);
    form->MinutesEdit(1)->setValue(30);
    form->BtnSaveClick();
    EXPECT_EQ(stored->Mode, 0) << "the one mode offered";
    EXPECT_TRUE(stored->Sensitivity);
    EXPECT_EQ(stored->ShortSupervisionMinutes, 30);
    Screenshot(form, "ge-config-form.png");

    form->rgRxSensivity()->SetItemIndex(0);
    form->BtnSaveClick();
    EXPECT_FALSE(stored->Sensitivity);
    form->SelectEntity(-1);
    EXPECT_EQ(form->HoursEdit(0)->value(), 0);
    EXPECT_EQ(form->rgRxSensivity()->ItemIndex(), 0);
}

TEST_F(WirelessDialogs, RenamingTheInovonicsReceiverKeepsItsNameAndSavesItsTimes)
{
    Add(VYN_CLASS_INOVONICS, 1);
    auto* form = OpenDialog<TInovonicsConfigFm>(39);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    form->SelectEntity(1);
    auto* stored = Find<TVynInovonics>(VYN_CLASS_INOVONICS, 1);
    const std::string name = stored->Name();
    EXPECT_EQ(form->edReceiverSupervTime()->value(), 120);
    EXPECT_EQ(form->edRepeaterSupervTime()->maximum(), 1000000);
    form->EditName()->setText("Ontvanger");
    form->edReceiverSupervTime()->setValue(600);
    form->edRepeaterSupervTime()->setValue(1000000);
    form->BtnSaveClick();
    EXPECT_EQ(stored->Name(), name);
    EXPECT_EQ(stored->XmlSupervisionReceiver, 600u);
    EXPECT_EQ(stored->XmlSupervisionRepeater, 1000000u);
    Screenshot(form, "inovonics-config-form.png");
}

TEST_F(WirelessDialogs, TheButtonTypeOffersTheKeysItHasAndTheUidEditFormsTheText)
{
    AddUsers();
    auto* first = dynamic_cast<TVynInovonicsButton*>(Add(VYN_CLASS_INOVONICS_BUTTON, 1));
    first->SetUid("0A 0B 0C 0D");
    auto* second = dynamic_cast<TVynInovonicsButton*>(Add(VYN_CLASS_INOVONICS_BUTTON, 2));
    second->SetUid("11 22 33 44");
    second->DeviceType = 2;
    second->Key1Fnc = second->Key2Fnc = second->Key3Fnc = 1;
    auto* form = OpenDialog<TInovonicsBtnCfgForm>(38);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->BtnNew()->isHidden());
    EXPECT_EQ(form->windowTitle(), "Inovonics button");

    form->SelectEntity(2);
    EXPECT_EQ(form->cbType()->currentText(), "EE1236D");
    EXPECT_EQ(form->edUid()->text(), "11 22 33 44");
    const struct
    {
        const char* type;
        int keys;
    } cases[] = {{"EE1235S", 1}, {"EE1236D", 3}, {"Onbekend", 0}, {"EE1235D", 1}, {"EE1236D", 3}};
    for (const auto& c : cases)
    {
        form->cbType()->setCurrentIndex(form->cbType()->findText(c.type));
        form->cbTypeChange();
        for (int key = 0; key < TInovonicsBtnCfgForm::alarmCount; ++key)
        {
            const bool enabled = key < c.keys;
            EXPECT_EQ(form->cbAlarm(key)->isEnabled(), enabled) << c.type << " " << key;
            EXPECT_EQ(form->labAlarm(key)->palette().color(QPalette::WindowText),
                      enabled ? QColor(0, 0, 0) : QColor(128, 128, 128));
            // A key the type lacks is reset, so later choices find it reset.
            if (!enabled)
            {
                EXPECT_EQ(form->cbAlarm(key)->currentIndex(), 0) << c.type << " " << key;
            }
        }
    }
    EXPECT_EQ(form->cbAlarm(0)->currentText(), "Niet gebruikt") << "reset by Onbekend";

    // Typed lower case, the mask gives capitals in groups of two.
    form->edUid()->clear();
    Type(form->edUid(), "ab12cd34");
    EXPECT_EQ(form->edUid()->text(), "AB 12 CD 34");
    ChooseRow(form->lvUsers(), "Gebruiker 2");
    form->btnSetUserClick();
    EXPECT_EQ(form->labKeyfobUser()->text(), "Gebruiker 2");
    form->BtnSaveClick();
    EXPECT_STREQ(second->Uid, "AB 12 CD 34");
    EXPECT_EQ(second->DeviceType, 2);
    EXPECT_EQ(second->Key3Fnc, 0);
    EXPECT_EQ(UserOf(VYN_CLASS_INOVONICS_BUTTON, 2), Find(VYN_CLASS_USER, 2));
    Screenshot(form, "inovonics-button-config-form.png");

    // Not hexadecimal, and a UID another button has: refused, nothing stored.
    const struct
    {
        const char* typed;
        std::string message;
    } refused[] = {{"GG0000 00",
                    "Uid moet in het volgende formaat XX XX XX XX waarbij X een hexadecimaal teken is "
                    "(0..9, A..F)"},
                   {"0a0b0c0d", "Uid in gebruik (by " + std::string(first->Name()) + ")"}};
    for (const auto& c : refused)
    {
        prompter.shown.clear();
        form->edUid()->clear();
        Type(form->edUid(), c.typed);
        form->BtnSaveClick();
        EXPECT_TRUE(prompter.WasShown(c.message)) << c.typed;
        EXPECT_TRUE(prompter.WasShown("Configuratie kan niet worden opgeslagen"));
        EXPECT_STREQ(second->Uid, "AB 12 CD 34");
    }
}

class KeyfobDialog : public WirelessDialogs
{
protected:
    void SetUp() override
    {
        WirelessDialogs::SetUp();
        AddUsers();
        auto* plain = dynamic_cast<TVynKeyfob*>(Add(VYN_CLASS_KEYFOB, 1, 1));
        plain->DeviceNr = 7;
        plain->Key3Fnc = 1;
        plain->Key4Fnc = 3;
        plain->Key5Fnc = 4;
        plain->Connect(Find(VYN_CLASS_USER, 1));
        Add(VYN_CLASS_KEYFOB, 2, TKeyfobConfigForm::typeWithoutBoth);
        form = OpenDialog<TKeyfobConfigForm>(20);
        ASSERT_NE(form, nullptr);
        prompter.shown.clear();
    }
    TVynKeyfob* Keyfob(std::uint32_t number) { return Find<TVynKeyfob>(VYN_CLASS_KEYFOB, number); }
    TKeyfobConfigForm* form{nullptr};
};

TEST_F(KeyfobDialog, TypeFourHasNoBothButtonsFunctionAndTheOthersDo)
{
    EXPECT_TRUE(form->BtnNew()->isHidden());
    form->SelectEntity(1);
    EXPECT_EQ(form->labDeviceNr()->text(), "7");
    EXPECT_EQ(form->labKeyfobUser()->text(), "Gebruiker 1");
    EXPECT_EQ(form->FunctionCombo(0)->currentText(), "24h paniek luid");
    EXPECT_EQ(form->FunctionCombo(1)->currentText(), "24h medisch");
    EXPECT_EQ(form->FunctionCombo(2)->currentText(), "INSCH. AANWEZIG");
    EXPECT_FALSE(form->FunctionCombo(2)->isHidden());
    form->SelectEntity(2);
    EXPECT_TRUE(form->FunctionCombo(2)->isHidden());
    EXPECT_TRUE(form->FunctionLabel(2)->isHidden());
    form->SelectEntity(1);
    EXPECT_FALSE(form->FunctionCombo(2)->isHidden());
    EXPECT_FALSE(form->FunctionLabel(2)->isHidden());

    form->FunctionCombo(1)->setCurrentIndex(form->FunctionCombo(1)->findText("24h paniek"));
    form->BtnSaveClick();
    EXPECT_EQ(Keyfob(1)->Key4Fnc, 2);
    EXPECT_EQ(Keyfob(1)->Key5Fnc, 4);
    Screenshot(form, "keyfob-config-form.png");

    form->SelectEntity(-1);
    EXPECT_TRUE(form->labDeviceNr()->text().isEmpty());
    EXPECT_EQ(form->lvUsers()->currentRow(), 0);
    EXPECT_EQ(form->FunctionCombo(0)->currentIndex(), 0);
}

TEST_F(KeyfobDialog, AUserOfAnotherKeyfobMovesAfterYesThroughTheSavePath)
{
    form->SelectEntity(2);
    ChooseRow(form->lvUsers(), "Gebruiker 1");
    prompter.messageAnswers = {MR_NO};
    form->btnSetUserClick();
    EXPECT_EQ(form->KeyfobUser(), nullptr);
    EXPECT_EQ(UserOf(VYN_CLASS_KEYFOB, 1), Find(VYN_CLASS_USER, 1));

    SetRights(RIGHT_MAIN_USER);
    prompter.messageAnswers = {MR_YES};
    form->btnSetUserClick();
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    EXPECT_EQ(UserOf(VYN_CLASS_KEYFOB, 1), Find(VYN_CLASS_USER, 1));

    SetRights(RIGHT_MAIN_USER | RIGHT_CHANGE_CONFIG);
    main->SetModified(false);
    prompter.messageAnswers = {MR_YES};
    form->btnSetUserClick();
    EXPECT_TRUE(prompter.WasShown("Gebruiker \"Gebruiker 1\" is al toegewezen aan een keyfob \"" +
                                  std::string(Keyfob(1)->Name()) +
                                  "\". Wilt U Gebruiker 1's keyfob veranderen?"));
    EXPECT_EQ(UserOf(VYN_CLASS_KEYFOB, 1), nullptr);
    EXPECT_TRUE(main->Modified());
    EXPECT_EQ(UserOf(VYN_CLASS_KEYFOB, 2), nullptr);
    form->BtnSaveClick();
    EXPECT_EQ(UserOf(VYN_CLASS_KEYFOB, 2), Find(VYN_CLASS_USER, 1));
}
} // namespace
