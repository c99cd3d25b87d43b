// Connecting from the main window, through the connect dialog and its real link client, to
// panelsim on loopback: the panel login, a link the panel drops, and the next connect.

#include "ProgramTestSupport.h"

#include "tests/winvyn/link/LinkTestSupport.h"
#include "tests/winvyn/link/TlsTestSupport.h"
#include "tools/dialersim/DialerSim.h"
#include "tools/tlsrelay/TlsRelay.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ProgressDialog.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QToolButton>

#include <thread>

namespace
{
constexpr std::int16_t product = 2630;

class ConnectPanel : public TProgramTest
{
protected:
    ConnectPanel()
    {
        makeLink = [](TMainFM& main, KovLibrary::TMessageQueue* queue, const KovLibrary::T_EncryptionKey& key,
                      const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        { return std::make_unique<TMainFMLink>(main, queue, key, settings); };
        // The real link reports itself down: closing waits for that, as in the program.
        connectionOptions.closeWaitMs = 3000;
        panel = std::make_unique<LinkTest::TPanelProcess>(std::vector<std::string>{
            "--panel-password", "1234", "--version", "V 02.50", "--product", ModelName(product)});
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
    }

    // The window with the location Kantoor on the panel open.
    void StartMain()
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        location->SetProduct(product);
        main->SetCurrentLocation(location);
        main->findChild<QWidget*>("TopToolBar")->setEnabled(true);
    }

    // Connect, the route's button, and the panel's password when it asks.
    void ConnectBy(const char* route = "BtnNetwork")
    {
        prompter.passwords = {"1234"};
        prompter.modals.push_back(ChooseRoute(route));
        ConnectButton()->click();
    }
    // The download's end lets the timer give the user interface back, so that Close may run.
    void AwaitDownloadEnd()
    {
        ASSERT_TRUE(RunEventsUntil([&] { return main->ProgressCountdown() == 10; }));
        for (int tick = 0; tick < 10; ++tick)
            main->TimerTimer();
        ASSERT_FALSE(main->UiDisabled());
    }
    // Close on the menu returns once the link is down.
    void CloseByMenu()
    {
        main->MenuCloseConnectionClick(main->findChild<QAction*>("MenuCloseConnection"));
        EXPECT_FALSE(main->Connected());
        EXPECT_TRUE(prompter.WasShown("Verbinding verbroken"));
    }
    QToolButton* ConnectButton() { return main->findChild<QToolButton*>("BtnConnect"); }
    QString Status() { return main->findChild<QLabel*>("LabConnectStatus")->text(); }
    bool MenuEnabled(const char* name) { return main->findChild<QAction*>(name)->isEnabled(); }

    std::unique_ptr<LinkTest::TPanelProcess> panel;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};

TEST_F(ConnectPanel, ConnectReachesTheLoginADroppedLinkShowsNotConnectedAndTheNextConnectWorks)
{
    StartMain();
    ConnectBy();
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
    EXPECT_TRUE(panel->AwaitLine("password"));
    EXPECT_FALSE(panel->HasLine("password refused"));
    EXPECT_TRUE(main->Connected());
    EXPECT_EQ(Status(), QString("Verbinding"));
    EXPECT_EQ(ConnectButton()->text(), QString("Verbreken"));
    EXPECT_TRUE(MenuEnabled("MenuCloseConnection"));

    panel->Command("drop");
    ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected(); }));
    EXPECT_TRUE(prompter.WasShown("Verbinding verbroken"));
    EXPECT_FALSE(main->LoggedIn());
    EXPECT_FALSE(main->UiDisabled());
    EXPECT_EQ(Status(), QString("Geen verbinding"));
    EXPECT_EQ(ConnectButton()->text(), QString("Verbinden"));
    EXPECT_TRUE(MenuEnabled("MenuOpenConnection"));
    EXPECT_FALSE(MenuEnabled("MenuCloseConnection"));

    // The next connect: the downloaded configuration is kept apart for a new download.
    prompter.shown.clear();
    const TVynList* systems = location->Configuration()->GetList(VYN_CLASS_SYSTEM);
    if (systems && systems->First())
        prompter.messageAnswers = {MR_NO};
    ConnectBy();
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && main->Connected(); }));
    AwaitDownloadEnd();

    // Connect again closes, and returns once the link is down.
    ConnectButton()->click();
    EXPECT_FALSE(main->Connected());
    EXPECT_TRUE(prompter.WasShown("Verbinding verbroken"));
    EXPECT_FALSE(panel->WaitLine("closed ").empty());
}

// A panel whose answer goes past the link's document limit: the link ends, and the user is told
// why, in the program's words.
TEST_F(ConnectPanel, AnAnswerPastItsLimitEndsTheLinkAndTheUserIsToldWhy)
{
    LinkTest::TRawPeer peer;
    linkSettings.encipheredPort = peer.port;
    linkSettings.plainPort = peer.port;
    StartMain();
    main->SetEncryptLink(false);
    ConnectBy();
    ASSERT_TRUE(peer.Accept());
    std::string endless = "<RESULT>";
    while (endless.size() < (std::size_t{1} << 20))
        endless += "<B/>";
    std::thread flood([&] { peer.Send(endless); });
    EXPECT_TRUE(RunEventsUntil([&] { return prompter.WasShown(LinkText(LT_LINK_ANSWER_TOO_LARGE)); }));
    flood.join();
    EXPECT_TRUE(RunEventsUntil([&] { return !main->Connected(); }));
}

// A connect that does not reach the download changes nothing: the file's configuration stays
// shown under its name, unmodified, and the next one still reaches the panel.
TEST_F(ConnectPanel, AConnectThatDoesNotReachTheDownloadLeavesTheFilesConfigurationAndTitle)
{
    StartMain();
    ASSERT_TRUE(main->OpenLocation(location));
    location->Configuration()->GetOrCreateList(VYN_CLASS_AREA)->Add(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    const std::string file = main->SelectedPath() + "/kantoor.dat";
    prompter.modals.push_back(
        [file](QDialog& dialog)
        {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
            return int(QDialog::Accepted);
        });
    main->MenuSaveFileClick();
    ASSERT_TRUE(main->OpenLocationFile(file));
    const TVynDB* opened = location->Configuration();
    ASSERT_NE(opened->FindEntity(VYN_CLASS_AREA, 1), nullptr);
    const QString title = main->windowTitle();
    ASSERT_TRUE(title.endsWith(" - kantoor.dat")) << title.toStdString();

    struct T_Case
    {
        const char* what;
        std::optional<std::string> password; // none: the prompt is cancelled
        bool listening;
        const char* panelLine; // what the panel saw, if it is there
    };
    const T_Case cases[] = {
        {"the prompt cancelled", std::nullopt, true, "closed "},
        {"the password refused", std::string("4321"), true, "password refused"},
        {"nobody listening", std::string("1234"), false, nullptr},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.listening)
            panel.reset();
        prompter.shown.clear();
        // No to the upload: the panel's configuration is to come.
        prompter.messageAnswers = {MR_NO};
        prompter.passwords = {c.password};
        prompter.modals.push_back(ChooseRoute());
        ConnectButton()->click();
        ASSERT_TRUE(prompter.WasShown(MainText(68)));
        ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown(MainText(71)); }));
        if (c.panelLine)
        {
            EXPECT_FALSE(panel->WaitLine(c.panelLine).empty());
        }
        EXPECT_FALSE(main->Connected());
        EXPECT_FALSE(main->Downloading());
        EXPECT_EQ(location->Configuration(), opened);
        EXPECT_NE(opened->FindEntity(VYN_CLASS_AREA, 1), nullptr);
        EXPECT_EQ(main->windowTitle().toStdString(), title.toStdString());
        EXPECT_FALSE(main->Modified());
        EXPECT_TRUE(MenuEnabled("MenuOpenConnection"));
    }
}

TEST_F(ConnectPanel, AnRmsLocationIsReachedOverTlsThroughTheRelay)
{
    // The root certificate lies in the program folder under the name the program looks for.
    RouteTest::T_TestIdentity ca, relayIdentity;
    RouteTest::MakeIdentity(ca, {"Test root", "", -3600, 3600L * 24 * 365, true}, nullptr, folder.path,
                            "winvyn_applet_public");
    RouteTest::MakeIdentity(relayIdentity, {"relay", "IP:127.0.0.1"}, &ca, folder.path, "relay");
    TTlsRelay relay(relayIdentity.certFile, relayIdentity.keyFile, "127.0.0.1", panel->plainPort);
    ASSERT_NE(relay.Port(), 0);
    linkSettings.encipheredPort = relay.Port();
    StartMain();
    location->SetRmsLocation(true);

    ConnectBy();
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
    EXPECT_EQ(relay.Relayed(), 1u);
    EXPECT_TRUE(panel->AwaitLine("connected plain"));
    EXPECT_TRUE(main->TlsRoute()->HasReader());
    AwaitDownloadEnd();
    CloseByMenu();
    EXPECT_FALSE(main->TlsRoute()->HasReader());
}

TEST_F(ConnectPanel, IsdnWithoutAModemGoesThroughTheDialerServiceTheMenuSet)
{
    TDialerSim service;
    ASSERT_NE(service.Port(), 0);
    linkSettings.dialerPort = service.Port();
    StartMain();
    prompter.inputs = {std::string("127.0.0.1")};
    main->MenuPppdialerClick(main->findChild<QAction*>("MenuPppdialer"));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return main->findChild<QWidget*>("StatusDialer")->property("colour").toString() == "green"; }));

    location->SetIsdnAddress("0301234567");
    ConnectBy("BtnIsdn");
    EXPECT_TRUE(main->ProgressDialog()->isVisible());
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
    EXPECT_FALSE(main->ProgressDialog()->isVisible());
    const auto requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().type, "connect");
    EXPECT_EQ(requests.front().msn, "0301234567");
    EXPECT_EQ(requests.front().ip, "127.0.0.1");
    EXPECT_EQ(requests.front().port, std::to_string(panel->encipheredPort));
    AwaitDownloadEnd();
    CloseByMenu();
    EXPECT_EQ(service.Requests().back().type, "disconnect");
}
} // namespace
