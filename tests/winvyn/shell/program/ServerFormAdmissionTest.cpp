// The remote control server against every attack on its places and its parser: idle links
// from many addresses opened again when closed, documents it cannot use from fresh addresses,
// documents dripped a byte at a time, links that stream without end, documents whose commands
// it runs sent without a pause, endless elements, thousands of held elements then rows, and an
// idle first link. A manager that comes meanwhile has its command run within two seconds; the
// server holds no more than its places, little memory and, against a slow attacker, little
// CPU. Idle links are closed at the idle time-out, on the test's clock.

#include "ServerTestSupport.h"

#include "kov/net/Socket.h"
#include "kov/runtime/Clock.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessProbe.h"
#include "winvyn/model/XmlVocabulary.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;

constexpr std::uint32_t places = 4;
constexpr int servedMs = 2000 * TestSupport::sanitizerSlowdown;

// Besides 127.0.0.1 a few more loopback addresses are admitted, so that attackers from fresh
// addresses meet the places and not only the address check.
constexpr unsigned admittedOthers = 7;

T_ServerSettings FewPlaces()
{
    T_ServerSettings settings;
    settings.maxPeers = places;
    settings.maxPeersPerAddress = places;
    settings.idleTimeoutMs = 3000;
    for (unsigned i = 0; i < admittedOthers; ++i)
        settings.admittedAddresses.push_back("127.0.0." + std::to_string(2 + i));
    return settings;
}

enum class T_Attack
{
    IdleLinks,
    WrongDocuments,
    SlowDrip,
    Streaming,
    UnreadAnswers,
    EndlessElement,
    HeldThenRows,
    IdleFirst,
};

struct T_Row
{
    T_Attack attack;
    const char* name;
    std::size_t links;
    // Whether its cost in CPU is bounded: the attacker sends little.
    bool slow;
};

constexpr T_Row rows[] = {
    {T_Attack::IdleLinks, "IdleLinks", 3 * places, true},
    {T_Attack::WrongDocuments, "WrongDocuments", 3 * places, true},
    {T_Attack::SlowDrip, "SlowDrip", 3 * places, true},
    {T_Attack::Streaming, "Streaming", 3 * places, false},
    {T_Attack::UnreadAnswers, "UnreadAnswers", 3 * places, false},
    {T_Attack::EndlessElement, "EndlessElement", 3 * places, false},
    {T_Attack::HeldThenRows, "HeldThenRows", 2, true},
    {T_Attack::IdleFirst, "IdleFirst", 1, true},
};

std::string Repeated(const std::string& text, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += text;
    return out;
}

// The n-th source address of an attacker from many addresses: the manager's own, the other
// admitted ones, and addresses that are not admitted.
std::string FreshSource(std::size_t n)
{
    switch (n % 3)
    {
    case 0:
        return "127.0.0.1";
    case 1:
        return "127.0.0." + std::to_string(2 + n / 3 % admittedOthers);
    default:
        return "127.0.1." + std::to_string(2 + n / 3 % 250);
    }
}

// What an endless element is made of: its opening, then the piece repeated without end.
struct T_Endless
{
    const char* opening;
    const char* piece;
};
constexpr T_Endless endless[] = {
    {"<RMS><ERRORMSG>", "tekst zonder einde "},           // text
    {"<RMS>", "<RESTORE/>"},                              // commands
    {"<RMS><", "NAAMZONDEREINDE"},                        // a name
    {"<RMS><ERRORMSG waarde=\"", "waarde zonder einde "}, // an attribute value
    {"<RMS>", "<DIEP>"},                                  // nesting
};

// Thousands of unknown elements held, nearly as many as a document may keep, then rows the
// server handles: remote-control rows, and configuration rows read by the link's answer
// grammar.
constexpr std::size_t heldElements = 15000;
constexpr T_Endless heldThenRows[] = {
    {"<RMS>", "<SET><LOGIN>1234</LOGIN></SET>"},
    {"<RMS><SET><CONFIG><NAME>Vast</NAME><CONFIGURATION><AREAS>",
     "<AREA id=\"3\"><NAME>Gebied</NAME></AREA>"},
};
// Bytes of rows a link sends a tick (10 ms): 50 KB/s each.
constexpr std::size_t rowBytesPerTick = 500;

// The attacker: its links on their own thread, each opened again a moment after the server
// closes it (an idle first link is not), until stopped.
class TAttacker
{
public:
    TAttacker(std::uint16_t port, const T_Row& row)
        : m_thread([this, port, row](std::stop_token stop) { Run(stop, port, row); })
    {
    }
    bool Opened() const { return m_opened.load(); }
    // Links open now, and the thread's CPU so far.
    std::size_t Links() const { return m_links.load(); }
    std::size_t Opens() const { return m_opens.load(); }
    std::chrono::milliseconds Cpu() const { return std::chrono::milliseconds(m_cpuMs.load()); }

private:
    void Run(std::stop_token stop, std::uint16_t port, const T_Row& row)
    {
        const T_Attack attack = row.attack;
        const bool many = attack == T_Attack::IdleLinks || attack == T_Attack::WrongDocuments;
        struct T_Link
        {
            std::unique_ptr<TRmsPeer> peer;
            std::size_t sent{0};
            std::chrono::steady_clock::time_point closed{};
        };
        std::vector<T_Link> links(row.links);
        std::size_t opens = 0;
        const std::string noise = Repeated("<NOISE/>", 16 * 1024);
        const std::string documents =
            Repeated("<RMS><DISCONNECT/><READ_CONFIG/><WRITE_CONFIG/></RMS>", 16 * 1024);
        const std::string dripped = "<RMS><DISCONNECT/></RMS>";
        std::vector<std::string> pieces;
        for (const T_Endless& e : endless)
            pieces.push_back(Repeated(e.piece, 16 * 1024));
        std::vector<std::string> rows;
        for (const T_Endless& e : heldThenRows)
            rows.push_back(Repeated(e.piece, 64 * 1024));
        const std::string held = Repeated("<NOTE/>", heldElements * 7);
        const auto open = [&](std::size_t index)
        {
            T_Link& link = links[index];
            link.peer = std::make_unique<TRmsPeer>(port, many ? FreshSource(opens).c_str() : "127.0.0.1");
            ++opens;
            m_opens = opens;
            link.sent = 0;
            if (attack == T_Attack::WrongDocuments)
                link.peer->Send("<NOTHING/><RMS></NOTHING>");
            else if (attack == T_Attack::EndlessElement)
                link.peer->Send(endless[index % std::size(endless)].opening);
            else if (attack == T_Attack::HeldThenRows)
                link.peer->Send(heldThenRows[index % std::size(heldThenRows)].opening + held);
        };
        for (std::size_t i = 0; i < links.size(); ++i)
            open(i);
        m_links = links.size();
        m_opened = true;
        auto drip = std::chrono::steady_clock::now();
        std::size_t dripAt = 0;
        while (!stop.stop_requested())
        {
            std::this_thread::sleep_for(10ms);
            const bool dripNow =
                attack == T_Attack::SlowDrip && std::chrono::steady_clock::now() - drip >= 200ms;
            if (dripNow)
            {
                drip = std::chrono::steady_clock::now();
                ++dripAt;
            }
            for (std::size_t i = 0; i < links.size(); ++i)
            {
                if (!links[i].peer)
                {
                    if (std::chrono::steady_clock::now() - links[i].closed >= 200ms)
                    {
                        open(i);
                        ++m_links;
                    }
                    continue;
                }
                TRmsPeer& link = *links[i].peer;
                if (dripNow)
                    link.Offer(dripped.substr(dripAt % dripped.size(), 1));
                else if (attack == T_Attack::Streaming)
                    link.Offer(noise);
                else if (attack == T_Attack::UnreadAnswers)
                    link.Offer(documents);
                else if (attack == T_Attack::EndlessElement)
                    link.Offer(pieces[i % pieces.size()]);
                else if (attack == T_Attack::HeldThenRows)
                {
                    const std::string& row = rows[i % rows.size()];
                    const std::size_t at = links[i].sent % (row.size() / 2);
                    link.Offer(row.substr(at, rowBytesPerTick));
                    links[i].sent += rowBytesPerTick;
                }
                if (attack != T_Attack::IdleFirst && link.ClosedByServer())
                {
                    --m_links;
                    links[i].peer.reset();
                    links[i].closed = std::chrono::steady_clock::now();
                }
            }
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            m_cpuMs = std::int64_t{cpu.tv_sec} * 1000 + cpu.tv_nsec / 1000000;
        }
    }

    std::atomic<bool> m_opened{false};
    std::atomic<std::size_t> m_links{0};
    std::atomic<std::size_t> m_opens{0};
    std::atomic<std::int64_t> m_cpuMs{0};
    std::jthread m_thread;
};

// Forgets the process's peak resident memory, so that VmHWM tells the peak from now on;
// whether it could.
bool ResetPeakMemory()
{
    std::ofstream file("/proc/self/clear_refs");
    file << "5" << std::flush;
    return bool(file);
}

// The server's side of its connections in this process, the listening socket left out: the
// sockets whose own port is the server's and that have a peer.
std::size_t ServerSockets(std::uint16_t port)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int handle = std::atoi(entry.path().filename().c_str());
        sockaddr_in own{};
        sockaddr_in peer{};
        socklen_t size = sizeof own;
        socklen_t peerSize = sizeof peer;
        if (::getsockname(handle, reinterpret_cast<sockaddr*>(&own), &size) == 0 &&
            own.sin_family == AF_INET && ntohs(own.sin_port) == port &&
            ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0)
            ++count;
    }
    return count;
}

using ServerFormIdle = TServerTest;

class ServerFormAdmission : public TServerTest, public testing::WithParamInterface<T_Row>
{
};

// Five managers in turn, each from 127.0.0.1, each has its command run within two seconds while
// the attack goes on: its error text shown and the window maximised. The server never holds more
// than its places, nor much more memory; against a slow attacker it takes under half a core.
TEST_P(ServerFormAdmission, AManagerIsServedWhileOthersAttack)
{
    const T_Row& row = GetParam();
    StartServer(true, false, FewPlaces());
    const TProcessProbe self(::getpid());
    std::size_t mostPeers = 0;
    std::size_t mostSockets = 0;
    std::int64_t mostKiB = 0;
    const auto watch = [&]
    {
        mostKiB = std::max(mostKiB, self.ResidentKiB());
        mostPeers = std::max(mostPeers, server->AdmittedPeers());
        mostSockets = std::max(mostSockets, ServerSockets(server->Port()));
    };
    // Where the peak cannot be forgotten, what was seen now and then stands for it.
    const bool peakReset = ResetPeakMemory();
    const std::int64_t startKiB = self.ResidentKiB();
    TAttacker attacker(server->Port(), row);
    ASSERT_TRUE(RunEventsUntil([&] { return attacker.Opened(); }));
    // The attack alone for a second, in an event loop that sleeps while nothing comes: what
    // it costs.
    const auto startCpu = self.Cpu() - attacker.Cpu();
    const std::size_t startOpens = attacker.Opens();
    const auto start = std::chrono::steady_clock::now();
    {
        QEventLoop loop;
        QTimer watching;
        QObject::connect(&watching, &QTimer::timeout, watch);
        watching.start(50);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu =
        std::chrono::duration<double>(self.Cpu() - attacker.Cpu() - startCpu).count() / seconds;
    const double opens = double(attacker.Opens() - startOpens) / seconds;
    int served = 0;
    qint64 slowest = 0;
    for (int i = 0; i < 5; ++i)
    {
        main->OnRemoteCommand(XML_RESTORE);
        ASSERT_EQ(main->ServerWindowState(), 0);
        const std::string mark = std::string("Beheer ") + row.name + " " + std::to_string(i);
        TRmsPeer manager(server->Port());
        ASSERT_TRUE(manager.connected);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(manager.Send("<RMS><ERRORMSG>" + mark + "</ERRORMSG><MAXIMIZE/></RMS>"));
        const bool answered = RunEventsUntil(
            [&]
            {
                watch();
                return prompter.WasShown(mark) && main->ServerWindowState() == 2;
            },
            servedMs);
        slowest = std::max(slowest, timer.elapsed());
        EXPECT_TRUE(answered) << "manager " << i;
        served += answered ? 1 : 0;
    }
    const double peakMiB = double((peakReset ? self.PeakKiB() : mostKiB) - startKiB) / 1024;
    std::printf(
        "[figures] %-15s served %d/5 slowest %4lld ms | memory peak +%5.1f MiB | sockets %2zu admitted %zu | "
        "cpu %.2f core | links %.0f/s | bytes %llu\n",
        row.name, served, static_cast<long long>(slowest), peakMiB, mostSockets, mostPeers, cpu, opens,
        static_cast<unsigned long long>(server->BytesReceived()));
    EXPECT_EQ(served, 5);
    EXPECT_LE(mostPeers, places);
    // Its places and the newcomers it may hold besides while their place is decided.
    EXPECT_LE(mostSockets, places + 4);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_LT(self.Descriptors(), limit.rlim_cur);
    if (TestSupport::memoryTells)
    {
        EXPECT_LT(peakMiB, 64.0);
    }
    if (row.slow && TestSupport::sanitizerSlowdown == 1)
    {
        EXPECT_LT(cpu, 0.5);
    }
}

std::string RowName(const testing::TestParamInfo<T_Row>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Attacks, ServerFormAdmission, testing::ValuesIn(rows), RowName);

// Managers that stream without end, more than the places and each opened again when closed:
// the server holds no more links than its places, nor more of them unread than a read mark
// each.
TEST_F(ServerFormIdle, StreamingManagersHoldNoMoreThanThePlacesAndTheirReadMarks)
{
    StartServer(false, false, FewPlaces());
    TAttacker attacker(server->Port(), rows[3]);
    ASSERT_EQ(rows[3].attack, T_Attack::Streaming);
    ASSERT_TRUE(RunEventsUntil([&] { return attacker.Opened(); }));
    const std::uint64_t start = server->BytesReceived();
    std::size_t most = 0;
    std::uint64_t mostHeld = 0;
    // Until a few read marks of every place have been taken in.
    const std::uint64_t enough = std::uint64_t{4} * places * KovLibrary::TReadBudget::defaultMark;
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            most = std::max(most, server->AdmittedPeers());
            mostHeld = std::max(mostHeld, server->ReadHeld());
            return server->BytesReceived() - start >= enough;
        },
        20000));
    EXPECT_LE(most, places);
    EXPECT_LE(mostHeld,
              places * (KovLibrary::TReadBudget::defaultMark + KovLibrary::TSocketClient::readSize));
}

// A manager that sends nothing is closed at the idle time-out, one that sends is not.
TEST_F(ServerFormIdle, AManagerThatSendsNothingIsClosedAtTheIdleTimeout)
{
    KovLibrary::TFakeClock clock{{}, 1000000};
    KovLibrary::TScopedClock scoped{clock};
    StartServer(false, false, FewPlaces());
    auto idle = Connect();
    auto busy = Connect();
    clock.Advance(2000);
    Send(*busy, "<RMS>");
    clock.Advance(1000);
    server->noDataTimerTimer();
    EXPECT_TRUE(RunEventsUntil([&] { return idle->ClosedByServer(); }));
    EXPECT_EQ(server->AdmittedPeers(), 1u);
    EXPECT_FALSE(busy->ClosedByServer());
    clock.Advance(2000);
    server->noDataTimerTimer();
    EXPECT_TRUE(RunEventsUntil([&] { return busy->ClosedByServer(); }));
}
} // namespace
