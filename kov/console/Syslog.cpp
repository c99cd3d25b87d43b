/*
 * Turns finished trace lines into syslog datagrams for a server and lines on the local console.
 * Print adds a priority prefix and walks the shared list of outputs; each output's Process cleans
 * the line, sends it if it has a socket and passes it to TimestampAndLog. One lock guards the list
 * for the whole of a Print, so an output destroyed on another thread cannot leave it halfway
 * through.
 */
#include "kov/console/Syslog.h"

#include "kov/console/Console.h"
#include "kov/runtime/DateTime.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace KovLibrary
{

TClassStatics TSyslog::statics{TSyslog::className};
TSyslogDev* TSyslog::pSyslogDev = nullptr;

namespace
{
// Recursive, since the local line of an output may come back through a console.
std::recursive_mutex& ListLock()
{
    // The mutex is never deleted, so it still works while static objects are destroyed at program
    // exit.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

TSyslog::TSyslog(const unsigned char* address, std::uint16_t port) : TBaseClass(className), m_port(port)
{
    statics.Enter(
        []
        {
            std::lock_guard guard(ListLock());
            pSyslogDev = new TSyslogDev;
        });
    if (address)
    {
        std::memcpy(m_address, address, sizeof m_address);
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    if (TConsole* console = pConsole())
        console->AddInstance(this);
    // Joining the list comes last: from here on a Print on another thread may call Process, which
    // needs the address and socket in place.
    std::lock_guard guard(ListLock());
    pSyslogDev->Append(this);
}

TSyslog::~TSyslog()
{
    {
        // Leaving the list comes first: taking the lock waits for a running Print, which may still
        // be using the socket closed below.
        std::lock_guard guard(ListLock());
        if (pSyslogDev)
            pSyslogDev->Disconnect(this);
    }
    if (m_socket >= 0)
        ::close(m_socket);
    if (TConsole* console = pConsole())
        console->DeleteInstance(this);
    statics.Leave(
        []
        {
            std::lock_guard guard(ListLock());
            delete pSyslogDev;
            pSyslogDev = nullptr;
        });
}

TSyslogDev* TSyslog::SyslogDev()
{
    std::lock_guard guard(ListLock());
    return pSyslogDev;
}

void TSyslog::Print(const char* text)
{
    if (!text)
        return;
    std::lock_guard guard(ListLock());
    if (!pSyslogDev || !pSyslogDev->GetFirst())
        return;
    std::string message = "<13>";
    message += text;
    // The prefix keeps the string from being empty, so back() is valid even for an empty text.
    if (message.back() == '\n')
        message.pop_back();
    for (TListElement* e = pSyslogDev->GetFirst(); e; e = e->Next())
        static_cast<TSyslog*>(e)->Process(message.c_str(), static_cast<int>(message.size()));
}

void TSyslog::Process(const char* message, int length)
{
    if (!message || length < 0)
        return;
    int i = 0;
    int priority = 13;
    if (length > 0 && message[0] == '<')
    {
        long value = 0;
        // The cap keeps a long run of digits from overflowing: "<13>" gives 13, while anything
        // from 1024 up falls back to 13 below.
        for (i = 1; i < length && message[i] >= '0' && message[i] <= '9'; ++i)
            value = std::min<long>(value * 10 + (message[i] - '0'), 1 << 20);
        if (i < length && message[i] == '>')
            ++i;
        priority = value >= 1024 ? 13 : static_cast<int>(value);
    }
    const int prefix = i;

    // Control bytes are shown as "^" and a letter, so that a line cannot forge or break
    // lines of the log. A line that grows too long is cut at the last whole character.
    std::size_t n = 0;
    for (; i < length; ++i)
    {
        const auto c = static_cast<unsigned char>(message[i]);
        const bool caret = c < 32 && c != '\t' && c != '\n';
        // One byte stays free for the zero, so n ends at 511 at most. At n = 510 a plain character
        // still fits, but a caret pair does not.
        if (n + (caret ? 2 : 1) >= lineSize)
            break;
        if (c == '\n')
            m_line[n++] = ' ';
        else if (caret)
        {
            m_line[n++] = '^';
            // Adding 64 turns 27 into '[' and 13 into 'M'.
            m_line[n++] = static_cast<char>(c + 64);
        }
        else
            m_line[n++] = static_cast<char>(c);
    }
    m_line[n] = '\0';

    if (m_socket >= 0)
    {
        std::string datagram(message, static_cast<std::size_t>(prefix));
        datagram.append(m_line, n);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        std::memcpy(&to.sin_addr, m_address, sizeof m_address);
        // A lost datagram is not reported: the local line is logged all the same.
        (void)::sendto(m_socket, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    TimestampAndLog(priority, m_line, static_cast<int>(n));
}

void TSyslog::TimestampAndLog(int priority, char* text, int length)
{
    if (!text)
        return;
    char stamp[32];
    const char* body = text;
    // The length test comes first so that text[15] exists. In "Jan 15 12:34:56 up" the stamp is
    // the first 15 characters and "up" starts at 16.
    if (length > 15 && text[3] == ' ' && text[6] == ' ' && text[15] == ' ' && text[9] == ':' &&
        text[12] == ':')
    {
        std::memcpy(stamp, text, 15);
        stamp[15] = '\0';
        body = text + 16;
    }
    else
    {
        const T_DateTime local = DateTime(TClock::Current().Now());
        // Month 1 gives index 12 % 12 = 0, "Jan"; month 12 gives 23 % 12 = 11, "Dec".
        std::snprintf(stamp, sizeof stamp, "%s %2u %02u:%02u:%02u", months[(local.month + 11) % 12],
                      local.day, local.hour, local.minute, local.second);
    }
    if (TConsole* console = pConsole())
        console->Print(static_cast<std::uint8_t>(priority & 7), "%s %s\n", stamp, body);
}

} // namespace KovLibrary
