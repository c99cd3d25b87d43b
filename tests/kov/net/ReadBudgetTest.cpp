#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <optional>

using namespace KovLibrary;

namespace
{
std::string Pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return s;
}

// Holds the owner's handler until opened: an owner that lags behind its peer.
class TGate
{
public:
    void Wait()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open{false};
};

// A plain peer that writes the whole stream (blocking) on a thread of its own.
class TFlood
{
public:
    TFlood(int handle, const std::string& bytes) : m_handle(handle)
    {
        timeval tv{20, 0};
        ::setsockopt(m_handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        m_thread = std::thread(
            [this, &bytes]
            {
                for (std::size_t at = 0; at < bytes.size();)
                {
                    const ssize_t n = ::send(m_handle, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    at += static_cast<std::size_t>(n);
                }
            });
    }
    ~TFlood()
    {
        m_thread.join();
        ::close(m_handle);
    }
    TFlood(const TFlood&) = delete;
    TFlood& operator=(const TFlood&) = delete;

private:
    int m_handle;
    std::thread m_thread;
};

struct T_BudgetCase
{
    const char* name;
    bool accepted; // a server's connection, else a client socket
};
} // namespace

// A peer streams far more than the mark while the owner handles nothing: the socket stops at the
// mark (one read past it at most) over many engine cycles, another link on the engine is served
// meanwhile, and once the owner catches up the stream arrives whole and in order.
TEST(ReadBudget, AnOwnerThatLagsHoldsTheReaderAtItsMarkAndItReadsOnOnceConsumed)
{
    constexpr std::uint32_t mark = 64 * 1024;
    const std::string stream = Pattern(2 * 1024 * 1024);
    for (const T_BudgetCase& row :
         {T_BudgetCase{"client socket", false}, T_BudgetCase{"accepted connection", true}})
    {
        SCOPED_TRACE(row.name);
        TGate gate;
        TRecorder owner;
        owner.onMessage = [&](TMessage* message)
        {
            if (message->id == MSG_SOCKET_DATA)
                gate.Wait();
        };
        std::optional<TServerSocket> server;
        std::optional<TSocket> client;
        const int listening = ListeningSocket();
        TSocket* reader = nullptr;
        int peer = -1;
        if (row.accepted)
        {
            server.emplace(owner.Queue(), "server");
            server->SetReadMark(mark);
            ASSERT_TRUE(server->Open(nullptr, 0));
            unsigned char address[4];
            peer = ConnectedSocket(server->OwnAddress(address));
            ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ACCEPTED) == 1; }));
            reader = dynamic_cast<TSocket*>(owner.Events()[0].sender);
        }
        else
        {
            client.emplace(owner.Queue(), "client");
            client->SetReadMark(mark);
            ASSERT_TRUE(client->Open("127.0.0.1", LocalPort(listening)));
            peer = ::accept(listening, nullptr, nullptr);
            ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 1; }));
            reader = &*client;
        }
        ASSERT_TRUE(reader && peer >= 0);
        ASSERT_EQ(reader->ReadMark(), mark);
        {
            TFlood flood(peer, stream);
            ASSERT_TRUE(owner.WaitFor([&] { return reader->ReadHeld() >= mark; }));
            // Each cycle would read five blocks more if the socket read on.
            ASSERT_TRUE(RunEngineCycles(20));
            EXPECT_LE(reader->ReadHeld(), mark + TSocketClient::readSize);

            TRecorder calmOwner("calm");
            const int calmListening = ListeningSocket();
            TSocket calm(calmOwner.Queue(), "calm");
            ASSERT_TRUE(calm.Open("127.0.0.1", LocalPort(calmListening)));
            const int calmPeer = ::accept(calmListening, nullptr, nullptr);
            ::send(calmPeer, "ping", 4, 0);
            EXPECT_TRUE(calmOwner.WaitFor([&] { return calmOwner.Data(&calm) == "ping"; }));
            ::close(calmPeer);
            ::close(calmListening);

            gate.Open();
            EXPECT_TRUE(owner.WaitFor([&] { return owner.Data(reader).size() >= stream.size(); }, 20000));
        }
        EXPECT_TRUE(owner.Data(reader) == stream);
        ASSERT_TRUE(owner.Drain());
        EXPECT_EQ(reader->ReadHeld(), 0u);
        EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR), 0u);
        ::close(listening);
    }
}

// The mark is each user's own; 0 gives back the library's default.
TEST(ReadBudget, TheMarkIsPerSocketWithASaneDefault)
{
    TRecorder owner;
    TSocket a(owner.Queue(), "a");
    TSocket b(owner.Queue(), "b");
    EXPECT_EQ(a.ReadMark(), TReadBudget::defaultMark);
    a.SetReadMark(4096);
    EXPECT_EQ(a.ReadMark(), 4096u);
    EXPECT_EQ(b.ReadMark(), TReadBudget::defaultMark);
    a.SetReadMark(0);
    EXPECT_EQ(a.ReadMark(), TReadBudget::defaultMark);
}
