// The link client under a panel that misbehaves: more than the main window can read, an answer
// past the document limit, silence after a request. Real loopback sockets, the link's clock
// driven by the test.

#include "kov/net/Socket.h"
#include "tests/kov/net/SocketTestSupport.h"
#include "tests/winvyn/link/LinkClientFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace LinkTest;
using namespace KovLibrary;

namespace
{
// Writes the head, then the unit over and over, until the cap or until the link is gone.
class TPanelFlood
{
public:
    TPanelFlood(int handle, std::string head, const std::string& unit, std::size_t cap)
    {
        timeval tv{10, 0};
        ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::string chunk;
        while (chunk.size() < 64 * 1024)
            chunk += unit;
        m_thread = std::thread(
            [this, handle, head = std::move(head), chunk, cap]
            {
                if (!SendAll(handle, head))
                    return;
                while (m_sent < cap)
                    if (!SendAll(handle, chunk))
                        return;
                m_done = true;
            });
    }
    ~TPanelFlood() { m_thread.join(); }
    TPanelFlood(const TPanelFlood&) = delete;
    TPanelFlood& operator=(const TPanelFlood&) = delete;

    // The whole stream went out; false while it goes, or when the link ended it.
    bool Done() const { return m_done; }
    bool Failed() const { return m_failed; }
    std::size_t Sent() const { return m_sent; }

private:
    bool SendAll(int handle, const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();)
        {
            const ssize_t n = ::send(handle, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
            {
                m_failed = true;
                return false;
            }
            at += static_cast<std::size_t>(n);
            m_sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::atomic<std::size_t> m_sent{0};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

// The bytes the peer reads from the link until it closes; a NUL at the end when it did.
std::string ReadToEnd(int handle)
{
    std::string all;
    bool closed = false;
    WaitWhileMoving([&] { return closed; }, [&] { return all.size(); },
                    [&]
                    {
                        pollfd watched{handle, POLLIN, 0};
                        if (::poll(&watched, 1, 50) != 1)
                            return;
                        char bytes[4096];
                        const ssize_t n = ::recv(handle, bytes, sizeof bytes, 0);
                        if (n > 0)
                            all.append(bytes, static_cast<std::size_t>(n));
                        else
                            closed = true;
                    });
    return closed ? all + '\0' : all;
}

struct T_FloodCase
{
    const char* name;
    const char* head;
    const char* unit;
    std::size_t cap;
    // The link ends it as an answer past the limit; else every answer is read.
    bool endsLink;
};
} // namespace

// A panel that sends more than the main window parses: while the window lags, the link holds no
// more than its read mark (in received blocks handed over and not parsed); the window's pump never
// handles more than that at once (it answers within 1 s), and the link still sends. Endless
// answers are all read in the end; an endless document ends the link as a failure at its limit.
TEST_F(LinkClient, APanelFloodIsHeldAtTheReadMarkAndADocumentPastItsLimitEndsTheLink)
{
    constexpr std::uint32_t mark = 16 * 1024;
    settings.readMark = mark;
    for (const T_FloodCase& row :
         {T_FloodCase{"endless answers", "", "<RESULT></RESULT>", std::size_t{1} << 20, false},
          T_FloodCase{"endless document", "<RESULT>", "<B/>", std::size_t{16} << 20, true}})
    {
        SCOPED_TRACE(row.name);
        peer = std::make_unique<TRawPeer>();
        queue.Clear();
        window.received.clear();
        window.textsParsed = 0;
        Connect(false);
        const auto unparsed = [&]
        { return queue.Count(MSG_SOCKET_DATA) - static_cast<std::size_t>(window.textsParsed); };
        constexpr std::size_t blockBound = mark / TSocketClient::readSize + 2;
        {
            TPanelFlood flood(peer->Handle(), row.head, row.unit, row.cap);

            // The window parses nothing: each cycle of the engine would read five blocks more.
            ASSERT_TRUE(WaitUntilHolds([&] { return unparsed() >= mark / TSocketClient::readSize; }));
            ASSERT_TRUE(RunEngineCycles(20));
            EXPECT_LE(unparsed(), blockBound);
            EXPECT_LE(client->ReadHeld(), mark + TSocketClient::readSize);
            // Requests still go out.
            client->SendPassword("5203");
            EXPECT_EQ(peer->ReadUntil("</PASSWORD>"), "<PASSWORD>5203</PASSWORD>");

            const auto ended = [&] { return queue.Count(MSG_LINK_CLOSED, LF_DOCUMENT_TOO_LARGE) > 0; };
            const auto allRead = [&] { return flood.Done() && window.received.size() == flood.Sent(); };
            auto longest = std::chrono::steady_clock::duration::zero();
            std::uint32_t mostHeld = 0;
            EXPECT_TRUE(
                WaitWhileMoving([&] { return row.endsLink ? ended() : allRead(); },
                                [&] { return static_cast<std::size_t>(window.textsParsed) + flood.Sent(); },
                                [&]
                                {
                                    Platform::WaitMessage(5);
                                    const auto start = std::chrono::steady_clock::now();
                                    Platform::ProcessMessages();
                                    longest = std::max(longest, std::chrono::steady_clock::now() - start);
                                    mostHeld = std::max(mostHeld, client->ReadHeld());
                                }));
            EXPECT_LT(longest, std::chrono::seconds(1));
            EXPECT_LE(mostHeld, mark + TSocketClient::readSize);
            if (row.endsLink)
            {
                EXPECT_FALSE(client->IsConnected());
                EXPECT_EQ(client->Parser()->Held().elements, 0u);
                // The panel finds the link closed long before its stream is out.
                EXPECT_TRUE(WaitUntilHolds([&] { return flood.Failed(); }, 10000));
                EXPECT_LT(flood.Sent(), row.cap);
            }
            else
            {
                EXPECT_TRUE(client->IsConnected());
                EXPECT_EQ(queue.Count(MSG_LINK_CLOSED), 0u);
            }
        }
        DropClient();
    }
}

// A panel that takes the connection and says nothing is ended by the answer time-out, as a
// failure, after one LOGIN; one that answers is not, however long it then stays quiet.
TEST_F(LinkClient, ASilentPanelIsEndedByTheAnswerTimeOutAfterOneLogin)
{
    settings.answerTimeoutTicks = 20;
    Connect(false);
    Ticks(0, [&] { return !client->LoginTimer()->Running(); });
    EXPECT_EQ(peer->ReadUntil("</LOGIN>").find("<LOGIN>"), 0u);
    {
        // A request is sent and its timer started in one step under the client's lock.
        TLockGuard lock(*client);
        EXPECT_TRUE(client->AnswerTimer()->Running());
    }

    // Answered: nothing is awaited, and quiet is no failure.
    Answer("<RESULT></RESULT>");
    EXPECT_FALSE(client->AnswerTimer()->Running());
    Ticks(settings.answerTimeoutTicks * 2);
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(queue.Count(MSG_LINK_CLOSED), 0u);

    // Asked, and silent from then on.
    client->SendPassword("5203");
    EXPECT_EQ(peer->ReadUntil("</PASSWORD>"), "<PASSWORD>5203</PASSWORD>");
    std::uint32_t ticks = 0;
    Ticks(0,
          [&]
          {
              ++ticks;
              return !client->AnswerTimer()->Running();
          });
    EXPECT_LE(ticks, settings.answerTimeoutTicks + 2);
    // The link's end reaches the window after the timer's pass, however busy the machine.
    Ticks(0, [&] { return queue.Count(MSG_LINK_CLOSED, LF_NO_ANSWER) > 0; });
    EXPECT_FALSE(client->IsConnected());
    const std::string rest = ReadToEnd(peer->Handle());
    EXPECT_EQ(rest.find("<LOGIN>"), std::string::npos) << rest;
    EXPECT_EQ(rest.back(), '\0') << "the link was closed";
}
