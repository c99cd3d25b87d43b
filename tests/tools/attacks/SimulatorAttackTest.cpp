// The simulated peers against a peer that misbehaves: each row runs one simulator as a child
// process, makes its attack at a small scale, and holds it to a bound on what the simulator
// keeps above its start (memory, descriptors) while a well-behaved client is served meanwhile.

#include "tests/support/ChildProcess.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/winvyn/link/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How soon a well-behaved client must be served, on a host slowed by a sanitizer.
constexpr auto served = 2s;

// A loopback TCP connection; receiveBuffer (when not 0) is set before it connects, so that the
// window it offers stays that small. Not blocking when asked, its connect then under way.
int Connect(std::uint16_t port, int receiveBuffer = 0, bool blocking = true)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (receiveBuffer)
        ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

// Sends the request and reads until the text has come; false when it has not within the wait.
bool Exchange(
    int handle, const std::string& request, const std::string& until,
    std::chrono::milliseconds within = std::chrono::duration_cast<std::chrono::milliseconds>(served),
    std::string* got = nullptr)
{
    if (handle < 0 ||
        ::send(handle, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    const auto end = Clock::now() + within;
    std::string text;
    while (text.find(until) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd fd{handle, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return false;
        char bytes[4096];
        const ssize_t n = ::recv(handle, bytes, sizeof bytes, 0);
        if (n <= 0)
            return false;
        text.append(bytes, static_cast<std::size_t>(n));
    }
    if (got)
        *got = text;
    return true;
}

// A TLS client of the relay with its handshake done (connected), or failed within `served`;
// receiveBuffer as for Connect.
struct TTlsClient
{
    explicit TTlsClient(std::uint16_t port, int receiveBuffer = 0)
    {
        handle = Connect(port, receiveBuffer, false);
        pollfd fd{handle, POLLOUT, 0};
        if (handle < 0 || ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(served).count())) != 1)
            return;
        ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
        const timeval wait{static_cast<time_t>(std::chrono::seconds(served).count()), 0};
        ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // A write the relay does not take returns now and then, so that a stop is seen.
        const timeval write{0, 100000};
        ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
        context = SSL_CTX_new(TLS_client_method());
        ssl = SSL_new(context);
        SSL_set_fd(ssl, handle);
        connected = SSL_connect(ssl) == 1;
    }
    ~TTlsClient()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
        if (handle >= 0)
            ::close(handle);
    }
    TTlsClient(const TTlsClient&) = delete;
    TTlsClient& operator=(const TTlsClient&) = delete;

    // Sends the text over and over until stopped or the link is closed.
    void Stream(std::stop_token stop, const std::string& text)
    {
        while (connected && !stop.stop_requested())
        {
            const int n = SSL_write(ssl, text.data(), static_cast<int>(text.size()));
            if (n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_WRITE)
                return;
        }
    }

    int handle{-1};
    SSL_CTX* context{nullptr};
    SSL* ssl{nullptr};
    bool connected{false};
};

// A simulator as a child process on free loopback ports: the ports it prints at start.
class TSimulator : public TChildProcess
{
public:
    TSimulator(const char* path, std::vector<std::string> arguments)
        : TChildProcess(path, std::move(arguments))
    {
        std::istringstream line(WaitLine("listening ").substr(std::strlen("listening ")));
        for (unsigned port = 0; line >> port;)
            ports.push_back(static_cast<std::uint16_t>(port));
    }
    std::uint16_t Port(std::size_t i = 0) const { return i < ports.size() ? ports[i] : 0; }

    std::vector<std::uint16_t> ports;
};

// What a row sets up and attacks with; all of it goes when the row ends.
struct TScene
{
    TTempFolder folder;
    std::unique_ptr<TSimulator> sim;
    // Sockets of the attack, the good client's and the scene's own peers.
    std::vector<int> handles;
    int good{-1};
    // The simulator's descriptors at start.
    std::size_t descriptors{0};
    // Attack threads that end by themselves (joined before the bounds are judged) and those
    // that go on until the row ends.
    std::vector<std::jthread> finite;
    std::vector<std::jthread> endless;
    RouteTest::T_TestIdentity identity;
    // TLS clients of the attack.
    std::vector<std::unique_ptr<TTlsClient>> tls;

    ~TScene()
    {
        for (std::jthread& thread : endless)
            thread.request_stop();
        endless.clear();
        finite.clear();
        tls.clear();
        for (const int handle : handles)
            ::close(handle);
    }
    int Keep(int handle)
    {
        if (handle >= 0)
            handles.push_back(handle);
        return handle;
    }
    TProcessProbe Probe() const { return TProcessProbe(sim->Pid()); }
};

// panelsim: the plain port, no announcement, no live state of its own.
std::unique_ptr<TSimulator> PanelSim(std::vector<std::string> more)
{
    more.insert(more.end(), {"--enc-port", "0", "--plain-port", "0", "--live-period", "0", "--no-announce"});
    return std::make_unique<TSimulator>(PANELSIM_PATH, std::move(more));
}

const std::string login = "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>";
const std::string password = "<PASSWORD>5203</PASSWORD>";
const std::string answerEnd = "</RESULT>";
const std::string query = "<QUERY type=\"MSN_LIST\"/>";

bool LogIn(int handle, bool withPassword)
{
    return Exchange(handle, login, answerEnd) && (!withPassword || Exchange(handle, password, answerEnd));
}

// A new link logs in.
bool NewLinkLogsIn(TScene& scene)
{
    const int handle = Connect(scene.sim->Port(1));
    const bool ok = LogIn(handle, false);
    ::close(handle);
    return ok;
}

// The link that logged in before the attack is answered.
bool GoodLinkAnswered(TScene& scene)
{
    return Exchange(scene.good, query, answerEnd);
}

// Keeps sending the text on the links, without blocking, until the condition holds.
void Pump(const std::vector<int>& links, const std::string& text, const std::function<bool()>& done)
{
    const auto end = Clock::now() + TestSupport::patience;
    while (!done() && Clock::now() < end)
    {
        std::vector<pollfd> fds;
        for (const int handle : links)
        {
            [[maybe_unused]] const ssize_t n =
                ::send(handle, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            fds.push_back({handle, POLLOUT, 0});
        }
        ::poll(fds.data(), fds.size(), 50);
    }
}

std::string Repeated(const std::string& text, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += text;
    return out;
}

const std::string dialerData = "<REQUEST type=\"data\"><MSN>5</MSN><DATA>BIwA</DATA></REQUEST>";
const std::string dialerNoCall = "<ERROR>no call</ERROR></RESPONSE>";

std::unique_ptr<TSimulator> DialerSim(std::vector<std::string> more)
{
    more.push_back("0");
    return std::make_unique<TSimulator>(DIALERSIM_PATH, std::move(more));
}

bool DialerClientServed(TScene& scene)
{
    if (scene.good < 0)
        scene.good = scene.Keep(Connect(scene.sim->Port()));
    return Exchange(scene.good, dialerData, dialerNoCall);
}

// A panel that writes to the call it is given as fast as it is taken, until the row ends.
std::uint16_t FloodingPeer(TScene& scene)
{
    std::uint16_t port = 0;
    const int listener = scene.Keep(ToolSockets::ListenLoopback(0, port));
    scene.endless.emplace_back(
        [listener](std::stop_token stop)
        {
            pollfd fd{listener, POLLIN, 0};
            while (!stop.stop_requested() && ::poll(&fd, 1, 50) == 0)
            {
            }
            const int call = stop.stop_requested() ? -1 : ::accept(listener, nullptr, nullptr);
            const std::string bytes(64 << 10, 'x');
            while (call >= 0 && !stop.stop_requested())
            {
                pollfd out{call, POLLOUT, 0};
                if (::poll(&out, 1, 50) == 1 &&
                    ::send(call, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN)
                    break;
            }
            if (call >= 0)
                ::close(call);
        });
    return port;
}

// A listener whose accept queue is full: a connect to it is never answered.
std::uint16_t FullListener(TScene& scene)
{
    std::uint16_t port = 0;
    // Listening again sets the shortest queue.
    ::listen(scene.Keep(ToolSockets::ListenLoopback(0, port)), 0);
    for (int i = 0; i < 4; ++i)
        scene.Keep(Connect(port, 0, false));
    return port;
}

// A TLS client's handshake with the relay, its connection then closed.
bool TlsHandshake(TScene& scene)
{
    return TTlsClient(scene.sim->Port()).connected;
}

// The relay with a certificate of its own, before the target on the port, its send time-out
// 300 ms.
std::unique_ptr<TSimulator> TlsRelay(TScene& scene, std::uint16_t target, std::vector<std::string> more = {})
{
    RouteTest::MakeIdentity(scene.identity, {"relay", "IP:127.0.0.1"}, nullptr, scene.folder.Path(), "relay");
    more.insert(more.end(), {"--send-timeout", "300", scene.identity.certFile, scene.identity.keyFile,
                             "127.0.0.1", std::to_string(target), "0"});
    return std::make_unique<TSimulator>(TLSRELAY_PATH, std::move(more));
}

// The relay's descriptors are back at their start once the link it carried for the attack is
// closed at the send time-out.
void StalledLinkClosed(TScene& scene)
{
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return scene.Probe().Descriptors() <= scene.descriptors; }))
        << scene.Probe().Descriptors() << " descriptors after the send time-out, " << scene.descriptors
        << " at start";
}

// A datagram of the session layer from a socket of its own: a ping, which the centre answers.
std::string Ping()
{
    unsigned char header[12] = {2, 0, 0, 0, 0, 1, 0x34, 0x12, 0, 0, 7, 0};
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

// A ping from the socket (a new one when -1) is answered within `served`.
bool PingAnswered(std::uint16_t port, int from = -1)
{
    const int handle = from >= 0 ? from : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string ping = Ping();
    ::sendto(handle, ping.data(), ping.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd fd{handle, POLLIN, 0};
    char answer[64];
    const bool ok = ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(served).count())) == 1 &&
                    ::recv(handle, answer, sizeof answer, 0) > 0;
    if (from < 0)
        ::close(handle);
    return ok;
}

struct T_Row
{
    // The row's test name, and what it does.
    const char* id;
    const char* name;
    std::function<std::unique_ptr<TSimulator>(TScene&)> start;
    // Makes the attack; what it leaves under way goes on while the client is served.
    std::function<void(TScene&)> attack;
    // One exchange of a well-behaved client; false when it was not served within `served`.
    std::function<bool(TScene&)> client;
    // What the simulator may keep above its start, in KiB of its peak memory and descriptors.
    std::int64_t memoryKiB;
    std::size_t descriptors;
    // What its time-outs do after the attack, when the row has any.
    std::function<void(TScene&)> after;
};

const std::vector<T_Row>& Rows()
{
    static const std::vector<T_Row> rows = {
        {"PanelSimStrangersAskAndNeverRead",
         "panelsim: 12 links not logged in ask and never read (the kernel's buffers fill first)",
         [](TScene&) {
             return PanelSim({"--login-timeout", "0"});
         },
         [](TScene& scene)
         {
             std::vector<int> links;
             for (int i = 0; i < 12; ++i)
                 links.push_back(scene.Keep(Connect(scene.sim->Port(1), 4096, false)));
             Pump(links, Repeated(query, 64 << 10),
                  [&] { return scene.sim->CountLines("held: ") >= links.size(); });
             EXPECT_EQ(scene.sim->CountLines("held: "), links.size()) << "links that reached their hold";
         },
         NewLinkLogsIn, 6 * 1024, 12 + 4, nullptr},
        {"PanelSimIdleStrangers", "panelsim: 200 idle links, login time-out 2 s, 32 strangers at most",
         [](TScene&) {
             return PanelSim({"--login-timeout", "2000", "--max-strangers", "32"});
         },
         [](TScene& scene)
         {
             scene.good = scene.Keep(Connect(scene.sim->Port(1)));
             ASSERT_TRUE(LogIn(scene.good, true));
             for (int i = 0; i < 200; ++i)
                 scene.Keep(Connect(scene.sim->Port(1), 0, false));
             EXPECT_EQ(scene.sim->WaitLine("made room: 128 "),
                       "made room: 128 links not logged in closed for newcomers");
         },
         GoodLinkAnswered, 8 * 1024, 32 + 4,
         [](TScene& scene)
         {
             EXPECT_TRUE(
                 TestSupport::WaitUntil([&] { return scene.Probe().Descriptors() <= scene.descriptors + 1; }))
                 << "the links that never logged in are closed after the time-out";
             EXPECT_TRUE(NewLinkLogsIn(scene));
         }},
        {"PanelSimUploadOfBlanks",
         "panelsim: an upload whose link sends a blank every 50 ms, upload time-out 300 ms",
         [](TScene&) {
             return PanelSim({"--upload-timeout", "300"});
         },
         [](TScene& scene)
         {
             const int uploading = scene.Keep(Connect(scene.sim->Port(1)));
             ASSERT_TRUE(LogIn(uploading, true));
             ASSERT_TRUE(
                 Exchange(uploading, "<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>", answerEnd));
             scene.endless.emplace_back(
                 [uploading](std::stop_token stop)
                 {
                     while (!stop.stop_requested() && ::send(uploading, " ", 1, MSG_NOSIGNAL) == 1)
                         std::this_thread::sleep_for(50ms);
                 });
             scene.good = scene.Keep(Connect(scene.sim->Port(1)));
             ASSERT_TRUE(LogIn(scene.good, true));
         },
         GoodLinkAnswered, 8 * 1024, 4,
         [](TScene& scene)
         {
             EXPECT_EQ(scene.sim->WaitLine("upload quiet"), "upload quiet for 300 ms: ended and undone");
             std::string answer;
             EXPECT_TRUE(Exchange(scene.good, "<CONFIG><REMOVE class=\"AREA\" id=\"7\"/></CONFIG>", answerEnd,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(served), &answer));
             EXPECT_EQ(answer.find("errorcode=\"-5\""), std::string::npos) << answer;
         }},
        {"DialerSimEndlessRequest", "dialersim: one request of 4 MiB that never ends",
         [](TScene&) { return DialerSim({}); },
         [](TScene& scene)
         {
             const int handle = scene.Keep(Connect(scene.sim->Port()));
             scene.finite.emplace_back(
                 [handle]
                 {
                     const std::string start = "<REQUEST type=\"data\"><MSN>1</MSN><DATA>";
                     const std::string piece(64 << 10, 'A');
                     bool open = ::send(handle, start.data(), start.size(), MSG_NOSIGNAL) > 0;
                     for (int i = 0; open && i < 64; ++i)
                         open = ::send(handle, piece.data(), piece.size(), MSG_NOSIGNAL) ==
                                ssize_t(piece.size());
                 });
         },
         DialerClientServed, 2 * 1024, 4, nullptr},
        {"DialerSimClientNeverReads",
         "dialersim: a client that never reads, its call to a panel that floods it",
         [](TScene&) { return DialerSim({}); },
         [](TScene& scene)
         {
             const std::uint16_t panel = FloodingPeer(scene);
             const int handle = scene.Keep(Connect(scene.sim->Port(), 4096));
             const std::string call = "<REQUEST type=\"connect\"><MSN>1</MSN><IP>127.0.0.1</IP><PORTNR>" +
                                      std::to_string(panel) + "</PORTNR></REQUEST>";
             ASSERT_TRUE(Exchange(handle, call, "</RESPONSE>"));
         },
         DialerClientServed, 4 * 1024, 4, nullptr},
        {"DialerSimCallNeverAnswered", "dialersim: a call to a port that never answers, call time-out 300 ms",
         [](TScene&) {
             return DialerSim({"--call-timeout", "300"});
         },
         [](TScene& scene)
         {
             const std::uint16_t port = FullListener(scene);
             const int caller = scene.Keep(Connect(scene.sim->Port()));
             const std::string call = "<REQUEST type=\"connect\"><MSN>1</MSN><IP>127.0.0.1</IP><PORTNR>" +
                                      std::to_string(port) + "</PORTNR></REQUEST>";
             scene.finite.emplace_back(
                 [caller, call]
                 {
                     std::string got;
                     EXPECT_TRUE(Exchange(
                         caller, call, "</RESPONSE>",
                         std::chrono::duration_cast<std::chrono::milliseconds>(TestSupport::patience), &got));
                     EXPECT_EQ(
                         got,
                         "<RESPONSE type=\"disconnect\"><MSN>1</MSN><CAUSE>no answer</CAUSE></RESPONSE>");
                 });
         },
         DialerClientServed, 2 * 1024, 4, nullptr},
        {"TlsRelayLinksWithoutTls", "tlsrelay: 70 TCP links that never start TLS, handshake time-out 500 ms",
         [](TScene& scene)
         {
             // The target takes the relayed connections into its queue; nothing more is asked of it.
             std::uint16_t port = 0;
             EXPECT_GE(scene.Keep(ToolSockets::ListenLoopback(0, port)), 0);
             return TlsRelay(scene, port, {"--handshake-timeout", "500"});
         },
         [](TScene& scene)
         {
             // Each connected before the client comes: the relay has them all in hand or queued.
             for (int i = 0; i < 70; ++i)
             {
                 pollfd connected{scene.Keep(Connect(scene.sim->Port(), 0, false)), POLLOUT, 0};
                 EXPECT_EQ(::poll(&connected, 1, static_cast<int>(TestSupport::patience.count() * 1000)), 1)
                     << i;
             }
         },
         TlsHandshake, 8 * 1024, 64 + 8,
         [](TScene& scene)
         {
             EXPECT_TRUE(
                 TestSupport::WaitUntil([&] { return scene.Probe().Descriptors() <= scene.descriptors; }))
                 << scene.Probe().Descriptors() << " descriptors after the handshake time-out, "
                 << scene.descriptors << " at start";
         }},
        {"TlsRelayClientNeverReads", "tlsrelay: a client that never reads, its target floods it",
         [](TScene& scene) { return TlsRelay(scene, FloodingPeer(scene)); },
         [](TScene& scene)
         {
             auto& client = scene.tls.emplace_back(std::make_unique<TTlsClient>(scene.sim->Port(), 4096));
             EXPECT_TRUE(client->connected);
         },
         TlsHandshake, 4 * 1024, 4, StalledLinkClosed},
        {"TlsRelayTargetNeverReads", "tlsrelay: a client that streams to a target that never reads",
         [](TScene& scene)
         {
             // The target's connections wait in its queue, never read.
             std::uint16_t port = 0;
             EXPECT_GE(scene.Keep(ToolSockets::ListenLoopback(0, port)), 0);
             return TlsRelay(scene, port);
         },
         [](TScene& scene)
         {
             TTlsClient& client = *scene.tls.emplace_back(std::make_unique<TTlsClient>(scene.sim->Port()));
             EXPECT_TRUE(client.connected);
             scene.endless.emplace_back([&client](std::stop_token stop)
                                        { client.Stream(stop, std::string(16 << 10, 'x')); });
         },
         TlsHandshake, 4 * 1024, 4, StalledLinkClosed},
        {"ArcSimManySources", "arcsim: datagrams from 2,000 source ports, 32 sources at most",
         [](TScene&)
         {
             return std::make_unique<TSimulator>(
                 ARCSIM_PATH, std::vector<std::string>{"--port", "0", "--port2", "0", "--max-sources", "32",
                                                       "--key", std::string(64, 'a')});
         },
         [](TScene& scene)
         {
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_port = htons(scene.sim->Port());
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             const std::string ping = Ping();
             for (int i = 0; i < 2000; ++i)
             {
                 const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                 ::sendto(handle, ping.data(), ping.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                 ::close(handle);
                 // A pause now and then, so that the centre's receive buffer does not drop them.
                 if (i % 100 == 99)
                 {
                     EXPECT_TRUE(PingAnswered(scene.sim->Port()));
                 }
             }
         },
         [](TScene& scene) { return PingAnswered(scene.sim->Port()); }, 16 * 1024, 2 * (32 + 2), nullptr},
    };
    return rows;
}

class SimulatorAttack : public testing::TestWithParam<std::size_t>
{
};
} // namespace

// One row: the bounds hold and the client is served within `served`, each exchange of five
// spread over the attack.
TEST_P(SimulatorAttack, ItServesOthersWhileOnePeerMisbehaves)
{
    const T_Row& row = Rows()[GetParam()];
    SCOPED_TRACE(row.name);
    {
        TScene scene;
        scene.sim = row.start(scene);
        ASSERT_NE(scene.sim->Port(), 0);
        const TProcessProbe probe = scene.Probe();
        const std::int64_t memory = probe.PeakKiB();
        const std::size_t descriptors = scene.descriptors = probe.Descriptors();
        row.attack(scene);
        if (HasFatalFailure())
            return;
        auto slowest = Clock::duration::zero();
        for (int i = 0; i < 5; ++i)
        {
            const auto start = Clock::now();
            EXPECT_TRUE(row.client(scene)) << "exchange " << i;
            slowest = std::max(slowest, Clock::now() - start);
            // Spread over the attack, which goes on meanwhile.
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_LT(slowest, served);
        scene.finite.clear();
        if (TestSupport::memoryTells)
        {
            EXPECT_LE(probe.PeakKiB() - memory, row.memoryKiB) << "KiB above its start";
        }
        EXPECT_LE(probe.Descriptors(), descriptors + row.descriptors) << descriptors << " at start";
        if (row.after)
            row.after(scene);
    }
}

// A panel socket that came while arcsim was out of descriptors is carried once it has them
// again: no failed socket is kept for it.
TEST(SimulatorAttackArcSim, ASourceThatCameAtTheDescriptorLimitIsCarriedOnceDescriptorsAreFree)
{
    if (!descriptorLimitJudged)
        GTEST_SKIP() << descriptorLimitNotJudged;
    TSimulator centre(ARCSIM_PATH, {"--port", "0", "--port2", "0", "--key", std::string(64, 'a')});
    const int known = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int late = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(PingAnswered(centre.Port(), known));
    rlimit old{};
    ASSERT_EQ(::prlimit(centre.Pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    // Its next descriptor would be its lowest free one: that is the limit.
    const std::vector<int> held = DescriptorsOf(std::to_string(centre.Pid()));
    int lowestFree = 0;
    while (std::find(held.begin(), held.end(), lowestFree) != held.end())
        ++lowestFree;
    const rlimit lowered{static_cast<rlim_t>(lowestFree), old.rlim_max};
    ASSERT_EQ(::prlimit(centre.Pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    const std::string ping = Ping();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(centre.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(late, ping.data(), ping.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // The relay takes the datagrams in order: once this one is answered, the late one was seen.
    EXPECT_TRUE(PingAnswered(centre.Port(), known));
    ASSERT_EQ(::prlimit(centre.Pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    EXPECT_TRUE(PingAnswered(centre.Port(), late));
    ::close(known);
    ::close(late);
}

INSTANTIATE_TEST_SUITE_P(Rows, SimulatorAttack, testing::Range(std::size_t{0}, Rows().size()),
                         [](const testing::TestParamInfo<std::size_t>& info)
                         { return Rows()[info.param].id; });
