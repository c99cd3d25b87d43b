// Every listener on the library's sockets against a peer that sends requests and never reads the
// answers: what the server queues for it stays near its send mark, the server stops reading it,
// so that its own window holds it back, and once nothing has gone for the send time-out the link
// is closed. The clock is the fixture's fake one, moved on by the test.

#include "kov/console/MonitorMenu.h"
#include "kov/device/bus/BusRegistration.h"
#include "kov/device/bus/MbusIpServer.h"
#include "kov/device/bus/MbusTunnel.h"
#include "kov/net/Comport.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"

#include "../BusTestSupport.h"
#include "../EventAgentSupport.h"
#include "tests/kov/net/SocketTestSupport.h"
#include "tools/common/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

using namespace KovLibrary;

namespace
{
constexpr std::uint32_t sendMark = 64 * 1024;
constexpr std::uint32_t readMark = 2 * 1024;
constexpr std::uint32_t sendTimeoutMs = 5000;
// What the attacker sends at most: far more answers than any bound, were they all queued.
constexpr std::size_t attackBytes = 64u << 20;

// The most of what the connections on the engine tell.
std::uint64_t Most(std::uint32_t (TSocketClient::*what)() const)
{
    std::uint64_t most = 0;
    if (TSocketListener* listener = TBaseSocket::Listener())
        for (TListenThread* thread = listener->First(); thread; thread = thread->Next())
            thread->Find(
                [&](TFileDescriptor* descriptor)
                {
                    if (auto* connection = dynamic_cast<TSocketClient*>(descriptor))
                        most = std::max<std::uint64_t>(most, (connection->*what)());
                    return false;
                });
    return most;
}

// The most bytes any connection on the engine has queued and not sent.
std::uint64_t MostQueued()
{
    return Most(&TSocketClient::Pending);
}

int Unsent(int handle)
{
    int bytes = 0;
    ::ioctl(handle, SIOCOUTQ, &bytes);
    return bytes;
}

// Reads until the text has come; false when the link ended or it did not come in time.
bool ReadUntil(int handle, const std::string& text)
{
    std::string got;
    while (got.find(text) == std::string::npos)
    {
        pollfd in{handle, POLLIN, 0};
        if (::poll(&in, 1, 4000) <= 0)
            return false;
        char bytes[4096];
        const ssize_t n = ::recv(handle, bytes, sizeof bytes, 0);
        if (n <= 0)
            return false;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return true;
}

// A listener under attack: where it listens, how a connection gets answers, and what bytes of
// answers one byte of requests may cost at most.
class TListenerRow
{
public:
    virtual ~TListenerRow() = default;
    virtual std::uint16_t Port() = 0;
    // Readies a new connection to be answered (admission, login); false when it is not.
    virtual bool Admit(int) { return true; }
    // A run of requests, each answered.
    virtual std::string Requests() = 0;
    virtual std::uint32_t AnswerPerByte() = 0;
};

// The library's server with an owner that answers each byte with 16.
class TAnsweringServer final : public TListenerRow
{
public:
    TAnsweringServer()
    {
        m_owner.onMessage = [](TMessage* message)
        {
            if (message->id != MSG_SOCKET_DATA)
                return;
            if (auto* connection = dynamic_cast<TSocketClient*>(message->sender))
            {
                const std::string answer(16u * message->length, 'a');
                connection->Write(reinterpret_cast<const unsigned char*>(answer.data()),
                                  static_cast<std::uint16_t>(answer.size()));
            }
        };
        m_server.SetReadMark(readMark);
        m_server.SetSendMark(sendMark);
        m_server.SetSendTimeout(sendTimeoutMs);
        m_server.Open("127.0.0.1", 0);
    }
    std::uint16_t Port() override
    {
        unsigned char address[4];
        return m_server.OwnAddress(address);
    }
    std::string Requests() override { return std::string(1024, 'r'); }
    std::uint32_t AnswerPerByte() override { return 16; }

private:
    TRecorder m_owner{"answering"};
    TServerSocket m_server{m_owner.Queue(), "answering"};
};

// The serving side of the bus over TCP (bussim's), 40 devices listed at each request.
class TBusServer final : public TListenerRow
{
public:
    static constexpr unsigned char port = 237;

    TBusServer()
    {
        TComport::SetDevicePath(port, "/nonexistent/bus");
        T_MbusIpSettings settings;
        settings.port = 0;
        settings.readMark = readMark;
        settings.sendMark = sendMark;
        settings.sendTimeoutMs = sendTimeoutMs;
        TMbusTunnel::SetSettings(settings);
        m_server = std::make_unique<TMbusIpServer>(nullptr, port);
    }
    ~TBusServer() override
    {
        m_server.reset();
        TMbusTunnel::SetSettings(T_MbusIpSettings{});
        TComport::SetDevicePath(port, "");
    }
    std::uint16_t Port() override { return m_server->ListeningPort(); }
    bool Admit(int handle) override
    {
        std::string adds;
        for (std::uint32_t k = 0; k < 40; ++k)
        {
            const unsigned char fields[] = {1, 0, 2, static_cast<unsigned char>(k), 3};
            adds += Message(64, fields, sizeof fields);
        }
        adds += Message(65, nullptr, 0);
        ToolSockets::SendAll(handle, adds.data(), adds.size());
        // The list's one message: its length byte, the command and 40 records.
        std::string got;
        while (got.size() < 2 + 40 * 5)
        {
            pollfd in{handle, POLLIN, 0};
            char bytes[512];
            if (::poll(&in, 1, 4000) <= 0)
                return false;
            const ssize_t n = ::recv(handle, bytes, sizeof bytes, 0);
            if (n <= 0)
                return false;
            got.append(bytes, static_cast<std::size_t>(n));
        }
        return true;
    }
    std::string Requests() override
    {
        std::string run;
        for (int k = 0; k < 512; ++k)
            run += Message(65, nullptr, 0);
        return run;
    }
    // 202 bytes for 2.
    std::uint32_t AnswerPerByte() override { return 101; }

private:
    std::string Message(unsigned char command, const unsigned char* fields, std::size_t count)
    {
        const std::vector<unsigned char> message = m_tunnel.Build(command, fields, count);
        return std::string(message.begin(), message.end());
    }

    TMbusTunnel m_tunnel{T_MbusIpSettings{}.tunnelKey};
    std::unique_ptr<TMbusIpServer> m_server;
};

// The debug console, logged in: each "VV" shows the version page and then the main menu.
class TDebugConsole final : public TListenerRow
{
public:
    TDebugConsole()
    {
        T_MonitorSettings settings;
        settings.port = 0;
        settings.userName = "admin";
        settings.password = "s3cret";
        settings.readMark = readMark;
        settings.sendMark = sendMark;
        settings.sendTimeoutMs = sendTimeoutMs;
        m_menu = std::make_unique<TMonitorMenu>(settings, nullptr);
    }
    std::uint16_t Port() override { return m_menu->Port(); }
    bool Admit(int handle) override
    {
        const std::string login = "admin\r\ns3cret\r\n";
        ToolSockets::SendAll(handle, login.data(), login.size());
        return ReadUntil(handle, "Your choice : ");
    }
    std::string Requests() override
    {
        std::string run;
        for (int k = 0; k < 512; ++k)
            run += "VV";
        return run;
    }
    // Under 1 KiB of pages for 2 bytes.
    std::uint32_t AnswerPerByte() override { return 512; }

private:
    std::unique_ptr<TMonitorMenu> m_menu;
};

struct T_Row
{
    const char* name;
    std::function<std::unique_ptr<TListenerRow>()> make;
};

class SendBudgetTest : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        UseModuleBus();
    }
};
} // namespace

TEST_F(SendBudgetTest, APeerThatReadsNoAnswersIsHeldAtTheMarkAndClosedOnceNothingGoes)
{
    const T_Row rows[] = {
        {"library server", [] { return std::make_unique<TAnsweringServer>(); }},
        {"bus over TCP serving side", [] { return std::make_unique<TBusServer>(); }},
        {"debug console", [] { return std::make_unique<TDebugConsole>(); }},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<TListenerRow> listener = row.make();
        ASSERT_NE(listener->Port(), 0);
        // A small window of its own, so that the server's answers soon find the kernel full.
        const int attacker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int window = 4096;
        ::setsockopt(attacker, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        const sockaddr_in address = Loopback(listener->Port());
        ASSERT_EQ(::connect(attacker, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(listener->Admit(attacker));

        // Answers to what was read before the reading paused may pass the mark: a read past the
        // owner's read mark at most.
        const std::uint64_t bound =
            sendMark + std::uint64_t{listener->AnswerPerByte()} * (readMark + TSocketClient::readSize);
        const std::string requests = listener->Requests();
        std::uint64_t most = 0;
        std::size_t sent = 0;
        // A window shut for a whole second: the server has stopped reading, not merely been
        // kept off the processor by a loaded machine.
        int closedWindows = 0;
        while (sent < attackBytes && most <= bound && closedWindows < 20)
        {
            const ssize_t n = ::send(attacker, requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
            {
                sent += static_cast<std::size_t>(n);
                closedWindows = 0;
            }
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                pollfd out{attacker, POLLOUT, 0};
                closedWindows += ::poll(&out, 1, 50) == 0 ? 1 : 0;
            }
            else
                break;
            most = std::max(most, MostQueued());
        }
        // The owner answers what it had read before the pause.
        ASSERT_TRUE(WaitUntilHolds([] { return Most(&TSocketClient::ReadHeld) == 0; }));
        ASSERT_TRUE(RunEngineCycles(5));
        most = std::max(most, MostQueued());
        EXPECT_LE(most, bound) << "queued for a peer that reads nothing";
        EXPECT_LT(sent, attackBytes) << "every request taken";
        // Paused: the server leaves the peer's requests in its window.
        EXPECT_GT(Unsent(attacker), 0);
        EXPECT_GT(MostQueued(), 0u) << "the link is kept while within its time";

        clock.Advance(sendTimeoutMs - 1);
        ASSERT_TRUE(RunEngineCycles(3));
        EXPECT_GT(MostQueued(), 0u) << "closed before its time";
        // Bytes the peer's window still let through before it shut start the time again.
        clock.Advance(1);
        ASSERT_TRUE(RunEngineCycles(3));
        for (int more = 0; more < 3 && MostQueued() > 0; ++more)
        {
            clock.Advance(sendTimeoutMs);
            ASSERT_TRUE(RunEngineCycles(3));
        }
        EXPECT_TRUE(WaitUntilHolds([] { return MostQueued() == 0; })) << "the stalled link closed";
        pollfd ended{attacker, POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 4000), 1);
        EXPECT_TRUE(ended.revents & (POLLERR | POLLHUP | POLLIN));
        ::close(attacker);
    }
}
