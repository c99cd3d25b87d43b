/*
 * Checks UDP and ICMP sockets over the loopback address while the engine reads and sends on its
 * own threads. A test gives the socket a recorder's queue, opens it, and exchanges datagrams with
 * a plain system socket or sends a ping. Results come back as recorded messages, so a test waits
 * for a message count before it looks at the events. Where the order of sending and closing
 * matters, the engine thread is locked meanwhile. Tests that need raw ICMP are skipped if the
 * listener has no such handle.
 */
#include "kov/console/Console.h"
#include "kov/net/IcmpSocket.h"
#include "kov/net/SocketListener.h"
#include "kov/net/UdpSocket.h"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
T_IpInfo Peer(std::uint16_t port)
{
    T_IpInfo peer;
    peer.Address[0] = 127;
    peer.Address[3] = 1;
    peer.Port = port;
    return peer;
}

const unsigned char* Bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

// Takes one datagram per call, so successive calls also show the order of sending. A timeout, an
// error and an empty datagram all give an empty string.
std::string Receive(int handle, int ms = 3000)
{
    // Splits milliseconds into seconds and microseconds: 3000 becomes 3 and 0, and 200 becomes 0
    // and 200000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[2048];
    const ssize_t n = ::recv(handle, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool RawIcmpAvailable()
{
    TSocketListener* listener = TBaseSocket::Listener();
    return listener && listener->IcmpSocket()->Handle() != -1;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would go on.
#define SKIP_WITHOUT_RAW_ICMP()                                                                              \
    if (!RawIcmpAvailable())                                                                                 \
    GTEST_SKIP() << "raw ICMP sockets need CAP_NET_RAW (run as root); the engine runs without them"
} // namespace

TEST(InternetChecksum, KnownBytesAndSelfCheck)
{
    const unsigned char abc[] = {0x61, 0x62, 0x63};
    // The odd last byte is padded with zero: 0x6162 + 0x6300 = 0xC462, and its complement is
    // 0x3B9D.
    const std::uint16_t sum = InternetChecksum(abc, 3);
    unsigned char stored[2];
    // Copying the bytes shows that the result already lies in memory in network order and can be
    // stored in a message without swapping.
    std::memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], 0x3B);
    EXPECT_EQ(stored[1], 0x9D);

    // The checksum field, bytes 2 and 3, must be zero while the sum is made. The words add up to
    // 0xF90B, so 0x06F4 is stored; summing again gives 0xFFFF, whose complement is 0.
    unsigned char message[12] = {8, 0, 0, 0, 0x12, 0x34, 0, 7, 'p', 'i', 'n', 'g'};
    const std::uint16_t own = InternetChecksum(message, sizeof message);
    std::memcpy(message + 2, &own, 2);
    EXPECT_EQ(InternetChecksum(message, sizeof message), 0);
    // With no bytes the sum is 0 and its complement 0xFFFF.
    EXPECT_EQ(InternetChecksum(message, 0), 0xFFFF);
}

TEST(UdpSocket, DatagramsArriveAsMessagesOrAsBlocksWithTheirSender)
{
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "udp");
    // Port 0 lets the system choose a free port, which OwnAddress then reports.
    ASSERT_TRUE(socket.Open(nullptr, 0));
    unsigned char own[4];
    const std::uint16_t port = socket.OwnAddress(own);
    ASSERT_NE(port, 0);
    const int far = BoundSocket(SOCK_DGRAM);
    const sockaddr_in to = Loopback(port);
    ::sendto(far, "one", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::sendto(far, "two!", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_DATA) == 2; }));
    auto events = owner.Events();
    EXPECT_EQ(events[0].param, 3u);
    EXPECT_EQ(events[0].data, "one");
    EXPECT_EQ(events[1].data, "two!");

    TBuffer received;
    EXPECT_TRUE(socket.SetReceiveBuffer(&received));
    ::sendto(far, "three", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::sendto(far, "four", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_DATA) == 4; }));
    events = owner.Events();
    // With a receive buffer the message has no data, and its param counts the payload only,
    // without the sender's address that precedes it in the block.
    EXPECT_EQ(events[2].param, 5u);
    EXPECT_TRUE(events[2].data.empty());
    ASSERT_EQ(received.Count(), 2u);
    const char* expected[] = {"three", "four"};
    for (const char* text : expected)
    {
        unsigned char block[64];
        // Blocks come out oldest first, one for each datagram: the address in its byte form, then
        // the payload.
        const std::uint32_t length = received.Remove(block);
        ASSERT_EQ(length, T_IpInfo::size + std::strlen(text));
        const T_IpInfo sender = T_IpInfo::FromBytes(block);
        EXPECT_EQ(std::memcmp(sender.Mac, "\0\0\0\0\0\0", 6), 0);
        EXPECT_EQ(sender.Address[0], 127);
        EXPECT_EQ(sender.Address[3], 1);
        EXPECT_EQ(sender.Port, LocalPort(far));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + T_IpInfo::size, std::strlen(text)), text);
    }
    ::close(far);
}

TEST(UdpSocket, ADatagramOverTheReadSizeIsCutTo1024Bytes)
{
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "udp");
    ASSERT_TRUE(socket.Open(nullptr, 0));
    unsigned char own[4];
    const int far = BoundSocket(SOCK_DGRAM);
    const sockaddr_in to = Loopback(socket.OwnAddress(own));
    // The engine reads at most 1024 bytes, and a datagram read drops whatever does not fit, so the
    // other 476 bytes are lost.
    const std::string big(1500, 'b');
    ::sendto(far, big.data(), big.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_DATA) == 1; }));
    EXPECT_EQ(owner.Events()[0].data, std::string(1024, 'b'));
    ::close(far);
}

TEST(UdpSocket, WritesQueueDatagramsThatTheEngineSends)
{
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "udp");
    const int far = BoundSocket(SOCK_DGRAM);
    const T_IpInfo peer = Peer(LocalPort(far));
    // Before Open the write is refused, so "closed" must not show up at the far end.
    EXPECT_FALSE(socket.WriteTo(&peer, Bytes("closed"), 6));
    ASSERT_TRUE(socket.Open(nullptr, 0));
    // A length of 0 counts as success but queues no empty datagram.
    EXPECT_TRUE(socket.WriteTo(&peer, Bytes("nothing"), 0));
    EXPECT_EQ(socket.Pending(), 0u);
    EXPECT_TRUE(socket.WriteTo(&peer, Bytes("hello"), 5));
    TBuffer buffer;
    buffer.Append("from a buffer", 13);
    EXPECT_TRUE(socket.WriteTo(&peer, &buffer));
    EXPECT_EQ(Receive(far), "hello");
    EXPECT_EQ(Receive(far), "from a buffer");
    EXPECT_EQ(buffer.Count(), 1u); // the caller's buffer keeps its block
    ::close(far);
}

TEST(UdpSocket, CloseSendsWhatIsQueuedBeforeReportingClosed)
{
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "udp");
    ASSERT_TRUE(socket.Open(nullptr, 0));
    const int far = BoundSocket(SOCK_DGRAM);
    const T_IpInfo peer = Peer(LocalPort(far));
    TListenThread* thread = socket.ListenThread();
    ASSERT_NE(thread, nullptr);
    thread->Lock(); // the engine sends nothing meanwhile
    for (const char* text : {"a", "bb", "ccc"})
        ASSERT_TRUE(socket.WriteTo(&peer, Bytes(text), static_cast<std::uint16_t>(std::strlen(text))));
    // Pending counts datagrams, not bytes: three here, though the texts hold six bytes.
    EXPECT_EQ(socket.Pending(), 3u);
    socket.Close();
    thread->Unlock();
    EXPECT_EQ(Receive(far), "a");
    EXPECT_EQ(Receive(far), "bb");
    EXPECT_EQ(Receive(far), "ccc");
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_CLOSED) == 1; }));
    EXPECT_EQ(owner.Events().back().param, 0u);
    EXPECT_EQ(socket.Handle(), -1);
    // A second Close adds no further message. Settle gives a stray one time to arrive before the
    // count is checked.
    socket.Close();
    ASSERT_TRUE(owner.Settle());
    EXPECT_EQ(owner.Count(MSG_SOCKET_CLOSED), 1u);
    ::close(far);
}

TEST(UdpSocket, ABusyPortFailsToOpenWithTheError)
{
    const int holder = BoundSocket(SOCK_DGRAM);
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "busy");
    EXPECT_FALSE(socket.Open(nullptr, LocalPort(holder)));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_SOCKET_ERROR) == 1; }));
    // The failure is told twice: Open returns false, and the owner gets the system's error number
    // as a message.
    EXPECT_EQ(owner.Events()[0].param, static_cast<std::uint32_t>(EADDRINUSE));
    EXPECT_EQ(socket.Handle(), -1);
    ::close(holder);
}

TEST(UdpSocket, AReportForAnotherLocalPortIsNotClaimed)
{
    TMonitorCapture capture;
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "udp");
    ASSERT_TRUE(socket.Open(nullptr, 0));
    // The level belongs to a console shared through the class's statics, so the test puts it back
    // to 0 at its end.
    TUdpSocket::statics.pConsole()->SetDebugLevel(1);
    unsigned char own[4];
    const std::uint16_t port = socket.OwnAddress(own);
    // Builds a port unreachable report, type 3 and code 3: 8 bytes of ICMP header, the quoted
    // 20-byte IP header and the first 8 bytes of the UDP header make 36.
    auto report = [&](std::uint16_t sourcePort)
    {
        std::vector<unsigned char> m(36, 0);
        m[0] = 3;
        m[1] = 3;
        unsigned char* ip = m.data() + 8;
        // Version 4 with a header of five 32-bit words, 20 bytes, which puts the quoted UDP header
        // at ip[20].
        ip[0] = 0x45;
        ip[9] = IPPROTO_UDP;
        ip[12] = 127;
        ip[15] = 1;
        // The source port goes high byte first: 40000 is 0x9C40 and is stored as 0x9C, 0x40. It is
        // the socket's own port, because the report quotes what the socket sent.
        ip[20] = static_cast<unsigned char>(sourcePort >> 8);
        ip[21] = static_cast<unsigned char>(sourcePort);
        return m;
    };
    // The cast wraps 65535 + 1 to 0, so the port differs from the socket's own in every case.
    auto other = report(static_cast<std::uint16_t>(port + 1));
    // A console line is dropped while another thread prints on the same console (the engine's
    // own trace): the check, which changes nothing, is asked again until its line is seen.
    for (int attempt = 0;
         attempt < 1000 && capture.Text().find("Icmp: port does not match\n") == std::string::npos; ++attempt)
        EXPECT_FALSE(socket.CheckIcmpMessage(other.data(), 36));
    EXPECT_NE(capture.Text().find("Icmp: port does not match\n"), std::string::npos);
    auto mine = report(port);
    EXPECT_FALSE(socket.CheckIcmpMessage(mine.data(), 35)); // too short to quote 28 bytes
    EXPECT_TRUE(socket.CheckIcmpMessage(mine.data(), 36));
    EXPECT_NE(capture.Text().find("Icmp: match found\n"), std::string::npos);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_DESTINATION_UNREACHABLE) == 1; }));
    EXPECT_EQ(owner.Events()[0].param, 3u);
    // The owner gets the quoted part only, 36 less the 8 bytes of ICMP header.
    EXPECT_EQ(owner.Events()[0].data.size(), 28u);
    TUdpSocket::statics.pConsole()->SetDebugLevel(0);
}

TEST(UdpSocket, ASendToAClosedPortComesBackAsAnUnreachableReport)
{
    TRecorder owner;
    TUdpSocket socket(owner.Queue(), "udp");
    SKIP_WITHOUT_RAW_ICMP();
    ASSERT_TRUE(socket.Open(nullptr, 0));
    const std::uint16_t closed = ClosedPort(SOCK_DGRAM);
    const T_IpInfo peer = Peer(closed);
    // The system limits the rate of its reports: ask a few times.
    for (int i = 0; i < 20 && owner.Count(MSG_DESTINATION_UNREACHABLE) == 0; ++i)
    {
        ASSERT_TRUE(socket.WriteTo(&peer, Bytes("anyone?"), 7));
        // The result is not checked: a quiet 200 ms just leads to the next try, and after 20 tries
        // the assertion below decides.
        owner.WaitFor([&] { return owner.Count(MSG_DESTINATION_UNREACHABLE) > 0; }, 200);
    }
    ASSERT_GE(owner.Count(MSG_DESTINATION_UNREACHABLE), 1u);
    const T_Event e = owner.Events()[0];
    EXPECT_EQ(e.param, 3u); // port unreachable
    ASSERT_EQ(e.data.size(), 28u);
    const auto* quoted = reinterpret_cast<const unsigned char*>(e.data.data());
    EXPECT_EQ(quoted[9], IPPROTO_UDP);
    // Bytes 20 and 21 of the quote hold the source port, 22 and 23 the destination, high byte
    // first.
    EXPECT_EQ(quoted[22] << 8 | quoted[23], closed);
    unsigned char own[4];
    EXPECT_EQ(quoted[20] << 8 | quoted[21], socket.OwnAddress(own));
    EXPECT_EQ(owner.Count(MSG_SOCKET_ERROR), 0u);
}

TEST(IcmpSocket, APingOfTheLoopbackIsAnsweredAndOnlyItsSenderHearsTheReply)
{
    TRecorder owner;
    TRecorder otherOwner("other");
    TIcmpSocket pinger(owner.Queue(), "ping");
    SKIP_WITHOUT_RAW_ICMP();
    // Made on another thread, so its identifier differs.
    std::unique_ptr<TIcmpSocket> bystander;
    // Joining at once makes sure the object is complete before this thread uses it.
    std::thread([&] { bystander = std::make_unique<TIcmpSocket>(otherOwner.Queue(), "other"); }).join();
    ASSERT_NE(bystander->Identifier(), pinger.Identifier());
    ASSERT_TRUE(pinger.Open());
    ASSERT_TRUE(bystander->Open());
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_TRUE(pinger.Ping(loopback, Bytes("payload"), 7));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_ICMP_ECHO_REPLY) == 1; }));
    EXPECT_EQ(owner.Events()[0].param, 0u);
    // The bystander's engine has read the reply too by the end of its next whole cycle.
    ASSERT_TRUE(otherOwner.Settle());
    EXPECT_EQ(otherOwner.Count(MSG_ICMP_ECHO_REPLY), 0u);

    // Closing reports the handle it had, delivered before Close returns.
    const int handle = bystander->Handle();
    bystander->Close();
    ASSERT_EQ(otherOwner.Count(MSG_SOCKET_CLOSED), 1u);
    EXPECT_EQ(otherOwner.Events().back().param, static_cast<std::uint32_t>(handle));
    bystander->Close();
    ASSERT_EQ(otherOwner.Count(MSG_SOCKET_CLOSED), 2u);
    // Unlike the UDP socket, this one reports every Close. The handle is then -1, which reads as
    // 0xFFFFFFFF unsigned.
    EXPECT_EQ(otherOwner.Events().back().param, 0xFFFFFFFFu);
}
