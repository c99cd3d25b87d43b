// Every listener against every attack on its admission: links that sit idle from many addresses
// and come back when closed, wrong logins from fresh addresses, links that drip a byte now and
// then, and an idle first client. Each server runs with small caps and short time-outs set
// through its options; a good client from an address of its own must be served meanwhile, and
// the server's descriptors stay within its caps.

#include "kov/console/Monitor.h"
#include "kov/console/MonitorMenu.h"
#include "kov/device/bus/MbusTunnel.h"
#include "kov/runtime/Config.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/winvyn/link/TlsTestSupport.h"
#include "tools/common/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How soon the good client must be served.
constexpr auto served = 2s;
constexpr int servedMs = 2000;

// Each attacking link comes from an address of its own in 127.0.1.0 up; the good client from
// 127.0.0.1.
std::string FreshAddress()
{
    static std::atomic<unsigned> next{0};
    const unsigned n = next++ % (250 * 250);
    return "127." + std::to_string(1 + n / 250 / 250) + "." + std::to_string(1 + n / 250 % 250) + "." +
           std::to_string(2 + n % 250);
}

// A loopback connection from the source address; -1 when it is not made within `served`.
int ConnectFrom(std::uint16_t port, const std::string& source)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &own.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    socklen_t size = sizeof error;
    pollfd fd{handle, POLLOUT, 0};
    if (::bind(handle, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        (::connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) ||
        ::poll(&fd, 1, servedMs) != 1 || ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
        error != 0)
    {
        ::close(handle);
        return -1;
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

// Sends the request and reads until the text has come (any byte, for an empty text); false
// when it has not within `served`.
bool Exchange(int handle, const std::string& request, const std::string& until)
{
    if (handle < 0 ||
        ::send(handle, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    const auto end = Clock::now() + served;
    std::string text;
    while (text.empty() || text.find(until) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd fd{handle, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return false;
        char bytes[4096];
        const ssize_t n = ::recv(handle, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0)
            return false;
        text.append(bytes, static_cast<std::size_t>(n));
    }
    return true;
}

// A TLS handshake on the connection; its socket stays open and idle afterwards.
bool Handshake(int handle)
{
    if (handle < 0)
        return false;
    const timeval wait{2, 0};
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, handle);
    const bool ok = SSL_connect(ssl) == 1;
    SSL_free(ssl);
    SSL_CTX_free(context);
    return ok;
}

// A simulator as a child process: the ports it prints at start.
class TSimulator : public TChildProcess
{
public:
    TSimulator(const char* path, std::vector<std::string> arguments, const std::string& prefix = "listening ")
        : TChildProcess(path, std::move(arguments))
    {
        std::istringstream line(WaitLine(prefix).substr(prefix.size()));
        for (unsigned port = 0; line >> port;)
            ports.push_back(static_cast<std::uint16_t>(port));
    }
    std::vector<std::uint16_t> ports;
};

// The debug console in this process, with a user.
class TConsoleHost
{
public:
    explicit TConsoleHost(const std::string& lines)
    {
        m_previous = KovLibrary::TConfig::ConfigFile();
        m_config = m_folder.Path() + "/config.txt";
        std::ofstream(m_config) << "MONITOR_PORT 0\nMONITOR_USER admin\nMONITOR_PASSWORD s3cret\n" << lines;
        KovLibrary::TConfig::SetConfigFile(m_config.c_str());
        m_monitor = std::make_unique<KovLibrary::TMonitor>("WinVyn");
    }
    ~TConsoleHost()
    {
        m_monitor.reset();
        KovLibrary::TConfig::SetConfigFile(m_previous);
    }
    std::uint16_t Port() const { return KovLibrary::TMonitor::MonitorMenu()->Port(); }

private:
    TTempFolder m_folder;
    std::string m_config;
    // The configuration file is not copied: its path lives with the host.
    const char* m_previous{nullptr};
    std::unique_ptr<KovLibrary::TMonitor> m_monitor;
};

// What a row sets up; all of it goes when the row ends.
struct TBed
{
    TTempFolder folder;
    std::unique_ptr<TSimulator> sim;
    std::unique_ptr<TConsoleHost> console;
    RouteTest::T_TestIdentity identity;
    std::vector<int> handles;
    std::uint16_t port{0};
    // The links the server may hold for the attack: its caps in the row's options.
    std::size_t held{0};
    // Besides them: links taken and not yet refused or closed, at any moment.
    static constexpr std::size_t passing = 4;

    ~TBed()
    {
        for (const int handle : handles)
            ::close(handle);
    }
    // The server's descriptors: the child's, or the console's links in this process.
    std::size_t Descriptors() const
    {
        return sim ? TProcessProbe(sim->Pid()).Descriptors() : KovLibrary::TMonitor::MonitorMenu()->Clients();
    }
};

struct T_Listener
{
    const char* id;
    std::function<void(TBed&)> start;
    // An attacking link from the source, what it must do first done (a TLS handshake); -1
    // when it could not be had.
    std::function<int(TBed&, const std::string& source)> open;
    // A login that is refused, or a request the server cannot use.
    std::string wrong;
    // The good client, from 127.0.0.1: a new link of its own logs in, or is answered.
    std::function<bool(TBed&)> served;
    // Whether attacking links come from the good client's address (a server that admits
    // only that one).
    bool sameAddress{false};
};

int PlainOpen(TBed& bed, const std::string& source)
{
    return ConnectFrom(bed.port, source);
}

const std::string panelLogin = "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>";
const std::string dialerData = "<REQUEST type=\"data\"><MSN>5</MSN><DATA>BIwA</DATA></REQUEST>";

bool ServedOnce(TBed& bed, const std::string& request, const std::string& until)
{
    const int handle = ConnectFrom(bed.port, "127.0.0.1");
    const bool ok = Exchange(handle, request, until);
    if (handle >= 0)
        ::close(handle);
    return ok;
}

std::string DeviceListRequest()
{
    KovLibrary::TMbusTunnel tunnel(KovLibrary::T_MbusIpSettings{}.tunnelKey);
    const std::vector<unsigned char> message = tunnel.Build(65, nullptr, 0);
    return std::string(message.begin(), message.end());
}

const std::vector<T_Listener>& Listeners()
{
    static const std::vector<T_Listener> listeners = {
        {"PanelSim",
         [](TBed& bed)
         {
             bed.sim = std::make_unique<TSimulator>(
                 PANELSIM_PATH, std::vector<std::string>{"--enc-port", "0", "--plain-port", "0",
                                                         "--live-period", "0", "--no-announce",
                                                         "--max-strangers", "16", "--login-timeout", "1500"});
             bed.port = bed.sim->ports.at(1);
             bed.held = 16;
         },
         PlainOpen, "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>wrong</PASS></LOGIN>",
         [](TBed& bed)
         {
             const int handle = ConnectFrom(bed.port, "127.0.0.1");
             const bool ok = Exchange(handle, panelLogin, "</RESULT>") &&
                             Exchange(handle, "<PASSWORD>5203</PASSWORD>", "</RESULT>");
             if (handle >= 0)
                 ::close(handle);
             return ok;
         }},
        {"DebugConsole",
         [](TBed& bed)
         {
             bed.console =
                 std::make_unique<TConsoleHost>("MONITOR_LOGIN_LINKS 8\nMONITOR_LOGIN_TIMEOUT 1500\n");
             bed.port = bed.console->Port();
             bed.held = 8;
         },
         PlainOpen, "admin\r\nwrong\r\n",
         [](TBed& bed) { return ServedOnce(bed, "admin\r\ns3cret\r\n", "Your choice : "); }},
        {"DialerSim",
         [](TBed& bed)
         {
             bed.sim = std::make_unique<TSimulator>(
                 DIALERSIM_PATH,
                 std::vector<std::string>{"--max-links", "16", "--idle-timeout", "1500", "0"});
             bed.port = bed.sim->ports.at(0);
             bed.held = 16;
         },
         PlainOpen, "<REQUEST type=\"nonsense\"></REQUEST>",
         [](TBed& bed) { return ServedOnce(bed, dialerData, "</RESPONSE>"); }},
        {"TlsRelay",
         [](TBed& bed)
         {
             RouteTest::MakeIdentity(bed.identity, {"relay", "IP:127.0.0.1"}, nullptr, bed.folder.Path(),
                                     "relay");
             std::uint16_t target = 0;
             bed.handles.push_back(ToolSockets::ListenLoopback(0, target));
             bed.sim = std::make_unique<TSimulator>(
                 TLSRELAY_PATH,
                 std::vector<std::string>{"--handshake-timeout", "1000", "--max-links", "16",
                                          "--idle-timeout", "1500", bed.identity.certFile,
                                          bed.identity.keyFile, "127.0.0.1", std::to_string(target), "0"});
             bed.port = bed.sim->ports.at(0);
             // A carried link holds its target's socket too; handshakes under way come besides.
             bed.held = 2 * 16 + 16;
         },
         [](TBed& bed, const std::string& source)
         {
             const int handle = ConnectFrom(bed.port, source);
             if (handle >= 0 && !Handshake(handle))
             {
                 ::close(handle);
                 return -1;
             }
             return handle;
         },
         "",
         [](TBed& bed)
         {
             const int handle = ConnectFrom(bed.port, "127.0.0.1");
             const bool ok = Handshake(handle);
             if (handle >= 0)
                 ::close(handle);
             return ok;
         }},
        {"BusSim",
         [](TBed& bed)
         {
             bed.sim = std::make_unique<TSimulator>(
                 BUSSIM_PATH, std::vector<std::string>{"--serve", "0", "--idle-timeout", "1500", "--device",
                                                       "0x01000021"});
             bed.port = bed.sim->ports.at(0);
             bed.held = 1;
         },
         PlainOpen, "\x01", [](TBed& bed) { return ServedOnce(bed, DeviceListRequest(), ""); }, true},
    };
    return listeners;
}

enum class T_Attack
{
    // Idle links from many addresses, each opened again as soon as it is closed.
    IdleLinks,
    // A wrong login (a request the server cannot use) from a fresh address, again and again.
    WrongLogins,
    // Links that send a byte every 200 ms and never a whole request.
    SlowDrip,
    // One link from the good client's address that came first and sits idle.
    IdleFirst,
};

const char* AttackName(T_Attack attack)
{
    switch (attack)
    {
    case T_Attack::IdleLinks:
        return "IdleLinks";
    case T_Attack::WrongLogins:
        return "WrongLogins";
    case T_Attack::SlowDrip:
        return "SlowDrip";
    case T_Attack::IdleFirst:
        return "IdleFirst";
    }
    return "";
}

// Runs the attack until stopped: links many times the server's caps (and more than a relay's
// threads), each opened again from a fresh address once the server closes it.
void Attack(std::stop_token stop, TBed& bed, const T_Listener& listener, T_Attack attack,
            std::atomic<bool>& opened)
{
    const std::size_t count = attack == T_Attack::IdleFirst ? 1 : std::max<std::size_t>(3 * bed.held, 72);
    const auto source = [&] { return listener.sameAddress ? std::string("127.0.0.1") : FreshAddress(); };
    std::vector<int> links(count, -1);
    const auto open = [&](int& link)
    {
        link = listener.open(bed, source());
        if (link >= 0 && attack == T_Attack::WrongLogins && !listener.wrong.empty())
            ::send(link, listener.wrong.data(), listener.wrong.size(), MSG_NOSIGNAL);
    };
    for (int& link : links)
    {
        if (stop.stop_requested())
            break;
        open(link);
    }
    opened = true;
    auto drip = Clock::now();
    while (!stop.stop_requested())
    {
        std::vector<pollfd> fds;
        for (const int link : links)
            fds.push_back({link, POLLIN | POLLRDHUP, 0});
        ::poll(fds.data(), fds.size(), 20);
        const bool dripNow = attack == T_Attack::SlowDrip && Clock::now() - drip >= 200ms;
        if (dripNow)
            drip = Clock::now();
        for (std::size_t i = 0; i < links.size() && !stop.stop_requested(); ++i)
        {
            bool closed = links[i] < 0;
            if (!closed && fds[i].revents)
            {
                char bytes[4096];
                const ssize_t n = ::recv(links[i], bytes, sizeof bytes, MSG_DONTWAIT);
                // An answer to a wrong login ends that try as well.
                closed = n == 0 || (n < 0 && errno != EAGAIN) || (n > 0 && attack == T_Attack::WrongLogins);
            }
            if (!closed && dripNow)
                closed = ::send(links[i], "<", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN;
            if (closed && attack != T_Attack::IdleFirst)
            {
                if (links[i] >= 0)
                    ::close(links[i]);
                open(links[i]);
            }
        }
    }
    for (const int link : links)
        if (link >= 0)
            ::close(link);
}

class AdmissionAttack : public testing::TestWithParam<std::tuple<std::size_t, T_Attack>>
{
};
} // namespace

// The good client is served within `served` at each of five tries spread over the attack,
// and the server holds no more descriptors than its caps allow.
TEST_P(AdmissionAttack, TheGoodClientIsServedWhileStrangersFillTheServer)
{
    const T_Listener& listener = Listeners()[std::get<0>(GetParam())];
    const T_Attack attack = std::get<1>(GetParam());
    TBed bed;
    listener.start(bed);
    ASSERT_NE(bed.port, 0);
    // The good client has been here before.
    ASSERT_TRUE(listener.served(bed));
    const std::size_t descriptors = bed.Descriptors();
    // Set once the attack has opened its links: it has filled what it can.
    std::atomic<bool> opened{false};
    std::jthread attacker([&](std::stop_token stop) { Attack(stop, bed, listener, attack, opened); });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return opened.load(); }));
    int servedTimes = 0;
    auto slowest = Clock::duration::zero();
    std::size_t most = 0;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = Clock::now();
        servedTimes += listener.served(bed) ? 1 : 0;
        slowest = std::max(slowest, Clock::now() - start);
        most = std::max(most, bed.Descriptors());
        std::this_thread::sleep_for(200ms);
    }
    attacker.request_stop();
    attacker.join();
    EXPECT_EQ(servedTimes, 5);
    EXPECT_LT(slowest, served);
    EXPECT_LE(most, descriptors + bed.held + TBed::passing) << descriptors << " at start";
}

INSTANTIATE_TEST_SUITE_P(Rows, AdmissionAttack,
                         testing::Combine(testing::Range(std::size_t{0}, Listeners().size()),
                                          testing::Values(T_Attack::IdleLinks, T_Attack::WrongLogins,
                                                          T_Attack::SlowDrip, T_Attack::IdleFirst)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, T_Attack>>& info) {
                             return std::string(Listeners()[std::get<0>(info.param)].id) +
                                    AttackName(std::get<1>(info.param));
                         });
