// The virtual keypad through the real main window and its link against panelsim: the keypad
// windows, panelsim's keypad driver and remote view, a user code that arms an area.

#include "tests/winvyn/shell/program/PanelProgramTest.h"

#include "platform/forms/Text.h"
#include "tests/kov/net/SocketTestSupport.h"
#include "tools/panelsim/PanelKeypad.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/views/VirtualKeypadFM.h"
#include "winvyn/views/VirtualKeypadFMNew.h"
#include "winvyn/views/VirtualKeypadStart.h"

#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace
{
constexpr const char* userCode = "582716";

class VirtualKeypadPanel : public TPanelProgramTest
{
protected:
    explicit VirtualKeypadPanel(const std::vector<std::string>& options = {}) : TPanelProgramTest(options) {}
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        TLocation* location =
            main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        location->SetProduct(product);
        main->SetCurrentLocation(location);
        main->findChild<QWidget*>("TopToolBar")->setEnabled(true);
        ConnectByDialog(main->findChild<QWidget*>("BtnConnect"));
        ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && main->Connected(); }, patienceMs));
        AwaitDownloadEnd();
        // A port of the test's own, so that parallel tests do not meet at 23456.
        main->ProgramDb().forcePublicIp = true;
        main->ProgramDb().publicIp = "127.0.0.1";
        main->ProgramDb().vkPort = ClosedPort(SOCK_STREAM);
    }
    // Opens the window and waits until panelsim's keypad shows on it.
    template <typename Window> Window* Open(bool buttons)
    {
        auto* window = dynamic_cast<Window*>(OpenVirtualKeypad(*main, keypad.get(), buttons));
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // In the middle of the screen, not at its corner over the main window's menus.
        // (Within the frame the window system adds once it is shown.)
        const QRect free = main->screen()->availableGeometry();
        EXPECT_LE((window->frameGeometry().center() - free.center()).manhattanLength(), 6);
        EXPECT_FALSE(panel->WaitLine("hijack keypad 2 to 127.0.0.1").empty());
        EXPECT_TRUE(RunEventsUntil([&] { return window->Line(1).rfind("Blok 1 ", 0) == 0; }, patienceMs));
        return window;
    }
    std::unique_ptr<TVynEntity> keypad{TVynEntity::Create(VYN_CLASS_KEYPAD, 0, 2)};
};

// The same with a keypad of major version 2, whose lines are 16 characters and whose keys
// come by the oldest table.
class VirtualKeypadPanelVersion2 : public VirtualKeypadPanel
{
protected:
    VirtualKeypadPanelVersion2() : VirtualKeypadPanel({"--keypad-version", "02.10"}) {}
};
} // namespace

TEST_F(VirtualKeypadPanel, PictureKeypadArmsAnAreaWithAUserCodeAndClosesWithTheLink)
{
    QPointer<TVirtualKeypadFMNew> window(Open<TVirtualKeypadFMNew>(false));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Virtueel bediendeel " + Forms::FromBytes(keypad->DisplayName(false)));
    EXPECT_EQ(window->Line(1), "Blok 1 uitgeschakeld");
    ASSERT_TRUE(RunEventsUntil([&] { return window->Highlighted(23); })) << "ready";
    EXPECT_FALSE(window->Highlighted(22));

    auto press = [&](std::uint8_t code)
    {
        int x = 0;
        int y = 0;
        ASSERT_TRUE(TVirtualKeypadFMNew::KeyCentre(code, x, y));
        window->Image1MouseMove(x, y);
        window->Image1MouseDown(x, y);
        window->Image1MouseUp();
    };
    for (const char* digit = userCode; *digit; ++digit)
        press(static_cast<std::uint8_t>(*digit - '0' + 1));
    press(TPanelKeypad::armKey);
    EXPECT_FALSE(panel->WaitLine("keypad armed area 1").empty());
    ASSERT_TRUE(RunEventsUntil([&] { return window->Line(1) == "Blok 1 ingeschakeld "; }, patienceMs));
    ASSERT_TRUE(RunEventsUntil([&] { return window->Highlighted(22) && !window->Highlighted(23); }));
    window->grab().save(KOV_TEST_BINARY_DIR "/virtual-keypad-panelsim.png");

    panel->Command("drop");
    ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected(); }, patienceMs));
    EXPECT_FALSE(panel->WaitLine("keypad closed").empty());
    EXPECT_TRUE(RunEventsUntil([&] { return window.isNull(); })) << "the keypad goes with the link";
}

TEST_F(VirtualKeypadPanel, ButtonKeypadDisarmsAndAWrongCodeArmsNothing)
{
    QPointer<TVirtualKeypadFM> window(Open<TVirtualKeypadFM>(true));
    ASSERT_TRUE(window);
    auto type = [&](const std::string& code, std::uint8_t key)
    {
        for (char digit : code)
        {
            window->Button(static_cast<std::uint8_t>(digit - '0' + 1))->pressed();
            window->Button(static_cast<std::uint8_t>(digit - '0' + 1))->released();
        }
        window->Button(key)->pressed();
        window->Button(key)->released();
    };
    type("1111", TPanelKeypad::armKey);
    ASSERT_TRUE(RunEventsUntil([&] { return window->Line(2).rfind("Code onjuist", 0) == 0; }, patienceMs));
    type(userCode, TPanelKeypad::armKey);
    ASSERT_TRUE(RunEventsUntil([&] { return window->ShapeFill("LedArmed") == QColor(Qt::red); }, patienceMs));
    EXPECT_EQ(window->Line(1), "Blok 1 ingeschakeld ");
    type(userCode, TPanelKeypad::disarmKey);
    EXPECT_FALSE(panel->WaitLine("keypad disarmed area 1").empty());
    ASSERT_TRUE(
        RunEventsUntil([&] { return window->ShapeFill("LedAlarm") == QColor(Qt::green); }, patienceMs));
    EXPECT_EQ(window->ShapeFill("LedArmed"), QColor(Qt::white));
    window->close();
}

TEST_F(VirtualKeypadPanelVersion2, KeysAndLinesReachAnOlderKeypadAsThemselves)
{
    QPointer<TVirtualKeypadFM> window(Open<TVirtualKeypadFM>(true));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->KeypadVersion(), 0x0210);
    EXPECT_EQ(window->Line(1), "Blok 1 uitgescha") << "the keypad's 16 characters";
    EXPECT_EQ(window->Line(2), "Code + F1 in/F2 ");
    auto press = [&](std::uint8_t key)
    {
        window->Button(key)->pressed();
        window->Button(key)->released();
    };
    // A digit is logged without its value; the code typed below shows the digits arrive.
    press(VK_KEY_0);
    EXPECT_EQ(panel->WaitLine("keypad key "), "keypad key digit");
    press(VK_KEY_LEFT);
    EXPECT_EQ(panel->WaitLine("keypad key "), "keypad key 28");
    for (const char* digit = userCode; *digit; ++digit)
        press(static_cast<std::uint8_t>(*digit - '0' + 1));
    press(TPanelKeypad::armKey);
    EXPECT_FALSE(panel->WaitLine("keypad armed area 1").empty());
    ASSERT_TRUE(RunEventsUntil([&] { return window->Line(1) == "Blok 1 ingeschak"; }, patienceMs));
    window->grab().save(KOV_TEST_BINARY_DIR "/virtual-keypad-version2.png");
    window->close();
}

// A panel behind NAT connects from an address other than the one the location keeps: the
// public address of the connection settings is admitted too.
TEST_F(VirtualKeypadPanel, APanelConnectingFromThePublicAddressIsAdmitted)
{
    main->CurrentLocation()->SetIpAddress("127.0.0.2");
    QPointer<TVirtualKeypadFM> window(Open<TVirtualKeypadFM>(true));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->PanelConnected());
    window->close();
}

// The location's text is no longer where the link went (here an address the panel does not
// come from): the address the link resolved and reached is admitted, as it stands.
TEST_F(VirtualKeypadPanel, APanelConnectingFromTheLinksAddressIsAdmitted)
{
    main->CurrentLocation()->SetIpAddress("127.0.0.2");
    main->ProgramDb().publicIp = "127.0.0.3";
    QPointer<TVKGenericFm> window(OpenVirtualKeypad(*main, keypad.get(), true));
    ASSERT_TRUE(window);
    // The panel goes back to the address its link comes from, neither the location's nor the public one.
    EXPECT_FALSE(panel->WaitLine("hijack keypad 2 to 127.0.0.1").empty());
    EXPECT_TRUE(RunEventsUntil([&] { return window->PanelConnected(); }, patienceMs));
    window->close();
}

TEST_F(VirtualKeypadPanel, RefusalsSendNoRequest)
{
    main->ProgramDb().vkPort = 0;
    TCustomer* user = main->CurrentUser();
    ASSERT_NE(user, nullptr);
    const std::uint32_t rights = user->Rights();
    user->SetRights(rights & ~128u);
    EXPECT_EQ(OpenVirtualKeypad(*main, keypad.get(), true), nullptr);
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    user->SetRights(rights);
    // A port that is taken: the user is told, and the panel is not asked.
    const int taken = ListeningSocket();
    main->ProgramDb().vkPort = LocalPort(taken);
    EXPECT_EQ(OpenVirtualKeypad(*main, keypad.get(), false), nullptr);
    EXPECT_TRUE(prompter.WasShown("Virtueel bediendeel: poort " + std::to_string(LocalPort(taken)) +
                                  " kan niet geopend worden."));
    ::close(taken);
    EXPECT_FALSE(panel->HasLine("hijack keypad 2 to 127.0.0.1:" + std::to_string(main->ProgramDb().vkPort)));
}

TEST(VirtualKeypadTarget, TheLocationTheLinksAndThePublicAddressAreAdmitted)
{
    EXPECT_EQ(VkAdmittedAddresses("192.168.001.020", "192.168.1.20", "81.2.3.4"),
              (std::vector<std::string>{"192.168.1.20", "81.2.3.4"}));
    EXPECT_EQ(VkAdmittedAddresses("192.168.1.20", "", "0.0.0.0"), std::vector<std::string>{"192.168.1.20"});
    EXPECT_EQ(VkAdmittedAddresses("127.0.0.1", "127.0.0.1", "127.0.0.1"),
              std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(VkAdmittedAddresses("", "", ""), std::vector<std::string>{});
    // A location kept by its name is not looked up: the link has resolved it already.
    EXPECT_EQ(VkAdmittedAddresses("localhost", "", ""), std::vector<std::string>{});
    EXPECT_EQ(VkAdmittedAddresses("panel.example", "10.1.2.3", "81.2.3.4"),
              (std::vector<std::string>{"10.1.2.3", "81.2.3.4"}));
}

TEST(VirtualKeypadTarget, AddressAndPortByTheSettings)
{
    const T_VkTarget forced = ChooseVkTarget("81.2.3.4", true, 4000, "192.168.1.20");
    EXPECT_EQ(forced.address, "81.2.3.4");
    EXPECT_EQ(forced.port, 4000);
    EXPECT_FALSE(forced.outsideSubnet);
    const T_VkTarget local = ChooseVkTarget("81.2.3.4", false, 4000, "192.168.1.20");
    EXPECT_EQ(local.address, "192.168.1.20");
    EXPECT_EQ(local.port, 23456) << "the local port, whatever VK_PORT holds";
    const T_VkTarget outside = ChooseVkTarget("81.2.3.4", false, 4000, "");
    EXPECT_TRUE(outside.outsideSubnet);
    EXPECT_EQ(outside.address, "81.2.3.4");
    EXPECT_EQ(outside.port, 4000);
    EXPECT_EQ(std::string(IndexedTexts[87]).rfind("VYN is in ander subnet.", 0), 0u);
}
