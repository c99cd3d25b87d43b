// The link client over its indirect routes against panelsim on loopback: through the simulated
// ISDN dialer service, and over TLS through the relay that stands in for the remote management
// server.

#include "tests/support/TestFiles.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "tests/winvyn/link/PanelConfigurations.h"
#include "tests/winvyn/link/TlsTestSupport.h"
#include "tools/dialersim/DialerSim.h"
#include "tools/tlsrelay/TlsRelay.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace LinkTest;
using namespace KovLibrary;

namespace
{
class RouteEndToEnd : public testing::Test
{
protected:
    RouteEndToEnd()
    {
        OpenFixtureLocation(window);
        window.firmware = {2, 0x41};
        window.configuration = &fixture;
        BuildLinkConfiguration(fixture);
        configPath = folder / "config.xml";
        WritePanelConfigurationFile(fixture, configPath);
        // A transfer moves while the client reports and panelsim writes its lines.
        window.progress = [this] { return queue.Total() + (panel ? panel->LineCount() : 0); };
    }
    ~RouteEndToEnd() override
    {
        window.client = nullptr;
        client.reset();
        Platform::ProcessMessages();
    }

    void StartPanel()
    {
        panel = std::make_unique<TPanelProcess>(std::vector<std::string>{
            "--save", folder / "saved.xml", "--product", FixtureModelName(), "--config", configPath});
        ASSERT_NE(panel->plainPort, 0);
    }
    // panelsim behind the TLS relay, whose certificate the route's root certificate signed.
    void StartPanelBehindRelay()
    {
        StartPanel();
        RouteTest::T_TestIdentity ca, relayIdentity;
        RouteTest::MakeIdentity(ca, {"Test root", "", -3600, 3600L * 24 * 365, true}, nullptr, folder.Path(),
                                "winvyn_applet_public");
        RouteTest::MakeIdentity(relayIdentity, {"relay", "IP:127.0.0.1, DNS:localhost"}, &ca, folder.Path(),
                                "relay");
        relay = std::make_unique<TTlsRelay>(relayIdentity.certFile, relayIdentity.keyFile, "127.0.0.1",
                                            panel->plainPort);
        ASSERT_NE(relay->Port(), 0);
        tls.rootCertFile = ca.certFile;
    }
    void MakeClient(const T_LinkSettings& settings)
    {
        client = std::make_unique<TVynXmlClient>(&queue, &window, LinkKey(), settings);
        window.client = client.get();
    }
    // Logs in on the link being opened and downloads into a fresh configuration once the panel
    // password is taken; true when the download ended with the link up.
    bool DownloadAfter(const std::function<void()>& open, TVynDB& into)
    {
        window.configuration = &into;
        window.onLoggedIn = [&] { client->StartDownload(); };
        const std::size_t identified = queue.Count(MSG_LINK_IDENTIFIED);
        const std::size_t closed = queue.Count(MSG_LINK_CLOSED);
        const std::size_t done =
            window.lastQueriedKind ? queue.Count(MSG_QUERY_DONE, window.lastQueriedKind) : 0;
        open();
        EXPECT_TRUE(window.Pump(
            [&] {
                return queue.Count(MSG_LINK_IDENTIFIED) > identified || queue.Count(MSG_LINK_CLOSED) > closed;
            }));
        if (queue.Count(MSG_LINK_IDENTIFIED) == identified)
            return false;
        client->SendPassword("5203");
        EXPECT_TRUE(window.Pump(
            [&]
            {
                return (window.lastQueriedKind &&
                        queue.Count(MSG_QUERY_DONE, window.lastQueriedKind) > done) ||
                       queue.Count(MSG_LINK_CLOSED) > closed;
            }));
        return queue.Count(MSG_LINK_CLOSED) == closed;
    }

    TTempFolder folder;
    TMainQueue queue;
    TFakeMainWindow window;
    TVynDB fixture;
    std::string configPath;
    std::unique_ptr<TPanelProcess> panel;
    std::unique_ptr<TTlsRelay> relay;
    T_TlsSettings tls;
    std::unique_ptr<TVynXmlClient> client;
};
} // namespace

// A full download through the dialer service, enciphered and plain; every new tunnel of the
// same client logs in again.
TEST_F(RouteEndToEnd, DownloadThroughTheDialerService)
{
    StartPanel();
    TDialerSim service;
    T_LinkSettings settings;
    settings.encipheredPort = panel->encipheredPort;
    settings.plainPort = panel->plainPort;
    settings.dialerAddress = {127, 0, 0, 1};
    settings.dialerPort = service.Port();
    MakeClient(settings);
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_DIALER_LED_ON) > 0; }));
    for (const bool enciphered : {true, false})
    {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        const std::size_t closed = queue.Count(MSG_LINK_CLOSED);
        TVynDB downloaded;
        ASSERT_TRUE(DownloadAfter([&] { client->OpenDialerLink("0301234567", "127.0.0.1", enciphered); },
                                  downloaded));
        std::string difference;
        EXPECT_TRUE(SameConfiguration(downloaded, fixture, &difference)) << difference;
        EXPECT_TRUE(client->Dialer()->IsTunnelUp());
        client->CloseLink();
        ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) > closed; }));
        EXPECT_FALSE(client->Dialer()->IsTunnelUp());
    }
    EXPECT_EQ(queue.Count(MSG_LINK_IDENTIFIED), 2u);
    const auto requests = service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().type, "connect");
    EXPECT_EQ(requests.front().port, std::to_string(panel->encipheredPort));
}

// Without a dialer service the link attempt ends at once.
TEST_F(RouteEndToEnd, NoDialerServiceClosesAtOnce)
{
    MakeClient({});
    client->OpenDialerLink("0301234567", "127.0.0.1", true);
    EXPECT_EQ(queue.Count(MSG_LINK_CLOSED), 1u);
}

// A full download over TLS through the relay to panelsim's plain port; the call-back address
// is this end of the TLS connection.
TEST_F(RouteEndToEnd, DownloadThroughTheTlsRelay)
{
    ASSERT_NO_FATAL_FAILURE(StartPanelBehindRelay());
    T_LinkSettings settings;
    settings.encipheredPort = relay->Port();
    MakeClient(settings);
    TTlsRoute route(client.get(), tls);

    TVynDB downloaded;
    ASSERT_TRUE(DownloadAfter([&] { ASSERT_TRUE(client->OpenLink("localhost", false, route.Client())); },
                              downloaded));
    std::string difference;
    EXPECT_TRUE(SameConfiguration(downloaded, fixture, &difference)) << difference;
    // Reached by name, so the host text and this end's address differ.
    EXPECT_EQ(client->LocalAddress(), "127.0.0.1");
    const std::size_t closed = queue.Count(MSG_LINK_CLOSED);
    client->CloseLink();
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) > closed; }));
    EXPECT_FALSE(route.HasReader());
}

// A login or panel password that the panel refuses ends the TLS route too: the connection to
// the relay is closed and the link reports closed.
TEST_F(RouteEndToEnd, ARefusalClosesTheTlsRoute)
{
    ASSERT_NO_FATAL_FAILURE(StartPanelBehindRelay());
    for (const bool refuseLogin : {true, false})
    {
        SCOPED_TRACE(refuseLogin ? "login refused" : "panel password refused");
        T_LinkSettings settings;
        settings.encipheredPort = relay->Port();
        if (refuseLogin)
            settings.loginPassword = "not the login";
        MakeClient(settings);
        TTlsRoute route(client.get(), tls);
        const std::size_t identified = queue.Count(MSG_LINK_IDENTIFIED);
        const std::size_t closed = queue.Count(MSG_LINK_CLOSED);
        ASSERT_TRUE(client->OpenLink("localhost", false, route.Client()));
        if (!refuseLogin)
        {
            ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_IDENTIFIED) > identified; }));
            client->SendPassword("0000");
        }
        ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) > closed; }));
        EXPECT_EQ(queue.Count(MSG_LINK_IDENTIFIED), identified + (refuseLogin ? 0 : 1));
        EXPECT_FALSE(route.Client()->Connected());
        EXPECT_FALSE(route.HasReader());
    }
}
