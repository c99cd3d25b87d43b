// A panel that stops reading, and a name lookup that never answers: neither may hold the window
// nor the disconnect, and neither leaves more behind than it must.

#include "tests/winvyn/link/LinkTestSupport.h"
#include "tests/winvyn/link/SystemCallHooks.h"
#include "tests/winvyn/link/TlsRouteFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>

using namespace RouteTest;

namespace
{
// Longer than any wait of these tests: a write that ends within it was ended by the disconnect.
const std::uint32_t pastPatienceMs =
    static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(patience).count() * 3);

// A panel that takes the connection and reads nothing until the test lets it go.
class TDeafPanel
{
public:
    explicit TDeafPanel(const T_TestIdentity& identity)
        : m_server(identity,
                   [this](SSL*, int handle)
                   {
                       SmallBuffers(handle);
                       m_handle = handle;
                       m_released.wait_for(patience * 4);
                   })
    {
    }
    ~TDeafPanel() { Release(); }
    std::uint16_t Port() const { return m_server.Port(); }
    // Its end of the connection; -1 until it has one.
    int Handle() const { return m_handle; }
    void Release()
    {
        if (!m_releasedOnce.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released{m_release.get_future().share()};
    std::atomic<bool> m_releasedOnce{false};
    std::atomic<int> m_handle{-1};
    // Last: its thread runs the script, which uses the members above.
    TTlsServer m_server;
};

// The link client sends the bytes as one request, from a thread of its own.
std::future<void> SendAsync(TVynXmlClient& client, const std::string& bytes)
{
    return std::async(std::launch::async,
                      [&client, &bytes]
                      {
                          KovLibrary::TLockGuard lock(client);
                          client.SendBuffer()->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                          client.SendPending();
                      });
}

class TlsStallTest : public TlsRouteFixture
{
};
} // namespace

// A write stalls on a peer that takes nothing; the disconnect from another thread returns, and
// the write ends at once as failed, long before its own time-out.
TEST_F(TlsStallTest, ADisconnectEndsAWriteThePeerDoesNotTake)
{
    TDeafPanel deaf(panel);
    T_TlsSettings settings = Settings();
    settings.writeTimeoutMs = pastPatienceMs;
    TTlsRoute route(&sink, settings);
    route.Client()->SetHost("127.0.0.1");
    route.Client()->SetPort(deaf.Port());
    ASSERT_TRUE(route.Client()->Connect()) << route.Client()->LastError();
    TWriteWaits waits(deaf.Port());
    std::future<bool> writing = WriteAsync(route, manyBytes);
    ASSERT_TRUE(waits.Stalled(deaf.Handle())) << "the write never waited for the peer";

    std::future<void> disconnecting = std::async(std::launch::async, [&] { route.Client()->Disconnect(); });
    const bool disconnected = disconnecting.wait_for(patience) == std::future_status::ready;
    const bool writeEnded = writing.wait_for(patience) == std::future_status::ready;
    deaf.Release();
    EXPECT_TRUE(disconnected) << "the disconnect waited for the write";
    EXPECT_TRUE(writeEnded) << "the write went on waiting for the peer after the disconnect";
    EXPECT_FALSE(writing.get());
    EXPECT_FALSE(route.Client()->Connected());
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), 1u);
}

// The link client sends a request to a panel that takes nothing: the thread that sent it goes
// on, "Verbreken" (CloseLink, on another thread) returns, and the write that waits for the panel
// ends with the link, which reports closed.
TEST_F(TlsStallTest, TheLinkClosesAtOnceWhileThePanelTakesNothing)
{
    TDeafPanel deaf(panel);
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    T_LinkSettings linkSettings;
    linkSettings.encipheredPort = deaf.Port();
    TVynXmlClient client(&queue, &window, LinkTest::LinkKey(), linkSettings);
    window.client = &client;
    T_TlsSettings settings = Settings();
    settings.writeTimeoutMs = pastPatienceMs;
    TTlsRoute route(&client, settings);
    ASSERT_TRUE(client.OpenLink("127.0.0.1", false, route.Client())) << route.Client()->LastError();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client.IsConnected(); }));

    TWriteWaits waits(deaf.Port());
    std::future<void> sending = SendAsync(client, manyBytes);
    ASSERT_TRUE(waits.Stalled(deaf.Handle())) << "the write never waited for the panel";
    const bool sent = sending.wait_for(patience) == std::future_status::ready;

    std::future<void> closing = std::async(std::launch::async, [&] { client.CloseLink(); });
    const bool closed = closing.wait_for(patience) == std::future_status::ready;
    const bool writeEnded = TestSupport::WaitUntil([&] { return route.Client()->Unsent() == 0; });
    deaf.Release();
    EXPECT_TRUE(sent) << "the request waited for the panel";
    EXPECT_TRUE(closed) << "Verbreken waited for the write";
    EXPECT_TRUE(writeEnded) << "the write went on waiting for the panel after Verbreken";
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(route.Client()->Connected());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return queue.Count(MSG_LINK_CLOSED) == 1; }));
}

// The same over the plain route: its socket queues what the panel does not take, so neither
// the request nor "Verbreken" waits for the panel.
TEST(PlainStallTest, TheLinkClosesAtOnceWhileThePanelTakesNothing)
{
    LinkTest::TRawPeer deaf;
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    T_LinkSettings linkSettings;
    linkSettings.plainPort = deaf.port;
    TVynXmlClient client(&queue, &window, LinkTest::LinkKey(), linkSettings);
    window.client = &client;
    ASSERT_TRUE(client.OpenLink("127.0.0.1", false));
    ASSERT_TRUE(deaf.Accept());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client.IsConnected(); }));

    std::future<void> sending = SendAsync(client, manyBytes);
    const bool sent = sending.wait_for(patience) == std::future_status::ready;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Unread(deaf.Handle()) > 0; }));
    std::future<void> closing = std::async(std::launch::async, [&] { client.CloseLink(); });
    const bool closed = closing.wait_for(patience) == std::future_status::ready;
    EXPECT_TRUE(sent) << "the request waited for the panel";
    EXPECT_TRUE(closed) << "Verbreken waited for the write";
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return queue.Count(MSG_LINK_CLOSED) == 1; }));
}

// Name lookups that do not answer are left to end on their own, but only a few at a time: a
// connect while that many still wait fails at once, says why, and starts no other lookup. Once
// they have answered, the name is looked up again.
TEST_F(TlsStallTest, AConnectWhileEarlierLookupsStillWaitFailsAtOnce)
{
    struct T_Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool open{false};
        std::size_t lookups{0};
    };
    auto gate = std::make_shared<T_Gate>();
    struct T_Opener
    {
        std::shared_ptr<T_Gate> gate;
        void Open()
        {
            std::lock_guard guard(gate->lock);
            gate->open = true;
            gate->changed.notify_all();
        }
        ~T_Opener() { Open(); }
    } opener{gate};
    TDeafPanel deaf(panel);
    T_TlsSettings settings = Settings();
    settings.connectTimeoutMs = 100;
    TTlsRoute route(&sink, settings);
    route.Client()->SetResolver(
        [gate](const std::string& host, std::uint32_t& address, std::string& error)
        {
            std::unique_lock guard(gate->lock);
            ++gate->lookups;
            gate->changed.wait(guard, [&] { return gate->open; });
            address = htonl(INADDR_LOOPBACK);
            error = "unknown";
            return host == "panel.test";
        });
    route.Client()->SetHost("panel.test");
    route.Client()->SetPort(deaf.Port());
    for (std::size_t attempt = 1; attempt <= TTlsClient::maxWaitingLookups; ++attempt)
    {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(route.Client()->Connect());
        EXPECT_NE(route.Client()->LastError().find("no answer in time"), std::string::npos)
            << route.Client()->LastError();
    }
    EXPECT_FALSE(route.Client()->Connect());
    EXPECT_EQ(route.Client()->LastError(),
              "cannot resolve panel.test: " + std::to_string(TTlsClient::maxWaitingLookups) +
                  " earlier lookups still wait for an answer");
    {
        std::lock_guard guard(gate->lock);
        EXPECT_EQ(gate->lookups, TTlsClient::maxWaitingLookups);
    }
    EXPECT_TRUE(sink.reports.All().empty());

    opener.Open();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return route.Client()->WaitingLookups() == 0; }));
    EXPECT_TRUE(route.Client()->Connect()) << route.Client()->LastError();
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CONNECTED), 1u);
    route.Client()->Disconnect();
}
