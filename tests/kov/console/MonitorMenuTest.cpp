#include "kov/console/MonitorMenu.h"
#include "kov/console/Diagnostics.h"
#include "kov/console/Display.h"
#include "kov/console/Monitor.h"
#include "kov/console/MonitorClient.h"
#include "kov/console/MonitorScheduler.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/SecretMask.h"
#include "kov/runtime/Timer.h"
#include "tests/kov/net/TransferTestSupport.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

namespace
{
constexpr const char* mainMenu = "\033[2J\r\nMain menu WinVyn\n\r\n\n[0] Change debug levels\n[1] Monitor\n"
                                 "[2] Diagnostics\n\r\n[U] Update firmware\n[V] Version info\n"
                                 "[S] Save debug levels\n[R] Reset\n[Q] Quit\n\r\nYour choice : ";

bool WaitFor(const std::function<bool()>& condition, int ms = 4000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A telnet-style terminal on a plain loopback socket.
class TTerminal
{
public:
    // source: a loopback address of 127.0.0.0/8 to connect from, or null for any.
    explicit TTerminal(std::uint16_t port, const char* source = nullptr)
    {
        m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (source)
        {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &own.sin_addr);
            ::bind(m_handle, reinterpret_cast<sockaddr*>(&own), sizeof own);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_handle, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        SetReadTimeout(20000);
    }
    ~TTerminal() { ::close(m_handle); }

    bool Connected() const { return m_connected; }
    // Hands the connection to a program run on it, as from a telnet session: blocking reads
    // while it runs, short ones again afterwards.
    int HandOver()
    {
        SetReadTimeout(0);
        return m_handle;
    }
    void TakeBack() { SetReadTimeout(20000); }
    void Type(const std::string& keys)
    {
        ASSERT_EQ(::send(m_handle, keys.data(), keys.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(keys.size()));
    }

    // What arrived up to and including the text; empty when it did not come in time.
    std::string ReadUntil(const std::string& text, int ms = 4000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            const std::size_t at = m_pending.find(text);
            if (at != std::string::npos)
            {
                std::string got = m_pending.substr(0, at + text.size());
                m_pending.erase(0, at + text.size());
                return got;
            }
            if (std::chrono::steady_clock::now() > end || !Receive())
                return "";
        }
    }
    // True when the menu closed the connection; what came before it is in Pending().
    bool WaitClosed(int ms = 4000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            if (!Receive())
                return m_closed;
        return false;
    }
    const std::string& Pending() const { return m_pending; }
    // Whether the menu has closed the connection, without waiting.
    bool ClosedNow()
    {
        char byte = 0;
        while (!m_closed)
        {
            const ssize_t n = ::recv(m_handle, &byte, 1, MSG_DONTWAIT);
            if (n == 0)
                m_closed = true;
            else if (n < 0)
                break;
            else
                m_pending += byte;
        }
        return m_closed;
    }

private:
    void SetReadTimeout(long microseconds)
    {
        timeval tv{0, microseconds};
        ::setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // False once the peer has closed.
    bool Receive()
    {
        char chunk[4096];
        const ssize_t n = ::recv(m_handle, chunk, sizeof chunk, 0);
        if (n > 0)
            m_pending.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0)
        {
            m_closed = true;
            return false;
        }
        return true;
    }

    int m_handle{-1};
    bool m_connected{false};
    bool m_closed{false};
    std::string m_pending;
};

// A page that counts how often it was shown and which keys it got.
class TCountingPage : public TDiagnostics
{
public:
    void Show(TBuffer* page) override { page->Printf("page %d keys %s\r\n", ++shown, keys.c_str()); }
    void HandleKey(char key) override { keys += key; }

    int shown{0};
    std::string keys;
};

class MonitorMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = testing::TempDir() + "/monitormenuXXXXXX";
        ASSERT_NE(::mkdtemp(m_folder.data()), nullptr);
        m_config = m_folder + "/config.txt";
        m_previousConfig = TConfig::ConfigFile();
    }
    void TearDown() override
    {
        m_monitor.reset();
        TConfig::SetConfigFile(m_previousConfig);
        std::remove(m_config.c_str());
        ::rmdir(m_folder.c_str());
    }

    // A monitor whose menu listens on a free loopback port with these configuration lines.
    void Start(const std::string& lines, const T_FlashSoftware* table = nullptr)
    {
        m_monitor.reset();
        {
            std::ofstream out(m_config);
            out << "MONITOR_PORT 0\n" << lines;
        }
        TConfig::SetConfigFile(m_config.c_str());
        m_monitor = std::make_unique<TMonitor>("WinVyn", table);
        ASSERT_NE(TMonitor::MonitorMenu(), nullptr);
        m_port = TMonitor::MonitorMenu()->Port();
        ASSERT_NE(m_port, 0);
    }
    void StartWithUser(const T_FlashSoftware* table = nullptr)
    {
        Start("MONITOR_USER admin\nMONITOR_PASSWORD s3cret\n", table);
    }

    // The client of the n-th connection still open, once the menu has it and the clients'
    // timer list has counted its first pass. That pass comes whenever the list's new thread
    // first runs, without the clock moving: a timer started before it would lose a tick to it.
    TMonitorClient* Client(std::uint32_t number)
    {
        TMonitorClient* client = nullptr;
        WaitFor([&] { return (client = TMonitor::MonitorMenu()->GetClient(number)) != nullptr; });
        TTimerList* list = TMonitorClient::TimerList();
        EXPECT_TRUE(client && list && WaitFor([&] { return list->Passes() > 0; }));
        return client;
    }
    static bool WaitForState(TMonitorClient* client, std::uint8_t state)
    {
        return client && WaitFor([&] { return client->State() == state; });
    }

    // Types the user name, waits until the menu has taken it, then the password.
    void TypeLogin(TTerminal& terminal, TMonitorClient* client, const std::string& user,
                   const std::string& password)
    {
        terminal.Type(user + "\r\n");
        ASSERT_TRUE(WaitForState(client, TMonitorClient::statePassword));
        terminal.Type(password + "\r\n");
    }
    std::unique_ptr<TTerminal> LogIn(std::uint32_t number)
    {
        auto terminal = std::make_unique<TTerminal>(m_port);
        EXPECT_TRUE(terminal->Connected());
        TMonitorClient* client = Client(number);
        EXPECT_NE(client, nullptr);
        TypeLogin(*terminal, client, "admin", "s3cret");
        EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
        return terminal;
    }

    // One pass of the clients' timer list on the fake clock, after the first (see Client).
    // A pass fixes the end of its pause from its own reading of the clock before it is
    // counted, so the clock may move as soon as the count is seen, asleep or not; the other
    // threads asleep on the clock say nothing about the list.
    void Tick()
    {
        TTimerList* list = TMonitorClient::TimerList();
        ASSERT_NE(list, nullptr);
        const std::uint64_t passes = list->Passes();
        ASSERT_GT(passes, 0u);
        m_clock.Advance(TMonitorClient::tickMs);
        ASSERT_TRUE(WaitFor([&] { return list->Passes() > passes; }));
    }
    // Starts with a user, gives the page to a console "AMenuPage", logs in client 1, asks for
    // the diagnostics list (kept in list) and opens the page, whose first showing it reads.
    std::unique_ptr<TTerminal> OpenPage(TCountingPage& page, TConsole*& console, std::string& list)
    {
        StartWithUser();
        // The list stops at the first console number without a console; a name at the front of
        // the alphabet keeps this one ahead of the gaps other tests of this process may leave.
        console = TMonitor::CreateConsole("AMenuPage");
        console->SetDiagnostics(&page);
        auto terminal = LogIn(1);
        terminal->Type("2");
        list = terminal->ReadUntil("Which module? ");
        const std::string number = std::to_string(console->Index());
        terminal->Type(number.size() < 2 ? number + "\r" : number);
        // The number is echoed, then the page comes at once.
        EXPECT_EQ(terminal->ReadUntil("return...\r\n"),
                  number + "\033[2Jpage 1 keys \r\nPress escape to return...\r\n");
        EXPECT_TRUE(WaitForState(Client(1), TMonitorClient::stateDiagnostics));
        return terminal;
    }
    // The pass after which the last client goes, and the list with it.
    void LastTick()
    {
        TTimerList* list = TMonitorClient::TimerList();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->Passes(), 0u);
        m_clock.Advance(TMonitorClient::tickMs);
    }

    std::string ConfigText()
    {
        std::ifstream in(m_config);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TFakeClock m_clock{T_TimeValue{1700000000, 0}, 5000};
    TScopedClock m_installed{m_clock};
    std::string m_folder;
    std::string m_config;
    const char* m_previousConfig{nullptr};
    std::unique_ptr<TMonitor> m_monitor;
    std::uint16_t m_port{0};
};
} // namespace

TEST_F(MonitorMenuTest, RefusedLoginsCloseWithoutAWordAfterTheDelay)
{
    struct T_Case
    {
        const char* name;
        const char* lines;
        const char* user;
        const char* password;
    };
    const T_Case cases[] = {
        {"no credentials configured", "", "admin", "s3cret"},
        {"no credentials, empty login", "", "", ""},
        {"only a user configured", "MONITOR_USER admin\n", "admin", ""},
        {"wrong password", "MONITOR_USER admin\nMONITOR_PASSWORD s3cret\n", "admin", "s3cret!"},
        {"password prefix", "MONITOR_USER admin\nMONITOR_PASSWORD s3cret\n", "admin", "s3cre"},
        {"wrong user", "MONITOR_USER admin\nMONITOR_PASSWORD s3cret\n", "Admin", "s3cret"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.lines);
        TTerminal terminal(m_port);
        TMonitorClient* client = Client(1);
        ASSERT_NE(client, nullptr);
        TypeLogin(terminal, client, c.user, c.password);
        ASSERT_TRUE(WaitForState(client, TMonitorClient::stateRefused));
        ASSERT_TRUE(client->TimerRunning());
        // Nine tenths of the delay: the connection is still there, and input is ignored.
        terminal.Type("admin\r\ns3cret\r\n");
        for (int i = 0; i < 9; ++i)
            Tick();
        EXPECT_EQ(TMonitor::MonitorMenu()->Clients(), 1u);
        EXPECT_EQ(client->State(), TMonitorClient::stateRefused);
        EXPECT_TRUE(client->TimerRunning());
        LastTick();
        EXPECT_TRUE(terminal.WaitClosed());
        EXPECT_EQ(terminal.Pending(), "");
        EXPECT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 0; }));
    }
}

TEST_F(MonitorMenuTest, EscapeAtTheUserNameAndQuitClose)
{
    StartWithUser();
    {
        TTerminal terminal(m_port);
        ASSERT_NE(Client(1), nullptr);
        terminal.Type("adm\x1b");
        EXPECT_TRUE(terminal.WaitClosed());
        EXPECT_EQ(terminal.Pending(), "");
    }
    ASSERT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 0; }));
    auto terminal = LogIn(1);
    terminal->Type("q");
    EXPECT_TRUE(terminal->WaitClosed());
    EXPECT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 0; }));
}

TEST_F(MonitorMenuTest, AcceptedLoginShowsTheMainMenuOnce)
{
    StartWithUser();
    TTerminal terminal(m_port);
    TMonitorClient* client = Client(1);
    // Backspace edits the hidden line; nothing of the login is echoed.
    terminal.Type("adminx\b\r\n");
    ASSERT_TRUE(WaitForState(client, TMonitorClient::statePassword));
    terminal.Type("s3cret\r\n");
    EXPECT_EQ(terminal.ReadUntil("Your choice : "), mainMenu);
    EXPECT_EQ(client->State(), TMonitorClient::stateMainMenu);
    // A key of no meaning changes nothing; R asks, y keeps the question, n returns.
    terminal.Type("zR");
    EXPECT_EQ(terminal.ReadUntil("[y/n]: "), "\r\n\nAre you sure? [y/n]: ");
    terminal.Type("y");
    ASSERT_TRUE(WaitFor([&] { return client->State() == TMonitorClient::stateReset; }));
    terminal.Type("n");
    EXPECT_EQ(terminal.ReadUntil("Your choice : "), mainMenu);
}

// A terminal logged in that sends nothing is closed at the idle time-out; each key it sends
// counts it afresh, also in a state whose page refreshes by itself.
TEST_F(MonitorMenuTest, ATerminalLoggedInIsClosedWhenIdle)
{
    Start("MONITOR_USER admin\nMONITOR_PASSWORD s3cret\nMONITOR_IDLE_TIMEOUT 1000\n");
    auto terminal = LogIn(1);
    TMonitorClient* client = Client(1);
    ASSERT_NE(client, nullptr);
    for (int i = 0; i < 9; ++i)
        Tick();
    // A key whose answer shows it was taken before the clock moves on.
    terminal->Type("R");
    EXPECT_EQ(terminal->ReadUntil("[y/n]: "), "\r\n\nAre you sure? [y/n]: ");
    for (int i = 0; i < 9; ++i)
        Tick();
    EXPECT_EQ(TMonitor::MonitorMenu()->Clients(), 1u);
    EXPECT_FALSE(terminal->ClosedNow());
    LastTick();
    EXPECT_TRUE(terminal->WaitClosed());
    EXPECT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 0; }));
}

TEST_F(MonitorMenuTest, TheUserNameAndPasswordMayComeInOneBlock)
{
    StartWithUser();
    const char* lineEnds[] = {"\r\n", "\n", "\r"};
    std::vector<std::unique_ptr<TTerminal>> terminals;
    for (std::uint32_t k = 0; k < std::size(lineEnds); ++k)
    {
        const std::string end = lineEnds[k];
        SCOPED_TRACE(k);
        TTerminal& terminal = *terminals.emplace_back(std::make_unique<TTerminal>(m_port));
        TMonitorClient* client = Client(k + 1);
        ASSERT_NE(client, nullptr);
        terminal.Type("admin" + end + "s3cret" + end);
        EXPECT_EQ(terminal.ReadUntil("Your choice : "), mainMenu);
        EXPECT_EQ(client->State(), TMonitorClient::stateMainMenu);
    }
}

TEST_F(MonitorMenuTest, MonitorModeReceivesMaskedTraceLines)
{
    StartWithUser();
    TSecretMask::HideElement("MENU_PIN");
    TConsole* console = TMonitor::CreateConsole("TMenuTrace");
    console->SetDebugLevel(2);
    console->SetColor(T_Color::Green, false, false);
    auto terminal = LogIn(1);
    TMonitorClient* client = Client(1);
    terminal->Type("1");
    EXPECT_EQ(terminal->ReadUntil("\033[2J"), "\033[2J");
    ASSERT_TRUE(WaitForState(client, TMonitorClient::stateMonitor));

    console->Print(3, "too detailed\n");
    console->Print(2, "login <MENU_PIN>1234</MENU_PIN> done\n");
    EXPECT_EQ(terminal->ReadUntil("done\n"),
              std::string(console->Color()) + "login <MENU_PIN>********</MENU_PIN> done\n");
    // The display shows the same masked line.
    TDisplay* display = TMonitor::Display();
    ASSERT_NE(display, nullptr);
    std::string shown;
    for (std::uint16_t n = 1; n <= display->NrOfLines(); ++n)
        if (const char* line = display->Line(n))
            shown += line;
    EXPECT_NE(shown.find("login <MENU_PIN>********</MENU_PIN> done"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("1234"), std::string::npos);
    EXPECT_EQ(shown.find("too detailed"), std::string::npos);

    // Escape leaves monitor mode: a later line does not come before the version page.
    terminal->Type("\x1b");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
    console->Print(2, "after escape\n");
    terminal->Type("v");
    EXPECT_EQ(terminal->ReadUntil("Press any key to continue..."),
              "\033[2J\r\n\n\nPress any key to continue...");
}

TEST_F(MonitorMenuTest, LevelChangesAreSavedAndSurviveAReload)
{
    StartWithUser();
    TConsole* console = TMonitor::CreateConsole("TMenuLevels");
    console->SetDebugLevel(0);
    console->SetLogLevel(255);
    auto terminal = LogIn(1);
    // Numbered once every class console of the menu exists.
    const std::string number = std::to_string(console->Index());
    // A number of two digits is complete without a line end.
    const std::string choose = number.size() < 2 ? number + "\r" : number;

    terminal->Type("0");
    const std::string page = terminal->ReadUntil("Which module? ");
    char line[120];
    std::snprintf(line, sizeof line, "%s%02u. %-30s0\t255\t255\r\n", console->Color(), console->Index(),
                  "TMenuLevels");
    EXPECT_EQ(page.rfind("\033[2J", 0), 0u);
    EXPECT_NE(page.find(line), std::string::npos) << page;

    terminal->Type(choose);
    EXPECT_NE(terminal->ReadUntil("Enter debug level  (0): ").find("  [TMenuLevels]\r\n\n"),
              std::string::npos);
    terminal->Type("5\r");
    EXPECT_NE(terminal->ReadUntil("\r\nEnter log level    (255): "), "");
    terminal->Type("\r");
    EXPECT_NE(terminal->ReadUntil("\r\nEnter syslog level (255): "), "");
    terminal->Type("\r");
    std::snprintf(line, sizeof line, "%02u. %-30s5\t255\t255\r\n", console->Index(), "TMenuLevels");
    EXPECT_NE(terminal->ReadUntil("Which module? ").find(line), std::string::npos);
    EXPECT_EQ(console->DebugLevel(), 5);
    EXPECT_EQ(console->LogLevel(), 255);

    // Carriage return and line feed in one block: the line feed leaves the debug level as
    // it is and the log level prompt follows at once.
    terminal->Type(number.size() < 2 ? number + "\r\n" : number + "\n");
    EXPECT_NE(terminal->ReadUntil("\r\nEnter log level    (255): ").find("Enter debug level  (5): "),
              std::string::npos);
    terminal->Type("3\r");
    EXPECT_NE(terminal->ReadUntil("Enter syslog level (255): "), "");
    terminal->Type("\x1b");
    EXPECT_NE(terminal->ReadUntil("Which module? "), "");
    EXPECT_EQ(console->DebugLevel(), 5);
    EXPECT_EQ(console->LogLevel(), 3);

    terminal->Type("\x1b");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
    terminal->Type("s");
    EXPECT_EQ(terminal->ReadUntil("menu..."), "\r\n\nDebug levels saved, press any key to return to menu...");
    terminal->Type("x");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);

    std::snprintf(line, sizeof line, "%-30s\tTMenuLevels\t5\t3\t255\n", "DEBUG");
    const std::string saved = ConfigText();
    EXPECT_NE(saved.find(line), std::string::npos) << saved;
    // The menu's own settings stay in the file.
    EXPECT_NE(saved.find("MONITOR_USER"), std::string::npos);

    console->SetDebugLevel(0);
    console->SetLogLevel(255);
    TConfig::LoadDebugLevels("TMenuLevels", nullptr);
    EXPECT_EQ(console->DebugLevel(), 5);
    EXPECT_EQ(console->LogLevel(), 3);
}

TEST_F(MonitorMenuTest, DiagnosticsPageRefreshesEverySecondAndEscapeReturnsToTheList)
{
    TCountingPage page;
    TConsole* console = nullptr;
    std::string list;
    auto terminal = OpenPage(page, console, list);
    TMonitorClient* client = Client(1);
    char line[80];
    std::snprintf(line, sizeof line, "%02u. %-30s\r\n", console->Index(), "AMenuPage");
    EXPECT_NE(list.find(line), std::string::npos) << list;
    EXPECT_NE(list.find("M.  Memory monitor\r\n\r\nWhich module? "), std::string::npos);
    ASSERT_TRUE(WaitForState(client, TMonitorClient::stateDiagnostics));
    EXPECT_TRUE(client->TimerRunning());
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(terminal->ReadUntil("return...\r\n"), "\033[2Jpage 2 keys \r\nPress escape to return...\r\n");

    // A key for the page is handed over and the page shown at once.
    terminal->Type("n");
    EXPECT_EQ(terminal->ReadUntil("return...\r\n"), "\033[2Jpage 3 keys n\r\nPress escape to return...\r\n");

    terminal->Type("\x1b");
    EXPECT_EQ(terminal->ReadUntil("Which module? "), list);
    EXPECT_EQ(client->State(), TMonitorClient::stateDiagnosticsList);
    EXPECT_FALSE(client->TimerRunning());

    // The memory page, refreshed the same way.
    terminal->Type("m");
    const std::string memory = terminal->ReadUntil("\r\nPress escape to return...\r\n");
    EXPECT_EQ(memory.rfind("\033[2J", 0), 0u);
    if (::access("/proc/meminfo", R_OK) == 0)
    {
        EXPECT_NE(memory.find("MemTotal"), std::string::npos);
    }
    ASSERT_TRUE(WaitForState(client, TMonitorClient::stateMemory));
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_NE(terminal->ReadUntil("\r\nPress escape to return...\r\n"), "");
    terminal->Type("\x1b");
    EXPECT_EQ(terminal->ReadUntil("Which module? "), list);
    terminal->Type("\x1b");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
    console->SetDiagnostics(nullptr);
}

// A key comes as the page's refresh time runs out: the key shows the page at once, and the
// expiry behind it is stale, so the page is not shown a second time.
TEST_F(MonitorMenuTest, ARefreshPostedBehindAKeyIsStale)
{
    TCountingPage page;
    TConsole* console = nullptr;
    std::string list;
    auto terminal = OpenPage(page, console, list);
    TMonitorClient* client = Client(1);
    {
        // No delivery runs meanwhile: the key is taken as the scheduler's thread would.
        TLockGuard held(*TMonitorScheduler::Scheduler());
        client->Timer()->Expire();
        client->DataInd(reinterpret_cast<const unsigned char*>("n"), 1);
    }
    EXPECT_EQ(terminal->ReadUntil("return...\r\n"), "\033[2Jpage 2 keys n\r\nPress escape to return...\r\n");
    terminal->Type("m");
    EXPECT_EQ(terminal->ReadUntil("return...\r\n"), "\033[2Jpage 3 keys nm\r\nPress escape to return...\r\n");
    console->SetDiagnostics(nullptr);
}

TEST_F(MonitorMenuTest, TwoClientsAtOnce)
{
    StartWithUser();
    TConsole* console = TMonitor::CreateConsole("TMenuTwo");
    console->SetDebugLevel(1);
    auto watcher = LogIn(1);
    auto other = LogIn(2);
    watcher->Type("1");
    ASSERT_TRUE(WaitForState(Client(1), TMonitorClient::stateMonitor));

    console->Print(1, "for the watcher\n");
    EXPECT_NE(watcher->ReadUntil("for the watcher\n"), "");
    other->Type("v");
    EXPECT_EQ(other->ReadUntil("Press any key to continue..."),
              "\033[2J\r\n\n\nPress any key to continue...");

    other->Type("x");
    EXPECT_EQ(other->ReadUntil("Your choice : "), mainMenu);
    other->Type("q");
    EXPECT_TRUE(other->WaitClosed());
    EXPECT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 1; }));
    console->Print(1, "still watched\n");
    EXPECT_NE(watcher->ReadUntil("still watched\n"), "");
}

TEST_F(MonitorMenuTest, ProgramBuildHasAnEmptyUpdateMenu)
{
    StartWithUser();
    auto terminal = LogIn(1);
    terminal->Type("u");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "),
              "\033[2J\r\nUpdate menu WinVyn\n\r\n\n\r\nYour choice : ");
    // No row to choose: a digit does nothing, Escape returns.
    terminal->Type("0");
    terminal->Type("\x1b");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
}

// Links that misbehave at a small scale while a terminal that has logged in works on: the
// menu holds at most its cap of links that have not logged in, its memory and descriptors stay
// within their bounds, the terminal is answered within a second, and on the driven clock the
// links go when their time is up and no sooner than the guess throttle lets them.
TEST_F(MonitorMenuTest, MisbehavingLinksAreBoundedWhileALoggedInTerminalIsServed)
{
    struct T_Row
    {
        const char* name;
        std::uint32_t links;
        const char* settings;
        // Links are made from 127.0.1.x, one address each, instead of all from 127.0.0.1.
        bool ownAddresses;
        // What each link types after its user name, in a block of its own; null: nothing at all.
        const char* password;
        // Links not logged in the menu may hold.
        std::uint32_t held;
        // At most this many of the links held closed after two driven seconds, all by the end.
        std::uint32_t closedAfterTwoSeconds;
        std::uint32_t driveEndMs;
    };
    const T_Row rows[] = {
        {"idle links that never log in", 40, "MONITOR_LOGIN_LINKS 4\nMONITOR_LOGIN_TIMEOUT 2500\n", false,
         nullptr, 4, 0, 2600},
        // From one address: three refusals free, then waits of 250 ms, 500 ms, 1 s, 2 s, 4 s after
        // the one before (the 1.75 s and 3.75 s answers, then 7.75 s).
        {"guessing from one address", 8, "MONITOR_LOGIN_LINKS 64\n", false, "wrong\r\n", 8, 6, 7800},
        // The overall bound: 20 refusals at once, then 5 a second (the first 21 and those
        // spaced within the second all go at its end).
        {"guessing from one address per link", 40, "MONITOR_LOGIN_LINKS 64\n", true, "wrong\r\n", 40, 31,
         4100},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::uint32_t links = row.links;
        Start(std::string("MONITOR_USER admin\nMONITOR_PASSWORD s3cret\n") + row.settings);
        auto watcher = LogIn(1);
        const std::size_t descriptors = DescriptorsOf("self").size();
        const std::int64_t resident = TestSupport::StatusKiB("self", "VmRSS");

        std::vector<std::unique_ptr<TTerminal>> attack;
        for (std::uint32_t k = 0; k < links; ++k)
        {
            const std::string source = "127.0.1." + std::to_string(k + 1);
            attack.push_back(
                std::make_unique<TTerminal>(m_port, row.ownAddresses ? source.c_str() : nullptr));
            if (row.password)
                attack.back()->Type("admin\r\n");
        }
        const auto closedLinks = [&]
        {
            std::uint32_t closed = 0;
            for (auto& link : attack)
                closed += link->ClosedNow();
            return closed;
        };
        // Every link has been taken or turned away.
        ASSERT_TRUE(WaitFor([&] { return closedLinks() + TMonitor::MonitorMenu()->Clients() - 1 == links; }));
        EXPECT_LE(TMonitor::MonitorMenu()->Clients(), 1 + row.held);
        if (row.password)
        {
            for (std::uint32_t number = 2; number <= TMonitor::MonitorMenu()->Clients(); ++number)
                ASSERT_TRUE(WaitForState(Client(number), TMonitorClient::statePassword));
            for (auto& link : attack)
                link->Type(row.password);
            for (std::uint32_t number = 2; number <= TMonitor::MonitorMenu()->Clients(); ++number)
                ASSERT_TRUE(WaitForState(Client(number), TMonitorClient::stateRefused));
        }
        // The menu's sockets beside the links' own ends here in the test.
        EXPECT_LE(DescriptorsOf("self").size(), descriptors + links + row.held + 2);
        EXPECT_LT(TestSupport::StatusKiB("self", "VmRSS") - resident, 8 * 1024);
        watcher->Type("v");
        EXPECT_NE(watcher->ReadUntil("Press any key to continue...", 1000 * TestSupport::sanitizerSlowdown),
                  "");
        watcher->Type("x");
        EXPECT_EQ(watcher->ReadUntil("Your choice : "), mainMenu);

        const std::uint32_t held = TMonitor::MonitorMenu()->Clients();
        std::uint32_t drivenMs = 0;
        for (; drivenMs < 2000; drivenMs += TMonitorClient::tickMs)
            Tick();
        EXPECT_LE(held - TMonitor::MonitorMenu()->Clients(), row.closedAfterTwoSeconds);
        for (; drivenMs < row.driveEndMs; drivenMs += TMonitorClient::tickMs)
            Tick();
        EXPECT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 1; }));
        EXPECT_TRUE(WaitFor([&] { return closedLinks() == links; }));
        watcher->Type("v");
        EXPECT_NE(watcher->ReadUntil("Press any key to continue..."), "");
        watcher.reset();
        attack.clear();
        EXPECT_TRUE(WaitFor([] { return TMonitor::MonitorMenu()->Clients() == 0; }));
    }
}

TEST(MonitorMenuPort, NextFreePortWhenTaken)
{
    TMonitorMenu first(0, nullptr);
    ASSERT_NE(first.Port(), 0);
    TMonitorMenu second(first.Port(), nullptr);
    EXPECT_GT(second.Port(), first.Port());
}

namespace
{
// A stand-in for the ZMODEM receiver, scripted by what the terminal types: "offer:<name>"
// makes it offer that file; an accepted file receives the image and the transfer ends well.
struct T_ReceiverLog
{
    std::mutex lock;
    std::string image;
    std::vector<std::string> data;
    int transmitted{0};
    int acknowledged{0};
    int aborted{0};
};

T_ReceiverLog& ReceiverLog()
{
    static T_ReceiverLog log;
    return log;
}

class TFakeReceiver : public TMonitorReceiver, public TBaseClass
{
public:
    explicit TFakeReceiver(TMessageQueue* queue) : TBaseClass("TFakeReceiver"), m_queue(queue) {}

    static std::unique_ptr<TMonitorReceiver> Make(TMessageQueue* queue)
    {
        return std::make_unique<TFakeReceiver>(queue);
    }

    void DataInd(const unsigned char* data, std::uint16_t length) override
    {
        const std::string text(reinterpret_cast<const char*>(data), length);
        {
            std::lock_guard guard(ReceiverLog().lock);
            ReceiverLog().data.push_back(text);
        }
        if (text.rfind("offer:", 0) == 0)
        {
            const std::string name = text.substr(6);
            m_queue->PostMessageA(MSG_ZMODEM_OFFER, 2500, name.c_str(),
                                  static_cast<std::uint16_t>(name.size() + 1), this);
        }
    }
    void DataTransmitted() override
    {
        std::lock_guard guard(ReceiverLog().lock);
        ++ReceiverLog().transmitted;
    }
    void DataAck() override
    {
        std::lock_guard guard(ReceiverLog().lock);
        ++ReceiverLog().acknowledged;
    }
    void AcceptFile(FILE* file) override
    {
        std::string image;
        {
            std::lock_guard guard(ReceiverLog().lock);
            image = ReceiverLog().image;
        }
        std::fwrite(image.data(), 1, image.size(), file);
        m_queue->PostMessageA(MSG_ZMODEM_SEND, 0, "ZRPOS", 5, this);
        m_queue->PostMessageA(MSG_ZMODEM_END, 1, static_cast<const T_MessageData*>(nullptr), this);
    }
    void Abort() override
    {
        {
            std::lock_guard guard(ReceiverLog().lock);
            ++ReceiverLog().aborted;
        }
        m_queue->PostMessageA(MSG_ZMODEM_END, 0, static_cast<const T_MessageData*>(nullptr), this);
    }

private:
    TMessageQueue* m_queue;
};

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST_F(MonitorMenuTest, FirmwareUploadThroughTheReceiver)
{
    const std::string images = m_folder + "/images";
    const std::string partition = images + "/main.part";
    ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
    {
        std::ofstream(partition) << "old image";
        std::ofstream(m_folder + "/version") << "NAME\nMain image\r\nVERSION\n1.2.3-rc45\nDATE\n2026-12-14\n";
    }
    const T_FlashSoftware table[] = {
        {0, "Main", 0, "main.bin", 0, partition.c_str(), m_folder.c_str()},
        {0, "Spare", 0, "spare.bin", 0, "/nonexistent-folder/spare.part", "/nonexistent-folder"},
        {0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    };
    {
        std::lock_guard guard(ReceiverLog().lock);
        ReceiverLog().image.assign(2500, 'I');
        ReceiverLog().data.clear();
        ReceiverLog().transmitted = ReceiverLog().acknowledged = ReceiverLog().aborted = 0;
    }
    StartWithUser(table);
    TMonitorClient::SetReceiverFactory(&TFakeReceiver::Make);
    auto terminal = LogIn(1);
    TMonitorClient* client = Client(1);

    terminal->Type("v");
    EXPECT_EQ(terminal->ReadUntil("continue..."),
              "\033[2J\r\nMain: \r\n\tName   : Main image\r\n\tVersion: 1.2.3-rc4\r\n"
              "\tDate   : 2026-12-14\r\n\r\nSpare: \r\n\tInvalid!! \r\n"
              "\r\n\n\nPress any key to continue...");
    terminal->Type(" u");
    EXPECT_NE(terminal->ReadUntil("Your choice : "), "");
    EXPECT_EQ(terminal->ReadUntil("Your choice : "),
              "\033[2J\r\nUpdate menu WinVyn\n\r\n\n[0] Main\n[1] Spare\n\r\nYour choice : ");

    // A good transfer: the image replaces the partition file, one star a kilobyte.
    terminal->Type("0");
    EXPECT_EQ(terminal->ReadUntil("...\n"), "\r\n\nStart transfer Main (main.bin)...\n");
    ASSERT_TRUE(WaitForState(client, TMonitorClient::stateTransfer));
    terminal->Type("offer:main.bin");
    EXPECT_EQ(terminal->ReadUntil("continue...\r\n"),
              "ZRPOSTransfer succeeded, writing image\r\n**\r\nDone.\r\nPress any key to continue...\r\n");
    ASSERT_TRUE(WaitForState(client, TMonitorClient::stateVersion));
    EXPECT_EQ(FileText(partition), std::string(2500, 'I'));
    EXPECT_EQ(FolderEntries(images), std::vector<std::string>{"main.part"});
    {
        std::lock_guard guard(ReceiverLog().lock);
        EXPECT_EQ(ReceiverLog().transmitted, 1);
        EXPECT_EQ(ReceiverLog().acknowledged, 1);
    }

    struct T_Case
    {
        const char* name;
        const char* choice;
        const char* typed;
    };
    // Each fails without touching the partition and leaves no file behind.
    const T_Case failures[] = {
        {"another file offered", "0", "offer:other.bin"},
        {"escape during the transfer", "0", "\x1b"},
        {"partition folder missing", "1", "offer:spare.bin"},
    };
    for (const T_Case& c : failures)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(partition) << "kept";
        terminal->Type("x");
        EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
        terminal->Type("u");
        EXPECT_NE(terminal->ReadUntil("Your choice : "), "");
        terminal->Type(c.choice);
        EXPECT_NE(terminal->ReadUntil("...\n"), "");
        ASSERT_TRUE(WaitForState(client, TMonitorClient::stateTransfer));
        terminal->Type(c.typed);
        EXPECT_EQ(terminal->ReadUntil("Transfer failed!!\r\n"), "Transfer failed!!\r\n");
        ASSERT_TRUE(WaitForState(client, TMonitorClient::stateVersion));
        EXPECT_EQ(FileText(partition), "kept");
        EXPECT_EQ(FolderEntries(images), std::vector<std::string>{"main.part"});
    }
    m_monitor.reset();
    TMonitorClient::SetReceiverFactory(nullptr);
    std::remove(partition.c_str());
    std::remove((m_folder + "/version").c_str());
    ::rmdir(images.c_str());
}

// The monitor's own receiver is the ZMODEM engine: lrzsz's sz, run on the terminal's
// connection as from a telnet session, uploads the image byte-exact; an Escape fails that
// transfer only (with one message), and the next upload of the terminal goes through again.
TEST_F(MonitorMenuTest, FirmwareUploadFromSzThroughTheTerminal)
{
    const std::string sz = TPeerProgram::Find("sz");
    if (sz.empty())
        GTEST_SKIP() << "lrzsz's sz is not installed";
    TTempFolder images, source;
    const std::string partition = images / "main.part";
    WriteFile(partition, "old image");
    const T_FlashSoftware table[] = {
        {0, "Main", 0, "main.bin", 0, partition.c_str(), nullptr},
        {0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    };
    StartWithUser(table);
    auto terminal = LogIn(1);
    TMonitorClient* client = Client(1);

    struct T_Case
    {
        const char* name;
        std::string image;
    };
    // Escape before any transfer meets no engine yet; after one it aborts the engine, which
    // reports the end twice.
    const T_Case cases[] = {
        {"escape first", ""},
        {"random image", RandomBytes(100000, 16)},
        {"escape after a transfer", ""},
        {"every byte ZMODEM escapes", EscapeHeavyBytes(5000, 17)},
    };
    std::string kept = "old image";
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        terminal->Type("u");
        EXPECT_NE(terminal->ReadUntil("Your choice : "), "");
        terminal->Type("0");
        EXPECT_EQ(terminal->ReadUntil("...\n"), "\r\n\nStart transfer Main (main.bin)...\n");
        ASSERT_TRUE(WaitForState(client, TMonitorClient::stateTransfer));
        if (c.image.empty())
        {
            terminal->Type("\x1b");
            const std::string failed = terminal->ReadUntil("Transfer failed!!\r\n");
            EXPECT_TRUE(failed.ends_with("Transfer failed!!\r\n")) << failed;
        }
        else
        {
            WriteFile(source / "main.bin", c.image);
            TPeerProgram peer(sz, {"main.bin"}, source.Path(), terminal->HandOver());
            EXPECT_EQ(peer.Wait(), 0);
            terminal->TakeBack();
            const std::string done = terminal->ReadUntil("continue...\r\n");
            const std::string expected = "Transfer succeeded, writing image\r\n" +
                                         std::string(c.image.size() / 1024, '*') +
                                         "\r\nDone.\r\nPress any key to continue...\r\n";
            EXPECT_TRUE(done.ends_with(expected)) << done;
            kept = c.image;
        }
        ASSERT_TRUE(WaitForState(client, TMonitorClient::stateVersion));
        EXPECT_TRUE(ReadFile(partition) == kept);
        EXPECT_EQ(FolderEntries(images.Path()), std::vector<std::string>{"main.part"});
        terminal->Type("x");
        EXPECT_EQ(terminal->ReadUntil("Your choice : "), mainMenu);
    }
    // Before the table goes.
    m_monitor.reset();
}

TEST(MonitorSettings, ReadFromTheConfigurationFileWithSafeDefaults)
{
    std::string folder = testing::TempDir() + "/monitorsettingsXXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/config.txt";

    // No file: loopback, port 4000, nobody let in, and no file made.
    const char* previous = TConfig::ConfigFile();
    TConfig::SetConfigFile(path.c_str());
    T_MonitorSettings defaults = TMonitor::LoadSettings();
    EXPECT_EQ(defaults.address, "127.0.0.1");
    EXPECT_EQ(defaults.port, 4000);
    EXPECT_EQ(defaults.userName, "");
    EXPECT_EQ(defaults.password, "");
    EXPECT_EQ(defaults.loginTimeoutMs, 10000u);
    EXPECT_EQ(defaults.loginLinks, 8u);
    EXPECT_EQ(defaults.idleTimeoutMs, 1800000u);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    std::ofstream(path) << "MONITOR_ADDRESS 10.1.2.3\nMONITOR_PORT 4100\nMONITOR_USER service\n"
                        << "MONITOR_PASSWORD p@ss!word\nDEBUG TOther 1 1 1\n"
                        << "MONITOR_LOGIN_TIMEOUT 2500\nMONITOR_LOGIN_LINKS 3\n";
    const T_MonitorSettings read = TMonitor::LoadSettings();
    TConfig::SetConfigFile(previous);
    EXPECT_EQ(read.address, "10.1.2.3");
    EXPECT_EQ(read.port, 4100);
    EXPECT_EQ(read.userName, "service");
    EXPECT_EQ(read.password, "p@ss!word");
    EXPECT_EQ(read.loginTimeoutMs, 2500u);
    EXPECT_EQ(read.loginLinks, 3u);

    // Only both set let anyone in.
    T_MonitorSettings settings;
    settings.port = 0;
    settings.userName = "service";
    TMonitorMenu userOnly(settings, nullptr);
    EXPECT_FALSE(userOnly.CheckLogin("service", ""));
    settings.password = "pw";
    TMonitorMenu both(settings, nullptr);
    EXPECT_TRUE(both.CheckLogin("service", "pw"));
    EXPECT_FALSE(both.CheckLogin("service", "pw "));
    EXPECT_FALSE(both.CheckLogin("Service", "pw"));
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
}
