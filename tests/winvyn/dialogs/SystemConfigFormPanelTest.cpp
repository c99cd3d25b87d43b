// The system dialog end to end with the real main window and link against panelsim on
// loopback: delays, a PIN with the length adjustment, the time zone, the LAN addresses and the
// servers changed in the dialog reach the panel, the companions before the system and in their
// step order, and panelsim holds them all.

#include "DialogPanelSupport.h"

#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/SystemConfigForm.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynVopServer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

#include <algorithm>

namespace
{
class SystemDialogPanel : public TDialogPanelTest
{
protected:
    // Index of the panel's first line that is the text; -1 when none.
    long LineIndex(const std::string& text)
    {
        const std::vector<std::string> lines = panel->Lines();
        const auto at = std::find(lines.begin(), lines.end(), text);
        return at == lines.end() ? -1 : long(at - lines.begin());
    }
    template <typename T> T* Control(QWidget* form, const char* name)
    {
        T* control = form->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
};

TEST_F(SystemDialogPanel, SettingsAndCompanionsReachThePanelInStepOrder)
{
    OpenLocation();
    ConnectAndDownload();
    // The sample has no companions: they are made here and reach the panel first.
    for (auto [kind, number, name] :
         {std::tuple{VYN_CLASS_VOP_SERVER, 1u, "VOP_SERVER"},
          std::tuple{VYN_CLASS_RMS_SERVER, 1u, "RMS_SERVER"},
          std::tuple{VYN_CLASS_NTP_SERVER, 1u, "NTP_SERVER"}, std::tuple{VYN_CLASS_ETH, 1u, "ETH"},
          std::tuple{VYN_CLASS_ETH, 2u, "ETH"}})
    {
        TVynEntity* entity = main->GetOrCreateEntity(kind, 0, number);
        ASSERT_NE(entity, nullptr) << name;
        main->CommitEntity(entity);
        ASSERT_TRUE(PanelSays(std::string("applied CREATE ") + name + " " + std::to_string(number)));
    }

    auto* stored = dynamic_cast<TVynSystem*>(Open().FindEntity(VYN_CLASS_SYSTEM, 0));
    ASSERT_NE(stored, nullptr);
    // The sample keeps six-digit PINs: shown by four, the step up to six widens only a code
    // typed with four digits.
    stored->Options &= ~1u;
    auto* form = ClickSideItem<TSystemConfigForm>(VYN_CLASS_SYSTEM);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->SelectedEntity(), stored);

    Control<QSpinBox>(form, "EditAutoArmDelay")->setValue(15);
    Control<QSpinBox>(form, "EditKeypadLockoutNr")->setValue(4);
    Control<QLineEdit>(form, "EditMasterPincode")->setText("9081");
    auto* options = Control<QListWidget>(form, "chlbSystemOptions");
    for (int i = 0; i < options->count(); ++i)
        if (CheckListObject(options, i) == 1)
            SetItemChecked(options, i, true);
    auto* zones = Control<QComboBox>(form, "cmbTimeZoneName");
    zones->setCurrentIndex(zones->findText("Europe/Brussels"));
    Control<QLineEdit>(form, "EditVopIpAddress")->setText("192.168.001.020");
    Control<QSpinBox>(form, "edRmsPort")->setValue(4500);
    Control<QLineEdit>(form, "EditIpAddressEth1")->setText("192.168.010.001");
    Control<QLineEdit>(form, "EditNetMaskEth1")->setText("255.255.255.000");
    prompter.shown.clear();
    form->BtnSaveClick();
    // The panel's installer code has six digits already: only the typed master code is widened.
    EXPECT_TRUE(prompter.WasShown(FindText(SystemDialogTexts, 21)));
    ASSERT_TRUE(PanelSays("applied UPDATE SYSTEM " + std::to_string(stored->Index())));

    const long vop = LineIndex("applied UPDATE VOP_SERVER 1");
    const long rms = LineIndex("applied UPDATE RMS_SERVER 1");
    const long lan = LineIndex("applied UPDATE ETH 2");
    const long system = LineIndex("applied UPDATE SYSTEM " + std::to_string(stored->Index()));
    EXPECT_GE(vop, 0);
    EXPECT_LT(vop, rms);
    EXPECT_LT(rms, lan);
    EXPECT_LT(lan, system);
    EXPECT_EQ(LineIndex("applied UPDATE NTP_SERVER 1"), -1) << "an unchanged companion is not sent";

    TVynDB held;
    CloseAndReadPanel(held);
    const auto* panelSystem = dynamic_cast<const TVynSystem*>(held.FindEntity(VYN_CLASS_SYSTEM, 0));
    ASSERT_NE(panelSystem, nullptr);
    EXPECT_EQ(panelSystem->PreAutoArm, 15);
    EXPECT_EQ(panelSystem->Lock, 4);
    EXPECT_STREQ(panelSystem->MasterPin, "908100");
    EXPECT_STREQ(panelSystem->InstPin, "315208");
    EXPECT_EQ(panelSystem->Options & 1, 1u);
    EXPECT_EQ(panelSystem->TimezoneName, "Europe/Brussels");
    const auto* panelVop = dynamic_cast<const TVynVopServer*>(held.FindEntity(VYN_CLASS_VOP_SERVER, 1));
    ASSERT_NE(panelVop, nullptr);
    EXPECT_EQ(panelVop->Ip[3], 20);
    const auto* panelRms = dynamic_cast<const TVynRmsServer*>(held.FindEntity(VYN_CLASS_RMS_SERVER, 1));
    ASSERT_NE(panelRms, nullptr);
    EXPECT_EQ(panelRms->PortNr, 4500);
    const auto* panelLan = dynamic_cast<const TVynEth*>(held.FindEntity(VYN_CLASS_ETH, 2));
    ASSERT_NE(panelLan, nullptr);
    EXPECT_EQ(std::vector<int>(panelLan->Ip, panelLan->Ip + 4), (std::vector<int>{192, 168, 10, 1}));
    EXPECT_EQ(std::vector<int>(panelLan->Subnet, panelLan->Subnet + 4), (std::vector<int>{255, 255, 255, 0}));
}
} // namespace
