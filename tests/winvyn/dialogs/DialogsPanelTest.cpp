// The input, output, module and keypad dialogs end to end with the real main window and link
// against panelsim on loopback: each Save reaches the panel as an UPDATE that holds what the
// program holds, a module made through New comes with its sub-entities, and the keypad's card
// reader is made on the panel with the keypad.

#include "DialogPanelSupport.h"

#include "winvyn/dialogs/DeviceTypeForm.h"
#include "winvyn/dialogs/InputConfigForm.h"
#include "winvyn/dialogs/KeypadConfigForm.h"
#include "winvyn/dialogs/ModuleConfigForm.h"
#include "winvyn/dialogs/OutputConfigForm.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeypad.h"
#include "winvyn/model/kinds/VynOutput.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTreeWidget>

namespace
{
class DialogsPanel : public TDialogPanelTest
{
protected:
    void ExpectSameOnPanel(const TVynDB& held, T_VynClass kind, std::uint32_t number)
    {
        const TVynEntity* ours = Open().FindEntity(kind, number);
        const TVynEntity* theirs = held.FindEntity(kind, number);
        ASSERT_NE(ours, nullptr) << int(kind) << " " << number;
        ASSERT_NE(theirs, nullptr) << int(kind) << " " << number;
        EXPECT_STREQ(theirs->Name(), ours->Name());
        EXPECT_TRUE(theirs->TVynData::IsEqual(ours)) << int(kind) << " " << number;
    }
    // New in the module dialog with the type and device number answered.
    void NewModule(TModuleConfigForm* modules, int type, int deviceNumber)
    {
        prompter.modals.push_back(
            [=](QDialog& dialog)
            {
                auto& types = static_cast<TDeviceTypeForm&>(dialog);
                types.ComboDeviceType()->setCurrentIndex(types.ComboDeviceType()->findData(type));
                if (deviceNumber)
                    types.ComboDeviceNr()->setCurrentIndex(types.ComboDeviceNr()->findData(deviceNumber));
                return int(QDialog::Accepted);
            });
        modules->BtnNewClick();
    }
    static std::string Applied(const char* request, const char* kind, std::uint32_t number)
    {
        return std::string("applied ") + request + " " + kind + " " + std::to_string(number);
    }
};

TEST_F(DialogsPanel, SavesInTheDialogsReachThePanel)
{
    OpenLocation();
    ConnectAndDownload();

    auto* inputs = ClickSideItem<TInputConfigForm>(VYN_CLASS_INPUT);
    ASSERT_NE(inputs, nullptr);
    inputs->SelectEntity(2);
    inputs->EditName()->setText("Achterdeur");
    inputs->ComboZoneType()->setCurrentIndex(inputs->ComboZoneType()->findText("24h paniek"));
    inputs->BtnSaveClick();
    ASSERT_TRUE(PanelSays(Applied("UPDATE", "INPUT", 2)));

    auto* outputs = ClickSideItem<TOutputConfigForm>(VYN_CLASS_OUTPUT);
    ASSERT_NE(outputs, nullptr);
    outputs->SelectEntity(2);
    outputs->ComboOutputType()->setCurrentIndex(outputs->ComboOutputType()->findText("Volg zone"));
    const auto sources = outputs->ListViewConnections()->findItems("4", Qt::MatchExactly);
    ASSERT_FALSE(sources.isEmpty());
    sources.first()->setCheckState(0, Qt::Checked);
    outputs->BtnSaveClick();
    ASSERT_TRUE(PanelSays(Applied("UPDATE", "OUTPUT", 2)));

    // A Pyronix module through New: its inputs and tamper come with it; then its supervision.
    auto* modules = ClickSideItem<TModuleConfigForm>(VYN_CLASS_MODULE);
    ASSERT_NE(modules, nullptr);
    const std::uint32_t pyronix = Open().GetList(VYN_CLASS_MODULE)->FreeId(1);
    const int inputCount = main->EntityCount(VYN_CLASS_INPUT);
    NewModule(modules, 136, 1);
    ASSERT_TRUE(PanelSays(Applied("CREATE", "MBUS", pyronix)));
    EXPECT_EQ(main->EntityCount(VYN_CLASS_INPUT), inputCount + 8);
    ASSERT_EQ(modules->SelectedEntity(), Open().FindEntity(VYN_CLASS_MODULE, pyronix));
    modules->EditSupervisionTime()->setValue(40);
    modules->BtnSaveClick();
    ASSERT_TRUE(PanelSays(Applied("UPDATE", "MBUS", pyronix)));

    // A keypad made by the program on the sample's bus module: the panel learns of it as the
    // program makes it (a module's own sub-entities are the panel's to make).
    TVynEntity* module = Open().FindEntity(VYN_CLASS_MODULE, 1);
    ASSERT_NE(module, nullptr);
    TVynEntity* keypad = main->GetOrCreateEntity(VYN_CLASS_KEYPAD, 0, 0);
    ASSERT_NE(keypad, nullptr);
    const std::uint32_t keypadNumber = keypad->Index();
    keypad->Connect(module);
    main->CommitEntity(keypad);
    module->Connect(keypad);
    ASSERT_TRUE(PanelSays(Applied("CREATE", "KEYPAD", keypadNumber)));

    auto* keypads = ClickSideItem<TKeypadConfigForm>(VYN_CLASS_KEYPAD);
    ASSERT_NE(keypads, nullptr);
    keypads->SelectEntity(keypadNumber);
    keypads->FunctionCombo(0)->setCurrentIndex(keypads->FunctionCombo(0)->findText("Looptest led"));
    keypads->FunctionCombo(2)->setCurrentIndex(keypads->FunctionCombo(2)->findText("Alarm geheugen"));
    keypads->ComboCardReader()->setCurrentIndex(1);
    const std::uint32_t reader =
        Open().GetList(VYN_CLASS_CARD_READER) ? Open().GetList(VYN_CLASS_CARD_READER)->FreeId(1) : 1;
    keypads->BtnSaveClick();
    ASSERT_TRUE(PanelSays(Applied("UPDATE", "KEYPAD", keypadNumber)));
    ASSERT_TRUE(PanelSays(Applied("CREATE", "CARD_READER", reader)));

    // Choosing none again sends the keypad and removes the reader; the keypad dialog's panel
    // test follows the reader on the panel and in the program.
    keypads->ComboCardReader()->setCurrentIndex(0);
    keypads->BtnSaveClick();
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            const auto* stored =
                dynamic_cast<const TVynKeypad*>(Open().FindEntity(VYN_CLASS_KEYPAD, keypadNumber));
            return stored && stored->Cardreader == 0;
        },
        patienceMs));
    for (const auto& shown : prompter.shown)
        ADD_FAILURE() << "no message expected: " << shown.text;

    TVynDB held;
    CloseAndReadPanel(held);
    ExpectSameOnPanel(held, VYN_CLASS_INPUT, 2);
    EXPECT_EQ(dynamic_cast<const TVynInput*>(held.FindEntity(VYN_CLASS_INPUT, 2))->ZoneType(), 16);
    ExpectSameOnPanel(held, VYN_CLASS_OUTPUT, 2);
    EXPECT_TRUE(RefersTo(held.FindEntity(VYN_CLASS_OUTPUT, 2), VYN_ROLE_OUTPUT_TRIGGER, 4));
    ExpectSameOnPanel(held, VYN_CLASS_MODULE, pyronix);
    EXPECT_EQ(dynamic_cast<const TVynDevice*>(held.FindEntity(VYN_CLASS_MODULE, pyronix))->SupervisionTime,
              40);
    ExpectSameOnPanel(held, VYN_CLASS_KEYPAD, keypadNumber);
    EXPECT_EQ(dynamic_cast<const TVynKeypad*>(held.FindEntity(VYN_CLASS_KEYPAD, keypadNumber))->Key1Fnc, 17);
}
} // namespace
