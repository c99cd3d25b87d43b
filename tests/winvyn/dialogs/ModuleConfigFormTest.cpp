// The module dialog: serial numbers, type names, connection choices, the charge current and
// New through the device type dialog with the count rules of the interface modules.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "platform/forms/RadioGroup.h"
#include "winvyn/dialogs/DeviceTypeForm.h"
#include "winvyn/dialogs/ModuleConfigForm.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

namespace
{
// Drives the module dialog against a configuration the tests fill themselves, covering both
// existing modules and modules made with New. AddModule commits entities first, then OpenForm
// opens the dialog. For New, AnswerDeviceType queues the answer to the nested type dialog and
// BtnNewClick consumes it. Results are read from the controls, from the store through Stored, and
// from the last message in the prompter. In the serial numbers used here the top byte is the
// module type, as in 0x01000123 for type 1.
class ModuleDialog : public TDialogTest
{
protected:
    // Creates the module or fetches an existing one with that number, fills it and commits it. The
    // returned pointer stays owned by the configuration. Type is qualified to name the member of
    // TVynDeviceData. The serial is taken as given, so the caller must put the matching type in
    // its top byte.
    TVynDevice* AddModule(std::uint32_t number, std::uint8_t type, std::uint32_t serial,
                          std::uint8_t connection = 1)
    {
        TVynEntity* entity = main->GetOrCreateEntity(VYN_CLASS_MODULE, 0, number);
        auto* module = dynamic_cast<TVynDevice*>(entity);
        module->TVynDeviceData::Type = type;
        module->Sn = serial;
        module->ConnectionType = connection;
        entity->SetSynced(1);
        main->CommitEntity(entity);
        return module;
    }
    void OpenForm()
    {
        form = OpenDialog<TModuleConfigForm>(1);
        ASSERT_NE(form, nullptr);
    }
    TVynDevice* Stored(std::uint32_t number) { return Find<TVynDevice>(VYN_CLASS_MODULE, number); }
    // Answers the device type dialog with the type, the serial number typed (when given) and
    // the device number (when the type has one).
    void AnswerDeviceType(int type, const char* serial, int deviceNumber = 0)
    {
        // The captures are copies, but for the serial that means the pointer only, so its text
        // must still exist when the dialog runs. A null serial or a device number of 0 leaves that
        // control as the dialog set it.
        prompter.modals.push_back(
            [=](QDialog& dialog)
            {
                auto& types = static_cast<TDeviceTypeForm&>(dialog);
                // The lists are searched by the data behind each item, not by its row. A type that
                // is not offered gives -1, which clears the selection.
                types.ComboDeviceType()->setCurrentIndex(types.ComboDeviceType()->findData(type));
                if (serial)
                    types.EditSerialNo()->setText(serial);
                if (deviceNumber)
                    types.ComboDeviceNr()->setCurrentIndex(types.ComboDeviceNr()->findData(deviceNumber));
                return int(QDialog::Accepted);
            });
    }
    QStringList Connections() const
    {
        QStringList texts;
        for (int i = 0; i < form->ComboConnectionType()->count(); ++i)
            texts << form->ComboConnectionType()->itemText(i);
        return texts;
    }

    // Null until OpenForm has run, and Connections reads through it without a check.
    TModuleConfigForm* form{nullptr};
};

TEST_F(ModuleDialog, TheCountRulesOfTheInterfaceModules)
{
    AddModule(50, 134, 134u << 24, 7);
    OpenForm();
    // The count is taken as a baseline, so the checks below hold whatever modules the
    // configuration already has besides number 50.
    const int modules = main->EntityCount(VYN_CLASS_MODULE);

    AnswerDeviceType(134, nullptr);
    form->BtnNewClick();
    EXPECT_EQ(prompter.shown.back().text, "Slechts 1 X10 module kan bestaan in het systeem.");
    EXPECT_EQ(main->EntityCount(VYN_CLASS_MODULE), modules);

    // Device number 3 gives serial (135 << 24) + 3, and the connection becomes 8 without being
    // chosen in the answer.
    AnswerDeviceType(135, nullptr, 3);
    form->BtnNewClick();
    ASSERT_EQ(main->EntityCount(VYN_CLASS_MODULE), modules + 1);
    const auto* ge = dynamic_cast<const TVynDevice*>(form->SelectedEntity());
    ASSERT_NE(ge, nullptr);
    EXPECT_EQ(ge->Sn, (135u << 24) + 3);
    EXPECT_EQ(ge->DeviceType(), 135);
    EXPECT_EQ(ge->ConnectionType, 8);
    EXPECT_GT(main->EntityCount(VYN_CLASS_GE_DEVICE), 0) << "the main window made its sub-entities";
    EXPECT_EQ(form->ComboConnectionType()->currentText(), "GE");
    EXPECT_FALSE(form->ComboDeviceNr()->isHidden());
    EXPECT_EQ(form->ComboDeviceNr()->currentText(), "3");

    // One GE module now exists, so a Pyronix module is refused and the count stays at the baseline
    // plus one.
    AnswerDeviceType(136, nullptr, 1);
    form->BtnNewClick();
    EXPECT_EQ(prompter.shown.back().text,
              "GE en Pyronix modules kunnen niet naast elkaar bestaan in het systeem.");
    EXPECT_EQ(main->EntityCount(VYN_CLASS_MODULE), modules + 1);

    // The same type and number would produce the serial just stored, which is why this ends in the
    // duplicate message and not in a count rule.
    AnswerDeviceType(135, nullptr, 3);
    form->BtnNewClick();
    EXPECT_EQ(prompter.shown.back().text, "Serienummer al in gebruik!");
    EXPECT_EQ(main->EntityCount(VYN_CLASS_MODULE), modules + 1);
}

TEST_F(ModuleDialog, PyronixModulesTwoAtMostAndNeverBesideGe)
{
    AddModule(60, 136, 136u << 24, 6);
    // The low part of a Pyronix serial counts from 0: this + 1 is shown as number 2 further down.
    // For GE the number is added as it is, so + 3 is shown as 3.
    AddModule(61, 136, (136u << 24) + 1, 6);
    OpenForm();
    AnswerDeviceType(135, nullptr, 1);
    form->BtnNewClick();
    EXPECT_EQ(prompter.shown.back().text,
              "GE en Pyronix modules kunnen niet naast elkaar bestaan in het systeem.");
    AnswerDeviceType(136, nullptr, 1);
    form->BtnNewClick();
    EXPECT_EQ(prompter.shown.back().text, "Slechts 2 Pyronix modules kunnen bestaan in the systeem.");

    form->SelectEntity(61);
    EXPECT_EQ(form->EditDeviceType()->text(), "Pyronix");
    EXPECT_EQ(Connections(), QStringList{"Pyronix"});
    EXPECT_FALSE(form->ComboConnectionType()->isEnabled());
    EXPECT_EQ(form->ComboDeviceNr()->currentText(), "2");
    EXPECT_FALSE(Control<QGroupBox>(*form, "GroupBoxSupervisionTime")->isHidden());
    EXPECT_TRUE(Control<QGroupBox>(*form, "GroupBoxSerialNo")->isHidden());
}

TEST_F(ModuleDialog, ABusModuleAndItsConnections)
{
    AddModule(70, 1, 0x01000123);
    OpenForm();
    form->SelectEntity(70);
    EXPECT_EQ(form->EditDeviceType()->text(), "Ingangs Module");
    EXPECT_EQ(form->EditSerialNo()->text(), QString::number(0x01000123));
    EXPECT_EQ(Connections(), (QStringList{"Tavrobus 1", "IP connectie"})) << "one module bus on this model";
    EXPECT_TRUE(Control<QGroupBox>(*form, "GroupBoxIpAddress")->isHidden());
    EXPECT_TRUE(form->ChargeCurrent()->isHidden());
    // The row is not the stored value: row 1 is the IP connection here, and it is saved as 3.
    form->ComboConnectionType()->setCurrentIndex(1);
    EXPECT_FALSE(Control<QGroupBox>(*form, "GroupBoxIpAddress")->isHidden());
    // The groups are read as decimal despite their leading zeros, so 020 is stored as 20, and the
    // text is padded to three digits again after the save.
    form->EditIpAddress()->setText("192.168.001.020");
    // The top byte stays 1, the module's own type. The serial 0x02000001 tried later differs
    // there, so it is refused and the last saved serial returns.
    form->EditSerialNo()->setText(QString::number(0x01000456));
    form->BtnSaveClick();
    EXPECT_EQ(Stored(70)->ConnectionType, 3);
    EXPECT_EQ(Stored(70)->Sn, 0x01000456u);
    EXPECT_EQ(Stored(70)->Ip[0], 192);
    EXPECT_EQ(Stored(70)->Ip[3], 20);
    EXPECT_EQ(form->EditIpAddress()->text(), "192.168.001.020");
    Screenshot(form, "module-config-form-newer.png");

    // A serial number of another module type is refused when the mouse leaves the edit.
    form->EditSerialNo()->setText(QString::number(0x02000001));
    form->EditSerialNoMouseLeave();
    EXPECT_EQ(prompter.shown.back().text, "Ongeldig serienummer!");
    EXPECT_EQ(form->EditSerialNo()->text(), QString::number(0x01000456));

    // A connection the list does not offer leaves none selected, and the store keeps it.
    Stored(70)->ConnectionType = 2;
    form->SelectEntity(70);
    EXPECT_EQ(form->ComboConnectionType()->currentIndex(), -1);
    EXPECT_FALSE(form->EditSerialNo()->isEnabled());
    // Editing the name gives the save something to store, which shows that an empty connection
    // choice does not overwrite the 2.
    form->EditName()->setText("Hal bus");
    form->BtnSaveClick();
    EXPECT_STREQ(Stored(70)->Name(), "Hal bus");
    EXPECT_EQ(Stored(70)->ConnectionType, 2);
}

TEST_F(ModuleDialog, TheSecondBusIsOfferedWhereThePanelHasIt)
{
    // The dialogs are closed before another model is opened, and the module is added afterwards so
    // that it lands in the new configuration.
    main->CloseAllConfigForms();
    Open(5600);
    AddModule(70, 1, 0x01000123);
    OpenForm();
    form->SelectEntity(70);
    EXPECT_EQ(Connections(), (QStringList{"Tavrobus 1", "Tavrobus 2", "IP connectie"}));
}

TEST_F(ModuleDialog, TheHighestChargeCurrentMayBeBarred)
{
    auto* system = Find<TVynSystem>(VYN_CLASS_SYSTEM, 0);
    ASSERT_NE(system, nullptr);
    // The option is set before the dialog opens and loads the module. It bars only the last of the
    // four choices, 2400 mA, and leaves the third enabled.
    system->Options |= 0x10;
    AddModule(80, 4, 0x04000001);
    OpenForm();
    form->SelectEntity(80);
    ASSERT_EQ(form->ChargeCurrent()->Count(), 4);
    EXPECT_FALSE(form->ChargeCurrent()->isHidden());
    EXPECT_EQ(form->ChargeCurrent()->Item(3)->text(), "2400 mA");
    EXPECT_FALSE(form->ChargeCurrent()->Item(3)->isEnabled());
    EXPECT_TRUE(form->ChargeCurrent()->Item(2)->isEnabled());
    // The row is the stored value here: choosing item 1 saves MaxChargeCurrent as 1.
    form->ChargeCurrent()->SetItemIndex(1);
    Screenshot(form, "module-config-form-supply.png");
    form->BtnSaveClick();
    EXPECT_EQ(Stored(80)->MaxChargeCurrent, 1);
}

TEST_F(ModuleDialog, TheOlderGenerationsDialog)
{
    main->CloseAllConfigForms();
    Open(2630);
    AddModule(70, 2, 0x02000077);
    OpenForm();
    form->SelectEntity(70);
    EXPECT_EQ(form->EditDeviceType()->text(), "Uitgangs Module 8xOC");
    EXPECT_FALSE(form->BtnNew()->isHidden());
    EXPECT_FALSE(form->BtnDelete()->isHidden());
    EXPECT_TRUE(form->AreaList()->isHidden());
    Screenshot(form, "module-config-form-older.png");
}

TEST(ModuleKeyFilters, SerialDigitsAndAddressDots)
{
    // The first entry names the tuple type for the braced ones after it. A 0 means the key is
    // swallowed: a dot passes the address filter but not the serial one, and backspace passes
    // both.
    for (const auto& [key, serial, address] :
         {std::tuple{'5', '5', '5'}, {'.', 0, '.'}, {'a', 0, 0}, {'\b', '\b', '\b'}})
    {
        // The filters change the character through a reference, so each one gets a fresh copy of
        // the key.
        char typed = key;
        TModuleConfigForm::EditSerialNoKeyPress(typed);
        EXPECT_EQ(typed, serial) << key;
        typed = key;
        TModuleConfigForm::EditIpAddressKeyPress(typed);
        EXPECT_EQ(typed, address) << key;
    }
}
} // namespace
