#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

// A server whose owner is a window: the window answers only when the test's thread (its GUI
// thread) pumps, so a test can hold the window back while the server relays a close.
namespace
{
constexpr Platform::UINT windowMessage = 33790;
// Goes through the server's queue behind a connection's 102: once the owner's queue holds it,
// the server's relay of that 102 has ended.
constexpr std::uint16_t markerId = 0x7FF0;

class TMarkedServer : public TServerSocket
{
public:
    explicit TMarkedServer(TMessageQueue* owner) : TBaseClass("TMarkedServer"), TServerSocket(owner, "marked")
    {
    }
    // Out of the engine before this class's part goes: a cycle may still call the overrides.
    ~TMarkedServer() override { TBaseSocket::Close(); }
    void PostMarker() { OwnQueue()->PostMessageA(markerId, 0, nullptr, 0, nullptr); }
};

bool Holds(TMessageQueue* queue, std::uint16_t id)
{
    TLockGuard lock(*queue);
    for (TMessage* m = queue->GetFirst(); m; m = m->Next())
        if (m->id == id)
            return true;
    return false;
}

// Checks in the window procedure that every connection a message names is still there.
class TOwnerWindow : public Platform::TWindowProc
{
public:
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM, Platform::LPARAM lParam) override
    {
        auto* m = reinterpret_cast<TMessage*>(lParam);
        if (message != windowMessage || !m || m->id == markerId)
            return 0;
        auto* connection = dynamic_cast<TSocket*>(m->sender);
        EXPECT_NE(connection, nullptr);
        if (connection)
        {
            EXPECT_STREQ(connection->GetRemoteAddr(nullptr), "127.0.0.1");
            // Its destructor has not run: the socket count still has it.
            EXPECT_EQ(TBaseSocket::SocketCount(), socketsWithConnection);
        }
        ids.push_back(m->id);
        if (m->id == MSG_SOCKET_DATA && m->data)
            data.append(reinterpret_cast<const char*>(m->data.get()), m->length);
        return 0;
    }
    bool Pump(std::uint16_t id)
    {
        for (int i = 0; i < 4000; ++i)
        {
            Platform::ProcessMessages();
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                return true;
            Platform::WaitMessage(1);
        }
        return false;
    }

    unsigned socketsWithConnection{0};
    std::vector<std::uint16_t> ids;
    std::string data;
};

class TWindowOwnedServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<TOwnerWindow>();
        hwnd = Platform::CreateWindowHandle(window.get());
        scheduler = std::make_unique<TMessageScheduler>("windowOwner");
        queue = scheduler->AddMessageQueue(hwnd, windowMessage);
        server = std::make_unique<TMarkedServer>(queue);
        ASSERT_TRUE(server->Open("127.0.0.1", 0));
        unsigned char address[4];
        peer = ConnectedSocket(server->OwnAddress(address));
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(Wait([&] { return server->Connections() == 1; }));
        window->socketsWithConnection = TBaseSocket::SocketCount();
    }
    void TearDown() override
    {
        Platform::DestroyWindowHandle(hwnd);
        if (scheduler)
            scheduler->Disable(queue);
        server.reset();
        if (scheduler)
            scheduler->DeleteMessageQueue(queue);
        scheduler.reset();
        if (peer >= 0)
            ::close(peer);
        // The next test counts sockets from nothing: the engine's own goes last, on a thread
        // of its own.
        EXPECT_TRUE(Wait([] { return TBaseSocket::SocketCount() == 0; }));
    }
    // A bound only a hang reaches.
    static bool Wait(const std::function<bool()>& condition) { return WaitUntilHolds(condition, 20000); }
    // The peer hangs up; returns once the server has relayed its 102 to the owner's queue.
    bool PeerClosesAndTheRelayEnds()
    {
        ::close(std::exchange(peer, -1));
        if (!Wait([&] { return server->Connections() == 0; }))
            return false;
        server->PostMarker();
        return Wait([&] { return Holds(queue, markerId); });
    }
    bool ConnectionDeleted()
    {
        // Less by more than one when the last socket takes the engine's own along.
        return Wait([&] { return TBaseSocket::SocketCount() < window->socketsWithConnection; });
    }

    std::unique_ptr<TOwnerWindow> window;
    Platform::HWND hwnd{nullptr};
    std::unique_ptr<TMessageScheduler> scheduler;
    TMessageQueue* queue{nullptr};
    std::unique_ptr<TMarkedServer> server;
    int peer{-1};
};
} // namespace

TEST_F(TWindowOwnedServer, AConnectionOutlivesTheRelayUntilItsCloseWasHandledAndThenGoes)
{
    ASSERT_TRUE(window->Pump(MSG_SOCKET_ACCEPTED));
    ::send(peer, "abc", 3, 0);
    ASSERT_TRUE(window->Pump(MSG_SOCKET_DATA));
    // The window's thread does not pump while the server relays the close and goes.
    ASSERT_TRUE(PeerClosesAndTheRelayEnds());
    ASSERT_TRUE(window->Pump(MSG_SOCKET_CLOSED));
    EXPECT_EQ(window->ids,
              (std::vector<std::uint16_t>{MSG_SOCKET_ACCEPTED, MSG_SOCKET_DATA, MSG_SOCKET_CLOSED}));
    EXPECT_TRUE(ConnectionDeleted());
}

TEST_F(TWindowOwnedServer, MessagesAWindowAnswersLateKeepTheirConnectionEvenWhenTheServerWentFirst)
{
    ASSERT_TRUE(window->Pump(MSG_SOCKET_ACCEPTED));
    // From here every send to the window is given up at once and left for its late handling.
    SetWinMsgTimeout(0);
    Platform::SetHungThreshold(0);
    ::send(peer, "late", 4, 0);
    ::close(std::exchange(peer, -1));
    const bool relaying = Wait([&] { return server->Connections() == 0; });
    // Waits for the relay in progress: afterwards the server has let go of the connection.
    server.reset();
    window->socketsWithConnection -= 1; // the server's own socket
    const bool handedOver = Wait([&] { return queue->Pending() == 0; });
    SetWinMsgTimeout(3000);
    Platform::SetHungThreshold(5000);
    ASSERT_TRUE(relaying);
    ASSERT_TRUE(handedOver);
    ASSERT_TRUE(window->Pump(MSG_SOCKET_CLOSED));
    EXPECT_EQ(window->ids,
              (std::vector<std::uint16_t>{MSG_SOCKET_ACCEPTED, MSG_SOCKET_DATA, MSG_SOCKET_CLOSED}));
    EXPECT_EQ(window->data, "late");
    EXPECT_TRUE(ConnectionDeleted());
}

TEST_F(TWindowOwnedServer, ItsLastMessageGoesWithTheQueueOrTheWindowAndTakesTheConnectionAlong)
{
    // The window never answers: 101 waits on its way to it, 102 behind it in the queue.
    ASSERT_TRUE(PeerClosesAndTheRelayEnds());
    server.reset();
    window->socketsWithConnection -= 1; // the server's own socket
    scheduler->DeleteMessageQueue(std::exchange(queue, nullptr));
    // 101 still keeps it, until the window goes.
    EXPECT_EQ(TBaseSocket::SocketCount(), window->socketsWithConnection);
    Platform::DestroyWindowHandle(hwnd);
    EXPECT_TRUE(ConnectionDeleted());
    EXPECT_TRUE(window->ids.empty());
}
