#include "kov/net/UdpConnection.h"
#include "kov/runtime/Timer.h"

#include "kov/crypto/KovCrypt.h"
#include "kov/crypto/MersenneTwister.h"

#include "UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
constexpr std::uint16_t testKey = 0x5A17;

// Numbers handed out in turn, so sequence numbers and random bytes are known.
class TCountingSource final : public TRandomSource
{
public:
    explicit TCountingSource(std::uint32_t first) : m_next(first) {}
    void Randomize(std::uint32_t seed) override { m_next = seed; }
    std::uint32_t GenRand() override { return m_next++; }

private:
    std::uint32_t m_next;
};

T_UdpPort Port(std::uint16_t port, std::uint8_t flags, std::uint8_t mac)
{
    T_UdpPort settings;
    settings.address.Mac[0] = 0x02;
    settings.address.Mac[5] = mac;
    settings.address.Port = port;
    settings.Flags = flags;
    return settings;
}

T_IpInfo Peer(std::uint16_t port)
{
    T_IpInfo info;
    info.Address[0] = 127;
    info.Address[3] = 1;
    info.Port = port;
    return info;
}

// "00042": five digits, so the enciphered body needs no padding.
std::string Numbered(int i)
{
    std::string text = std::to_string(i);
    return std::string(5 - text.size(), '0') + text;
}

// A manager with a shared socket on a free port; another process may take a port between
// the look and the bind, so a port that cannot be had is traded for another.
std::unique_ptr<TUdpConnection> SharedManager(TRecorder& owner, T_UdpPort& settings)
{
    for (int i = 0; i < 20; ++i)
    {
        settings.address.Port = ClosedPort(SOCK_DGRAM);
        auto manager = std::make_unique<TUdpConnection>(owner.Queue(), &settings);
        if (manager->SharedSocket()->Handle() != -1)
            return manager;
    }
    ADD_FAILURE() << "no free port";
    return nullptr;
}

std::vector<std::uint32_t> Params(TRecorder& owner, std::uint16_t id)
{
    std::vector<std::uint32_t> params;
    for (const T_Event& e : owner.Events())
        if (e.id == id)
            params.push_back(e.param);
    return params;
}

class UdpConnection : public ::testing::Test
{
protected:
    void SetUp() override { TUdpConnection::SetCipherKey(testKey); }
    void TearDown() override { TUdpConnection::SetRandomSource(nullptr); }

    void Tick() { TickList(clock, TUdpConnection::TimerList()); }
    // Ticks until the condition holds, at most the given number of ticks.
    bool TickUntil(const std::function<bool()>& condition, int ticks)
    {
        for (int i = 0; i < ticks && !condition(); ++i)
        {
            Tick();
            // Gives the expiries of this tick a moment to be handled before the next one.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return WaitUntil(condition);
    }

    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
};

// A simulated peer on a plain socket that speaks the session protocol by hand.
class TRawPeer
{
public:
    TRawPeer() : m_handle(BoundSocket(SOCK_DGRAM))
    {
        T_EncryptionKey key;
        key.Type = ENC_KOV;
        key.Key[0] = static_cast<std::uint8_t>(testKey);
        key.Key[1] = static_cast<std::uint8_t>(testKey >> 8);
        m_cipher = std::make_unique<TKovCrypt>(&key);
    }
    ~TRawPeer() { ::close(m_handle); }
    std::uint16_t Port() const { return LocalPort(m_handle); }
    // Where Send goes before anything has been received.
    void Target(std::uint16_t port) { m_from = Loopback(port); }

    // The next datagram, "" after the time-out.
    std::string Receive() { return ReceiveDatagram(m_handle, &m_from); }
    // The body of a received datagram, deciphered when its flags say so.
    std::string Body(const std::string& datagram)
    {
        std::string body = datagram.substr(T_UdpMessageHeader::size);
        if (static_cast<std::uint8_t>(datagram[11]) & UDP_ENCRYPTED)
            m_cipher->Decrypt(reinterpret_cast<unsigned char*>(body.data()), body.size());
        return body;
    }
    // A datagram with sequence number s, flags 0xE0 and our session id 7.
    std::string Make(std::uint8_t type, std::uint32_t s, const std::string& payload, std::uint16_t receiver,
                     std::uint16_t sender = 7, std::uint8_t flags = 0xE0)
    {
        std::string body;
        if (flags & UDP_SEQUENCE)
            body = {static_cast<char>(s >> 24), static_cast<char>(s >> 16), static_cast<char>(s >> 8),
                    static_cast<char>(s), '\x33'};
        body += payload;
        if (flags & UDP_ENCRYPTED)
        {
            if (body.size() % 2)
                body.push_back('\0');
            m_cipher->Encrypt(reinterpret_cast<unsigned char*>(body.data()), body.size());
        }
        T_UdpMessageHeader header;
        header.Mac[0] = 0x0A;
        header.SenderSession = sender;
        header.ReceiverSession = receiver;
        header.Type = type;
        header.Flags = flags;
        std::string datagram(T_UdpMessageHeader::size, '\0');
        header.ToBytes(reinterpret_cast<unsigned char*>(datagram.data()));
        return datagram + body;
    }
    void Send(const std::string& datagram) { SendFrom(m_handle, datagram); }
    void SendFrom(int handle, const std::string& datagram)
    {
        ::sendto(handle, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_from),
                 sizeof m_from);
    }

private:
    int m_handle;
    sockaddr_in m_from{};
    std::unique_ptr<TKovCrypt> m_cipher;
};

} // namespace

TEST_F(UdpConnection, TenThousandMessagesArriveInOrderThroughALossyRelay)
{
    TRecorder nearOwner("near"), farOwner("far");
    T_UdpPort farSettings = Port(0, 0, 2);
    auto farManager = SharedManager(farOwner, farSettings);
    TLossyRelay relay(farSettings.address.Port, {0.05, 0.03, 0.03}, 17);
    T_UdpPort nearSettings = Port(0, 0xE0, 1);
    nearSettings.AckTicks = 1;
    nearSettings.AckRetries = 50;
    TUdpConnection near(nearOwner.Queue(), &nearSettings);
    SettleList(TUdpConnection::TimerList());
    const T_IpInfo peer = Peer(relay.Port());
    TUdpClient* session = near.AddClient(&peer);
    ASSERT_NE(session, nullptr);

    constexpr int messages = 10000;
    std::atomic<bool> done{false};
    // Every dropped or held datagram leaves its sender waiting for the acknowledgement
    // time-out: one tick of the fake clock lets it go again. Should the traffic stand still
    // for another reason (a datagram lost in a busy host), a tick frees it as well.
    std::thread driver(
        [&]
        {
            std::uint64_t served = 0, seen = 0;
            int quiet = 0;
            while (!done)
            {
                const std::uint64_t passed = relay.Passed();
                quiet = passed == seen ? quiet + 1 : 0;
                seen = passed;
                if (relay.Stalls() > served || quiet > 50)
                {
                    if (relay.Stalls() > served)
                        ++served;
                    quiet = 0;
                    Tick();
                }
                else
                {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
        });
    for (int i = 0; i < messages; ++i)
    {
        const std::string text = Numbered(i);
        session->SendData(reinterpret_cast<const unsigned char*>(text.data()), 5);
    }
    // Waited for while it moves: a busy host (or a sanitizer) only slows it, a stall ends it.
    bool all = false;
    for (std::size_t arrived = 0, before = 1; !all && arrived != before;)
    {
        before = arrived;
        all = farOwner.WaitFor([&] { return farOwner.Count(MSG_UDP_DATA) == messages; }, 20000);
        arrived = farOwner.Count(MSG_UDP_DATA);
    }
    const bool acknowledged =
        nearOwner.WaitFor([&] { return nearOwner.Count(MSG_UDP_ACKNOWLEDGED) == messages; }, 10000);
    done = true;
    driver.join();
    ASSERT_TRUE(all) << farOwner.Count(MSG_UDP_DATA);
    EXPECT_TRUE(acknowledged) << nearOwner.Count(MSG_UDP_ACKNOWLEDGED);
    int expected = 0;
    for (const T_Event& e : farOwner.Events())
    {
        if (e.id != MSG_UDP_DATA)
            continue;
        ASSERT_EQ(e.data, Numbered(expected)) << "message " << expected;
        ++expected;
    }
    EXPECT_EQ(farOwner.Count(MSG_UDP_ENDED) + nearOwner.Count(MSG_UDP_ENDED), 0u);
    EXPECT_EQ(Params(farOwner, MSG_UDP_ESTABLISHED).size(), 1u);
    EXPECT_GT(relay.Dropped(), 100u);
    EXPECT_GT(relay.Duplicated(), 100u);
    EXPECT_GT(relay.Reordered(), 100u);
}

TEST_F(UdpConnection, KeepAliveLossEndsTheSessionOnBothSides)
{
    TRecorder nearOwner("near"), farOwner("far");
    T_UdpPort farSettings = Port(0, 0, 2);
    auto farManager = SharedManager(farOwner, farSettings);
    TUdpConnection& far = *farManager;
    TLossyRelay relay(farSettings.address.Port, {});
    T_UdpPort nearSettings = Port(0, 0xE0, 1);
    nearSettings.KeepAliveTicks = 5;
    nearSettings.AckTicks = 2;
    nearSettings.KeepAliveRetries = 2;
    TUdpConnection near(nearOwner.Queue(), &nearSettings);
    SettleList(TUdpConnection::TimerList());
    const T_IpInfo peer = Peer(relay.Port());
    TUdpClient* session = near.AddClient(&peer);
    session->SendData(reinterpret_cast<const unsigned char*>("hello"), 5);
    ASSERT_TRUE(nearOwner.WaitFor([&] { return nearOwner.Count(MSG_UDP_ACKNOWLEDGED) == 1; }));
    ASSERT_TRUE(farOwner.WaitFor([&] { return farOwner.Count(MSG_UDP_DATA) == 1; }));
    // The far side keeps the time the near side announced: 5 + 2 x 30 ticks.
    TUdpClient* farSession = far.FindSession(1);
    ASSERT_NE(farSession, nullptr);
    EXPECT_EQ(farSession->KeepAliveTime(), 65u);

    relay.Cut();
    ASSERT_TRUE(TickUntil([&] { return nearOwner.Count(MSG_UDP_ENDED) == 1; }, 60));
    // Two probes after the keep-alive time, each given the acknowledgement time, then the end.
    EXPECT_EQ(Params(nearOwner, MSG_UDP_KEEPALIVE_TIMEOUT), (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(Params(nearOwner, MSG_UDP_ENDED), std::vector<std::uint32_t>{UDP_END_KEEPALIVE});
    EXPECT_EQ(farOwner.Count(MSG_UDP_ENDED), 0u);
    // The side with the shared socket never probes: its first time-out ends the session.
    ASSERT_TRUE(TickUntil([&] { return farOwner.Count(MSG_UDP_ENDED) == 1; }, 200));
    EXPECT_EQ(Params(farOwner, MSG_UDP_KEEPALIVE_TIMEOUT).size(), 1u);
    EXPECT_EQ(Params(farOwner, MSG_UDP_ENDED), std::vector<std::uint32_t>{UDP_END_KEEPALIVE});
    EXPECT_TRUE(farOwner.WaitFor([&] { return far.Sessions() == 0; }));
    EXPECT_TRUE(nearOwner.WaitFor([&] { return near.Sessions() == 0; }));
}

TEST_F(UdpConnection, AFullTableRefusesNewPeers)
{
    TRecorder nearOwner("near"), farOwner("far");
    T_UdpPort farSettings = Port(0, 0, 2);
    farSettings.MaxClients = 1;
    auto farManager = SharedManager(farOwner, farSettings);
    TUdpConnection& far = *farManager;
    T_UdpPort nearSettings = Port(0, 0xE0, 1);
    nearSettings.AckTicks = 1;
    nearSettings.AckRetries = 2;
    TUdpConnection near(nearOwner.Queue(), &nearSettings);
    SettleList(TUdpConnection::TimerList());
    const T_IpInfo peer = Peer(farSettings.address.Port);
    TUdpClient* first = near.AddClient(&peer);
    TUdpClient* second = near.AddClient(&peer);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->SessionId(), 1u);
    EXPECT_EQ(second->SessionId(), 2u);
    first->SendData(reinterpret_cast<const unsigned char*>("one"), 3);
    ASSERT_TRUE(farOwner.WaitFor([&] { return farOwner.Count(MSG_UDP_DATA) == 1; }));
    ASSERT_TRUE(nearOwner.WaitFor([&] { return nearOwner.Count(MSG_UDP_ACKNOWLEDGED) == 1; }));
    const T_IpInfo stranger = Peer(9);
    EXPECT_EQ(far.AddClient(&stranger), nullptr);

    // The second peer's init is dropped: it retries twice, then gives up.
    second->SendData(reinterpret_cast<const unsigned char*>("two"), 3);
    ASSERT_TRUE(TickUntil([&] { return nearOwner.Count(MSG_UDP_ENDED) == 1; }, 40));
    EXPECT_EQ(Params(nearOwner, MSG_UDP_RETRYING), (std::vector<std::uint32_t>{2, 2}));
    EXPECT_EQ(Params(nearOwner, MSG_UDP_ENDED), std::vector<std::uint32_t>{UDP_END_ACK});
    EXPECT_EQ(far.Sessions(), 1u);
    EXPECT_EQ(farOwner.Count(MSG_UDP_DATA), 1u);
}

TEST_F(UdpConnection, SessionIdsCountUpWrapAndSkipThoseInUse)
{
    TRecorder owner;
    T_UdpPort settings = Port(0, 0xE0, 1);
    TUdpConnection manager(owner.Queue(), &settings);
    EXPECT_EQ(manager.GetFreeSessionId(), 1u);
    EXPECT_EQ(manager.GetFreeSessionId(), 2u);
    const T_IpInfo peer = Peer(9);
    TUdpClient* three = manager.AddClient(&peer);
    EXPECT_EQ(three->SessionId(), 3u);
    for (int i = 4; i < 65535; ++i)
        manager.GetFreeSessionId();
    EXPECT_EQ(manager.GetFreeSessionId(), 65535u);
    EXPECT_EQ(manager.GetFreeSessionId(), 1u);
    EXPECT_EQ(manager.GetFreeSessionId(), 2u);
    EXPECT_EQ(manager.GetFreeSessionId(), 4u);
    EXPECT_EQ(manager.FindSession(3), three);
    EXPECT_EQ(manager.FindClient(&peer, 0), three);
    EXPECT_EQ(manager.FindClient(&peer, 5), nullptr);
}

// Drives one session of ours (the calling side) from a raw peer.
class UdpSession : public UdpConnection
{
protected:
    void SetUp() override
    {
        UdpConnection::SetUp();
        TUdpConnection::SetRandomSource(&source);
        settings = Port(0, 0xE0, 1);
        settings.KeepAliveTicks = 40;
        settings.KeepAliveRetries = 1;
        manager = std::make_unique<TUdpConnection>(owner.Queue(), &settings);
        SettleList(TUdpConnection::TimerList());
        const T_IpInfo info = Peer(peer.Port());
        session = manager->AddClient(&info);
    }
    void TearDown() override
    {
        manager.reset();
        UdpConnection::TearDown();
    }
    // Sends the first data, answers the init and takes the data datagram.
    void Open()
    {
        session->SendData(reinterpret_cast<const unsigned char*>("abc"), 3);
        init = peer.Receive();
        ASSERT_EQ(init.size(), 20u);
        peer.Send(peer.Make(UDP_INIT_ACK, 1000, "", session->SessionId()));
        data = peer.Receive();
        ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_ESTABLISHED) == 1; }));
    }

    TCountingSource source{40000};
    TRecorder owner;
    TRawPeer peer;
    T_UdpPort settings;
    std::unique_ptr<TUdpConnection> manager;
    TUdpClient* session{nullptr};
    std::string init, data;
};

TEST_F(UdpSession, TheInitCarriesHeaderSequenceAndAnnouncedKeepAliveAndDataFollowsItsAcknowledgement)
{
    Open();
    // Header: hardware address, own id 1 little-endian, peer id 0, type 5, flags 0xE0.
    EXPECT_EQ(init.substr(0, 12), std::string("\x02\x00\x00\x00\x00\x01\x01\x00\x00\x00\x05\xE0", 12));
    // Sequence 40000 mod 32768 = 7232, random byte 0x41 (40001), 40 + 1 x 30 = 70 ticks, one pad.
    EXPECT_EQ(peer.Body(init), std::string("\x00\x00\x1C\x40\x41\x00\x46\x00", 8));
    ASSERT_EQ(data.size(), 20u);
    EXPECT_EQ(data.substr(6, 6), std::string("\x01\x00\x07\x00\x03\xE0", 6));
    EXPECT_EQ(peer.Body(data), std::string("\x00\x00\x1C\x41\x42"
                                           "abc",
                                           8));
    EXPECT_EQ(session->PeerSessionId(), 7u);
}

TEST_F(UdpSession, RepeatsAreAcknowledgedAgainButDeliveredOnceAndOddBodiesKeepTheirPadding)
{
    Open();
    peer.Send(peer.Make(UDP_DATA_ACK, 1001, "", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_ACKNOWLEDGED) == 1; }));
    const std::string message = peer.Make(UDP_DATA, 1002, "abcd", 1);
    peer.Send(message);
    const std::string ack = peer.Receive();
    peer.Send(message);
    const std::string again = peer.Receive();
    EXPECT_EQ(static_cast<int>(ack[10]), UDP_DATA_ACK);
    // Nothing was sent between: the very same acknowledgement, so it cannot be taken for a new one.
    EXPECT_EQ(again, ack);
    peer.Send(peer.Make(UDP_DATA, 1003, "e", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_DATA) == 2; }));
    std::vector<std::string> delivered;
    for (const T_Event& e : owner.Events())
        if (e.id == MSG_UDP_DATA)
            delivered.push_back(e.data);
    // 5 + 4 bytes are padded to 10, 5 + 1 to 6: the owner gets the zero byte of the first.
    EXPECT_EQ(delivered, (std::vector<std::string>{std::string("abcd\0", 5), std::string("e")}));
}

TEST_F(UdpSession, OneSkippedMessageMayComeLateCopiesAreDroppedAndAnyOtherStepBackEndsTheSession)
{
    Open();
    peer.Send(peer.Make(UDP_DATA, 1002, "2", 1));
    peer.Send(peer.Make(UDP_DATA, 1001, "1", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_DATA) == 2; }));
    peer.Send(peer.Make(UDP_DATA, 1003, "3", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_DATA) == 3; }));
    // A copy of one taken before is dropped; a number never seen is a step back.
    peer.Send(peer.Make(UDP_DATA, 1001, "x", 1));
    peer.Send(peer.Make(UDP_DATA, 999, "y", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_ENDED) == 1; }));
    EXPECT_EQ(Params(owner, MSG_UDP_ENDED), std::vector<std::uint32_t>{UDP_END_SEQUENCE});
    std::string order;
    for (const T_Event& e : owner.Events())
        if (e.id == MSG_UDP_DATA)
            order += e.data.substr(0, 1);
    EXPECT_EQ(order, "213");
    // The session says goodbye before it goes.
    for (std::string d = peer.Receive(); !d.empty(); d = peer.Receive())
        if (d[10] == UDP_CLOSE)
            break;
    EXPECT_TRUE(owner.WaitFor([&] { return manager->Sessions() == 0; }));
}

namespace
{
// The sequence number of a datagram of ours.
std::uint32_t SequenceOf(const std::string& body)
{
    return std::uint32_t(static_cast<std::uint8_t>(body[0])) << 24 |
           static_cast<std::uint8_t>(body[1]) << 16 | static_cast<std::uint8_t>(body[2]) << 8 |
           static_cast<std::uint8_t>(body[3]);
}
} // namespace

// The peer sends its data again when our acknowledgement of it was lost, even after it
// acknowledged ours in between: that copy is answered afresh (the peer waits for it), but a copy
// overtaken by newer data of the peer is an old duplicate and stays unanswered.
TEST_F(UdpSession, ThePeersLastDataAgainAfterOnlyAcknowledgementsIsAnsweredAfresh)
{
    Open();
    const std::uint32_t own = SequenceOf(peer.Body(data));
    const std::string message = peer.Make(UDP_DATA, 1001, "m", 1);
    peer.Send(message);
    const std::string first = peer.Receive();
    ASSERT_EQ(static_cast<int>(first[10]), UDP_DATA_ACK);
    EXPECT_EQ(SequenceOf(peer.Body(first)), own + 1);
    // Our acknowledgement is "lost": the peer acknowledges our data, then sends its own again.
    peer.Send(peer.Make(UDP_DATA_ACK, 1002, "", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_ACKNOWLEDGED) == 1; }));
    peer.Send(message);
    const std::string again = peer.Receive();
    ASSERT_GT(again.size(), 12u);
    ASSERT_EQ(static_cast<int>(again[10]), UDP_DATA_ACK);
    EXPECT_EQ(SequenceOf(peer.Body(again)), own + 2);

    peer.Send(peer.Make(UDP_DATA, 1003, "n", 1));
    EXPECT_EQ(SequenceOf(peer.Body(peer.Receive())), own + 3);
    // Overtaken by newer data: no answer, so the next acknowledgement is that of 1004.
    peer.Send(message);
    peer.Send(peer.Make(UDP_DATA, 1004, "o", 1));
    EXPECT_EQ(SequenceOf(peer.Body(peer.Receive())), own + 4);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_DATA) == 3; }));
    std::string order;
    for (const T_Event& e : owner.Events())
        if (e.id == MSG_UDP_DATA)
            order += e.data.substr(0, 1);
    EXPECT_EQ(order, "mno");
    EXPECT_EQ(owner.Count(MSG_UDP_ENDED), 0u);
}

TEST_F(UdpSession, OnlyTheSessionsPeerWithItsIdAndSequenceCanCloseIt)
{
    Open();
    const int stranger = BoundSocket(SOCK_DGRAM);
    struct T_Case
    {
        const char* what;
        std::string datagram;
        bool fromStranger;
    };
    const T_Case refused[] = {
        {"another address", peer.Make(UDP_CLOSE, 1001, "", 1), true},
        {"another session id", peer.Make(UDP_CLOSE, 1001, "", 1, 8), false},
        {"an old sequence number", peer.Make(UDP_CLOSE, 1000, "", 1), false},
        {"a guessed sequence number", peer.Make(UDP_CLOSE, 5000, "", 1), false},
        {"no sequence number", peer.Make(UDP_CLOSE, 0, "", 1, 7, 0), false},
    };
    for (const T_Case& c : refused)
    {
        if (c.fromStranger)
            peer.SendFrom(stranger, c.datagram);
        else
            peer.Send(c.datagram);
    }
    // A keep-alive after them shows they were all handled and none ended the session.
    peer.Send(peer.Make(UDP_KEEPALIVE, 1001, std::string("\x00\x0A", 2), 1));
    const std::string answer = peer.Receive();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(static_cast<int>(answer[10]), UDP_KEEPALIVE_ACK);
    EXPECT_EQ(owner.Count(MSG_UDP_ENDED), 0u);
    EXPECT_EQ(session->KeepAliveTime(), 10u + 30u);
    ::close(stranger);

    peer.Send(peer.Make(UDP_CLOSE, 1002, "", 1));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_ENDED) == 1; }));
    EXPECT_EQ(Params(owner, MSG_UDP_ENDED), std::vector<std::uint32_t>{UDP_END_CLOSED});
    EXPECT_TRUE(owner.WaitFor([&] { return manager->Sessions() == 0; }));
}

TEST_F(UdpSession, UnansweredDataIsRetriedThenTheSessionEnds)
{
    settings.AckRetries = 3;
    // Long enough for the keep-alive not to end the session first.
    settings.KeepAliveTicks = 300;
    manager = std::make_unique<TUdpConnection>(owner.Queue(), &settings);
    const T_IpInfo info = Peer(peer.Port());
    session = manager->AddClient(&info);
    Open();
    std::vector<std::string> copies;
    ASSERT_TRUE(TickUntil([&] { return owner.Count(MSG_UDP_ENDED) == 1; }, 250));
    EXPECT_EQ(Params(owner, MSG_UDP_RETRYING), (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(Params(owner, MSG_UDP_ENDED), std::vector<std::uint32_t>{UDP_END_ACK});
    // Each retry is the kept datagram, unchanged.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(peer.Receive(), data) << i;
}

TEST_F(UdpConnection, APingIsAnsweredOnlyByASharedSocket)
{
    TRecorder nearOwner("near"), farOwner("far");
    T_UdpPort farSettings = Port(0, 0, 2);
    auto farManager = SharedManager(farOwner, farSettings);
    TUdpConnection& far = *farManager;
    T_UdpPort nearSettings = Port(0, 0xE0, 1);
    TUdpConnection near(nearOwner.Queue(), &nearSettings);
    SettleList(TUdpConnection::TimerList());
    const T_IpInfo peer = Peer(farSettings.address.Port);
    TUdpClient* session = near.AddClient(&peer);
    session->Ping(reinterpret_cast<const unsigned char*>("?"), 1);
    ASSERT_TRUE(nearOwner.WaitFor([&] { return nearOwner.Count(MSG_UDP_PONG) == 1; }));
    EXPECT_EQ(nearOwner.Events()[0].sender, static_cast<TBaseClass*>(&near));
    EXPECT_EQ(far.Sessions(), 0u);
}

TEST_F(UdpConnection, ACopyOfTheInitKeepsTheQueuedDataANewInitDropsIt)
{
    TRecorder owner;
    T_UdpPort settings = Port(0, 0, 2);
    auto manager = SharedManager(owner, settings);
    TRawPeer peer;
    peer.Target(settings.address.Port);
    const std::string init = peer.Make(UDP_INIT, 500, std::string("\x00\x0A", 2), 0);
    peer.Send(init);
    const std::string initAck = peer.Receive();
    ASSERT_EQ(static_cast<int>(initAck[10]), UDP_INIT_ACK);
    TUdpClient* session = manager->FindSession(1);
    ASSERT_NE(session, nullptr);
    session->SendData(reinterpret_cast<const unsigned char*>("a"), 1);
    session->SendData(reinterpret_cast<const unsigned char*>("b"), 1);
    EXPECT_EQ(peer.Body(peer.Receive()).substr(5), "a");

    peer.Send(init);
    EXPECT_EQ(static_cast<int>(peer.Receive()[10]), UDP_INIT_ACK);
    EXPECT_EQ(session->Queued(), 2u);
    peer.Send(peer.Make(UDP_DATA_ACK, 501, "", 1));
    EXPECT_EQ(peer.Body(peer.Receive()).substr(5), "b");

    session->SendData(reinterpret_cast<const unsigned char*>("c"), 1);
    peer.Send(peer.Make(UDP_INIT, 900, std::string("\x00\x0A", 2), 0));
    const std::string again = peer.Receive();
    ASSERT_EQ(static_cast<int>(again[10]), UDP_INIT_ACK);
    EXPECT_NE(again, initAck);
    EXPECT_EQ(session->Queued(), 0u);
}

namespace
{
// Holds the manager's queue while the datagram comes, so that the expiry of the timer it stops
// or restarts is posted behind it: the edge a time-out running out just as its answer comes.
void ExpireBehindDatagram(TUdpConnection& manager, TKovTimer* timer, const std::function<void()>& send)
{
    TMessageQueue* queue = manager.Queue();
    TLockGuard held(queue->RunLock());
    const std::uint32_t before = queue->Pending();
    send();
    ASSERT_TRUE(WaitUntil([&] { return queue->Pending() > before; }));
    timer->Expire();
}
} // namespace

// The acknowledgement comes as the time-out runs out: the expiry waits behind the datagram that
// stopped the timer and sent the next data. It is stale: no retry is counted or announced, and
// the next data goes out once.
TEST_F(UdpSession, AnAckTimeOutPostedBehindItsAcknowledgementIsStale)
{
    Open();
    session->SendData(reinterpret_cast<const unsigned char*>("def"), 3);
    ExpireBehindDatagram(*manager, session->AckTimer(),
                         [&] { peer.Send(peer.Make(UDP_DATA_ACK, 1001, "", 1)); });
    EXPECT_EQ(peer.Body(peer.Receive()).substr(5, 3), "def");
    // Data of the peer after it: its acknowledgement is the next datagram, not "def" again.
    peer.Send(peer.Make(UDP_DATA, 1002, "z", 1));
    const std::string next = peer.Receive();
    ASSERT_GT(next.size(), 12u);
    EXPECT_EQ(static_cast<int>(next[10]), UDP_DATA_ACK);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_UDP_DATA) == 1; }));
    EXPECT_EQ(owner.Count(MSG_UDP_ACKNOWLEDGED), 1u);
    EXPECT_EQ(owner.Count(MSG_UDP_RETRYING), 0u);
    EXPECT_EQ(session->Queued(), 1u);
}

// On a shared socket the first keep-alive time-out ends the session; one that a datagram of
// the peer overtook is stale and leaves the session alone.
TEST_F(UdpConnection, AKeepAliveTimeOutPostedBehindADatagramLeavesASharedSessionAlone)
{
    TRecorder owner;
    T_UdpPort settings = Port(0, 0, 2);
    auto manager = SharedManager(owner, settings);
    ASSERT_NE(manager, nullptr);
    TRawPeer peer;
    peer.Target(settings.address.Port);
    peer.Send(peer.Make(UDP_INIT, 500, std::string("\x00\x0A", 2), 0));
    ASSERT_EQ(static_cast<int>(peer.Receive()[10]), UDP_INIT_ACK);
    TUdpClient* session = manager->FindSession(1);
    ASSERT_NE(session, nullptr);
    ExpireBehindDatagram(*manager, session->KeepAliveTimer(),
                         [&] { peer.Send(peer.Make(UDP_KEEPALIVE, 501, std::string("\x00\x0A", 2), 1)); });
    EXPECT_EQ(static_cast<int>(peer.Receive()[10]), UDP_KEEPALIVE_ACK);
    peer.Send(peer.Make(UDP_DATA, 502, "z", 1));
    ASSERT_TRUE(
        owner.WaitFor([&] { return owner.Count(MSG_UDP_DATA) == 1 || owner.Count(MSG_UDP_ENDED) > 0; }));
    EXPECT_EQ(owner.Count(MSG_UDP_KEEPALIVE_TIMEOUT), 0u);
    EXPECT_EQ(owner.Count(MSG_UDP_ENDED), 0u);
    EXPECT_EQ(manager->Sessions(), 1u);
}
