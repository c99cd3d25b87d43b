/*
 * Runs the simulated panel's server: one poll loop in Run takes links on an enciphered and a plain
 * loopback port, reads commands, moves the live state and serves the links in turn. Start must
 * succeed before Run, since it reads the configuration and opens the event log and the listeners.
 * The links share the configuration in m_panel; m_changed, m_fileBehind and m_kept track how it
 * stands against the save file, and a failed write after a link's changes takes it back to m_kept.
 * A link closed during a pass leaves m_connections at the start of the next.
 */
#include "tools/panelsim/PanelSim.h"

#include "platform/win/SpinWait.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelConnection.h"
#include "tools/panelsim/PanelKeypad.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/ProgramSettings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// The sooner of two waits in milliseconds, where -1 is none.
int Sooner(int wait, int other)
{
    // Sooner(-1, 40) and Sooner(40, -1) both give 40; a plain minimum would let -1, which is no
    // deadline, win over a real one.
    return other >= 0 && (wait < 0 || other < wait) ? other : wait;
}

// Opens a listener on the loopback address and puts the port it really got into bound, which
// matters when port is 0. Gives -1 on failure, with the socket closed again and bound untouched.
int Listen(std::uint16_t port, std::uint16_t& bound)
{
    // Not blocking: Accept takes the connections that wait, a bounded number a pass.
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (handle < 0)
        return -1;
    // Lets a restarted simulator bind its port again while connections of the previous run are
    // still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname has to follow bind: only then has the system picked the port for a request of 0.
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle, SOMAXCONN) != 0 ||
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(handle);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return handle;
}

// panel.xml keeps its event log in panel.events beside it.
std::string EventLogPath(const std::string& savePath)
{
    // After a slash, a dot starts an extension only when a character of the file name comes before
    // it. In /tmp/.panel the slash is at 4 and the dot at 5, so the name stays whole and the log
    // is /tmp/.panel.events; the dot in /a.b/panel lies before the slash and does not count
    // either.
    const std::size_t slash = savePath.rfind('/');
    const std::size_t dot = savePath.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string path = (extension ? savePath.substr(0, dot) : savePath) + ".events";
    // A save file that is itself named panel.events would share its path with the log, so the log
    // then goes to panel.events.events.
    return path == savePath ? path + ".events" : path;
}

// Takes a decimal number only when it fills the whole text: 12x stops at the x and an empty text
// converts nothing, so both are refused. value is written even then, so callers must look at the
// result first.
bool Number(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an error left from
    // earlier would pass for one of this number.
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}
} // namespace

// The defaults in brackets are typed into the text, so a default or an option that changes
// elsewhere has to be changed here by hand.
const char* PanelSimUsage()
{
    return "panelsim [options]\n"
           "  --enc-port N           enciphered port (20000; 0 picks a free one)\n"
           "  --plain-port N         plain port (20001; 0 picks a free one)\n"
           "  --config FILE          configuration to serve (CONFIGURATION document)\n"
           "  --save FILE            where every change is written; the event log is kept beside it\n"
           "                         (FILE without its extension, then .events)\n"
           "  --write-sample FILE    write a small sample configuration to FILE and end\n"
           "  --product NAME         model name answered at login (VYN32NX_B)\n"
           "  --version TEXT         firmware version answered at login (\"V 02.41\")\n"
           "  --keypad-version MM.mm version of the virtual keypad's keypad, hexadecimal (03.10)\n"
           "  --no-product           no product type in the login answer\n"
           "  --login-password TEXT  the program's login password (Tazmol)\n"
           "  --panel-password TEXT  the installer's panel password (5203)\n"
           "  --no-announce          no PROT_VERSION on connecting\n"
           "  --drop-after-bytes N   close a link after sending N bytes\n"
           "  --drop-after-entity N  close a link after sending the Nth entity\n"
           "  --slow MS              wait MS milliseconds before each answer\n"
           "  --refuse-entity K      refuse the Kth CREATE or UPDATE\n"
           "  --garbage              send bytes that are no XML after the login answer\n"
           "  --fragment             write every byte with a send of its own\n"
           "  --events N             events a new event log starts with (300)\n"
           "  --max-queued N         drop a link whose unread answers pass N bytes (33554432)\n"
           "  --hold-queued N        neither read nor answer a link whose unread answers reach N bytes\n"
           "                         until it reads (1048576)\n"
           "  --live-period MS       the live state moves by itself every MS ms (3000; 0: never)\n"
           "  --guess-wait MS        answer a LOGIN or PASSWORD from an address with three refused ones\n"
           "                         MS ms late, doubled at each more (250)\n"
           "  --upload-timeout MS    end and undo an upload whose link sends no request for MS ms\n"
           "                         (60000; 0: never)\n"
           "  --login-timeout MS     close a link that has not logged in within MS ms (10000; 0: never)\n"
           "  --max-strangers N      links not logged in held at once; for one more the link that came\n"
           "                         first of them is closed (64)\n"
           "  --max-links N          links held at once (256), and from one address:\n"
           "  --max-per-address N    (256); a link not logged in makes room for one more, else it is closed\n"
           "  --idle-timeout MS      close a link logged in that sends nothing for MS ms (1800000; 0: "
           "never)\n"
           "Commands on standard input (test, text, errormsg and query-user go to logged-in links):\n"
           "test [N], text TEXT, errormsg TEXT, query-user, drop, save, clock, stats (links, the bytes they\n"
           "hold, writes of the file),\n"
           "event N [TEXT] (logs event N), events N (logs N events), quit;\n"
           "live state: open N, close N (input N), tamper M on|off (module M's tamper), arm N, disarm N\n"
           "(area N), card R NUMBER (a card presented at card reader R).\n";
}

// Reads the arguments from left to right, so an option given twice keeps its last value. It stops
// at the first unknown name or bad value with a message in error; what was read before that stays
// in options.
bool ParsePanelSimOptions(int argc, char** argv, T_PanelSimOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        // Both helpers take the next argument and move i past it, so that the loop does not read
        // the value as an option name. This one accepts whatever follows, even a word that starts
        // with two dashes.
        auto text = [&](std::string& target)
        {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        // The limit is checked on the 64-bit value, before the cast to the field's own type. Each
        // maximum passed below therefore has to fit its field, or the cast would cut the number
        // short.
        auto number = [&](auto& target, std::uint64_t maximum)
        {
            std::uint64_t value = 0;
            if (i + 1 >= argc || !Number(argv[i + 1], value) || value > maximum)
                return false;
            ++i;
            target = static_cast<std::remove_reference_t<decltype(target)>>(value);
            return true;
        };
        bool ok = true;
        if (name == "--enc-port")
            ok = number(options.encipheredPort, 65535);
        else if (name == "--plain-port")
            ok = number(options.plainPort, 65535);
        else if (name == "--config")
            ok = text(options.configPath);
        else if (name == "--save")
            ok = text(options.savePath);
        else if (name == "--write-sample")
            ok = text(options.samplePath);
        else if (name == "--product")
            ok = text(options.product);
        else if (name == "--version")
            ok = text(options.version);
        else if (name == "--keypad-version")
        {
            unsigned major = 0;
            unsigned minor = 0;
            // Each part is at most two hexadecimal digits, and the two are packed into one word:
            // 03.10 gives major 0x03 and minor 0x10, stored as 0x0310.
            ok = i + 1 < argc && std::sscanf(argv[++i], "%2x.%2x", &major, &minor) == 2;
            options.keypadVersion = static_cast<std::uint16_t>(major << 8 | minor);
        }
        else if (name == "--login-password")
            ok = text(options.loginPassword);
        else if (name == "--panel-password")
            ok = text(options.panelPassword);
        else if (name == "--no-product")
            options.sendProduct = false;
        else if (name == "--no-announce")
            options.announce = false;
        else if (name == "--drop-after-bytes")
            ok = number(options.dropAfterBytes, UINT64_MAX);
        else if (name == "--drop-after-entity")
            ok = number(options.dropAfterEntity, UINT32_MAX);
        else if (name == "--slow")
            ok = number(options.slowMs, 60000);
        else if (name == "--refuse-entity")
            ok = number(options.refuseEntity, UINT32_MAX);
        else if (name == "--garbage")
            options.garbage = true;
        else if (name == "--fragment")
            options.fragment = true;
        else if (name == "--max-queued")
            ok = number(options.maxQueued, UINT64_MAX);
        else if (name == "--hold-queued")
            ok = number(options.holdQueued, UINT64_MAX);
        else if (name == "--events")
            ok = number(options.seedEvents, TPanelEventLog::maxEntries);
        else if (name == "--live-period")
            ok = number(options.livePeriodMs, 3600000);
        else if (name == "--guess-wait")
            ok = number(options.guessWaitMs, 60000);
        else if (name == "--upload-timeout")
            ok = number(options.uploadTimeoutMs, 3600000);
        else if (name == "--login-timeout")
            ok = number(options.loginTimeoutMs, 3600000);
        else if (name == "--max-strangers")
            ok = number(options.maxStrangers, 1000000);
        else if (name == "--max-links")
            ok = number(options.maxLinks, 1000000);
        else if (name == "--max-per-address")
            ok = number(options.maxPerAddress, 1000000);
        else if (name == "--idle-timeout")
            ok = number(options.idleTimeoutMs, 86400000);
        else
        {
            error = "unknown option " + name;
            return false;
        }
        if (!ok)
        {
            error = "bad value for " + name;
            return false;
        }
    }
    return true;
}

// Settles what needs neither files nor ports: the limits of the throttle and the admission, the
// product code, the firmware version, the cipher and the keypad. The limits are built in lambdas
// because the members take them in the initializer list.
TPanelSim::TPanelSim(const T_PanelSimOptions& options)
    : TBaseClass("TPanelSim"), m_options(options), m_live(m_panel, options.livePeriodMs),
      m_guesses(
          [&]
          {
              KovLibrary::TGuessThrottle::T_Limits limits;
              limits.firstMs = options.guessWaitMs;
              return limits;
          }()),
      m_admission(
          [&]
          {
              KovLibrary::TAdmission::T_Limits limits;
              // The total never lies below the number of strangers allowed: with 10 links and 64
              // strangers in the options it becomes 64.
              limits.links = std::max(options.maxLinks, options.maxStrangers);
              limits.strangers = options.maxStrangers;
              limits.perAddress = options.maxPerAddress;
              // Each link times its own login (LoginOverdue).
              limits.loginTimeoutMs = 0;
              limits.idleTimeoutMs = options.idleTimeoutMs;
              return limits;
          }())
{
    // The code kept when the table has no row of the product's name. The search begins at row 1
    // and ends at the first match or the first row without a name.
    m_productCode = 55;
    for (unsigned row = 1; row < modelTableRows && ModelTable[row].name; ++row)
    {
        if (options.product == ModelTable[row].name)
        {
            m_productCode = ModelTable[row].code;
            break;
        }
    }
    unsigned major = 0;
    unsigned minor = 0;
    // Both parts are read as hexadecimal, so "V 02.41" gives major 2 and minor 0x41. A text of
    // another form leaves m_firmware as it was.
    if (std::sscanf(options.version.c_str(), "V %X.%X", &major, &minor) == 2)
        m_firmware = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
    // The link cipher: the program's default key record.
    const T_ProgramSettings settings;
    T_EncryptionKey key;
    key.Type = ENC_3DES_3KEYS;
    std::copy(settings.defaultKey.begin(), settings.defaultKey.end(), key.Key);
    m_cipher.reset(TEncryption::Create(&key));
    // Made last, because it is handed the whole simulator and the members set above should be in
    // place by then.
    m_keypad = std::make_unique<TPanelKeypad>(*this);
}

TPanelSim::~TPanelSim()
{
    // One by one: a closing link writes the changes unless one of the others still uploads.
    while (!m_connections.empty())
    {
        // The link is out of the vector before it is destroyed at the end of this block, so
        // whatever its closing makes the simulator do with m_connections meets a whole vector that
        // no longer holds it.
        const std::unique_ptr<TPanelConnection> last = std::move(m_connections.back());
        m_connections.pop_back();
    }
    for (int handle : {m_encipheredListener, m_plainListener})
    {
        // A handle is negative when its port could not be opened, and there is then nothing to
        // close.
        if (handle >= 0)
            ::close(handle);
    }
}

std::uint32_t TPanelSim::VersionRange() const
{
    // The minor number holds hexadecimal digits, so the border is version 02.45: 02.41 gives 1,
    // while 02.45 and 03.00 give 2.
    return m_firmware.major > 2 || (m_firmware.major == 2 && m_firmware.minor >= 0x45) ? 2 : 1;
}

std::string TPanelSim::EntityDisplayText(const TVynEntity* entity, bool numbered) const
{
    return entity ? entity->DisplayName(numbered) : std::string();
}

// Prepares the configuration, the save file, the event log and the listeners in that order. The
// listeners come last so that no client can connect before there is something to serve. A save
// file that cannot be written does not stop the start, the other failures do, with a message in
// error; a listener opened by then is closed by the destructor.
bool TPanelSim::Start(std::string& error)
{
    if (!m_options.configPath.empty() &&
        !ReadPanelConfigurationFile(m_panel, m_options.configPath, &m_numbers))
    {
        error = "cannot read " + m_options.configPath;
        return false;
    }
    // A save file of its own holds the configuration served from the start, not from whenever
    // a link first has it written; one that cannot be written yet is written with the next
    // change.
    if (!m_options.savePath.empty())
        m_kept = WritePanelConfiguration(m_panel, &m_numbers);
    // When the save file is also the file just read it is not rewritten here; m_kept alone is
    // prepared for it.
    if (!m_options.savePath.empty() && m_options.savePath != m_options.configPath)
    {
        // Without a change SaveChanges writes only when this flag is set, and then it takes the
        // text from m_kept, filled just above. A failed write leaves the flag set, which is what
        // brings the next attempt.
        m_fileBehind = true;
        if (SaveChanges() == T_Saved::Written)
            Event("saved");
    }
    if (m_options.savePath.empty())
        m_eventLog.Seed(m_options.seedEvents);
    else if (const std::string path = EventLogPath(m_options.savePath);
             !m_eventLog.Open(path, m_options.seedEvents))
    {
        error = "cannot keep the event log in " + path;
        return false;
    }
    m_encipheredListener = Listen(m_options.encipheredPort, m_encipheredPort);
    m_plainListener = Listen(m_options.plainPort, m_plainPort);
    if (m_encipheredListener < 0 || m_plainListener < 0)
    {
        error = "cannot listen on the ports";
        return false;
    }
    return true;
}

void TPanelSim::Event(const std::string& line, bool entityLine)
{
    std::printf("%s\n", line.c_str());
    // A write per entity line would wake the reader once per answer of a transfer.
    m_unwritten = entityLine;
    // The flush also sends out entity lines buffered before this one, which is why m_unwritten can
    // be cleared with it. When entity lines alone are waiting, m_unwritten makes Run wake after
    // flushAfterMs and flush them once nothing is going on.
    if (!entityLine)
        std::fflush(stdout);
}

// Counts a link that closed without a login, with the requests it had refused. From
// strangersLogged on, the totals are told only at powers of two: n & (n - 1) is 0 for 128 but 128
// for 129, so a flood of links costs few lines.
void TPanelSim::StrangerClosed(std::uint64_t refusals)
{
    ++m_strangers;
    m_strangerRefusals += refusals;
    if (m_strangers >= strangersLogged && (m_strangers & (m_strangers - 1)) == 0)
        TellStrangers();
}

// Run calls this as well before it stops, for the links counted since the last power of two.
// m_strangersTold keeps a total from being told twice.
void TPanelSim::TellStrangers()
{
    if (m_strangers < strangersLogged || m_strangers == m_strangersTold)
        return;
    m_strangersTold = m_strangers;
    Event("strangers: " + std::to_string(m_strangers) + " links closed without a login, " +
          std::to_string(m_strangerRefusals) + " of their requests refused");
}

void TPanelSim::AddEvent(const T_PanelEvent& event)
{
    if (m_eventLog.Add(event) == 0)
        Event("event " + std::to_string(event.event) + " not logged: its line cannot be written");
}

// Writes on request even when nothing has changed: with m_fileBehind set, SaveChanges writes
// m_kept again, which also brings back a file deleted meanwhile. Unlike in WriteChanges, no Undo
// follows a failure, so the changes stay in memory and m_changed stays set.
void TPanelSim::Save()
{
    if (m_options.savePath.empty())
        return;
    if (UploadUnderWay(nullptr))
    {
        Event("save: an upload is under way, written at its end");
        return;
    }
    m_fileBehind = true;
    if (SaveChanges() == T_Saved::Written)
        Event("saved");
}

// Brings the save file up to date. m_changed says that m_panel has moved on from m_kept,
// m_fileBehind that the file may not hold m_kept. After a failed write m_changed and m_kept stay
// as they were, because Undo acts only when m_changed is set and goes back to m_kept.
TPanelSim::T_Saved TPanelSim::SaveChanges()
{
    if (!m_changed && !m_fileBehind)
        return T_Saved::Nothing;
    // The file never holds half of an upload, whichever link's answer or close comes first.
    if (UploadUnderWay(nullptr))
        return T_Saved::Nothing;
    // Without a save file m_kept is only an upload's undo point, taken as it starts.
    if (m_options.savePath.empty())
    {
        m_changed = false;
        return T_Saved::Nothing;
    }
    // With no change m_kept is already the text to write, as after an undo, when only the file is
    // behind.
    std::string text = m_changed ? WritePanelConfiguration(m_panel, &m_numbers) : m_kept;
    if (!WritePanelConfigurationFile(text, m_options.savePath))
    {
        // A write that failed in syncing the folder has put the new file in place all the same:
        // the next write puts back what the file is to hold.
        m_fileBehind = true;
        Event("save failed");
        return T_Saved::Failed;
    }
    m_kept = std::move(text);
    m_changed = false;
    m_fileBehind = false;
    ++m_writes;
    return T_Saved::Written;
}

// With a save file, Start and SaveChanges keep m_kept up to date and it serves as the undo point
// as it is. Without one the copy has to be taken here, before the upload's first change, and
// m_changed is cleared so that it stands for changes made since.
void TPanelSim::UploadStarting()
{
    if (!m_options.savePath.empty())
        return;
    m_kept = WritePanelConfiguration(m_panel, &m_numbers);
    m_changed = false;
}

// Takes the configuration back to m_kept by reading that text into emptied lists. Without a change
// it does nothing, so a second call is harmless. The lists and numbers are cleared first, as what
// the upload added would otherwise mix with what is read back.
void TPanelSim::Undo()
{
    if (!m_changed)
        return;
    for (TVynList* list = m_panel.FirstList(); list; list = list->Next())
        list->RemoveAll();
    m_numbers.msn = {};
    m_numbers.clip = {};
    TPanelConfigurationReader reader(m_panel, &m_numbers);
    reader.Read(m_kept);
    // m_fileBehind is left alone: after a failed write it is still set, so the next SaveChanges
    // writes the restored text.
    m_changed = false;
    Event("undone: the configuration is as its file holds it");
    for (auto& connection : m_connections)
    {
        if (!connection->Closed())
            connection->ChangesWritten(false);
    }
}

// Run calls this once at the end of a pass, after the links were served, so changes of several
// links share one write. Only a failed write is undone. T_Saved::Nothing, as while an upload runs,
// takes the same way as a finished write.
void TPanelSim::WriteChanges()
{
    if (std::none_of(m_connections.begin(), m_connections.end(),
                     [](const auto& connection) { return connection->ChangesWaiting(); }))
        return;
    if (SaveChanges() == T_Saved::Failed)
        Undo();
    for (auto& connection : m_connections)
        connection->ChangesWritten(true);
}

// Tells whether a link other than besides is uploading; nullptr leaves none out. Closed links do
// not count, though they stay in m_connections until the next pass.
bool TPanelSim::UploadUnderWay(const TPanelConnection* besides) const
{
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [besides](const auto& connection) {
                           return connection.get() != besides && !connection->Closed() &&
                                  connection->Uploading();
                       });
}

// Goes through the open links, tells of transfers that have ended and acts on the upload and login
// limits that have run out. The result is the time in milliseconds until the next of these is due,
// -1 for none: with a transfer due in 400 and a login in 250 it is 250.
int TPanelSim::ReportTransfers()
{
    int next = -1;
    for (auto& connection : m_connections)
    {
        if (connection->Closed())
            continue;
        if (const std::string line = connection->TransferEnded(); !line.empty())
            Event(line);
        int left = Sooner(connection->MillisecondsToTransferEnd(), connection->MillisecondsToAnswer());
        if (m_options.uploadTimeoutMs)
        {
            // Here 0 means the limit is reached now. A limit just acted on is not put into left,
            // so it does not turn the coming poll into one that returns at once.
            if (const int idle = connection->MillisecondsToUploadIdle(); idle == 0)
                connection->UploadIdle();
            else
                left = Sooner(left, idle);
        }
        if (const int login = connection->MillisecondsToLogin(); login == 0)
            connection->LoginOverdue();
        else
            left = Sooner(left, login);
        next = Sooner(next, left);
    }
    return next;
}

// Counts the open links that have not logged in. With closeGone it first closes those whose peer
// has hung up, which a poll without waiting shows for all of them in one call; watched and
// strangers run in step, so an index names the same link in both.
std::uint64_t TPanelSim::Strangers(bool closeGone)
{
    std::vector<pollfd> watched;
    std::vector<TPanelConnection*> strangers;
    for (const auto& connection : m_connections)
    {
        if (connection->Closed() || connection->LoggedIn())
            continue;
        strangers.push_back(connection.get());
        watched.push_back({connection->Handle(), POLLRDHUP, 0});
    }
    // When no socket reports anything, or the poll itself fails, nobody is closed and the whole
    // count stands.
    if (!closeGone || ::poll(watched.data(), watched.size(), 0) <= 0)
        return strangers.size();
    std::uint64_t left = 0;
    for (std::size_t i = 0; i < watched.size(); ++i)
    {
        if (watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
        {
            // The link is closed but not erased, and the admission is told at once, so that the
            // place is free for the newcomer Accept is about to judge rather than from the next
            // pass on.
            strangers[i]->Close();
            m_admission.Closed(Link(strangers[i]));
        }
        else
            ++left;
    }
    return left;
}

// Passes the outcome of a login on to the admission, whose choice between strangers and logged-in
// links in Accept rests on it.
void TPanelSim::LoginAnswered(const TPanelConnection* connection, bool accepted)
{
    if (accepted)
        m_admission.LoggedIn(Link(connection), KovLibrary::TAdmission::Now());
    else
        m_admission.Refused(Link(connection));
}

// Closes the links the admission names as idle too long and gives the time until the next one is
// due, for Run to bound its wait with. One value of now serves both questions, so no link can fall
// due between them.
int TPanelSim::CloseIdle()
{
    const std::uint64_t now = KovLibrary::TAdmission::Now();
    for (const KovLibrary::TAdmission::T_Link link : m_admission.Overdue(now))
    {
        for (auto& connection : m_connections)
        {
            // The admission knows links by their T_Link only, so the connection has to be looked
            // up. One that is already closed but not yet erased is passed over and not logged
            // again.
            if (Link(connection.get()) == link && !connection->Closed())
            {
                Event("ended: idle for " + std::to_string(m_options.idleTimeoutMs) + " ms");
                connection->Close();
            }
        }
    }
    return m_admission.MillisecondsToOverdue(now);
}

// Takes waiting connections from a listener and lets the admission decide on each: it may be kept,
// kept at the cost of an older link that has not logged in, or turned away. The number of rests is
// read before and after, to log only when this call added to it.
void TPanelSim::Accept(int listener, bool enciphered)
{
    const std::uint64_t rests = m_acceptor.Rests();
    // Those whose peers have gone do not count.
    if (m_admission.Strangers() >= m_options.maxStrangers)
        Strangers(true);
    m_acceptor.AcceptSome(
        listener,
        [&](int handle)
        {
            const int yes = 1;
            ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto connection = std::make_unique<TPanelConnection>(this, handle, enciphered);
            // Idle links must not take every descriptor, nor lock out a client: past the caps
            // the link that came first of those not logged in goes for the newcomer, and only
            // links that have logged in turn newcomers away.
            const KovLibrary::TAdmission::T_Verdict verdict =
                m_admission.Admit(Link(connection.get()), KovLibrary::TAdmission::PeerOf(handle),
                                  KovLibrary::TAdmission::Now());
            for (auto& other : m_connections)
            {
                if (verdict.evicted && Link(other.get()) == verdict.evicted)
                    other->Close();
            }
            if (verdict.evicted)
            {
                if (const std::uint64_t n = ++m_madeRoom; (n & (n - 1)) == 0)
                    Event("made room: " + std::to_string(n) + " links not logged in closed for newcomers");
            }
            if (!verdict.admitted)
            {
                // A linger time of 0 makes the close send a reset and leave no TIME_WAIT entry, so
                // links turned away in numbers do not pile up in the system. It has to be set
                // before Close.
                const linger reset{1, 0};
                ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                connection->Close();
                if (const std::uint64_t n = ++m_turnedAway; (n & (n - 1)) == 0)
                    Event("turned away: " + std::to_string(n) + " links over " +
                          std::to_string(m_admission.Limits().links) + " links or " +
                          std::to_string(m_admission.Limits().perAddress) + " from one address, logged in");
                // The connection was never put in m_connections and is destroyed here.
                return;
            }
            m_connections.push_back(std::move(connection));
        });
    // Logged at every power of two, so that a long shortage costs a few lines.
    if (const std::uint64_t now = m_acceptor.Rests(); now != rests && (now & (now - 1)) == 0)
        Event(std::string("accept: ") + std::strerror(m_acceptor.RestError()) + ", resting (" +
              std::to_string(now) + " rests)");
}

// Carries out one line of input: the first word is the command, all after the first blank its
// argument. The live state is asked first, so its words go before those below. Some commands
// finish in their own branch; the others build a text that is sent to the links at the end.
void TPanelSim::Command(const std::string& line)
{
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    std::string text;
    if (TPanelLiveState::T_Outcome outcome; m_live.Command(word, rest, outcome))
    {
        Broadcast(outcome);
        if (outcome.victim == VYN_CLASS_AREA && m_keypad)
            m_keypad->Refresh();
        return;
    }
    if (word == "test")
        text = "<TEST>" + EscapedText(rest) + "</TEST>";
    else if (word == "text" || word == "errormsg")
    {
        const std::string element = word == "text" ? "TEXT" : "ERRORMSG";
        text = "<RESULT><" + element + ">" + EscapedText(rest) + "</" + element + "></RESULT>";
    }
    else if (word == "query-user")
        text = "<QUERY type=\"ACCESS\" class=\"USER\"><KEYPAD>1</KEYPAD><PIN>1234</PIN></QUERY>";
    else if (word == "drop")
    {
        // The links are only marked closed here; Run erases them at the start of its next pass.
        for (auto& connection : m_connections)
            connection->Close();
        return;
    }
    else if (word == "save")
    {
        Save();
        return;
    }
    else if (word == "stats")
    {
        std::size_t buffered = 0;
        for (const auto& connection : m_connections)
            buffered += connection->Buffered();
        Event("stats: " + std::to_string(m_connections.size()) + " links hold " + std::to_string(buffered) +
              " bytes, " + std::to_string(m_writes) + " writes of the configuration");
        return;
    }
    else if (word == "clock")
    {
        Event("clock " + TPanelClock::Text(m_clock.Now()));
        return;
    }
    else if (word == "event" || word == "events")
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul(rest.c_str(), &end, 10);
        // Events 5 and 6 alternate, so "events 3" logs 5, 6 and 5 with the texts "Ingang 1" to
        // "Ingang 3". The count is capped at what the log can hold.
        if (word == "events")
            for (unsigned long i = 0; i < std::min<unsigned long>(value, TPanelEventLog::maxEntries); ++i)
                AddEvent({static_cast<std::uint8_t>(5 + i % 2), VYN_CLASS_INPUT, 1, VYN_CLASS_AREA, 1,
                          "Ingang " + std::to_string(i + 1), false});
        else
            AddEvent({static_cast<std::uint8_t>(value), VYN_CLASS_USER, 8995, VYN_CLASS_SYSTEM, 1,
                      *end == ' ' ? std::string(end + 1) : std::string(end), false});
        Event("done " + word + " " + std::to_string(m_eventLog.LastNumber()));
        return;
    }
    // Like a panel's own messages, only for a program that has logged in and given the
    // installer's password: the access query carries a PIN.
    for (auto& connection : m_connections)
    {
        if (!connection->Closed() && connection->Trusted())
            connection->Answer(text);
    }
    Event("done " + word);
}

// Spreads one change of the live state: into the event log, to the links that are diagnosing the
// entity concerned, and last to the output, so that whoever reads the line can count on the log
// entry having been tried and the answers handed over. An empty line means nothing happened.
void TPanelSim::Broadcast(const TPanelLiveState::T_Outcome& outcome)
{
    if (outcome.line.empty())
        return;
    if (outcome.event)
        AddEvent({outcome.event, VYN_CLASS_SYSTEM, 1, outcome.victim, outcome.victimNr, "", false});
    for (auto& connection : m_connections)
    {
        if (!outcome.answer.empty() && !connection->Closed() &&
            connection->Diagnosing(outcome.cls, outcome.id))
            connection->Answer(outcome.answer);
    }
    Event(outcome.line);
}

// The main loop. Each pass erases closed links, waits for something to do, lets the timed work
// run, takes new links and commands, serves the links and writes their changes. It returns on
// quit, at the end of the input or when poll fails; a negative commandInput runs it without
// commands.
void TPanelSim::Run(int commandInput)
{
    std::string commands;
    bool inputOpen = commandInput >= 0;
    Platform::TSpinWait spin;
    for (;;)
    {
        // What a closed link held goes before the next wait.
        std::erase_if(m_connections,
                      [this](const auto& connection)
                      {
                          if (connection->Closed())
                              m_admission.Closed(Link(connection.get()));
                          return connection->Closed();
                      });
        // The listeners are at 0 and 1, the command input at 2 if there is one, and the links
        // start at first. Links are erased before this is built and newcomers are added at the
        // end, so watched[first + i] belongs to m_connections[i] for the whole pass.
        std::vector<pollfd> watched{{m_encipheredListener, m_acceptor.Events(), 0},
                                    {m_plainListener, m_acceptor.Events(), 0}};
        if (inputOpen)
            watched.push_back({commandInput, POLLIN, 0});
        const std::size_t first = watched.size();
        bool runnable = false;
        for (const auto& connection : m_connections)
        {
            // A link whose answers wait unread is not read: its requests wait in the socket.
            watched.push_back({connection->Handle(),
                               static_cast<short>((connection->WantsInput() ? POLLIN : 0) |
                                                  (connection->WantsOutput() ? POLLOUT : 0)),
                               0});
            runnable = runnable || connection->Runnable();
        }
        // A panel answers at once: poll while the program keeps sending, as a device would.
        // Requests read and not answered yet leave no time to wait.
        int ready = 0;
        // Three ways to wait: not at all while a link has requests in hand, then spinning on polls
        // that return at once, and only when the spin gives up a poll that sleeps until the
        // nearest deadline.
        if (runnable)
            ready = ::poll(watched.data(), watched.size(), 0);
        else if (!spin.Spin([&] { return (ready = ::poll(watched.data(), watched.size(), 0)) != 0; }))
        {
            // ReportTransfers and CloseIdle are called here for the time they return, though they
            // also act on what is due already. Both run again after the poll, because its sleep
            // may have carried a limit past its end.
            int wait = Sooner(m_unwritten ? flushAfterMs : -1, ReportTransfers());
            wait = Sooner(wait, CloseIdle());
            wait = Sooner(wait, m_live.MillisecondsToMove());
            ready = ::poll(watched.data(), watched.size(), m_acceptor.PollTimeout(wait));
            spin.Woke();
        }
        if (ready < 0)
        {
            // A signal interrupted the wait, so the pass starts over; ready holds no result to act
            // on.
            if (errno == EINTR)
                continue;
            return;
        }
        Broadcast(m_live.Move());
        ReportTransfers();
        CloseIdle();
        // A quiet moment: nothing arrived and no link has work left, so buffered entity lines go
        // out now. With a runnable link, ready is 0 quite normally and the links below must still
        // be served.
        if (ready == 0 && !runnable)
        {
            std::fflush(stdout);
            m_unwritten = false;
            continue;
        }
        if (watched[0].revents & POLLIN)
            Accept(m_encipheredListener, true);
        if (watched[1].revents & POLLIN)
            Accept(m_plainListener, false);
        // The test takes in every event, not just POLLIN, because a closed pipe may report a
        // hang-up alone; the read then returns 0 and ends the loop.
        if (inputOpen && watched[2].revents)
        {
            char bytes[4096];
            const ssize_t n = ::read(commandInput, bytes, sizeof bytes);
            if (n <= 0)
            {
                // Its log must not go on saying it listens.
                TellStrangers();
                Event("input ended: stopping");
                return;
            }
            commands.append(bytes, static_cast<std::size_t>(n));
            // A read may end in the middle of a line or bring several. From "clock\nsa" this runs
            // clock and keeps "sa" in commands until the rest arrives.
            for (std::size_t end; (end = commands.find('\n')) != std::string::npos;)
            {
                const std::string line = commands.substr(0, end);
                commands.erase(0, end + 1);
                if (line == "quit")
                {
                    TellStrangers();
                    Event("stopping");
                    return;
                }
                Command(line);
            }
        }
        // Each link in turn, a share of its answers each (TPanelConnection::Serve).
        for (std::size_t i = first; i < watched.size(); ++i)
        {
            // Links accepted in this pass lie beyond the end of watched and get their first turn
            // in the next one.
            TPanelConnection& connection = *m_connections[i - first];
            const short events = watched[i].revents;
            // Sending comes first because it can shorten the queue that keeps WantsInput false, so
            // the link may be read again in this same pass.
            if ((events & POLLOUT) && !connection.Closed())
                connection.SendQueued();
            if (connection.Closed())
                continue;
            // Errors and hang-ups go to Receive as well, so that bytes sent before the peer closed
            // are still read.
            if (connection.WantsInput() && (events & (POLLIN | POLLERR | POLLHUP)))
            {
                m_admission.Heard(Link(&connection), KovLibrary::TAdmission::Now());
                connection.Receive();
            }
            else if (connection.Runnable())
                connection.Serve();
            else if (events & (POLLERR | POLLHUP))
                connection.Close();
        }
        WriteChanges();
    }
}
