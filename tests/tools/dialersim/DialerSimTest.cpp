/*
 * Tests the dialer service over a real loopback socket. TServiceClient sends raw XML requests and
 * compares the bytes that come back; a TEchoPeer plays the panel that a connect request calls. The
 * service keeps calls between requests, so the order of requests decides their answers, and what
 * it received is inspected separately through Requests() after waiting for the expected count. One
 * test calls ParseDialerRequest directly, without a socket, and the last drives a bare socket
 * because it must refuse to read.
 */
#include "tools/dialersim/DialerSim.h"

#include "tests/winvyn/link/RouteTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace RouteTest;

namespace
{
// A raw service client on loopback.
class TServiceClient
{
public:
    explicit TServiceClient(std::uint16_t port)
    {
        m_handle = ToolSockets::ConnectIpv4("127.0.0.1", port);
        m_connected = m_handle >= 0;
    }
    ~TServiceClient() { ::close(m_handle); }
    bool Connected() const { return m_connected; }
    void Send(const std::string& text) { ::send(m_handle, text.data(), text.size(), MSG_NOSIGNAL); }
    // Reads until the expected text's length has arrived.
    std::string Expect(const std::string& expected)
    {
        // Asks only for the bytes still lacking: with 60 expected and 20 pending it reads 40 more.
        // The std::min keeps the unsigned subtraction from wrapping when more is pending than
        // expected, in which case it asks for 0.
        m_pending += ReadAtLeast(m_handle, expected.size() - std::min(expected.size(), m_pending.size()));
        std::string got = m_pending.substr(0, expected.size());
        // What arrived beyond this answer stays in m_pending for the next Expect, since TCP keeps
        // no boundary between two answers.
        m_pending.erase(0, expected.size());
        return got;
    }

private:
    int m_handle{-1};
    bool m_connected{false};
    std::string m_pending;
};
} // namespace

// The service's answers, exactly as the program's dialer reads them.
TEST(DialerSim, AnswersEachRequest)
{
    TDialerSim service;
    TEchoPeer panel;
    TServiceClient client(service.Port());
    ASSERT_TRUE(client.Connected());
    const std::string port = std::to_string(panel.Port());
    const std::string closed = std::to_string(ClosedPort());
    struct Case
    {
        std::string request;
        std::string answer;
    } cases[] = {
        {"<REQUEST type=\"data\"><MSN>5</MSN><DATA>BIwA</DATA></REQUEST>",
         "<RESPONSE type=\"data\"><MSN>5</MSN><ERROR>no call</ERROR></RESPONSE>"},
        {"<REQUEST type=\"connect\"><MSN>5</MSN><IP>127.0.0.1</IP><PORTNR>" + closed + "</PORTNR></REQUEST>",
         "<RESPONSE type=\"disconnect\"><MSN>5</MSN><CAUSE>no answer</CAUSE></RESPONSE>"},
        {"<REQUEST type=\"connect\"><MSN>0301234567</MSN><IP>127.0.0.1</IP><PORTNR>" + port +
             "</PORTNR></REQUEST>",
         "<RESPONSE type=\"connect\"><MSN>0301234567</MSN></RESPONSE>"},
        // The echo comes back as data of the panel.
        {"<REQUEST type=\"data\"><MSN>0301234567</MSN><DATA>BIwA</DATA></REQUEST>",
         "<RESPONSE type=\"data\"><MSN>0301234567</MSN><DATA>BIwA</DATA></RESPONSE>"},
        {"<REQUEST type=\"connect\"><MSN>0301234567</MSN><IP>127.0.0.1</IP><PORTNR>" + port +
             "</PORTNR></REQUEST>",
         "<RESPONSE type=\"connect\"><MSN>0301234567</MSN><ERROR>call already up</ERROR></RESPONSE>"},
        {"<REQUEST type=\"disconnect\"><MSN>0301234567</MSN></REQUEST>",
         "<RESPONSE type=\"disconnect\"><MSN>0301234567</MSN><CAUSE>hung up</CAUSE></RESPONSE>"},
        {"<REQUEST type=\"disconnect\"><MSN>0301234567</MSN></REQUEST>",
         "<RESPONSE type=\"disconnect\"><MSN>0301234567</MSN><CAUSE>no call</CAUSE></RESPONSE>"},
        {"<REQUEST type=\"dial\"><MSN>1</MSN></REQUEST>",
         "<RESPONSE type=\"dial\"><MSN>1</MSN><ERROR>unknown request</ERROR></RESPONSE>"},
    };
    // The cases share one client and one service, so their order matters: the call set up by the
    // third is used by the fourth, blocks the fifth and is ended by the sixth, which leaves none
    // for the seventh.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        client.Send(c.request);
        EXPECT_EQ(client.Expect(c.answer), c.answer);
    }
    // All eight requests are counted, the refused ones and the unknown "dial" among them, so the
    // indexes below match those of the cases.
    ASSERT_TRUE(service.WaitForRequests(std::size(cases)));
    const auto requests = service.Requests();
    EXPECT_EQ(requests[2].type, "connect");
    EXPECT_EQ(requests[2].msn, "0301234567");
    EXPECT_EQ(requests[2].ip, "127.0.0.1");
    EXPECT_EQ(requests[2].port, port);
    // The request's DATA text arrives here decoded to three bytes, while the fourth answer carries
    // the echo encoded again: both directions are checked.
    EXPECT_EQ(requests[3].data, std::string("\x01\x02\x03", 3));
}

// Requests cut anywhere are put together; entities in texts are resolved; the panel's hang-up
// is reported.
TEST(DialerSim, PiecesAndHangUp)
{
    TDialerSim service;
    TEchoPeer panel;
    TServiceClient client(service.Port());
    const std::string request = "<REQUEST type=\"connect\"><MSN>a&amp;b</MSN><IP>127.0.0.1</IP><PORTNR>" +
                                std::to_string(panel.Port()) + "</PORTNR></REQUEST>";
    // Pieces of 7 bytes split the tags themselves, as in "<REQUES" and "T type=". TCP may still
    // join neighbouring pieces before the service reads them.
    for (std::size_t i = 0; i < request.size(); i += 7)
        client.Send(request.substr(i, 7));
    const std::string up = "<RESPONSE type=\"connect\"><MSN>a&amp;b</MSN></RESPONSE>";
    EXPECT_EQ(client.Expect(up), up);
    ASSERT_TRUE(service.WaitForRequests(1));
    EXPECT_EQ(service.Requests()[0].msn, "a&b");
    // One client and one call must be counted before the hang-up, or there might be no call yet to
    // end. Afterwards the count is 1 and 0: the client outlives its call.
    ASSERT_TRUE(service.WaitFor(1, 1));
    service.HangUpCalls();
    const std::string end =
        "<RESPONSE type=\"disconnect\"><MSN>a&amp;b</MSN><CAUSE>remote hang-up</CAUSE></RESPONSE>";
    EXPECT_EQ(client.Expect(end), end);
    ASSERT_TRUE(service.WaitFor(1, 0));
}

TEST(DialerSim, ParsesRequests)
{
    TDialerSim::T_Request request;
    EXPECT_FALSE(ParseDialerRequest("<RESPONSE type=\"data\"/>", request));
    ASSERT_TRUE(ParseDialerRequest("<REQUEST type=\"data\"><MSN>7</MSN><DATA></DATA></REQUEST>", request));
    EXPECT_EQ(request.type, "data");
    EXPECT_EQ(request.msn, "7");
    EXPECT_TRUE(request.hasData);
    EXPECT_EQ(request.data, "");
    // The same request object is parsed into again on purpose: hasData was true from the parse
    // before and must be reset when there is no DATA element. An empty element, as above, still
    // counts as data.
    ASSERT_TRUE(ParseDialerRequest("<REQUEST type=\"disconnect\"><MSN>7</MSN></REQUEST>", request));
    EXPECT_FALSE(request.hasData);
}

// A client that asks and never reads its answers is closed once they have waited the send
// time-out untaken, long before its idle time-out; while they wait at the mark it is not read.
TEST(DialerSim, AClientThatNeverReadsIsClosedAtTheSendTimeout)
{
    TDialerSim service(0, TDialerSim::defaultCallTimeout, TDialerSim::DefaultAdmission(),
                       std::chrono::milliseconds(300));
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because the TCP window is negotiated in the handshake. A small buffer
    // lets the unread answers back up into the service soon.
    const int window = 4096;
    ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(service.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::string requests;
    // One batch is 256 requests of 60 bytes, and each draws a 67-byte answer, so about 17 kB of
    // answers meets a receive buffer of a few kB.
    for (int i = 0; i < 256; ++i)
        requests += "<REQUEST type=\"data\"><MSN>5</MSN><DATA>BIwA</DATA></REQUEST>";
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + TestSupport::patience;
    while (!closed && std::chrono::steady_clock::now() < end)
    {
        // Once the service stops reading, a blocking send would hang here. EAGAIN therefore means
        // only that the buffers are full, while another error, such as a reset, means the service
        // has closed the link.
        const ssize_t n = ::send(handle, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        pollfd fd{handle, POLLOUT | POLLRDHUP, 0};
        // POLLOUT alone also makes poll return 1, so the close is read from the other flags. With
        // full buffers the poll waits up to 50 ms, which paces the loop.
        closed = closed || (::poll(&fd, 1, 50) == 1 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)));
    }
    ::close(handle);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(service.WaitFor(0, 0));
}
