// Every listener against every attack: links that sit idle from many addresses and come back
// when closed, wrong logins from fresh addresses, links that drip a byte now and then, an idle
// first client, links that stream requests without end, links whose answers are never read,
// an element that never ends, and many held elements before rows the server acts on. Each
// server runs with small caps and short time-outs set through its options; a good client from
// an address of its own must be served meanwhile, and the server keeps its descriptors within
// its caps, its peak memory within a bound above its start, and (for a slow attacker) its CPU
// under half a core. Each row prints its figures.

#include "kov/console/Monitor.h"
#include "kov/console/MonitorMenu.h"
#include "kov/device/bus/MbusTunnel.h"
#include "kov/runtime/Config.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessLoad.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/attacks/AttackLink.h"
#include "tests/winvyn/link/TlsTestSupport.h"
#include "tools/common/LoopbackSockets.h"
#include "winvyn/model/ProgramSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How soon the good client must be served.
constexpr auto served = 2000ms;
// What the server may grow by above its start, and the CPU a slow attacker may cost it.
constexpr std::int64_t memoryBoundKiB = 64 * 1024;
constexpr double slowCpuBound = 0.5;
// A sanitized build spends several times the CPU on the same work: its share says nothing there.
constexpr bool cpuTells = TestSupport::sanitizerSlowdown == 1;

// Each attacking link comes from an address of its own in 127.0.1.0 up; the good client from
// 127.0.0.1.
std::string FreshAddress()
{
    static std::atomic<unsigned> next{0};
    const unsigned n = next++ % (250 * 250);
    return "127." + std::to_string(1 + n / 250 / 250) + "." + std::to_string(1 + n / 250 % 250) + "." +
           std::to_string(2 + n % 250);
}

// This thread's CPU time so far.
std::chrono::nanoseconds ThreadCpu()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string Repeated(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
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

// The relay's target: echoes what each connection sends, holding at most 64 KiB of it for a
// connection that does not read, until the bed ends.
class TEchoTarget
{
public:
    TEchoTarget()
    {
        m_listener = ToolSockets::ListenLoopback(0, m_port);
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    ~TEchoTarget()
    {
        m_thread.request_stop();
        m_thread.join();
        for (const T_Peer& peer : m_peers)
            ::close(peer.handle);
        ::close(m_listener);
    }
    std::uint16_t Port() const { return m_port; }

private:
    struct T_Peer
    {
        int handle;
        std::string out;
        bool gone{false};
    };
    void Run(std::stop_token stop)
    {
        while (!stop.stop_requested())
        {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const T_Peer& peer : m_peers)
                fds.push_back({peer.handle,
                               static_cast<short>((peer.out.size() < (64 << 10) ? POLLIN : 0) |
                                                  (peer.out.empty() ? 0 : POLLOUT)),
                               0});
            ::poll(fds.data(), fds.size(), 20);
            for (std::size_t i = 1; i < fds.size(); ++i)
            {
                T_Peer& peer = m_peers[i - 1];
                if (fds[i].revents & POLLIN)
                {
                    char bytes[16384];
                    const ssize_t n = ::recv(peer.handle, bytes, sizeof bytes, MSG_DONTWAIT);
                    if (n > 0)
                        peer.out.append(bytes, static_cast<std::size_t>(n));
                    else
                        peer.gone = n == 0 || (errno != EAGAIN && errno != EINTR);
                }
                if (!peer.gone && !peer.out.empty())
                {
                    const ssize_t n =
                        ::send(peer.handle, peer.out.data(), peer.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0)
                        peer.out.erase(0, static_cast<std::size_t>(n));
                }
            }
            std::erase_if(m_peers,
                          [](const T_Peer& peer)
                          {
                              if (peer.gone)
                                  ::close(peer.handle);
                              return peer.gone;
                          });
            if (fds[0].revents & POLLIN)
                if (const int handle = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    handle >= 0)
                    m_peers.push_back({handle, {}});
        }
    }

    int m_listener{-1};
    std::uint16_t m_port{0};
    std::vector<T_Peer> m_peers;
    std::jthread m_thread;
};

// What a row sets up; all of it goes when the row ends.
struct TBed
{
    TTempFolder folder;
    std::unique_ptr<TEchoTarget> target;
    std::unique_ptr<TSimulator> sim;
    std::unique_ptr<TConsoleHost> console;
    std::unique_ptr<KovLibrary::TEncryption> cipher;
    RouteTest::T_TestIdentity identity;
    std::uint16_t port{0};
    // The links the server may hold for the attack: its caps in the row's options.
    std::size_t held{0};
    // Besides them: links taken and not yet refused or closed, at any moment.
    static constexpr std::size_t passing = 4;

    // The server's descriptors: the child's, or the console's links in this process.
    std::size_t Descriptors() const
    {
        return sim ? TProcessProbe(sim->Pid()).Descriptors() : KovLibrary::TMonitor::MonitorMenu()->Clients();
    }
    // Its memory (resident now, and its peak since the mark), in KiB.
    std::int64_t ResidentKiB() const { return TestSupport::StatusKiB(Process(), "VmRSS"); }
    std::int64_t PeakKiB() const { return TestSupport::StatusKiB(Process(), "VmHWM"); }
    // The peak is taken from now on (the console shares this process with the test).
    void MarkPeak() const { std::ofstream("/proc/" + Process() + "/clear_refs") << "5"; }
    double CpuSeconds() const { return TestSupport::CpuSeconds(Process()); }

private:
    std::string Process() const { return sim ? std::to_string(sim->Pid()) : "self"; }
};

struct T_Listener
{
    const char* id;
    std::function<void(TBed&)> start;
    T_Transport transport{T_Transport::Tcp};
    // Whether attacking links come from the good client's address (a server that admits only
    // that one).
    bool sameAddress{false};
    // A login that is refused, or a request the server cannot use.
    std::string wrong;
    // A request the server answers, from any link.
    std::string request;
    // What a link that logs in sends first; empty where attackers cannot log in.
    std::string login;
    // An element (request, line, frame) that never ends: its start, then its filler for ever.
    std::string endlessStart;
    std::string endlessFill;
    // Many held (unknown, ignored) items, then rows the server acts on: the pieces in order.
    std::function<std::vector<std::string>()> heldThenRows;
    // The good client, from 127.0.0.1: a new link of its own logs in, or is answered.
    std::function<bool(TBed&)> served;
    // A server of one place, which a client at work keeps: an attacker that makes it work
    // comes from elsewhere, as one from its own address is its client.
    bool onePlace{false};
};

const std::string panelLogin = "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>";
const std::string panelPassword = "<PASSWORD>5203</PASSWORD>";
const std::string panelQuery = "<QUERY type=\"MSN_LIST\"/>";
const std::string dialerData = "<REQUEST type=\"data\"><MSN>5</MSN><DATA>BIwA</DATA></REQUEST>";

TAttackLink GoodLink(TBed& bed, T_Transport transport)
{
    return TAttackLink::Open(transport, bed.port, "127.0.0.1", bed.cipher.get(), served);
}

bool ServedOnce(TBed& bed, const std::string& request, const std::string& until)
{
    TAttackLink link = GoodLink(bed, T_Transport::Tcp);
    return link.IsOpen() && link.Exchange(request, until, served);
}

std::string BusMessage(unsigned char command)
{
    KovLibrary::TMbusTunnel tunnel(KovLibrary::T_MbusIpSettings{}.tunnelKey);
    const std::vector<unsigned char> message = tunnel.Build(command, nullptr, 0);
    return std::string(message.begin(), message.end());
}

// A datagram of the session layer: a ping, which the centre answers, or one of a type it does
// not know.
std::string Datagram(unsigned char type)
{
    const unsigned char header[12] = {2, 0, 0, 0, 0, 1, 0x34, 0x12, 0, 0, type, 0};
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}
const std::string arcPing = Datagram(7);

void StartPanelSim(TBed& bed, bool enciphered)
{
    bed.sim = std::make_unique<TSimulator>(
        PANELSIM_PATH, std::vector<std::string>{"--enc-port", "0", "--plain-port", "0", "--live-period", "0",
                                                "--no-announce", "--max-strangers", "16", "--max-links", "32",
                                                "--login-timeout", "1500", "--idle-timeout", "1500"});
    bed.port = bed.sim->ports.at(enciphered ? 0 : 1);
    // Strangers, and the few links that log in to hold elements.
    bed.held = 16 + 2;
    if (enciphered)
    {
        const T_ProgramSettings settings;
        KovLibrary::T_EncryptionKey key;
        key.Type = KovLibrary::ENC_3DES_3KEYS;
        std::copy(settings.defaultKey.begin(), settings.defaultKey.end(), key.Key);
        bed.cipher.reset(KovLibrary::TEncryption::Create(&key));
    }
}

bool PanelServed(TBed& bed)
{
    TAttackLink link = GoodLink(bed, T_Transport::Tcp);
    return link.IsOpen() && link.Exchange(panelLogin, "</RESULT>", served) &&
           link.Exchange(panelPassword, "</RESULT>", served);
}

// The panel's rows: MSN numbers set, after held elements it does not know, in one SET.
std::vector<std::string> PanelHeldThenRows()
{
    return {"<SET>" + Repeated("<X/>", 2000), Repeated("<MSN id=\"1\">0201234567</MSN>", 200) + "</SET>"};
}

T_Listener PanelSimListener(const char* id, bool enciphered)
{
    return {id, [enciphered](TBed& bed) { StartPanelSim(bed, enciphered); }, T_Transport::Tcp, false,
            "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>wrong</PASS></LOGIN>",
            // A stranger's query: answered with its refusal.
            panelQuery,
            // The elements held reach the parser only past the login: a stranger's document is
            // cut short long before.
            panelLogin + panelPassword, "<LOGIN><USERNAME>", std::string(16384, 'A'), PanelHeldThenRows,
            PanelServed};
}

const std::vector<T_Listener>& Listeners()
{
    static const std::vector<T_Listener> listeners = {
        PanelSimListener("PanelSim", false),
        PanelSimListener("PanelSimEnciphered", true),
        {"DebugConsole",
         [](TBed& bed)
         {
             bed.console =
                 std::make_unique<TConsoleHost>("MONITOR_LOGIN_LINKS 8\nMONITOR_LOGIN_TIMEOUT 1500\n");
             bed.port = bed.console->Port();
             bed.held = 8;
         },
         T_Transport::Tcp, false, "admin\r\nwrong\r\n",
         // A stranger's only answer is the refusal of its login.
         "admin\r\nwrong\r\n", "", "", std::string(16384, 'A'),
         // Keys it ignores (a rub-out of nothing), then logins it acts on.
         [] {
             return std::vector<std::string>{std::string(4096, '\b'), Repeated("admin\r\nwrong\r\n", 4)};
         },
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
         T_Transport::Tcp, false, "<REQUEST type=\"nonsense\"></REQUEST>",
         // Data without a call: answered "no call".
         dialerData, "", "<REQUEST type=\"data\"><MSN>1</MSN><DATA>", std::string(16384, 'A'),
         []
         {
             return std::vector<std::string>{"<REQUEST type=\"data\"><MSN>5</MSN>" + Repeated("<X/>", 2000) +
                                                 "<DATA>BIwA</DATA></REQUEST>",
                                             Repeated(dialerData, 200)};
         },
         [](TBed& bed) { return ServedOnce(bed, dialerData, "</RESPONSE>"); }},
        {"TlsRelay",
         [](TBed& bed)
         {
             RouteTest::MakeIdentity(bed.identity, {"relay", "IP:127.0.0.1"}, nullptr, bed.folder.Path(),
                                     "relay");
             bed.target = std::make_unique<TEchoTarget>();
             bed.sim = std::make_unique<TSimulator>(
                 TLSRELAY_PATH, std::vector<std::string>{"--handshake-timeout", "1000", "--max-links", "16",
                                                         "--idle-timeout", "1500", bed.identity.certFile,
                                                         bed.identity.keyFile, "127.0.0.1",
                                                         std::to_string(bed.target->Port()), "0"});
             bed.port = bed.sim->ports.at(0);
             // A carried link holds its target's socket too; handshakes under way come besides.
             bed.held = 2 * 16 + 16;
         },
         T_Transport::Tls, false,
         // The relay has no login: bytes it carries to the target, which answers them.
         "", std::string(4096, 'x'), "",
         // It reads no element: the nearest like is one record before the handshake that never
         // ends, its length past what a record may be.
         std::string("\x16\x03\x01\xff\xff", 5), std::string(16384, 'x'),
         // It holds nothing of what it carries: the nearest like is many small records, then
         // large ones the target answers.
         []
         {
             std::vector<std::string> pieces(64, std::string(1, 'x'));
             pieces.emplace_back(16384, 'x');
             return pieces;
         },
         [](TBed& bed)
         {
             TAttackLink link = GoodLink(bed, T_Transport::Tls);
             return link.IsOpen() && link.Exchange("ping", "ping", served);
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
         T_Transport::Tcp, true, "\x01",
         // The device list, which it answers.
         BusMessage(65), "",
         // A message is at most 255 bytes: the nearest like of one that never ends is length
         // bytes of nothing, which it skips, for ever.
         "", std::string(16384, '\0'),
         // Commands it does not know, then device lists.
         [] {
             return std::vector<std::string>{Repeated(BusMessage(0xEE), 2000), Repeated(BusMessage(65), 200)};
         },
         [](TBed& bed) { return ServedOnce(bed, BusMessage(65), ""); }, true},
        {"ArcSim",
         [](TBed& bed)
         {
             bed.sim = std::make_unique<TSimulator>(
                 ARCSIM_PATH, std::vector<std::string>{"--port", "0", "--port2", "0", "--max-sources", "32",
                                                       "--key", std::string(64, 'a')});
             bed.port = bed.sim->ports.at(0);
             // Its sources each hold a socket of their own.
             bed.held = 32;
         },
         T_Transport::Udp, false,
         // No login: a datagram it cannot open.
         std::string(64, '\x55'), arcPing, "",
         // A datagram is whole or not at all: the nearest like of an element that never ends
         // is the largest one, of nothing it can open, again and again.
         "", std::string(65507, '\x55'),
         // Datagrams of a type it does not know, then pings.
         []
         {
             std::vector<std::string> pieces(64, Datagram(0x7E));
             pieces.insert(pieces.end(), 16, arcPing);
             return pieces;
         },
         [](TBed& bed)
         {
             // A datagram the flood crowds out of the centre's buffer is sent again, as the
             // session layer does.
             TAttackLink link = GoodLink(bed, T_Transport::Udp);
             const auto end = Clock::now() + served;
             bool answered = false;
             while (link.IsOpen() && !answered && Clock::now() < end)
                 answered = link.Exchange(
                     arcPing, "",
                     std::min<std::chrono::milliseconds>(
                         250ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())));
             return answered;
         }},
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
    // Links that send requests without end, as fast as the server takes them, and read the
    // answers.
    Streaming,
    // The same, never reading an answer.
    NeverRead,
    // Links that each send one element (request, line) that never ends.
    EndlessElement,
    // Links that send many held elements, then rows the server acts on, again and again.
    HeldThenRows,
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
    case T_Attack::Streaming:
        return "Streaming";
    case T_Attack::NeverRead:
        return "NeverRead";
    case T_Attack::EndlessElement:
        return "EndlessElement";
    case T_Attack::HeldThenRows:
        return "HeldThenRows";
    }
    return "";
}

// A slow attacker costs the server little of its own: its CPU is bounded; a fast one's is
// recorded.
bool Slow(T_Attack attack)
{
    return attack == T_Attack::IdleLinks || attack == T_Attack::WrongLogins || attack == T_Attack::SlowDrip ||
           attack == T_Attack::IdleFirst;
}

// How many links the attack holds: many times the server's caps for those that fill it, fewer
// for those that make it work, yet more than a dialer's or a panel's strangers' cap, so that
// one pushed out comes back for another's place.
std::size_t LinkCount(const TBed& bed, T_Attack attack)
{
    if (attack == T_Attack::IdleFirst)
        return 1;
    if (attack == T_Attack::HeldThenRows)
        return 2;
    if (Slow(attack))
        return std::max<std::size_t>(3 * bed.held, 72);
    return 24;
}

// One attacking link and where it is in what it sends.
struct T_Attacker
{
    TAttackLink link;
    std::size_t piece{0};
    Clock::time_point closedAt{};
};

// A slow attacker opens a link again no sooner than this after it was closed: it comes back,
// but does not flood the server with connections. A fast one comes back at once.
constexpr auto slowReopen = 1000ms;
// A new datagram source is made this often in place of the oldest.
constexpr auto sourceChurn = 20ms;

// Runs the attack until stopped, each link opened again from a fresh address once the server
// closes it; a datagram source is never told so, and one of them is made anew each pass.
void Attack(std::stop_token stop, TBed& bed, const T_Listener& listener, T_Attack attack,
            std::atomic<bool>& opened)
{
    BlockBrokenPipes();
    const bool udp = listener.transport == T_Transport::Udp;
    // The relay's endless record comes before any handshake.
    const T_Transport transport = attack == T_Attack::EndlessElement && listener.transport == T_Transport::Tls
                                      ? T_Transport::Tcp
                                      : listener.transport;
    const bool own = listener.sameAddress && (Slow(attack) || !listener.onePlace);
    const auto source = [&] { return own ? std::string("127.0.0.1") : FreshAddress(); };
    const std::vector<std::string> heldThenRows = listener.heldThenRows();
    const std::string stream =
        Repeated(listener.request, std::max<std::size_t>(1, 16384 / listener.request.size()));
    std::vector<T_Attacker> links(LinkCount(bed, attack));
    const auto open = [&](T_Attacker& attacker)
    {
        attacker.link = TAttackLink::Open(transport, bed.port, source(), bed.cipher.get(), served);
        attacker.piece = 0;
        if (!attacker.link.IsOpen())
            return;
        if (udp)
            attacker.link.Offer(arcPing);
        if (attack == T_Attack::WrongLogins && !listener.wrong.empty())
            attacker.link.Offer(listener.wrong);
        if (attack == T_Attack::HeldThenRows && !listener.login.empty())
            attacker.link.Offer(listener.login);
        if (attack == T_Attack::EndlessElement && !listener.endlessStart.empty())
            attacker.link.Offer(listener.endlessStart);
    };
    for (T_Attacker& attacker : links)
    {
        if (stop.stop_requested())
            break;
        open(attacker);
    }
    opened = true;
    auto drip = Clock::now();
    std::size_t churn = 0;
    auto churnedAt = Clock::now();
    while (!stop.stop_requested())
    {
        std::vector<pollfd> fds;
        for (const T_Attacker& attacker : links)
            fds.push_back({attacker.link.Handle(),
                           static_cast<short>(POLLIN | POLLRDHUP | (attacker.link.Waiting() ? POLLOUT : 0)),
                           0});
        ::poll(fds.data(), fds.size(), 20);
        const bool dripNow = attack == T_Attack::SlowDrip && Clock::now() - drip >= 200ms;
        if (dripNow)
            drip = Clock::now();
        for (std::size_t i = 0; i < links.size() && !stop.stop_requested(); ++i)
        {
            TAttackLink& link = links[i].link;
            bool alive = link.IsOpen() && link.Flush();
            if (alive && attack == T_Attack::NeverRead)
                alive = !link.Gone();
            else if (alive && fds[i].revents)
            {
                alive = link.Drain();
                // An answer to a wrong login ends that try as well.
                alive = alive && !(attack == T_Attack::WrongLogins && !link.Received().empty());
                link.Forget();
            }
            if (alive && dripNow)
                alive = link.OfferRaw("<");
            if (alive && !link.Waiting())
            {
                switch (attack)
                {
                case T_Attack::Streaming:
                case T_Attack::NeverRead:
                    alive = link.Offer(stream);
                    break;
                case T_Attack::EndlessElement:
                    alive = link.Offer(listener.endlessFill);
                    break;
                case T_Attack::HeldThenRows:
                    alive = link.Offer(heldThenRows[links[i].piece++ % heldThenRows.size()]);
                    break;
                default:
                    break;
                }
            }
            const bool churned = udp && i == churn % links.size() && Clock::now() - churnedAt >= sourceChurn;
            if (churned)
            {
                churnedAt = Clock::now();
                ++churn;
            }
            if (attack == T_Attack::IdleFirst)
                continue;
            if (link.IsOpen() && (!alive || churned))
            {
                link.Close();
                links[i].closedAt = Clock::now();
            }
            if (!link.IsOpen() &&
                (!Slow(attack) || churned || Clock::now() - links[i].closedAt >= slowReopen))
                open(links[i]);
        }
    }
}

// A row's figures, as the note lists them.
struct T_Figures
{
    int servedTimes{0};
    std::chrono::milliseconds slowest{0};
    double peakMiB{0};
    std::size_t descriptors{0};
    std::size_t descriptorCap{0};
    double cpu{0};
};

class AdmissionAttack : public testing::TestWithParam<std::tuple<std::size_t, T_Attack>>
{
};
} // namespace

// The good client is served within `served` at each of five tries spread over the attack; the
// server holds no more descriptors than its caps allow, grows by less than the bound, and
// spends under half a core on a slow attacker.
TEST_P(AdmissionAttack, TheGoodClientIsServedWhileStrangersFillTheServer)
{
    const T_Listener& listener = Listeners()[std::get<0>(GetParam())];
    const T_Attack attack = std::get<1>(GetParam());
    BlockBrokenPipes();
    TBed bed;
    listener.start(bed);
    ASSERT_NE(bed.port, 0);
    // The good client has been here before.
    ASSERT_TRUE(listener.served(bed));
    const std::size_t descriptors = bed.Descriptors();
    bed.MarkPeak();
    const std::int64_t memory = bed.ResidentKiB();
    const double cpuAtStart = bed.CpuSeconds();
    const auto ownCpuAtStart = ThreadCpu();
    const auto startedAt = Clock::now();
    // Set once the attack has opened its links: it has filled what it can.
    std::atomic<bool> opened{false};
    // The attacker's own CPU, when it shares the process with the server.
    std::atomic<std::int64_t> attackerCpuNs{0};
    std::jthread attacker(
        [&](std::stop_token stop)
        {
            const auto cpu = ThreadCpu();
            Attack(stop, bed, listener, attack, opened);
            attackerCpuNs = (ThreadCpu() - cpu).count();
        });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return opened.load(); }));
    T_Figures figures;
    figures.descriptorCap = descriptors + bed.held + TBed::passing;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = Clock::now();
        figures.servedTimes += listener.served(bed) ? 1 : 0;
        figures.slowest = std::max(
            figures.slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
        figures.descriptors = std::max(figures.descriptors, bed.Descriptors());
        std::this_thread::sleep_for(200ms);
    }
    attacker.request_stop();
    attacker.join();
    const double wall = std::chrono::duration<double>(Clock::now() - startedAt).count();
    double cpu = bed.CpuSeconds() - cpuAtStart;
    if (bed.console)
        cpu -= std::chrono::duration<double>(std::chrono::nanoseconds(attackerCpuNs.load()) +
                                             (ThreadCpu() - ownCpuAtStart))
                   .count();
    figures.cpu = std::max(0.0, cpu) / wall;
    figures.peakMiB = static_cast<double>(bed.PeakKiB() - memory) / 1024.0;

    char line[256];
    std::snprintf(
        line, sizeof line,
        "%-19s %-15s served %d/5 slowest %5lld ms peak %+7.1f MiB descriptors %3zu/%3zu CPU %5.1f %%",
        listener.id, AttackName(attack), figures.servedTimes, static_cast<long long>(figures.slowest.count()),
        figures.peakMiB, figures.descriptors, figures.descriptorCap, 100.0 * figures.cpu);
    std::printf("row %s\n", line);
    RecordProperty("figures", line);

    EXPECT_EQ(figures.servedTimes, 5);
    EXPECT_LT(figures.slowest, served);
    EXPECT_LE(figures.descriptors, figures.descriptorCap) << descriptors << " at start";
    if (TestSupport::memoryTells)
    {
        EXPECT_LT(figures.peakMiB * 1024.0, static_cast<double>(memoryBoundKiB));
    }
    if (Slow(attack) && cpuTells)
    {
        EXPECT_LT(figures.cpu, slowCpuBound);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AdmissionAttack,
    testing::Combine(testing::Range(std::size_t{0}, Listeners().size()),
                     testing::Values(T_Attack::IdleLinks, T_Attack::WrongLogins, T_Attack::SlowDrip,
                                     T_Attack::IdleFirst, T_Attack::Streaming, T_Attack::NeverRead,
                                     T_Attack::EndlessElement, T_Attack::HeldThenRows)),
    [](const testing::TestParamInfo<std::tuple<std::size_t, T_Attack>>& info)
    { return std::string(Listeners()[std::get<0>(info.param)].id) + AttackName(std::get<1>(info.param)); });
