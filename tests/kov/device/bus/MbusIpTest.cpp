#include "kov/device/bus/BusRegistration.h"
#include "kov/device/bus/MbusIpServer.h"
#include "kov/device/bus/MbusIpSlave.h"
#include "kov/device/bus/MbusTunnel.h"
#include "kov/net/Comport.h"
#include "kov/net/SocketClient.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/Timer.h"

#include "../BusTestSupport.h"
#include "../EventAgentSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessLoad.h"
#include "tools/common/LoopbackSockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

using namespace KovLibrary;

namespace
{
using TBytes = std::vector<unsigned char>;

TBytes Enciphered(TBytes plain, std::uint16_t key = 19573)
{
    T_EncryptionKey record;
    record.Type = ENC_KOV;
    record.Key[0] = static_cast<std::uint8_t>(key);
    record.Key[1] = static_cast<std::uint8_t>(key >> 8);
    std::unique_ptr<TEncryption> cipher(TEncryption::Create(&record));
    cipher->Encrypt(plain.data(), plain.size());
    return plain;
}

// The other end of the tunnel, on a plain socket: it sends and reads tunnel messages.
class TTunnelPeer
{
public:
    explicit TTunnelPeer(int handle) : m_handle(handle) {}
    ~TTunnelPeer()
    {
        if (m_handle >= 0)
            ::close(m_handle);
    }
    void Send(unsigned char command, const TBytes& fields)
    {
        const TBytes message = m_tunnel.Build(command, fields.data(), fields.size());
        ToolSockets::SendAll(m_handle, message.data(), message.size());
    }
    void SendRaw(const TBytes& bytes) { ToolSockets::SendAll(m_handle, bytes.data(), bytes.size()); }
    // The next tunnel message (command first); empty when the connection ended or after patience.
    TBytes Next()
    {
        TBytes body;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_tunnel.Next(body))
        {
            pollfd in{m_handle, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || ::poll(&in, 1, 100) < 0)
                return {};
            if (!(in.revents & (POLLIN | POLLHUP)))
                continue;
            unsigned char bytes[512];
            const ssize_t n = ::recv(m_handle, bytes, sizeof bytes, 0);
            if (n <= 0)
                return {};
            m_tunnel.Receive(bytes, static_cast<std::size_t>(n));
        }
        return body;
    }
    // The next message of that command, skipping others.
    TBytes NextOf(unsigned char command)
    {
        for (TBytes body = Next(); !body.empty(); body = Next())
            if (body[0] == command)
                return body;
        return {};
    }
    int Handle() const { return m_handle; }

private:
    int m_handle;
    TMbusTunnel m_tunnel{19573};
};

TBytes Serial(std::uint32_t serial)
{
    return {static_cast<unsigned char>(serial >> 24), static_cast<unsigned char>(serial >> 16),
            static_cast<unsigned char>(serial >> 8), static_cast<unsigned char>(serial)};
}

TBytes Join(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MbusIpTest : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        UseModuleBus();
    }
    void TearDown() override { TMbusTunnel::SetSettings(T_MbusIpSettings{}); }

    TReportDispatcher reports;
};
} // namespace

TEST(MbusTunnel, MessagesAreLengthPrefixedAndEncipheredAsOneRange)
{
    TMbusTunnel tunnel(19573);
    EXPECT_EQ(tunnel.Build(65, nullptr, 0), Join({1}, Enciphered({0x41})));
    const TBytes two = Join(tunnel.Build(1, Serial(7).data(), 4), tunnel.Build(65, nullptr, 0));
    TBytes body;
    tunnel.Receive(two.data(), 3);
    EXPECT_FALSE(tunnel.Next(body)) << "split: waits for the rest";
    tunnel.Receive(two.data() + 3, two.size() - 3);
    ASSERT_TRUE(tunnel.Next(body));
    EXPECT_EQ(body, Join({1}, Serial(7)));
    ASSERT_TRUE(tunnel.Next(body)) << "two in one segment";
    EXPECT_EQ(body, TBytes{65});
    EXPECT_FALSE(tunnel.Next(body));
    EXPECT_TRUE(tunnel.Build(5, TBytes(255).data(), 255).empty()) << "too long for the length byte";
}

TEST_F(MbusIpTest, DeviceSideRegistersAsksAndCarriesBlocks)
{
    std::uint16_t port = 0;
    const int listener = ToolSockets::ListenLoopback(0, port);
    ASSERT_GE(listener, 0);
    T_MbusIpSettings settings;
    settings.port = port;
    TMbusTunnel::SetSettings(settings);
    const unsigned char loopback[4] = {127, 0, 0, 1};
    TMbusIpSlave bus(reports.Queue(), loopback);
    TTunnelPeer peer(::accept(listener, nullptr, nullptr));
    ::close(listener);

    EXPECT_EQ(peer.Next(), TBytes{65}) << "the device list first";
    auto* driver = new TTestDriver(0x02000009, reports.Queue());
    std::unique_ptr<TTestDriver> owned(driver);
    ASSERT_TRUE(bus.Add(driver, 3));
    EXPECT_EQ(peer.Next(), Join(Join({64}, Serial(0x02000009)), {3}));

    // A list naming a serial we do not hold, and cut short after it.
    peer.Send(66, Join(Join(Serial(0x01000077), {1}), {0x02, 0x00}));
    EXPECT_EQ(peer.NextOf(17), Join({17}, Serial(0x01000077)));

    peer.Send(2, Serial(0x02000009));
    EXPECT_EQ(peer.NextOf(5), Join(Join({5}, Serial(0x02000009)), {0, 2, 2})) << "the driver programs";
    EXPECT_EQ(peer.NextOf(5), Join(Join({5}, Serial(0x02000009)), {0, 0})) << "TYPE_CHECK";
    EXPECT_TRUE(driver->Connected());
    driver->Send(nullptr, 0);
    EXPECT_EQ(peer.NextOf(5), Join({5}, Serial(0x02000009))) << "an empty block: the serial only";

    peer.Send(5, Serial(0x02000009)); // too short to hold the zero byte
    peer.Send(5, Join(Serial(0x02000009), {0, 6, 1}));
    peer.Send(65, {}); // stands for the check that the next one arrived
    peer.Send(3, Serial(0x02000009));
    for (int i = 0; i < 2000 && driver->Connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reports.Queue()->FlushMessages(nullptr);
    EXPECT_EQ(reports.Count(MSG_DATA_INDICATION), 1u);
    EXPECT_EQ(driver->Data(), std::vector<std::string>{std::string("\x06\x01", 2)});
    EXPECT_FALSE(driver->Connected());

    const std::size_t before = reports.Count(MSG_DISCONNECT_INDICATION);
    ::shutdown(peer.Handle(), SHUT_RDWR);
    // The link goes down before its 436 is posted: the report is what to wait for.
    EXPECT_TRUE(WaitUntil([&] { return reports.Count(MSG_DISCONNECT_INDICATION) == before + 1; }))
        << "436 for the device";
    EXPECT_FALSE(bus.LinkUp());
    {
        // Bus lock: the loss of the link has been handled whole, so no second 436 is on its way.
        TLockGuard handled(bus);
    }
    reports.Queue()->FlushMessages(nullptr);
    EXPECT_EQ(reports.Count(MSG_DISCONNECT_INDICATION), before + 1);
    bus.Remove(0x02000009);
}

TEST_F(MbusIpTest, ServingSideAdmitsOnlyItsPeersAndSplitsLongDeviceLists)
{
    constexpr unsigned char port = 233;
    TComport::SetDevicePath(port, "/nonexistent/bus");
    T_MbusIpSettings settings;
    settings.port = 0;
    settings.peers = "127.0.0.2";
    TMbusTunnel::SetSettings(settings);
    TMbusIpServer server(nullptr, port);
    const std::uint16_t listening = server.ListeningPort();
    ASSERT_NE(listening, 0);
    {
        TTunnelPeer stranger(ToolSockets::ConnectIpv4("127.0.0.1", listening));
        EXPECT_TRUE(stranger.Next().empty()) << "closed: not a configured peer";
        EXPECT_FALSE(server.HasClient());
    }
    settings.peers = "127.0.0.2,127.0.0.1";
    TMbusTunnel::SetSettings(settings);
    TTunnelPeer client(ToolSockets::ConnectIpv4("127.0.0.1", listening));
    for (std::uint32_t k = 0; k < 60; ++k)
        client.Send(64, Join(Serial(0x01000100 + k), {3}));
    client.Send(16, Serial(0x01000100)); // too short for its new serial and priority
    client.Send(5, Serial(0x01000101));  // a data request without a block
    client.Send(65, {});
    const TBytes first = client.NextOf(66);
    const TBytes second = client.NextOf(66);
    EXPECT_EQ(first.size(), 1u + 50 * 5);
    EXPECT_EQ(second.size(), 1u + 10 * 5);
    EXPECT_EQ(TBytes(first.begin() + 1, first.begin() + 6), Join(Serial(0x01000100), {0}));
    EXPECT_TRUE(server.HasClient());
    TComport::SetDevicePath(port, "");
}

// An admitted client streams zero bytes, the length byte of no message, while the serving side's
// handler is held up: the connection reads no further than its mark, so the memory held stays
// within the bound, and once the handler runs again it takes the zeros in one step each and
// answers the client's next request within the stated time.
TEST_F(MbusIpTest, AClientStreamingZeroBytesIsHeldBackAndServedAfterwards)
{
    constexpr unsigned char port = 235;
    constexpr std::size_t streamed = 16u << 20;
    constexpr std::int64_t boundKiB = 8 * 1024;
    const auto answerTime = std::chrono::seconds(2 * TestSupport::sanitizerSlowdown);
    TComport::SetDevicePath(port, "/nonexistent/bus");
    T_MbusIpSettings settings;
    settings.port = 0;
    TMbusTunnel::SetSettings(settings);
    TMbusIpServer server(nullptr, port);
    TTunnelPeer client(ToolSockets::ConnectIpv4("127.0.0.1", server.ListeningPort()));
    client.Send(65, {});
    ASSERT_FALSE(client.NextOf(66).empty()) << "admitted";
    const std::int64_t before = TestSupport::StatusKiB("self", "VmRSS");
    // Times the stream found the socket's buffers full: once the serving side stops reading,
    // they stay full until it reads again.
    std::atomic<unsigned> full{0};
    std::thread stream(
        [&]
        {
            const TBytes zeros(64u << 10, 0);
            for (std::size_t sent = 0; sent < streamed;)
            {
                const ssize_t n =
                    ::send(client.Handle(), zeros.data(), std::min(zeros.size(), streamed - sent),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                {
                    ++full;
                    pollfd writable{client.Handle(), POLLOUT, 0};
                    static_cast<void>(::poll(&writable, 1, 100));
                }
                else if (n < 0 && errno != EINTR)
                    return;
            }
        });
    {
        // The attack's time: what the serving side reads meanwhile is queued for its handler,
        // until the bytes held reach the mark and its reading pauses.
        TLockGuard handlerHeld(server);
        const std::uint32_t mark = TMbusTunnel::Settings().readMark;
        EXPECT_TRUE(WaitUntil([&] { return server.ClientReadHeld() >= mark; })) << "reading paused";
        const unsigned fullAtMark = full;
        EXPECT_TRUE(WaitUntil([&] { return full > fullAtMark; })) << "the stream held back";
        EXPECT_LE(server.ClientReadHeld(), mark + TSocketClient::readSize);
        if (TestSupport::memoryTells)
        {
            EXPECT_LT(TestSupport::StatusKiB("self", "VmRSS") - before, boundKiB);
        }
    }
    stream.join();
    const auto sent = std::chrono::steady_clock::now();
    client.Send(65, {});
    EXPECT_FALSE(client.NextOf(66).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, answerTime);
    if (TestSupport::memoryTells)
    {
        EXPECT_LT(TestSupport::StatusKiB("self", "VmRSS") - before, boundKiB);
    }
    TComport::SetDevicePath(port, "");
}

// The device side registers its discovery slots like devices; the serving side's bus has slots
// of its own, so they make no drivers: adding one enables the bus's slot, a disconnect
// request disables it again.
TEST_F(MbusIpTest, ServingSideTakesTheDeviceSidesSlotsAsItsBussSlotsNotAsDevices)
{
    constexpr unsigned char port = 234;
    TComport::SetDevicePath(port, "/nonexistent/bus");
    T_MbusIpSettings settings;
    settings.port = 0;
    TMbusTunnel::SetSettings(settings);
    TMbusIpServer server(nullptr, port);
    ASSERT_NE(server.ListeningPort(), 0);
    TTunnelPeer client(ToolSockets::ConnectIpv4("127.0.0.1", server.ListeningPort()));
    // The device list answers after every request before it: a barrier.
    auto handled = [&client]
    {
        client.Send(65, {});
        return !client.NextOf(66).empty();
    };

    client.Send(64, Join(Serial(0x01FFFFFF), {5}));
    client.Send(64, Join(Serial(0x02FFFFFF), {5}));
    client.Send(2, Serial(0x02FFFFFF));
    ASSERT_TRUE(handled());
    EXPECT_EQ(server.Manager()->GetFirst(), nullptr) << "no driver for a slot";
    TBusType* bus = server.Manager()->Buses()->GetFirst();
    ASSERT_NE(bus, nullptr);
    {
        TLockGuard guard(*bus);
        EXPECT_FALSE(bus->Get(0x01FFFFFF)->Disabled());
        EXPECT_TRUE(bus->Get(0x02FFFFFF)->Disabled());
    }
    client.Send(2, Serial(0x01FFFFFF));
    client.Send(17, Serial(0x02FFFFFF));
    ASSERT_TRUE(handled());
    {
        TLockGuard guard(*bus);
        EXPECT_TRUE(bus->Get(0x01FFFFFF)->Disabled());
        EXPECT_NE(bus->Get(0x02FFFFFF), nullptr) << "the bus keeps its slot";
    }
    client.Send(1, Serial(0x01FFFFFF));
    ASSERT_TRUE(handled());
    {
        TLockGuard guard(*bus);
        EXPECT_FALSE(bus->Get(0x01FFFFFF)->Disabled());
    }
    TComport::SetDevicePath(port, "");
}

TEST_F(MbusIpTest, RemovingTheLastDeviceDeletesTheIpBusThatKeepsItsSlots)
{
    T_MbusIpSettings settings;
    settings.port = 1; // nobody listens: the bus keeps trying
    TMbusTunnel::SetSettings(settings);
    TDeviceManager manager(reports.Queue());
    const unsigned char loopback[4] = {127, 0, 0, 1};
    TBusType* bus = manager.AddIpSlaveBus(loopback);
    ASSERT_NE(bus, nullptr);
    TBusDevice* device = manager.CreateDevice(0x02000011, reports.Queue());
    manager.ConnectDevice(device, bus, 0);
    EXPECT_EQ(device->Bus(), bus);
    EXPECT_EQ(bus->Size(), 14u) << "thirteen discovery slots and the device";
    EXPECT_TRUE(manager.Remove(0x02000011));
    EXPECT_EQ(manager.Buses()->GetFirst(), nullptr);
}

// A watcher on another thread takes a share of the class timer list: the last bus going does
// not free it under the watcher, and the next bus makes a new one.
TEST_F(MbusIpTest, AShareOfTheClassTimerListOutlivesTheLastSlaveBus)
{
    T_MbusIpSettings settings;
    settings.port = 1; // nobody listens: the bus keeps trying
    TMbusTunnel::SetSettings(settings);
    ASSERT_EQ(TMbusIpSlave::Timers(), nullptr) << "no slave bus is left";
    const unsigned char loopback[4] = {127, 0, 0, 1};
    auto bus = std::make_unique<TMbusIpSlave>(reports.Queue(), loopback);
    std::shared_ptr<TTimerList> share = TMbusIpSlave::Timers();
    ASSERT_NE(share, nullptr);
    const std::weak_ptr<TTimerList> seen = share;
    bus.reset();
    EXPECT_EQ(TMbusIpSlave::Timers(), nullptr);
    EXPECT_FALSE(seen.expired()) << "kept for the share";
    share.reset();
    EXPECT_TRUE(seen.expired()) << "deleted with the last share";
}

// A client's adds make a device each only up to the bound: one for each address of the bus by
// default; past it they are refused, while adding one already there stays harmless.
TEST_F(MbusIpTest, ServingSideKeepsNoMoreDevicesThanItsBound)
{
    EXPECT_EQ(T_MbusIpSettings{}.maxDevices, 1u + TMbusRs485::lastAddress - TMbusRs485::firstAddress);
    constexpr unsigned char port = 239;
    TComport::SetDevicePath(port, "/nonexistent/bus");
    T_MbusIpSettings settings;
    settings.port = 0;
    settings.maxDevices = 5;
    TMbusTunnel::SetSettings(settings);
    TMbusIpServer server(nullptr, port);
    TTunnelPeer client(ToolSockets::ConnectIpv4("127.0.0.1", server.ListeningPort()));
    for (std::uint32_t k = 0; k < 8; ++k)
        client.Send(64, Join(Serial(0x01000200 + k), {3}));
    client.Send(64, Join(Serial(0x01000200), {3}));
    client.Send(65, {});
    const TBytes list = client.NextOf(66);
    EXPECT_EQ(list.size(), 1u + 5 * 5);
    EXPECT_EQ(server.Manager()->Size(), 5u);
    client.Send(17, Serial(0x01000200));
    client.Send(64, Join(Serial(0x01000207), {3}));
    client.Send(65, {});
    const TBytes after = client.NextOf(66);
    ASSERT_EQ(after.size(), 1u + 5 * 5);
    EXPECT_EQ(TBytes(after.end() - 5, after.end() - 1), Serial(0x01000207)) << "room again once one went";
    TComport::SetDevicePath(port, "");
}
