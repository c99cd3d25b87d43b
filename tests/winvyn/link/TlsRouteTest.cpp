#include "winvyn/link/TlsRoute.h"

#include "tests/winvyn/link/SystemCallHooks.h"
#include "tests/winvyn/link/TlsRouteFixture.h"
#include "tools/tlsrelay/TlsRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

using namespace RouteTest;

namespace
{
class TlsRouteTest : public TlsRouteFixture
{
};
} // namespace

TEST_F(TlsRouteTest, SettingsDefaults)
{
    const T_TlsSettings settings;
    EXPECT_EQ(settings.rootCertFile, "winvyn_applet_public.pem");
    EXPECT_FALSE(settings.checkHostName);
    EXPECT_EQ(settings.port, 20000);
    EXPECT_EQ(settings.connectTimeoutMs, 5000u);
    TTlsRoute route(&sink);
    EXPECT_EQ(route.Client()->Port(), 20000);
}

// 250 bytes written at once arrive as one block; bytes go both ways; the link is TLS 1.2.
TEST_F(TlsRouteTest, BlockArrivesWholeAndBytesGoBothWays)
{
    const std::string block(250, 'x');
    std::atomic<bool> echoed{false};
    TTlsServer server(panel,
                      [&](SSL* ssl, int)
                      {
                          SSL_write(ssl, block.data(), static_cast<int>(block.size()));
                          const std::string request = SslReadAtLeast(ssl, 5);
                          echoed = request == "<ping";
                          SSL_write(ssl, request.data(), static_cast<int>(request.size()));
                          SslReadAtLeast(ssl, 1);
                      });
    TTlsRoute route(&sink, Settings());
    ASSERT_TRUE(Connect(route, server, "localhost")) << route.Client()->LastError();
    EXPECT_TRUE(route.HasReader());
    ASSERT_TRUE(sink.reports.WaitForData(MSG_TLS_DATA, 250));
    EXPECT_EQ(sink.reports.Count(MSG_TLS_DATA), 1u);
    EXPECT_EQ(sink.reports.Data(MSG_TLS_DATA), block);
    EXPECT_EQ(sink.reports.All().front().id, MSG_TLS_CONNECTED);

    ASSERT_TRUE(route.Client()->Write(reinterpret_cast<const unsigned char*>("<ping"), 5));
    ASSERT_TRUE(sink.reports.WaitForData(MSG_TLS_DATA, 255));
    EXPECT_EQ(sink.reports.Data(MSG_TLS_DATA), block + "<ping");
    EXPECT_TRUE(echoed);
    EXPECT_EQ(server.Version(), TLS1_2_VERSION);
    // The call-back address is this end of the connection, not the panel's host ("localhost").
    EXPECT_EQ(route.Client()->LocalAddress(), "127.0.0.1");

    route.Client()->Disconnect();
    EXPECT_FALSE(route.HasReader());
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), 1u);
    EXPECT_EQ(sink.reports.All().back().id, MSG_TLS_CLOSED);
    EXPECT_FALSE(route.Client()->Connected());
}

// Which certificates and protocol versions the client takes.
TEST_F(TlsRouteTest, CertificateAndVersionChecks)
{
    struct Case
    {
        const char* name;
        const T_TestIdentity* identity;
        const char* host;
        bool checkHostName;
        int serverMin;
        int serverMax;
        bool accepted;
    } cases[] = {
        {"own CA", &panel, "127.0.0.1", false, TLS1_2_VERSION, TLS1_3_VERSION, true},
        {"own CA, host checked by IP", &panel, "127.0.0.1", true, TLS1_2_VERSION, TLS1_3_VERSION, true},
        {"own CA, host checked by name", &panel, "localhost", true, TLS1_2_VERSION, TLS1_3_VERSION, true},
        {"another CA", &foreign, "127.0.0.1", false, TLS1_2_VERSION, TLS1_3_VERSION, false},
        {"expired", &expired, "127.0.0.1", false, TLS1_2_VERSION, TLS1_3_VERSION, false},
        {"other names, no host check", &elsewhere, "127.0.0.1", false, TLS1_2_VERSION, TLS1_3_VERSION, true},
        {"other names, host checked", &elsewhere, "127.0.0.1", true, TLS1_2_VERSION, TLS1_3_VERSION, false},
        {"other names, host checked by name", &elsewhere, "localhost", true, TLS1_2_VERSION, TLS1_3_VERSION,
         false},
        {"server of TLS 1.3 only", &panel, "127.0.0.1", false, TLS1_3_VERSION, TLS1_3_VERSION, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TSink caseSink;
        TTlsServer server(
            *c.identity, [](SSL* ssl, int) { SslReadAtLeast(ssl, 1); }, c.serverMin, c.serverMax);
        TTlsRoute route(&caseSink, Settings(c.checkHostName));
        EXPECT_EQ(Connect(route, server, c.host), c.accepted) << route.Client()->LastError();
        EXPECT_EQ(route.Client()->Connected(), c.accepted);
        EXPECT_EQ(route.HasReader(), c.accepted);
        EXPECT_EQ(caseSink.reports.Count(MSG_TLS_CONNECTED), c.accepted ? 1u : 0u);
        if (!c.accepted && c.serverMin == TLS1_2_VERSION)
        {
            EXPECT_NE(route.Client()->LastError().find("certificate"), std::string::npos)
                << route.Client()->LastError();
        }
        route.Client()->Disconnect();
    }
}

TEST_F(TlsRouteTest, MissingRootCertificateRefusesEveryServer)
{
    TTlsServer server(panel, nullptr);
    T_TlsSettings settings = Settings();
    settings.rootCertFile = folder->File("missing.pem");
    TTlsRoute route(&sink, settings);
    EXPECT_FALSE(Connect(route, server));
    EXPECT_NE(route.Client()->LastError().find("missing.pem"), std::string::npos);
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CONNECTED), 0u);
}

// A connection that the panel ends, politely or not, ends the reader through its failure: the
// bytes sent before the end arrive first, then the closed event; the link can be opened again.
TEST_F(TlsRouteTest, DropGivesClosedEvent)
{
    for (const bool polite : {true, false})
    {
        SCOPED_TRACE(polite ? "close notification" : "connection cut");
        TSink caseSink;
        TTlsServer server(panel,
                          [&](SSL* ssl, int handle)
                          {
                              SSL_write(ssl, "bye", 3);
                              if (polite)
                                  SSL_shutdown(ssl);
                              ::shutdown(handle, SHUT_RDWR);
                          });
        TTlsRoute route(&caseSink, Settings());
        ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
        ASSERT_TRUE(caseSink.reports.WaitForCount(MSG_TLS_CLOSED, 1));
        const auto reports = caseSink.reports.All();
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(reports[0].id, MSG_TLS_CONNECTED);
        EXPECT_EQ(reports[1].id, MSG_TLS_DATA);
        EXPECT_EQ(reports[1].data, "bye");
        EXPECT_EQ(reports[2].id, MSG_TLS_CLOSED);
        EXPECT_FALSE(route.HasReader());
        EXPECT_FALSE(route.Client()->Connected());
        EXPECT_FALSE(route.Client()->Write(reinterpret_cast<const unsigned char*>("x"), 1));

        ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
        ASSERT_TRUE(caseSink.reports.WaitForCount(MSG_TLS_CLOSED, 2));
        EXPECT_EQ(caseSink.reports.Count(MSG_TLS_CONNECTED), 2u);
    }
}

// The status handler's edges: a second connected status keeps the one reader, a disconnecting
// status without a reader still reports the close.
TEST_F(TlsRouteTest, StatusEdges)
{
    TTlsServer server(panel, [](SSL* ssl, int) { SslReadAtLeast(ssl, 1); });
    TTlsRoute route(&sink, Settings());
    ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
    route.IdTCPClientStatus(route.Client(), TLS_STATUS_CONNECTED);
    EXPECT_TRUE(route.HasReader());
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CONNECTED), 2u);
    route.IdTCPClientStatus(route.Client(), TLS_STATUS_CONNECTING);
    route.IdTCPClientStatus(route.Client(), TLS_STATUS_DISCONNECTED);
    EXPECT_TRUE(route.HasReader());
    route.IdTCPClientStatus(route.Client(), TLS_STATUS_DISCONNECTING);
    EXPECT_FALSE(route.HasReader());
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), 1u);
    // The end of one connection is reported once.
    route.IdTCPClientStatus(route.Client(), TLS_STATUS_DISCONNECTING);
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), 1u);
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CONNECTED), 2u);
    // A route that never had a reader still reports the close.
    TSink fresh;
    TTlsRoute idle(&fresh, Settings());
    idle.IdTCPClientStatus(idle.Client(), TLS_STATUS_DISCONNECTING);
    EXPECT_EQ(fresh.reports.Count(MSG_TLS_CLOSED), 1u);
}

// The panel ends the connection, so the reader fails and reports the end; the window's
// disconnect that follows must not report it again. The next connection's end is its own.
TEST_F(TlsRouteTest, AFailedReaderAndALaterDisconnectReportTheEndOnce)
{
    TTlsServer server(panel, [](SSL* ssl, int) { SSL_shutdown(ssl); });
    TTlsRoute route(&sink, Settings());
    for (std::size_t connection = 1; connection <= 2; ++connection)
    {
        SCOPED_TRACE(connection);
        ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
        ASSERT_TRUE(sink.reports.WaitForCount(MSG_TLS_CLOSED, connection));
        route.Client()->Disconnect();
        EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), connection);
        EXPECT_EQ(sink.reports.All().back().id, MSG_TLS_CLOSED);
    }
}

// A server that is not there: the connect fails at once and nothing is reported (the link
// client's caller turns the failure into the closed event).
TEST_F(TlsRouteTest, NoServer)
{
    TTlsRoute route(&sink, Settings());
    route.Client()->SetHost("127.0.0.1");
    route.Client()->SetPort(ClosedPort());
    EXPECT_FALSE(route.Client()->Connect());
    EXPECT_NE(route.Client()->LastError().find("connect"), std::string::npos);
    EXPECT_TRUE(sink.reports.All().empty());
    route.Client()->Disconnect();
    EXPECT_TRUE(sink.reports.All().empty());
}

// A host that takes the connection and never answers the handshake (a wrong port, a stuck
// relay): the connect fails once the time-out has passed, as a connect that failed, and
// leaves nothing open. Closing the listener resets the connection, which frees a connect
// that would otherwise wait for ever.
TEST_F(TlsRouteTest, SilentHostFailsTheConnectAfterTheTimeOut)
{
    std::uint16_t port = 0;
    int listener = ListenOn(0, &port);
    ASSERT_GE(listener, 0);
    T_TlsSettings settings = Settings();
    settings.connectTimeoutMs = 300;
    TTlsRoute route(&sink, settings);
    route.Client()->SetHost("127.0.0.1");
    route.Client()->SetPort(port);
    std::future<bool> connecting = std::async(std::launch::async, [&] { return route.Client()->Connect(); });
    const bool gaveUp = connecting.wait_for(patience) == std::future_status::ready;
    ::close(listener);
    EXPECT_TRUE(gaveUp) << "the connect waited for the silent host";
    EXPECT_FALSE(connecting.get());
    EXPECT_NE(route.Client()->LastError().find("cannot connect"), std::string::npos)
        << route.Client()->LastError();
    EXPECT_FALSE(route.Client()->Connected());
    EXPECT_FALSE(route.HasReader());
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CONNECTED), 0u);
}

// Through the relay that stands in for the remote management server: bytes reach a plain TCP
// peer and come back; the relay's end of the connection ends the route's.
TEST_F(TlsRouteTest, ThroughTheRelayToAPlainPeer)
{
    TSink relaySink;
    TTlsRoute route(&relaySink, Settings(true));
    std::string sent;
    {
        TEchoPeer peer;
        TTlsRelay relay(panel.certFile, panel.keyFile, "127.0.0.1", peer.Port());
        ASSERT_NE(relay.Port(), 0);
        route.Client()->SetHost("127.0.0.1");
        route.Client()->SetPort(relay.Port());
        ASSERT_TRUE(route.Client()->Connect()) << route.Client()->LastError();
        for (int i = 0; i < 40; ++i)
            sent += "<QUERY type=\"CONFIG\" class=\"INPUT\"/>";
        ASSERT_TRUE(route.Client()->Write(reinterpret_cast<const unsigned char*>(sent.data()), sent.size()));
        ASSERT_TRUE(relaySink.reports.WaitForData(MSG_TLS_DATA, sent.size()));
        EXPECT_EQ(relaySink.reports.Data(MSG_TLS_DATA), sent);
        EXPECT_EQ(relay.Relayed(), 1u);
        EXPECT_EQ(peer.Accepted(), 1u);
    }
    // Relay and peer are gone: the route saw the end.
    ASSERT_TRUE(relaySink.reports.WaitForCount(MSG_TLS_CLOSED, 1));
    EXPECT_FALSE(route.HasReader());
}

// A peer that reads only once its own writes have been read: the client's write waits for it
// while the reader reads what the peer writes, and then both get through.
TEST_F(TlsRouteTest, AWriteGoesThroughToAPeerThatWritesUntilItIsRead)
{
    const std::string theirs(manyBytes.size(), 'p');
    std::promise<bool> allRead;
    TTlsServer server(panel,
                      [&](SSL* ssl, int handle)
                      {
                          SmallBuffers(handle);
                          allRead.set_value(SslWriteAll(ssl, theirs) &&
                                            SslReadAtLeast(ssl, manyBytes.size()) == manyBytes);
                      });
    std::future<bool> peerRead = allRead.get_future();
    TTlsRoute route(&sink, Settings());
    ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
    std::future<bool> writing = WriteAsync(route, manyBytes);
    ASSERT_EQ(writing.wait_for(patience), std::future_status::ready)
        << "the write and the peer wait for each other";
    EXPECT_TRUE(writing.get()) << route.Client()->LastError();
    ASSERT_TRUE(sink.reports.WaitForData(MSG_TLS_DATA, theirs.size()));
    EXPECT_EQ(sink.reports.Data(MSG_TLS_DATA), theirs);
    ASSERT_EQ(peerRead.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(peerRead.get()) << "the peer did not read all that was written";
    route.Client()->Disconnect();
}

// A peer that takes nothing: the write gives up after its time-out, and the link ends as a
// failed one, reported once.
TEST_F(TlsRouteTest, AWriteThePeerNeverTakesEndsTheLinkAfterTheTimeOut)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TTlsServer server(panel,
                      [&](SSL*, int handle)
                      {
                          SmallBuffers(handle);
                          released.wait_for(patience);
                      });
    T_TlsSettings settings = Settings();
    settings.writeTimeoutMs = 200;
    TTlsRoute route(&sink, settings);
    ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
    std::future<bool> writing = WriteAsync(route, manyBytes);
    const bool gaveUp = writing.wait_for(patience) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(gaveUp) << "the write waited for the peer for ever";
    EXPECT_FALSE(writing.get());
    EXPECT_NE(route.Client()->LastError().find("took nothing"), std::string::npos)
        << route.Client()->LastError();
    ASSERT_TRUE(sink.reports.WaitForCount(MSG_TLS_CLOSED, 1));
    EXPECT_FALSE(route.Client()->Connected());
    route.Client()->Disconnect();
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), 1u);
}

namespace
{
// What the renegotiating panel and the held write tell each other.
struct T_Renegotiation
{
    std::mutex lock;
    std::condition_variable changed;
    // The client has begun the renegotiation.
    bool helloIn{false};
    // The write waits to read.
    bool writerWaits{false};
    // The panel has sent the last of its handshake.
    bool done{false};
    // The test has seen all it looks at; the panel may close.
    bool finished{false};

    void Set(bool T_Renegotiation::*flag)
    {
        std::lock_guard guard(lock);
        this->*flag = true;
        changed.notify_all();
    }
    bool WaitFor(bool T_Renegotiation::*flag)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, patience, [&] { return this->*flag; });
    }
};

void OnPanelMessage(int written, int, int type, const void* bytes, std::size_t length, SSL*, void* arg)
{
    if (written || type != SSL3_RT_HANDSHAKE || length == 0 ||
        *static_cast<const unsigned char*>(bytes) != SSL3_MT_CLIENT_HELLO)
        return;
    auto* state = static_cast<T_Renegotiation*>(arg);
    state->Set(&T_Renegotiation::helloIn);
    // The client stays within the handshake until its write waits to read.
    state->WaitFor(&T_Renegotiation::writerWaits);
}

void OnPanelInfo(const SSL* ssl, int where, int)
{
    if (!(where & SSL_CB_HANDSHAKE_DONE))
        return;
    auto* state = static_cast<T_Renegotiation*>(SSL_get_app_data(ssl));
    std::lock_guard guard(state->lock);
    state->done = state->helloIn;
    state->changed.notify_all();
}

} // namespace

// The panel renegotiates, a write comes while the client waits for the panel's answer, and the
// reader takes all of that answer while the write is not yet waiting: the write still goes
// through and the link stays up.
TEST_F(TlsRouteTest, AWriteWithinARenegotiationGoesOnWhenTheReaderTakesTheAnswer)
{
    const std::string message = "<ping/>";
    T_Renegotiation state;
    std::atomic<int> panelHandle{-1};
    std::promise<std::string> panelRead;
    TTlsServer server(panel,
                      [&](SSL* ssl, int handle)
                      {
                          panelHandle = handle;
                          SSL_set_app_data(ssl, &state);
                          SSL_set_info_callback(ssl, &OnPanelInfo);
                          SSL_set_msg_callback(ssl, &OnPanelMessage);
                          SSL_set_msg_callback_arg(ssl, &state);
                          const bool asked = SSL_renegotiate(ssl) == 1 && SSL_do_handshake(ssl) == 1;
                          panelRead.set_value(asked ? SslReadAtLeast(ssl, message.size()) : std::string());
                          state.WaitFor(&T_Renegotiation::finished);
                      });
    // The panel keeps the connection until the test ends.
    struct T_Finish
    {
        T_Renegotiation& state;
        ~T_Finish() { state.Set(&T_Renegotiation::finished); }
    } finish{state};
    T_TlsSettings settings = Settings();
    settings.writeTimeoutMs = 2000;
    TTlsRoute route(&sink, settings);
    ASSERT_TRUE(Connect(route, server)) << route.Client()->LastError();
    ASSERT_TRUE(state.WaitFor(&T_Renegotiation::helloIn)) << "the client did not renegotiate";

    std::atomic<bool> held{false};
    // Let go once the write's thread has ended, which the future below waits for.
    struct T_ClearHold
    {
        ~T_ClearHold() { readWaitHold = nullptr; }
    } clearHold;
    readWaitHold = [&](int handle)
    {
        held = true;
        state.Set(&T_Renegotiation::writerWaits);
        // The panel's whole answer has reached this end and the reader has taken it.
        if (!state.WaitFor(&T_Renegotiation::done))
            return;
        const auto end = std::chrono::steady_clock::now() + patience;
        while ((Unacknowledged(panelHandle) != 0 || Unread(handle) != 0) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::future<bool> writing =
        std::async(std::launch::async,
                   [&]
                   {
                       holdNextReadWait = true;
                       return route.Client()->Write(reinterpret_cast<const unsigned char*>(message.data()),
                                                    message.size());
                   });
    const bool wrote = writing.wait_for(patience) == std::future_status::ready;
    state.Set(&T_Renegotiation::writerWaits);
    ASSERT_TRUE(wrote) << "the write never ended";
    EXPECT_TRUE(held) << "the write did not wait to read";
    ASSERT_TRUE(writing.get()) << route.Client()->LastError();
    std::future<std::string> read = panelRead.get_future();
    ASSERT_EQ(read.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(read.get(), message);
    EXPECT_TRUE(route.Client()->Connected());
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CLOSED), 0u);
    route.Client()->Disconnect();
}

// A connect that a signal interrupts is still under way: it completes as one in progress.
TEST_F(TlsRouteTest, AConnectInterruptedByASignalGoesOn)
{
    TTlsServer server(panel, [](SSL* ssl, int) { SslReadAtLeast(ssl, 1); });
    TTlsRoute route(&sink, Settings());
    interruptConnectTo = server.Port();
    const bool connected = Connect(route, server);
    EXPECT_EQ(interruptConnectTo, 0) << "the connect was not interrupted";
    interruptConnectTo = 0;
    EXPECT_TRUE(connected) << route.Client()->LastError();
    EXPECT_EQ(sink.reports.Count(MSG_TLS_CONNECTED), 1u);
    route.Client()->Disconnect();
}

// A listener whose backlog is full drops the handshake's first packet: the TCP connection
// itself outlasts the time-out, and the connect fails as one that found nobody.
TEST_F(TlsRouteTest, AListenerWithAFullBacklogFailsTheConnectAfterTheTimeOut)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // One connection, never accepted, fills a backlog of 0.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    T_TlsSettings settings = Settings();
    settings.connectTimeoutMs = 300;
    TTlsRoute route(&sink, settings);
    route.Client()->SetHost("127.0.0.1");
    route.Client()->SetPort(ntohs(address.sin_port));
    std::future<bool> connecting = std::async(std::launch::async, [&] { return route.Client()->Connect(); });
    const bool gaveUp = connecting.wait_for(patience) == std::future_status::ready;
    ::close(filler);
    ::close(listener);
    EXPECT_TRUE(gaveUp) << "the connect waited for the full listener";
    EXPECT_FALSE(connecting.get());
    EXPECT_NE(route.Client()->LastError().find("cannot connect"), std::string::npos)
        << route.Client()->LastError();
    EXPECT_FALSE(route.Client()->Connected());
    EXPECT_TRUE(sink.reports.All().empty());
}

// A name lookup that does not answer counts against the connect's time-out. It is left to end
// on its own; it holds nothing of the client, which is gone before it ends.
TEST_F(TlsRouteTest, ANameLookupThatHangsFailsTheConnectAfterTheTimeOut)
{
    struct T_Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool open{false};
        bool looked{false};
    };
    auto gate = std::make_shared<T_Gate>();
    {
        T_TlsSettings settings = Settings();
        settings.connectTimeoutMs = 300;
        TTlsRoute route(&sink, settings);
        route.Client()->SetResolver(
            [gate](const std::string& host, std::uint32_t& address, std::string&)
            {
                std::unique_lock guard(gate->lock);
                gate->changed.wait(guard, [&] { return gate->open; });
                address = htonl(INADDR_LOOPBACK);
                gate->looked = host == "panel.test";
                gate->changed.notify_all();
                return true;
            });
        route.Client()->SetHost("panel.test");
        std::future<bool> connecting =
            std::async(std::launch::async, [&] { return route.Client()->Connect(); });
        const bool gaveUp = connecting.wait_for(patience) == std::future_status::ready;
        {
            std::lock_guard guard(gate->lock);
            gate->open = true;
            gate->changed.notify_all();
        }
        EXPECT_TRUE(gaveUp) << "the connect waited for the lookup";
        EXPECT_FALSE(connecting.get());
        EXPECT_NE(route.Client()->LastError().find("cannot resolve panel.test"), std::string::npos)
            << route.Client()->LastError();
        EXPECT_TRUE(sink.reports.All().empty());
    }
    std::unique_lock guard(gate->lock);
    EXPECT_TRUE(gate->changed.wait_for(guard, patience, [&] { return gate->looked; }));
}

// A name that the lookup resolves is connected to within the time-out.
TEST_F(TlsRouteTest, ANameIsConnectedToAtTheAddressTheLookupGives)
{
    TTlsServer server(panel, [](SSL* ssl, int) { SslReadAtLeast(ssl, 1); });
    TTlsRoute route(&sink, Settings());
    route.Client()->SetResolver(
        [](const std::string& host, std::uint32_t& address, std::string& error)
        {
            address = htonl(INADDR_LOOPBACK);
            error = "unknown";
            return host == "panel.test";
        });
    ASSERT_TRUE(Connect(route, server, "panel.test")) << route.Client()->LastError();
    EXPECT_EQ(route.Client()->PeerAddress(), "127.0.0.1");
    route.Client()->Disconnect();
    EXPECT_FALSE(Connect(route, server, "other.test"));
    EXPECT_EQ(route.Client()->LastError(), "cannot resolve other.test: unknown");
}
