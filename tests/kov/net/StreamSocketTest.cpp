/*
 * Drives client and server stream sockets over loopback connections and checks the messages,
 * handles and bytes that result. The sockets belong to a TRecorder: messages go to its queue, its
 * scheduler's thread runs the test's hook and then records the event, and the test's thread polls
 * those records. A test waits for the last message it expects, then calls Settle() before it
 * asserts that nothing more came. Where the order of two threads matters, a test holds a listen
 * thread's lock or the owner's run lock, acts, and lets go before it waits for the outcome.
 */
#include "kov/net/IcmpSocket.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "kov/net/SocketListener.h"
#include "kov/net/UdpSocket.h"

#include "SocketTestSupport.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <netinet/tcp.h>
#include <set>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// The i / 251 term keeps the bytes from repeating every 256, so a lost, doubled or swapped block
// shows in a comparison. With seed 3, index 0 gives 21, and index 256 gives 7936 + 21 + 1, which
// is 22 after the mask.
std::string Pattern(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return s;
}

// The tests open their servers on port 0, so the port is known only once Open has succeeded. The
// address bytes are dropped.
std::uint16_t ServerPort(TServerSocket& server)
{
    unsigned char address[4];
    return server.OwnAddress(address);
}

// The pointer lives as long as the string. In a call such as Write(Bytes("late"), 4) the temporary
// string lasts until the whole expression ends, so it covers the call.
const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A client socket connected to a plain peer, both ends with small buffers, so that the system
// takes little of a write.
class TNarrowLink
{
public:
    explicit TNarrowLink(const char* name) : socket(owner.Queue(), name)
    {
        // Set on the listening socket before the client connects, because an accepted socket
        // inherits the size and the first window offered to the client already depends on it.
        const int small = 4096;
        ::setsockopt(m_listening, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A failed open leaves peer at -1 and connected false, so a test has to assert connected
        // before it uses the link.
        if (!socket.Open("127.0.0.1", LocalPort(m_listening)))
            return;
        peer = ::accept(m_listening, nullptr, nullptr);
        // The accept can return before the engine has noticed the connection, so the link counts
        // as up only when the owner has its 101's client counterpart, the connected message.
        connected = peer >= 0 && owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 1; });
        ::setsockopt(socket.Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ~TNarrowLink()
    {
        // A test that closes the peer itself sets it to -1, otherwise the same number, perhaps
        // reused by then, would be closed twice.
        if (peer >= 0)
            ::close(peer);
        ::close(m_listening);
    }
    // A copy would close the same descriptors a second time.
    TNarrowLink(const TNarrowLink&) = delete;
    TNarrowLink& operator=(const TNarrowLink&) = delete;

private:
    const int m_listening{ListeningSocket()};

public:
    // Declared before the socket, which takes this owner's queue in the constructor. Destruction
    // runs the other way, so the socket is gone before its queue.
    TRecorder owner;
    TSocket socket;
    int peer{-1};
    bool connected{false};
};
} // namespace

TEST(StreamSocket, SeventyClientsEchoThroughAServerOnThreeListenThreads)
{
    TRecorder serverOwner("server");
    TRecorder clientOwner("clients");
    const std::string greeting = "welcome\n";
    // The hook is in place before the server opens, because the scheduler's thread reads it with
    // no lock.
    serverOwner.onMessage = [&](TMessage* m)
    {
        auto* connection = dynamic_cast<TSocket*>(m->sender);
        // A failed ASSERT in a hook leaves the hook, not the test.
        ASSERT_NE(connection, nullptr);
        if (m->id == MSG_SOCKET_ACCEPTED)
        {
            // Written while the accept message is handled, ahead of this connection's data
            // messages, so the greeting comes before every echoed byte.
            EXPECT_TRUE(connection->Write(Bytes(greeting), static_cast<std::uint16_t>(greeting.size())));
        }
        if (m->id == MSG_SOCKET_DATA)
        {
            // A payload of 3000 bytes or more therefore comes back as several echoes, and their
            // order is part of what is checked.
            EXPECT_LE(m->length, 1024);
            EXPECT_TRUE(connection->Write(m->data.get(), m->length));
        }
    };
    TServerSocket server(serverOwner.Queue(), "echo");
    ASSERT_TRUE(server.Open("127.0.0.1", 0));
    const std::uint16_t port = ServerPort(server);
    ASSERT_NE(port, 0);

    constexpr int clientCount = 70;
    std::vector<std::unique_ptr<TSocket>> clients;
    // Keyed by the pointer a message carries as its sender. It is filled before the first client
    // opens and gets no new keys later, so the hook can look payloads up without a lock.
    std::map<const TBaseClass*, std::string> payloads;
    for (int i = 0; i < clientCount; ++i)
    {
        clients.push_back(std::make_unique<TSocket>(clientOwner.Queue(), "client"));
        // Lengths run from 3000 bytes for client 0 to 5553 for client 69, each with its own seed,
        // so bytes that reach the wrong client cannot match.
        payloads[clients.back().get()] =
            Pattern(3000 + static_cast<std::size_t>(i) * 37, static_cast<unsigned>(i));
    }
    clientOwner.onMessage = [&](TMessage* m)
    {
        if (m->id == MSG_SOCKET_CONNECTED)
        {
            auto* socket = dynamic_cast<TSocket*>(m->sender);
            // A 3037-byte payload goes out as six writes of 500 bytes and one of 37.
            const std::string& p = payloads.at(m->sender);
            // In pieces, as an application writes.
            for (std::size_t at = 0; at < p.size(); at += 500)
                socket->Write(Bytes(p) + at,
                              static_cast<std::uint16_t>(std::min<std::size_t>(500, p.size() - at)));
        }
    };
    for (auto& client : clients)
        ASSERT_TRUE(client->Open("127.0.0.1", port));

    // Waits for byte totals and not for a number of messages, since a stream may be cut into
    // chunks anywhere.
    ASSERT_TRUE(clientOwner.WaitFor(
        [&]
        {
            for (auto& client : clients)
                if (clientOwner.Data(client.get()).size() < greeting.size() + payloads[client.get()].size())
                    return false;
            return true;
        },
        8000));
    for (auto& client : clients)
    {
        EXPECT_EQ(clientOwner.Data(client.get()), greeting + payloads[client.get()]);
        EXPECT_EQ(clientOwner.Count(MSG_SOCKET_CONNECTED, client.get()), 1u);
        EXPECT_TRUE(client->Connected());
    }
    // A set, so a connection announced twice would count once and one left out would make the size
    // fall short.
    std::set<const TBaseClass*> accepted;
    for (const T_Event& e : serverOwner.Events())
        if (e.id == MSG_SOCKET_ACCEPTED)
            accepted.insert(e.sender);
    EXPECT_EQ(accepted.size(), static_cast<std::size_t>(clientCount));
    EXPECT_EQ(server.Connections(), static_cast<std::uint32_t>(clientCount));

    // 1 listening + 70 + 70 sockets and the ICMP socket: three threads, none over 64.
    TSocketListener* listener = TBaseSocket::Listener();
    ASSERT_NE(listener, nullptr);
    // Two threads of 64 hold 128 descriptors, fewer than the 141 stream sockets alone, so a third
    // must have been started.
    EXPECT_GE(listener->Threads(), 3u);
    std::uint32_t watched = 0;
    for (TListenThread* thread = listener->First(); thread; thread = thread->Next())
    {
        EXPECT_LE(thread->Count(), 64u);
        watched += thread->Count();
    }
    // The ICMP socket counts only when it has a handle; the sum is 142 with it and 141 without.
    EXPECT_EQ(watched, 2u * clientCount + 1u + (listener->IcmpSocket()->Handle() != -1 ? 1u : 0u));

    // And all at once from the server to every client.
    const std::string all = Pattern(2500, 99);
    // One write on the server goes to all its connections. It is sent after the echoes are
    // complete, so its place in each client's stream is certain: at the end.
    EXPECT_TRUE(server.Write(Bytes(all), static_cast<std::uint16_t>(all.size())));
    ASSERT_TRUE(clientOwner.WaitFor(
        [&]
        {
            for (auto& client : clients)
                if (clientOwner.Data(client.get()).size() <
                    greeting.size() + payloads[client.get()].size() + all.size())
                    return false;
            return true;
        }));
    for (auto& client : clients)
        EXPECT_EQ(clientOwner.Data(client.get()), greeting + payloads[client.get()] + all);
    // The payloads are declared after the clients and would be destroyed first, while the clients'
    // hook still refers to them. Clearing here ends the clients before that.
    clients.clear();
}

TEST(StreamSocket, ARefusedConnectionGivesErrorThenClosedButNeverConnected)
{
    TRecorder owner;
    TSocket socket(owner.Queue(), "refused");
    // The open succeeds although nobody listens: the connect is still under way, and its refusal
    // is reported later through the queue.
    ASSERT_TRUE(socket.Open("127.0.0.1", ClosedPort(SOCK_STREAM)));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED) == 1; }));
    // Gives a stray connected message or a second close the time to be recorded before the count
    // of two is checked.
    ASSERT_TRUE(owner.Settle());
    const auto events = owner.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, MSG_SOCKET_ERROR);
    EXPECT_EQ(events[0].param, static_cast<std::uint32_t>(ECONNREFUSED));
    EXPECT_EQ(events[1].id, MSG_SOCKET_CLOSED);
    EXPECT_EQ(events[1].sender, static_cast<TBaseClass*>(&socket));
    EXPECT_FALSE(socket.Connected());
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_FALSE(socket.Write(Bytes("late"), 4));
}

TEST(StreamSocket, PartialSendsLeaveTheRestQueuedAndTheStreamArrivesWhole)
{
    TNarrowLink link("sender");
    ASSERT_TRUE(link.connected);
    TRecorder& owner = link.owner;
    TSocket& socket = link.socket;
    const int peer = link.peer;

    // The length of a write is a 16-bit number, so 600000 bytes go in as nine writes of 65000 and
    // a last one of 15000.
    const std::string data = Pattern(600000, 3);
    for (std::size_t at = 0; at < data.size(); at += 65000)
        ASSERT_TRUE(socket.Write(Bytes(data) + at,
                                 static_cast<std::uint16_t>(std::min<std::size_t>(65000, data.size() - at))));
    // The peer does not read: the system takes what fits and the rest waits in the buffer,
    // unchanged over whole engine cycles.
    std::uint32_t pending = 0;
    // Settled means two samples in a row are equal, with whole engine cycles between them. The
    // first sample is compared with 0, so a real rest needs at least a second pass.
    ASSERT_TRUE(owner.WaitFor(
        [&]
        {
            const std::uint32_t now = socket.Pending();
            const bool settled = now == pending && now < data.size();
            pending = now;
            owner.Settle();
            return settled;
        }));
    EXPECT_GT(pending, 0u);
    EXPECT_LT(pending, data.size());
    // Reading in small steps makes the engine drain the buffer over many passes.
    std::string received;
    int steps = 0;
    while (received.size() < data.size())
    {
        // With at most 20000 bytes a step, 600000 bytes take 30 steps or more.
        const std::string part =
            ReadExactly(peer, std::min<std::size_t>(20000, data.size() - received.size()));
        // An empty part means the stream ended or the time ran out; going on would loop without
        // end.
        ASSERT_FALSE(part.empty());
        received += part;
        ++steps;
    }
    EXPECT_GT(steps, 10);
    EXPECT_EQ(received, data);
    EXPECT_TRUE(owner.WaitFor([&] { return socket.Pending() == 0; }));
    EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR), 0u);
}

// With the engine held, a write that finds nothing queued still reaches the peer: it went out
// on the caller's thread. Writes behind a rest the system did not take keep their place.
TEST(StreamSocket, AWriteWithNothingQueuedIsSentAtOnceAndLaterOnesKeepTheirPlace)
{
    TNarrowLink link("direct");
    ASSERT_TRUE(link.connected);
    TRecorder& owner = link.owner;
    TSocket& socket = link.socket;
    const int peer = link.peer;
    TListenThread* thread = socket.ListenThread();
    ASSERT_NE(thread, nullptr);
    thread->Lock(); // no engine cycle from here on

    ASSERT_TRUE(socket.Write(Bytes("at once"), 7));
    // The engine cannot have sent anything while its thread is held, so an empty buffer here means
    // that Write itself sent the bytes.
    EXPECT_EQ(socket.Pending(), 0u);
    EXPECT_EQ(ReadExactly(peer, 7), "at once");
    const std::string data = Pattern(120000, 9);
    ASSERT_TRUE(socket.Write(Bytes(data), 60000));
    ASSERT_TRUE(socket.Write(Bytes(data) + 60000, 60000));
    const std::uint32_t rest = socket.Pending();
    // If the system took 10000 bytes of the first write, 50000 stay queued, the second adds all of
    // its 60000 and the count is 110000. The tail then makes it 110004.
    EXPECT_GT(rest, 60000u); // the second waits whole behind the first one's rest
    ASSERT_TRUE(socket.Write(Bytes("tail"), 4));
    EXPECT_EQ(socket.Pending(), rest + 4);
    // The rest can go out only through the engine, so the lock has to be released before the peer
    // reads it all.
    thread->Unlock();

    EXPECT_EQ(ReadExactly(peer, data.size() + 4), data + "tail");
    EXPECT_TRUE(owner.WaitFor([&] { return socket.Pending() == 0; }));
    EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR), 0u);
}

// Whether a writer or the engine meets a reset first, the owner sees the same: 104 with the
// system's code, then 102, once each.
TEST(StreamSocket, AResetMetByAWriterIsReportedAsTheEngineReportsIt)
{
    TNarrowLink link("reset");
    ASSERT_TRUE(link.connected);
    TRecorder& owner = link.owner;
    TSocket& socket = link.socket;
    TListenThread* thread = socket.ListenThread();
    ASSERT_NE(thread, nullptr);
    // Held from before the reset until after the write, so that the writer is the one to meet it.
    thread->Lock();
    // Linger switched on with a time of zero makes the close drop the connection with a reset in
    // place of an orderly end.
    const linger abort{1, 0};
    ::setsockopt(link.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(link.peer); // a reset
    link.peer = -1;
    // The result is not looked at: what counts is what the owner is told.
    socket.Write(Bytes("late"), 4);
    thread->Unlock();
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED) == 1; }));
    ASSERT_TRUE(owner.Settle());
    // Leaves out the connected message, so that the two ends of the connection can be checked by
    // position.
    std::vector<T_Event> ends;
    for (const T_Event& e : owner.Events())
        if (e.id == MSG_SOCKET_ERROR || e.id == MSG_SOCKET_CLOSED)
            ends.push_back(e);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].id, MSG_SOCKET_ERROR);
    EXPECT_EQ(ends[0].param, static_cast<std::uint32_t>(ECONNRESET));
    EXPECT_EQ(ends[1].id, MSG_SOCKET_CLOSED);
}

TEST(StreamSocket, WritesBeforeTheConnectionIsUpWaitAndWritesAfterCloseAreRefused)
{
    const int listening = ListeningSocket();
    TRecorder owner;
    TSocket socket(owner.Queue(), "early");
    EXPECT_FALSE(socket.Write(Bytes("closed"), 6));
    // No cycle from before the open until the writes are done: the engine cannot have seen the
    // connection come up. The anchor gives the engine a thread to hold, which the open joins.
    TUdpSocket anchor(nullptr, "anchor");
    ASSERT_TRUE(anchor.Open(nullptr, 0));
    TListenThread* thread = anchor.ListenThread();
    ASSERT_NE(thread, nullptr);
    // Taken before the open, because the connection to a loopback listener can come up at once.
    thread->Lock();
    ASSERT_TRUE(socket.Open("127.0.0.1", LocalPort(listening)));
    // The held lock proves something only if the socket sits on this very thread.
    EXPECT_EQ(socket.ListenThread(), thread);
    EXPECT_TRUE(socket.Write(Bytes("early "), 6));
    EXPECT_TRUE(socket.Write(Bytes("bird"), 4));
    EXPECT_EQ(owner.Count(MSG_SOCKET_CONNECTED), 0u);
    // Both writes were accepted and wait: 6 + 4 bytes.
    EXPECT_EQ(socket.Pending(), 10u);
    thread->Unlock();
    const int peer = ::accept(listening, nullptr, nullptr);
    EXPECT_EQ(ReadExactly(peer, 10), "early bird");
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 1; }));
    EXPECT_EQ(owner.Events().front().param, static_cast<std::uint32_t>(socket.Handle()));

    socket.Close();
    EXPECT_FALSE(socket.Write(Bytes("gone"), 4));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED) == 1; }));
    socket.Close(); // closed already: nothing more
    ASSERT_TRUE(owner.Settle());
    EXPECT_EQ(owner.Count(MSG_SOCKET_CLOSED), 1u);
    char byte;
    // A result of 0 is an orderly end of the stream; a reset would give -1.
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0);
    ::close(peer);
    ::close(listening);
}

TEST(StreamSocket, APeerThatClosesGivesClosedAloneAndDestroyingAnOpenSocketReportsNothing)
{
    const int listening = ListeningSocket();
    TRecorder owner;
    auto socket = std::make_unique<TSocket>(&*owner.Queue(), "peer-closes");
    ASSERT_TRUE(socket->Open("127.0.0.1", LocalPort(listening)));
    int peer = ::accept(listening, nullptr, nullptr);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 1; }));
    // Kept while the connection is up, to compare with the handle that the close message carries
    // afterwards.
    const std::uint32_t handle = static_cast<std::uint32_t>(socket->Handle());
    ::send(peer, "bye", 3, 0);
    ::close(peer);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED) == 1; }));
    auto events = owner.Events();
    // Connected, data and closed: an orderly end by the peer adds no error message.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].id, MSG_SOCKET_DATA);
    EXPECT_EQ(events[1].data, "bye");
    EXPECT_EQ(events[2].param, handle);

    // Reopened, then destroyed while open: no 102, and nothing left queued with it as sender.
    ASSERT_TRUE(socket->Open("127.0.0.1", LocalPort(listening)));
    peer = ::accept(listening, nullptr, nullptr);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 2; }));
    socket.reset();
    ASSERT_TRUE(owner.Settle());
    // The one counted is from the first connection; the second ended with the socket's destruction
    // and added none.
    EXPECT_EQ(owner.Count(MSG_SOCKET_CLOSED), 1u);
    char byte;
    EXPECT_EQ(ReadExactly(peer, 1), "");
    (void)byte;
    ::close(peer);
    ::close(listening);
}

TEST(StreamSocket, AReceiveBufferGetsEachChunkAsABlockAndTheMessageOnlyTheCount)
{
    const int listening = ListeningSocket();
    TRecorder owner;
    TBuffer received;
    TSocket socket(owner.Queue(), "buffered");
    // The buffer is declared before the socket, so it is still there when the socket is destroyed.
    socket.SetReceiveBuffer(&received);
    ASSERT_TRUE(socket.Open("127.0.0.1", LocalPort(listening)));
    const int peer = ::accept(listening, nullptr, nullptr);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 1; }));
    ::send(peer, "first", 5, 0);
    // Waiting here keeps the two sends apart. Sent back to back, they could arrive as one chunk
    // and form a single block of 11 bytes.
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_DATA) == 1; }));
    ::send(peer, "second", 6, 0);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_DATA) == 2; }));
    ASSERT_EQ(received.Count(), 2u);
    for (const T_Event& e : owner.Events())
    {
        if (e.id == MSG_SOCKET_DATA)
        {
            EXPECT_TRUE(e.data.empty());
        }
    }
    unsigned char block[16];
    // Remove takes the oldest block and returns its length; 16 bytes are room enough for both.
    EXPECT_EQ(received.Remove(block), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 5), "first");
    EXPECT_EQ(received.Remove(block), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "second");
    ::close(peer);
    ::close(listening);
}

TEST(StreamSocket, KeepAliveIsOnAndItsTimesCanBeTuned)
{
    const int listening = ListeningSocket();
    TRecorder owner;
    TSocket socket(owner.Queue(), "keepalive");
    socket.SetKeepAlive(30, 4); // closed: left alone
    ASSERT_TRUE(socket.Open("127.0.0.1", LocalPort(listening)));
    int value = 0;
    socklen_t size = sizeof value;
    ::getsockopt(socket.Handle(), SOL_SOCKET, SO_KEEPALIVE, &value, &size);
    // No setter has been called since the open, so the open itself switched it on.
    EXPECT_EQ(value, 1);
    // The first number becomes both the idle time and the interval, the second the count of
    // probes. A silent peer is given up after about 30 + 4 * 30 = 150 seconds.
    socket.SetKeepAlive(30, 4);
    ::getsockopt(socket.Handle(), IPPROTO_TCP, TCP_KEEPIDLE, &value, &size);
    EXPECT_EQ(value, 30);
    ::getsockopt(socket.Handle(), IPPROTO_TCP, TCP_KEEPINTVL, &value, &size);
    EXPECT_EQ(value, 30);
    ::getsockopt(socket.Handle(), IPPROTO_TCP, TCP_KEEPCNT, &value, &size);
    EXPECT_EQ(value, 4);
    ::close(listening);
}

TEST(ServerSocket, ConnectionsReportThroughTheServerAndAreDeletedAfterTheirClose)
{
    TRecorder owner;
    TServerSocket server(owner.Queue(), "server");
    EXPECT_FALSE(server.Write(Bytes("x"), 1)); // not listening
    ASSERT_TRUE(server.Open(nullptr, 0));
    const std::uint16_t port = ServerPort(server);
    const int a = ConnectedSocket(port);
    const int b = ConnectedSocket(port);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ACCEPTED) == 2; }));
    auto events = owner.Events();
    auto* first = dynamic_cast<TSocket*>(events[0].sender);
    auto* second = dynamic_cast<TSocket*>(events[1].sender);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Server(), &server);
    EXPECT_TRUE(first->Connected());
    std::uint16_t peerPort = 0;
    EXPECT_STREQ(first->GetRemoteAddr(&peerPort), "127.0.0.1");
    EXPECT_TRUE(peerPort == LocalPort(a) || peerPort == LocalPort(b));
    // The order of the accept messages is not taken for granted: the peer's port tells which
    // connection belongs to which client.
    TSocket* socketOfA = peerPort == LocalPort(a) ? first : second;
    TSocket* socketOfB = socketOfA == first ? second : first;
    // Senders as the messages carry them; the connections themselves go after their 102.
    const TBaseClass* senderA = socketOfA;
    const TBaseClass* senderB = socketOfB;

    ::send(a, "from a", 6, 0);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Data(socketOfA) == "from a"; }));

    // The owner drops b's connection: 102 with that connection as sender, then it is gone.
    socketOfB->Close();
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED, senderB) == 1; }));
    // Polled, because the connection leaves the server's count only after the owner has had its
    // message.
    EXPECT_TRUE(owner.WaitFor([&] { return server.Connections() == 1; }));
    EXPECT_EQ(ReadExactly(b, 1), "");

    // a closes from its side: the same, relayed.
    ::close(a);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED, senderA) == 1; }));
    EXPECT_TRUE(owner.WaitFor([&] { return server.Connections() == 0; }));
    EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR), 0u);

    // Closing the server delivers its own 102 with the listening handle.
    const std::uint32_t listening = static_cast<std::uint32_t>(server.Handle());
    server.Close();
    // Checked without waiting: by the time the server's Close returns, the owner has handled the
    // message.
    ASSERT_EQ(owner.Count(MSG_SOCKET_CLOSED, &server), 1u);
    EXPECT_EQ(owner.Events().back().param, listening);
    EXPECT_FALSE(server.Write(Bytes("x"), 1));
    EXPECT_LT(ConnectedSocket(port), 0);
    ::close(b);
}

TEST(ServerSocket, DestroyingAServerClosesItsConnectionsWithoutMessages)
{
    TRecorder owner;
    auto server = std::make_unique<TServerSocket>(owner.Queue(), "server");
    ASSERT_TRUE(server->Open("127.0.0.1", 0));
    const std::uint16_t port = ServerPort(*server);
    std::vector<int> peers;
    for (int i = 0; i < 5; ++i)
        peers.push_back(ConnectedSocket(port));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ACCEPTED) == 5; }));
    for (int peer : peers)
        ::send(peer, "data", 4, 0);
    // The clients' data may or may not have been read by now, so the check at the end allows data
    // messages without requiring them.
    server.reset();
    for (int peer : peers)
    {
        EXPECT_EQ(ReadExactly(peer, 1), "");
        ::close(peer);
    }
    ASSERT_TRUE(owner.Settle());
    EXPECT_EQ(owner.Count(MSG_SOCKET_CLOSED), 0u);
    // Nothing of the deleted connections is left to be delivered later.
    for (const T_Event& e : owner.Events())
        EXPECT_TRUE(e.id == MSG_SOCKET_ACCEPTED || e.id == MSG_SOCKET_DATA);
}

TEST(ServerSocket, AnOwnerMayDeleteTheServerWhileItHandlesAClose)
{
    TRecorder owner;
    TServerSocket* server = new TServerSocket(owner.Queue(), "server");
    // Read by the test's thread and set by the scheduler's. It also keeps a later close message
    // from deleting the server twice.
    std::atomic<bool> deleted{false};
    owner.onMessage = [&](TMessage* m)
    {
        if (m->id == MSG_SOCKET_CLOSED && !deleted)
        {
            EXPECT_NE(dynamic_cast<TSocket*>(m->sender), nullptr); // still alive while handled
            // This runs inside the delivery of the close message, so a destructor that waited for
            // that delivery to end would never return.
            delete server;
            // Set after the delete, so a test that sees it true knows the destructor has finished.
            deleted = true;
        }
    };
    ASSERT_TRUE(server->Open("127.0.0.1", 0));
    const std::uint16_t port = ServerPort(*server);
    const int a = ConnectedSocket(port);
    const int b = ConnectedSocket(port);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ACCEPTED) == 2; }));
    ::close(a);
    ASSERT_TRUE(owner.WaitFor([&] { return deleted.load(); }));
    EXPECT_EQ(ReadExactly(b, 1), "");
    ::close(b);
    // A new server afterwards works as the first did.
    TServerSocket again(owner.Queue(), "again");
    ASSERT_TRUE(again.Open("127.0.0.1", 0));
    const int c = ConnectedSocket(ServerPort(again));
    // Two accepts came from the first server, the third is the new one's.
    EXPECT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ACCEPTED) == 3; }));
    ::close(c);
}

TEST(ServerSocket, DeletingAServerWhileItsOwnerIsBusyDoesNotWaitForTheOwner)
{
    TRecorder owner;
    auto server = std::make_unique<TServerSocket>(owner.Queue(), "server");
    ASSERT_TRUE(server->Open("127.0.0.1", 0));
    const int a = ConnectedSocket(ServerPort(*server));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ACCEPTED) == 1; }));
    // The owner is "in a handler": the close relay has to wait for it.
    owner.Queue()->RunLock().Lock();
    ::close(a);
    // The relay has posted 102 and waits for the owner's queue.
    EXPECT_TRUE(owner.WaitFor([&] { return owner.Queue()->Pending() == 1; }));
    // Deleted on another thread, so that the test can put a limit on the time and still release
    // the lock.
    auto done = std::async(std::launch::async, [&] { server.reset(); });
    const bool finished = done.wait_for(3s) == std::future_status::ready;
    // Released before the result is checked: the future of std::async waits for its task when
    // destroyed, so a deletion stuck on this lock would hang the test.
    owner.Queue()->RunLock().Unlock();
    EXPECT_TRUE(finished);
    done.wait();
    ASSERT_TRUE(owner.Settle());
    // The close message was already queued when the server went, yet it is not delivered: it went
    // with its connection.
    EXPECT_EQ(owner.Count(MSG_SOCKET_CLOSED), 0u);
}

TEST(StreamSocket, AnIcmpReportIsClaimedOnlyForTheSocketsOwnPort)
{
    const int listening = ListeningSocket();
    TRecorder owner;
    TSocket socket(owner.Queue(), "icmp");
    ASSERT_TRUE(socket.Open("127.0.0.1", LocalPort(listening)));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CONNECTED) == 1; }));
    unsigned char own[4];
    const std::uint16_t ownPort = socket.OwnAddress(own);

    // An unreachable report (type 3, code 1) quoting a TCP segment from the given port.
    auto report = [&](std::uint16_t port, std::size_t length)
    {
        std::vector<unsigned char> m(length, 0);
        m[0] = 3;
        m[1] = 1;
        // The quoted packet starts behind the 8-byte ICMP header. 0x45 means IPv4 with a header of
        // 5 words, so the TCP segment starts at byte 20 with its source port, high byte first:
        // port 40000 is 0x9C, 0x40.
        unsigned char* ip = m.data() + 8;
        ip[0] = 0x45;
        ip[9] = IPPROTO_TCP;
        std::memcpy(ip + 12, own, 4);
        ip[20] = static_cast<unsigned char>(port >> 8);
        ip[21] = static_cast<unsigned char>(port);
        return m;
    };
    TSocketListener* listener = TBaseSocket::Listener();
    // The cast wraps port 65535 to 0, which still differs from the socket's own.
    auto other = report(static_cast<std::uint16_t>(ownPort + 1), 48);
    EXPECT_EQ(listener->CheckIcmpMessage(other.data(), 48), nullptr);
    auto shortOne = report(ownPort, 47);
    // The smallest report accepted here is 8 + 20 + 20 = 48 bytes: the ICMP, IP and TCP headers.
    // One byte less is not claimed even with the right port.
    EXPECT_EQ(listener->CheckIcmpMessage(shortOne.data(), 47), nullptr);
    auto mine = report(ownPort, 48);
    EXPECT_EQ(listener->CheckIcmpMessage(mine.data(), 48), static_cast<TBaseSocket*>(&socket));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_DESTINATION_UNREACHABLE) == 1; }));
    const T_Event e = owner.Events().back();
    EXPECT_EQ(e.param, 1u);
    // The owner gets the report without its ICMP header, 48 - 8 = 40 bytes, and the code as the
    // parameter.
    EXPECT_EQ(e.data, std::string(reinterpret_cast<char*>(mine.data() + 8), 40));
    ::close(listening);
}

namespace
{
// A descriptor that only takes up a place in the engine.
class TPlaceholder : public TFileDescriptor
{
public:
    TPlaceholder() : TBaseClass("TPlaceholder")
    {
        // A real descriptor the engine can watch. The socket is not bound, so no datagrams reach
        // it.
        SetHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    }
    // The engine must have let go of the placeholder before this, or it would go on watching a
    // closed handle.
    ~TPlaceholder() override { ::close(Handle()); }
    bool ExecuteRead() override { return true; }
    bool ExecuteWrite() override { return true; }
    bool ExecuteException() override { return true; }
    void Close() override {}
};

// Hands the engine each accepted connection on a handle it cannot make non-blocking.
class TPathAcceptingServer : public TServerSocket
{
public:
    explicit TPathAcceptingServer(TMessageQueue* owner)
        : TBaseClass("TPathAcceptingServer"), TServerSocket(owner, "path")
    {
    }
    // Out of the engine before this class's part goes: a cycle may still call its overrides.
    ~TPathAcceptingServer() override { TBaseSocket::Close(); }
    // The connection is accepted as usual, then its handle number is made to refer to an O_PATH
    // descriptor, on which changing the status flags fails. dup2 closes the accepted socket on the
    // way.
    TSocketClient* AcceptConnection() override
    {
        TSocketClient* connection = TServerSocket::AcceptConnection();
        // Null when there was nothing to accept.
        if (connection)
        {
            const int path = ::open("/", O_PATH | O_CLOEXEC);
            ::dup2(path, connection->Handle());
            ::close(path);
        }
        return connection;
    }
};
} // namespace

TEST(StreamSocket, AnOpenTheEngineRefusesFailsWithAnError)
{
    const int listening = ListeningSocket();
    TRecorder owner;
    TSocket socket(owner.Queue(), "refused-by-engine");
    TServerSocket server(owner.Queue(), "server-refused-by-engine");
    TSocketListener* listener = TBaseSocket::Listener();
    ASSERT_NE(listener, nullptr);
    // Every place of the engine's threads taken: the next descriptor needs a new thread, which
    // the system will not start.
    std::uint32_t free = 0;
    // With a limit of 64, a thread that watches one descriptor adds 63 free places.
    for (TListenThread* thread = listener->First(); thread; thread = thread->Next())
        free += TListenThread::maxDescriptors - thread->Count();
    std::vector<std::unique_ptr<TPlaceholder>> places;
    for (std::uint32_t i = 0; i < free; ++i)
    {
        places.push_back(std::make_unique<TPlaceholder>());
        ASSERT_TRUE(listener->Add(places.back().get()));
    }
    // Both start as true, so the expectations below hold only if the opens ran and returned false.
    bool opened[2] = {true, true};
    // Starting a thread goes through one of these two system calls, and EAGAIN is how the system
    // reports that it cannot start one. The opens have to run inside the function to meet the
    // filter.
    const bool filtered = WithRefusedSyscalls({SYS_clone, SYS_clone3}, EAGAIN,
                                              [&]
                                              {
                                                  opened[0] = socket.Open("127.0.0.1", LocalPort(listening));
                                                  opened[1] = server.Open("127.0.0.1", 0);
                                              });
    // Taken out before the placeholders close their handles, and before the skip below, so the
    // engine is left as it was on either path.
    for (auto& place : places)
        listener->Delete(place.get());
    ::close(listening);
    if (!filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_FALSE(opened[0]);
    EXPECT_FALSE(opened[1]);
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_EQ(server.Handle(), -1);
    ASSERT_TRUE(owner.Settle());
    // Counted by sender, so one socket reporting twice cannot stand for both.
    EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR, &socket), 1u);
    EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR, &server), 1u);
}

TEST(ServerSocket, AConnectionTheEngineRefusesIsClosedAndNeverAnnounced)
{
    TRecorder owner;
    TPathAcceptingServer server(owner.Queue());
    ASSERT_TRUE(server.Open("127.0.0.1", 0));
    // The system completes the connect from the listening queue on its own, so the client gets a
    // handle although the engine then turns the connection down.
    const int peer = ConnectedSocket(ServerPort(server));
    EXPECT_EQ(ReadExactly(peer, 1), "");
    ASSERT_TRUE(owner.Settle());
    EXPECT_EQ(owner.Count(MSG_SOCKET_ACCEPTED), 0u);
    EXPECT_EQ(server.Connections(), 0u);
    ::close(peer);
}
