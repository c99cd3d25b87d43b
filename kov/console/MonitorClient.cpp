/*
 * Runs one terminal of the remote debug menu as a state machine: m_state names the screen and so
 * decides what the next key, timer expiry or receiver message means. Bytes enter through DataInd
 * and go key by key through HandleKey to the state's handler; the Show methods set the next state
 * and send its page. Timer and receiver events come in through MessageHandler and act on the same
 * state. One timer serves the login time-out, the delayed login answer and the page refresh in
 * turn, while a second closes idle links. An uploaded image fills a temporary file that replaces
 * the partition after the transfer succeeds.
 */
#include "kov/console/MonitorClient.h"

#include "kov/console/Console.h"
#include "kov/console/Diagnostics.h"
#include "kov/console/Monitor.h"
#include "kov/console/MonitorMenu.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace KovLibrary
{

TClassStatics TMonitorClient::statics(TMonitorClient::className);
TTimerList* TMonitorClient::pTimerList = nullptr;
// Read once, in the constructor, so a changed factory serves only the clients made afterwards.
std::atomic<T_MonitorReceiverFactory> TMonitorClient::receiverFactory{nullptr};

namespace
{
constexpr unsigned char escape = 27;
// These three are the maxima given to LineKey, which ends a line by itself when it is full: a
// two-digit module number needs no Enter, a single digit does.
constexpr std::size_t loginLength = 100;
constexpr std::size_t moduleLength = 2;
constexpr std::size_t levelLength = 3;

constexpr const char* clearScreen = "\033[2J";
constexpr const char* escapePrompt = "Press escape to return...\r\n";
constexpr const char* whichModule = "\r\nWhich module? ";

bool IsLineEnd(unsigned char key)
{
    return key == '\r' || key == '\n';
}

// The line after one that holds the word, without its trailing control characters.
struct T_VersionInfo
{
    std::string name;
    std::string version;
    std::string date;
};

// A label line sets next and limit, and the line after it is taken as the value without being
// searched for labels. VERSION followed by 1.2.3456789 gives 1.2.34567, cut to 9 characters. A
// label that does not occur leaves its field empty; only a file that cannot be opened gives false.
bool ReadVersionFile(const std::string& path, T_VersionInfo& info)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    char line[256];
    std::string* next = nullptr;
    std::size_t limit = 0;
    while (std::fgets(line, sizeof line, file))
    {
        if (next)
        {
            std::string value(line);
            // The cast keeps bytes of 128 and above: as signed characters they would be negative,
            // count as less than 32 and be stripped with the line end.
            while (!value.empty() && static_cast<unsigned char>(value.back()) < 32)
                value.pop_back();
            *next = value.substr(0, limit);
            next = nullptr;
            continue;
        }
        if (std::strstr(line, "VERSION"))
            next = &info.version, limit = 9;
        else if (std::strstr(line, "DATE"))
            next = &info.date, limit = 29;
        else if (std::strstr(line, "NAME"))
            next = &info.name, limit = 29;
    }
    std::fclose(file);
    return true;
}

// The table ends at the first row without a name, and a null table has 0 rows, so a row number
// below this count may be used as an index.
std::uint32_t SoftwareRows(const T_FlashSoftware* table)
{
    std::uint32_t rows = 0;
    while (table && table[rows].name)
        ++rows;
    return rows;
}
} // namespace

TMonitorClient::TMonitorClient(TSocket* socket, TMonitorMenu* menu)
    : TBaseClass(className), m_menu(menu), m_socket(socket), m_page(std::make_unique<TBuffer>(128))
{
    // Enter comes first because both timers are added to the shared list it sets up, and the queue
    // comes before the timers because they are bound to it.
    statics.Enter([] { pTimerList = new TTimerList("TMonitorClient", tickMs); });
    m_queue = Scheduler()->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    if (socket)
    {
        socket->SetOwner(this);
        // A peer address that is not dotted IPv4 leaves m_address at 0, and the guess throttle is
        // then asked about 0.
        in_addr peer{};
        if (::inet_pton(AF_INET, socket->GetRemoteAddr(nullptr), &peer) == 1)
            m_address = ntohl(peer.s_addr);
    }
    m_timer = pTimerList->Add("Timer", m_queue);
    m_timer->Set(pageTicks);
    m_idleTimer = pTimerList->Add("Idle", m_queue);
    // Loaded into a local so that the test and the call see the same factory. Without one m_zmodem
    // stays null, and UpdateKey ends a transfer as failed the moment it is chosen.
    if (T_MonitorReceiverFactory factory = receiverFactory.load())
        m_zmodem = factory(m_queue);
    // A link that never logs in does not keep its descriptor.
    const std::uint32_t timeout = menu ? menu->Settings().loginTimeoutMs : 0;
    // A time-out of 0, or no menu, sets no login limit. Otherwise the page timer doubles as the
    // login clock until AnswerLogin stops it or gives it a new time.
    if (timeout)
        WaitUntil(TClock::Current().Tick() + timeout);
}

TMonitorClient::~TMonitorClient()
{
    {
        // No handler of ours runs meanwhile, and nothing posts to the queue after it goes.
        TLockGuard running(*Scheduler());
        // The receiver and both timers were given m_queue, so they go before it does.
        m_zmodem.reset();
        pTimerList->Delete(m_timer);
        pTimerList->Delete(m_idleTimer);
        Scheduler()->DeleteMessageQueue(m_queue);
    }
    // Removes the temporary file of an upload that was cut short.
    DropImage();
    statics.Leave(
        []
        {
            delete pTimerList;
            pTimerList = nullptr;
        });
}

void TMonitorClient::Detach()
{
    // With the socket null, Send and Close leave it alone, so a later call cannot touch a socket
    // its server has deleted. The client itself stays until the menu deletes it.
    m_socket.store(nullptr);
    m_timer->Stop();
    m_idleTimer->Stop();
}

TTimerList* TMonitorClient::TimerList()
{
    return pTimerList;
}

void TMonitorClient::SetReceiverFactory(T_MonitorReceiverFactory factory)
{
    receiverFactory.store(factory);
}

bool TMonitorClient::LoggedIn() const
{
    // Read once, so that the four comparisons judge the same state even if it changes meanwhile.
    const std::uint8_t state = m_state.load();
    return state != stateUserName && state != statePassword && state != stateRefused &&
           state != stateAccepted;
}

bool TMonitorClient::TimerRunning() const
{
    return m_timer && m_timer->Running();
}

// Output

void TMonitorClient::Send(const char* data, std::size_t length)
{
    TSocket* socket = m_socket.load();
    if (!socket)
        return;
    while (length > 0)
    {
        // Each part must fit the 16-bit length given to Write: 70000 bytes leave as 32768, 32768
        // and 4464.
        const auto part = static_cast<std::uint16_t>(std::min<std::size_t>(length, 32768));
        socket->Write(reinterpret_cast<const unsigned char*>(data), part);
        data += part;
        length -= part;
    }
}

void TMonitorClient::Send(const char* text)
{
    if (text)
        Send(text, std::strlen(text));
}

void TMonitorClient::SendFormat(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, which may exceed the buffer: of
    // 600 characters the 511 that fit are sent. A negative result, an error, sends nothing. Pages
    // that can grow longer are built in a string instead.
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0)
        Send(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
}

void TMonitorClient::TraceOut(const char* prefix, const char* text)
{
    // On another screen, trace lines would run through the page or the line being typed.
    if (m_state.load() != stateMonitor)
        return;
    Send(prefix);
    Send(text);
}

// Input

void TMonitorClient::DataInd(const unsigned char* data, std::uint32_t length)
{
    // During an upload the bytes are file data and do not reach the key handlers. A lone Escape is
    // the user's abort; an Escape inside a longer block belongs to the data. The state is not
    // changed here, as the end of the transfer is handled in TransferEnded.
    if (m_state.load() == stateTransfer)
    {
        if (length == 1 && data[0] == escape)
        {
            if (m_zmodem)
                m_zmodem->Abort();
        }
        else if (m_zmodem)
            m_zmodem->DataInd(data, static_cast<std::uint16_t>(length));
        StillHere();
        return;
    }
    StillHere();
    for (std::uint32_t i = 0; i < length; ++i)
    {
        if (m_state.load() == stateTransfer)
        {
            // The rest of the block that chose the image is the transfer's.
            if (m_zmodem)
                m_zmodem->DataInd(data + i, static_cast<std::uint16_t>(length - i));
            return;
        }
        // A handler returns false to drop the rest of the block. Terminals send an arrow key as
        // Escape followed by more characters, and those must not count as choices in the menu that
        // the Escape led to.
        if (!HandleKey(data[i]))
            return;
    }
}

// Collects a line in m_input across calls. It ends on Enter or as soon as it holds maximum
// characters: with a maximum of 2, typing 1 gives false and then 2 gives true with 12 complete.
// Enter on an empty line gives true as well. The caller must take and clear m_input afterwards, or
// the next line would begin with the old text.
bool TMonitorClient::LineKey(unsigned char key, std::size_t maximum, bool echo, bool& escaped)
{
    escaped = false;
    if (key == escape)
    {
        m_input.clear();
        escaped = true;
        return true;
    }
    if (IsLineEnd(key))
        return true;
    if (key == 8 || key == 127)
    {
        if (!m_input.empty())
        {
            m_input.pop_back();
            // Steps left, blanks the character and steps left again. An empty line sends nothing,
            // so Backspace cannot eat into the prompt.
            if (echo)
                Send("\033[1D \033[1D");
        }
        return false;
    }
    if (m_input.size() < maximum)
    {
        m_input += static_cast<char>(key);
        if (echo)
            Send(reinterpret_cast<const char*>(&key), 1);
    }
    return m_input.size() >= maximum;
}

bool TMonitorClient::HandleKey(unsigned char key)
{
    switch (m_state.load())
    {
    case stateUserName:
    case statePassword:
        return LoginKey(key);
    case stateMainMenu:
        return MainMenuKey(key);
    case stateModule:
    case stateDebugLevel:
    case stateLogLevel:
    case stateSyslogLevel:
        return LevelKey(key);
    case stateDiagnosticsList:
    case stateDiagnostics:
    case stateMemory:
        return DiagnosticsKey(key);
    case stateVersion:
    case stateSaved:
        // The key that leaves the page is used up by that; later ones in the same block are main
        // menu choices.
        ShowMainMenu();
        return true;
    case stateUpdateMenu:
        return UpdateKey(key);
    case stateReset:
        if (key != 'y' && key != 'Y')
            ShowMainMenu();
        return true;
    case stateMonitor:
        if (key == escape)
        {
            ShowMainMenu();
            return false;
        }
        return true;
    default:
        // Writing an image, or a login waiting for its answer: input is ignored.
        return true;
    }
}

bool TMonitorClient::LoginKey(unsigned char key)
{
    const bool password = m_state.load() == statePassword;
    // A terminal ends its lines with carriage return and line feed, in one block with the
    // password or not: the line feed ends no empty line.
    const bool afterReturn = std::exchange(m_afterReturn, false);
    if (afterReturn && key == '\n')
        return true;
    // Escape is ignored while the password is typed; at the user name it closes the link.
    if (password && key == escape)
        return true;
    bool escaped = false;
    if (!LineKey(key, loginLength, false, escaped))
        return true;
    if (escaped)
    {
        Close();
        return false;
    }
    m_afterReturn = key == '\r';
    if (!password)
    {
        // The password may follow in the same block.
        m_userName = m_input;
        m_input.clear();
        m_state = statePassword;
        return true;
    }
    const bool accepted = m_menu && m_menu->CheckLogin(m_userName, m_input);
    // Nothing of what was typed stays behind.
    std::fill(m_input.begin(), m_input.end(), '\0');
    m_input.clear();
    AnswerLogin(accepted);
    // What follows the password in the block is dropped, so it does not act on the main menu that
    // an accepted login may already have opened.
    return false;
}

bool TMonitorClient::MainMenuKey(unsigned char key)
{
    switch (key)
    {
    case '0':
        ShowLevelPage();
        return false;
    case '1':
        m_state = stateMonitor;
        Send(clearScreen);
        return false;
    case '2':
        ShowDiagnosticsList();
        return false;
    case 'q':
    case 'Q':
        Close();
        return false;
    case 'r':
    case 'R':
        m_state = stateReset;
        Send("\r\n\nAre you sure? [y/n]: ");
        return false;
    case 's':
    case 'S':
        m_state = stateSaved;
        Send(TMonitor::SaveDebugLevels()
                 ? "\r\n\nDebug levels saved, press any key to return to menu..."
                 : "\r\n\nDebug levels NOT saved, press any key to return to menu...");
        return false;
    case 'u':
    case 'U':
        ShowUpdateMenu();
        return true;
    case 'v':
    case 'V':
        ShowVersion();
        return true;
    default:
        return true;
    }
}

bool TMonitorClient::LevelKey(unsigned char key)
{
    // Leads through module number, debug, log and syslog level, then back to the list. The state
    // is read once because it picks the line length, the level to set and the step that follows.
    const std::uint8_t state = m_state.load();
    bool escaped = false;
    if (!LineKey(key, state == stateModule ? moduleLength : levelLength, true, escaped))
        return true;
    const std::string line = m_input;
    m_input.clear();
    if (state == stateModule)
    {
        if (escaped)
        {
            ShowMainMenu();
            return false;
        }
        // Enter alone, or a number without a console, leads back to the main menu. m_console keeps
        // the choice for the three level prompts.
        m_console = line.empty() ? nullptr
                                 : TMonitor::GetConsole(static_cast<std::uint16_t>(std::atoi(line.c_str())));
        if (!m_console)
        {
            ShowMainMenu();
            return true;
        }
        SendFormat("  [%s]\r\n\n", m_console->Name());
        m_state = stateDebugLevel;
        ShowLevelPrompt();
        return true;
    }
    if (escaped)
    {
        // Each level is set as its own line ends, so Escape keeps the ones already entered.
        ShowLevelPage();
        return false;
    }
    // An empty line keeps the level that the prompt shows.
    if (!line.empty() && m_console)
    {
        const auto level = static_cast<std::uint8_t>(std::strtoul(line.c_str(), nullptr, 10));
        if (state == stateDebugLevel)
            m_console->SetDebugLevel(level);
        else if (state == stateLogLevel)
            m_console->SetLogLevel(level);
        else
            m_console->SetSyslogLevel(level);
    }
    if (state == stateSyslogLevel)
    {
        ShowLevelPage();
        return true;
    }
    m_state = state == stateDebugLevel ? stateLogLevel : stateSyslogLevel;
    ShowLevelPrompt();
    return true;
}

bool TMonitorClient::DiagnosticsKey(unsigned char key)
{
    const std::uint8_t state = m_state.load();
    if (state == stateDiagnostics || state == stateMemory)
    {
        if (key == escape)
        {
            StopTimer();
            ShowDiagnosticsList();
            return false;
        }
        // Keys go to the open page itself, which is then drawn again at once. The memory page
        // reacts to Escape alone.
        if (state == stateDiagnostics && m_console)
        {
            if (TDiagnostics* page = m_console->Diagnostics())
                page->HandleKey(static_cast<char>(key));
            ShowPage();
        }
        return true;
    }
    // M counts only as the first character; after a digit it is part of the line being typed.
    if (m_input.empty() && (key == 'm' || key == 'M'))
    {
        m_state = stateMemory;
        ShowMemory();
        return false;
    }
    bool escaped = false;
    if (!LineKey(key, moduleLength, true, escaped))
        return true;
    const std::string line = m_input;
    m_input.clear();
    if (escaped)
    {
        ShowMainMenu();
        return false;
    }
    TConsole* console =
        line.empty() ? nullptr : TMonitor::GetConsole(static_cast<std::uint16_t>(std::atoi(line.c_str())));
    if (!console || !console->Diagnostics())
    {
        ShowMainMenu();
        return true;
    }
    // Set only once the console is known to have a page: for one without, ShowPage would draw
    // nothing and start no timer.
    m_console = console;
    m_state = stateDiagnostics;
    ShowPage();
    return true;
}

bool TMonitorClient::UpdateKey(unsigned char key)
{
    if (key == escape)
    {
        ShowMainMenu();
        return false;
    }
    const T_FlashSoftware* table = m_menu ? m_menu->Software() : nullptr;
    const std::uint32_t rows = SoftwareRows(table);
    // One digit picks the row, so rows 0 to 9 can be chosen: with 3 rows, 2 is taken and 3 is
    // ignored. A null table has 0 rows, so past this test the table may be indexed.
    if (key < '0' || key > '9' || static_cast<std::uint32_t>(key - '0') >= rows)
        return true;
    m_image = static_cast<std::uint32_t>(key - '0');
    SendFormat("\r\n\nStart transfer %s (%s)...\n", table[m_image].name, table[m_image].fileName);
    // Set before TransferEnded is called, which does nothing in another state. The true returned
    // below lets DataInd pass the rest of the block to the receiver.
    m_state = stateTransfer;
    if (!m_zmodem)
        TransferEnded(false);
    return true;
}

// Screens

void TMonitorClient::ShowMainMenu()
{
    // The state comes first: StillHere starts the idle timer only if LoggedIn() holds, and on the
    // way from a login the old state would fail that test.
    m_state = stateMainMenu;
    StillHere();
    m_input.clear();
    SendFormat("%s\r\nMain menu %s\n\r\n\n", clearScreen, TMonitor::Application());
    Send("[0] Change debug levels\n[1] Monitor\n[2] Diagnostics\n\r\n");
    Send("[U] Update firmware\n[V] Version info\n[S] Save debug levels\n[R] Reset\n[Q] Quit\n");
    Send("\r\nYour choice : ");
}

void TMonitorClient::ShowLevelPage()
{
    m_state = stateModule;
    m_input.clear();
    std::string page = clearScreen;
    {
        TConsoleList* registry = TMonitor::Consoles();
        // The registry is locked only while the text is put together. The page goes out after the
        // guard has ended, so a slow terminal does not hold up others who need the list.
        TLockGuard guard(*registry);
        for (TConsole* c = registry->GetFirst(); c; c = c->Next())
        {
            char line[200];
            std::snprintf(line, sizeof line, "%s%02u. %-30s%u\t%u\t%u\r\n", c->Color(), c->Index(), c->Name(),
                          c->DebugLevel(), c->LogLevel(), c->SyslogLevel());
            page += line;
        }
    }
    page += whichModule;
    Send(page.data(), page.size());
}

void TMonitorClient::ShowLevelPrompt()
{
    if (!m_console)
        return;
    // The caller must already have set the state of the level being asked for, as it picks the
    // value shown.
    switch (m_state.load())
    {
    case stateDebugLevel:
        SendFormat("Enter debug level  (%u): ", m_console->DebugLevel());
        break;
    case stateLogLevel:
        SendFormat("\r\nEnter log level    (%u): ", m_console->LogLevel());
        break;
    default:
        SendFormat("\r\nEnter syslog level (%u): ", m_console->SyslogLevel());
        break;
    }
}

void TMonitorClient::ShowDiagnosticsList()
{
    m_state = stateDiagnosticsList;
    m_input.clear();
    std::string page = clearScreen;
    // Numbers run from 1 to the first without a console. A console without diagnostics is skipped
    // but keeps its number, because DiagnosticsKey gives the typed number to the same GetConsole:
    // with pages on 1 and 3 the list reads 01, 03.
    for (std::uint16_t number = 1;; ++number)
    {
        TConsole* c = TMonitor::GetConsole(number);
        if (!c)
            break;
        if (!c->Diagnostics())
            continue;
        char line[200];
        std::snprintf(line, sizeof line, "%s%02u. %-30s\r\n", c->Color(), number, c->Name());
        page += line;
    }
    page += "M.  Memory monitor\r\n";
    page += whichModule;
    Send(page.data(), page.size());
}

void TMonitorClient::ShowVersion()
{
    m_state = stateVersion;
    std::string page = clearScreen;
    const T_FlashSoftware* table = m_menu ? m_menu->Software() : nullptr;
    for (std::uint32_t row = 0; row < SoftwareRows(table); ++row)
    {
        page += "\r\n";
        page += table[row].name;
        page += ": \r\n";
        T_VersionInfo info;
        // A row whose version file cannot be opened is marked, and the rows after it are still
        // listed.
        if (!table[row].versionPath ||
            !ReadVersionFile(std::string(table[row].versionPath) + "/version", info))
        {
            page += "\tInvalid!! \r\n";
            continue;
        }
        page += "\tName   : " + info.name + "\r\n";
        page += "\tVersion: " + info.version + "\r\n";
        page += "\tDate   : " + info.date + "\r\n";
    }
    page += "\r\n\n\nPress any key to continue...";
    Send(page.data(), page.size());
}

void TMonitorClient::ShowUpdateMenu()
{
    m_state = stateUpdateMenu;
    std::string page = clearScreen;
    page += "\r\nUpdate menu ";
    page += TMonitor::Application();
    page += "\n\r\n\n";
    const T_FlashSoftware* table = m_menu ? m_menu->Software() : nullptr;
    for (std::uint32_t row = 0; row < SoftwareRows(table); ++row)
    {
        char line[200];
        std::snprintf(line, sizeof line, "[%u] %s\n", row, table[row].name);
        page += line;
    }
    page += "\r\nYour choice : ";
    Send(page.data(), page.size());
}

void TMonitorClient::ShowPage()
{
    TDiagnostics* page = m_console ? m_console->Diagnostics() : nullptr;
    if (!page)
        return;
    // The buffer is reused, so the last drawing is cleared before the console's page fills it. The
    // expiry of the timer started below leads back here through TimerExpired: 10 ticks of 100 ms
    // make a refresh about once a second.
    m_page->Clear();
    page->Show(m_page.get());
    m_page->Collect();
    std::string text = clearScreen;
    if (m_page->Len())
        text.append(reinterpret_cast<const char*>(m_page->Data()), m_page->Len());
    text += escapePrompt;
    // Running before the page goes out, so that whoever sees the page sees the timer run.
    StartTimer(pageTicks);
    Send(text.data(), text.size());
}

void TMonitorClient::ShowMemory()
{
    std::string text = clearScreen;
    // If the file cannot be opened, the page shows just the prompt.
    if (FILE* file = std::fopen("/proc/meminfo", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, file))
            text += line;
        std::fclose(file);
    }
    text += "\r\n";
    text += escapePrompt;
    // Running before the page goes out, so that whoever sees the page sees the timer run.
    StartTimer(pageTicks);
    Send(text.data(), text.size());
}

// Timer, login refusal and closing

void TMonitorClient::StartTimer(std::uint32_t ticks)
{
    m_timer->Set(ticks);
    m_timer->Start(false);
}

void TMonitorClient::StopTimer()
{
    m_timer->Stop();
}

void TMonitorClient::StillHere()
{
    const std::uint32_t timeout = m_menu ? m_menu->Settings().idleTimeoutMs : 0;
    if (!timeout || !LoggedIn())
        return;
    // Rounded up to whole ticks, so the wait is not shorter than asked: 250 ms become (250 + 99) /
    // 100 = 3 ticks. A time-out of 0 means no idle limit.
    m_idleTimer->Set(std::max<std::uint32_t>(1, (timeout + tickMs - 1) / tickMs));
    m_idleTimer->Start(false);
}

void TMonitorClient::AnswerLogin(bool accepted)
{
    const std::uint64_t now = TClock::Current().Tick();
    // The menu names the earliest time for the answer, and a refusal takes the later of that and
    // its own delay: with now at 5000 and the menu saying 5200, a refusal is due at 6000.
    std::uint64_t at = m_menu ? m_menu->LoginAnswerAt(m_socket.load(), m_address, !accepted, now) : now;
    if (accepted)
        statics.Print(1, "Monitor login of user %s\n", m_userName.c_str());
    else
    {
        // The connection closes without a word, as for a wrong password, but only after a
        // delay that makes guessing slow.
        statics.Print(1, "Monitor login refused for user %s\n", m_userName.c_str());
        at = std::max(at, now + refusalDelayMs);
    }
    if (accepted && at <= now)
    {
        // The timer may still be running for the login time-out, which must not outlast the login.
        StopTimer();
        ShowMainMenu();
        return;
    }
    // The state keeps the outcome until the timer expires and TimerExpired acts on it. Meanwhile
    // HandleKey ignores input.
    m_state = accepted ? stateAccepted : stateRefused;
    WaitUntil(at);
}

void TMonitorClient::WaitUntil(std::uint64_t tick)
{
    // m_dueAt holds the real deadline, the timer only approaches it. With 250 ms left it runs 3
    // ticks; a time already past gives 1, so an expiry still comes. A wait too long for 32 bits is
    // cut to the maximum, and TimerExpired then finds the deadline still ahead and waits again.
    m_dueAt = tick;
    const std::uint64_t now = TClock::Current().Tick();
    const std::uint64_t left = tick > now ? tick - now : 0;
    StartTimer(
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>((left + tickMs - 1) / tickMs, 1, UINT32_MAX)));
}

void TMonitorClient::Close()
{
    StopTimer();
    m_idleTimer->Stop();
    if (TSocket* socket = m_socket.load())
        socket->Close();
}

void TMonitorClient::TimerExpired()
{
    // The state tells which use of the timer has expired; in states that have none, a left-over
    // expiry does nothing.
    switch (m_state.load())
    {
    case stateDiagnostics:
        ShowPage();
        break;
    case stateMemory:
        ShowMemory();
        break;
    case stateUserName:
    case statePassword:
    case stateRefused:
    case stateAccepted:
        if (TClock::Current().Tick() < m_dueAt)
            WaitUntil(m_dueAt);
        else if (m_state.load() == stateAccepted)
        {
            StopTimer();
            ShowMainMenu();
        }
        else
        {
            // While a name or password was awaited, the deadline was the login time-out and is
            // logged here; a refusal was already logged by AnswerLogin.
            if (m_state.load() != stateRefused)
                statics.Print(1, "Monitor link closed: not logged in within %u ms\n",
                              m_menu ? m_menu->Settings().loginTimeoutMs : 0);
            Close();
        }
        break;
    default:
        break;
    }
}

// Firmware upload

void TMonitorClient::FileOffered(const char* name)
{
    const T_FlashSoftware* table = m_menu ? m_menu->Software() : nullptr;
    if (!m_zmodem)
        return;
    // The offered name must equal the file name of the chosen row, so an image meant for another
    // row is not written over this partition. The row is checked against the table before it is
    // indexed.
    if (m_image >= SoftwareRows(table) || !name || !table[m_image].fileName || !table[m_image].partition ||
        std::strcmp(name, table[m_image].fileName) != 0)
    {
        m_zmodem->Abort();
        return;
    }
    // An earlier offer may have left its file open; it goes before m_file and m_filePath are set
    // again.
    DropImage();
    // Received beside the partition and renamed over it: never a fixed name in a shared
    // folder, and a broken transfer leaves the old image whole.
    const std::string partition = table[m_image].partition;
    const std::size_t slash = partition.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : partition.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? partition : partition.substr(slash + 1);
    // Staying in the same folder keeps both names on one file system, as rename needs. For
    // /flash/app the pattern is /flash/.app.XXXXXX, for a bare app it is ./.app.XXXXXX.
    std::string path = folder + "/." + base + ".XXXXXX";
    const int handle = ::mkstemp(path.data());
    if (handle >= 0)
    {
        // From here m_file owns the handle. If fdopen fails, the handle and the file are given up
        // on the spot, because DropImage knows only m_file and m_filePath.
        m_file = ::fdopen(handle, "w+b");
        if (!m_file)
        {
            ::close(handle);
            ::unlink(path.c_str());
        }
        else
            m_filePath = path;
    }
    if (m_file)
        m_zmodem->AcceptFile(m_file);
    else
        m_zmodem->Abort();
}

void TMonitorClient::TransferEnded(bool success)
{
    // The receiver reports an abort twice: only the first end is the transfer's, and a late
    // one must not pull the terminal out of whatever screen it has gone on to.
    if (m_state.load() != stateTransfer)
        return;
    if (!success)
        Send("Transfer failed!!\r\n");
    else
    {
        Send("Transfer succeeded, writing image\r\n");
        m_state = stateWriting;
        WriteImage();
        Send("\r\nDone.\r\nPress any key to continue...\r\n");
    }
    // Needed after a success too: the file is still open then, though its temporary name is gone.
    DropImage();
    // Borrowed as the state that waits for any key and then shows the main menu.
    m_state = stateVersion;
}

void TMonitorClient::WriteImage()
{
    const T_FlashSoftware* table = m_menu ? m_menu->Software() : nullptr;
    bool written = false;
    long size = 0;
    if (m_file && m_image < SoftwareRows(table) && table[m_image].partition)
    {
        const char* partition = table[m_image].partition;
        // The order matters: fflush hands stdio's buffer to the system, fsync brings it to the
        // disk, and only then does rename give the file the partition's name.
        std::fflush(m_file);
        std::fseek(m_file, 0, SEEK_END);
        size = std::ftell(m_file);
        // mkstemp creates its file for the owner alone, so the new image takes over the mode of
        // the old one, or 0644 if there is none.
        struct stat old
        {
        };
        ::fchmod(::fileno(m_file), ::stat(partition, &old) == 0 ? (old.st_mode & 07777) : 0644);
        written = ::fsync(::fileno(m_file)) == 0 && std::rename(m_filePath.c_str(), partition) == 0;
        // The temporary name no longer exists after the rename, so DropImage must not try to
        // unlink it.
        if (written)
            m_filePath.clear();
    }
    if (!written)
    {
        Send("Failed to open flash partition!!\r\n");
        return;
    }
    // One star for each full 1024 bytes: a size of 2500 gives two. The image is already in place
    // by now.
    for (long k = 1024; k <= size; k += 1024)
        Send("*");
}

void TMonitorClient::DropImage()
{
    // Both members are reset, so calling this again finds nothing to close or unlink.
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    if (!m_filePath.empty())
        ::unlink(m_filePath.c_str());
    m_filePath.clear();
}

void TMonitorClient::MessageHandler(TMessage* message)
{
    auto* client = dynamic_cast<TMonitorClient*>(message->Owner());
    if (!client)
        return;
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        // One that a key overtook is stale: the page it would show again has just been shown.
        if (client->m_timer->IsCurrent(*message))
            client->TimerExpired();
        else if (client->m_idleTimer->IsCurrent(*message) && client->LoggedIn())
        {
            statics.Print(1, "Monitor link closed: idle for %u ms\n",
                          client->m_menu ? client->m_menu->Settings().idleTimeoutMs : 0);
            client->Close();
        }
        break;
    case MSG_ZMODEM_END:
        client->TransferEnded(message->param != 0);
        break;
    case MSG_ZMODEM_SEND:
        // The receiver's outgoing bytes come as a message and leave through Send. The two calls
        // after that report them as sent and acknowledged, even if the message carried none.
        if (message->data)
            client->Send(reinterpret_cast<const char*>(message->data.get()), message->length);
        if (client->m_zmodem)
        {
            client->m_zmodem->DataTransmitted();
            client->m_zmodem->DataAck();
        }
        break;
    case MSG_ZMODEM_OFFER:
        if (message->data && message->length > 0)
        {
            // strnlen stops at the message's length if no zero byte comes before it, so the name
            // does not run past the data.
            const std::string name(
                reinterpret_cast<const char*>(message->data.get()),
                strnlen(reinterpret_cast<const char*>(message->data.get()), message->length));
            client->FileOffered(name.c_str());
        }
        else if (client->m_zmodem)
            client->m_zmodem->Abort();
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
