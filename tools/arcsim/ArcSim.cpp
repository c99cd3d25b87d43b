/*
 * Plays the centre for a panel over loopback UDP, with faults that text commands switch on. A
 * panel's datagram enters a relay's front socket and goes on through that sender's back socket to
 * a session connection, whose data comes to Handle and Received as a queue message. Received opens
 * the envelope, records or logs what it holds and has Answer seal a reply, which goes out at once
 * or waits for the late thread. The ciphers, the alarm list and the late queue are shared between
 * these threads under m_lock, which is let go before a connection is locked to send.
 */
#include "tools/arcsim/ArcSim.h"

#include "kov/crypto/SecureRandom.h"
#include "kov/device/alarm/AlarmXmlParser.h"
#include "kov/net/Admission.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/XmlParser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// Port 0 lets the system choose a free port, which BoundPort then reads back. A failed socket()
// ends in -1 as well, since bind refuses its handle.
int LoopbackSocket(std::uint16_t port)
{
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

std::uint16_t BoundPort(int handle)
{
    // Zeroed first, so a handle that cannot be asked gives port 0.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The text between <NAME> and </NAME>, "" when absent.
std::string Between(const std::string& text, const std::string& name, bool* found = nullptr)
{
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const auto start = text.find(open);
    // The first closing tag after the opening one ends the text. In <Ref>12</Ref> the opening tag
    // is 5 long and the closing one starts at 7, so 2 characters are taken.
    const auto end = start == std::string::npos ? start : text.find(close, start + open.size());
    if (found)
        *found = end != std::string::npos;
    if (end == std::string::npos)
        return {};
    return text.substr(start + open.size(), end - start - open.size());
}

std::string Attribute(const std::string& text, const std::string& name)
{
    const std::string key = name + "=\"";
    const auto start = text.find(key);
    // Limits the search to the first tag: a match after its '>' belongs to the content and counts
    // as absent.
    const auto tagEnd = text.find('>');
    if (start == std::string::npos || start > tagEnd)
        return {};
    const auto end = text.find('"', start + key.size());
    return end == std::string::npos ? std::string()
                                    : text.substr(start + key.size(), end - start - key.size());
}

std::unique_ptr<TEncryption> Cipher(std::uint8_t type, const unsigned char* bytes, std::size_t length)
{
    T_EncryptionKey key;
    key.Type = type;
    // The length is in bytes: 32 makes a key of 256 bits, 24 one of 192. It must not exceed the
    // room in key.Key.
    key.KeyBits = static_cast<std::uint16_t>(length * 8);
    std::memcpy(key.Key, bytes, length);
    return std::unique_ptr<TEncryption>(TEncryption::Create(&key));
}
} // namespace

// Carries datagrams between the alarm port and the centre's own session port, one back socket
// per panel socket, and drops everything while the centre is silent. It keeps the back sockets
// of at most maxSources panel sockets, admitted by a TAdmission on a tick of datagrams carried:
// the one unused longest goes for a new one. A datagram for which no back socket can be had is
// dropped, as a lost one (the panel sends it again).
struct TArcSim::T_Relay
{
    T_Relay(std::uint16_t port, std::uint16_t inner, std::size_t maxSources, std::atomic<bool>& silent,
            std::atomic<unsigned>& swallowed, std::atomic<unsigned>& lost)
        : front(LoopbackSocket(port)), inner(inner), admission(Limits(maxSources)), silent(silent),
          swallowed(swallowed), lost(lost)
    {
        // Started in the body, when all the members Run uses are built. Without a front socket
        // there is no thread, and the destructor has nothing to join.
        if (front >= 0)
            thread = std::thread([this] { Run(); });
    }
    ~T_Relay()
    {
        // Run sees this after its poll, which waits 20 ms at most. The join comes before the
        // closing, so that Run does not use a closed handle.
        stop = true;
        if (thread.joinable())
            thread.join();
        if (front >= 0)
            ::close(front);
        for (auto& [key, back] : backs)
            ::close(back.handle);
    }
    struct T_Back
    {
        int handle;
        // Where the centre's datagrams for this back socket are sent on to.
        sockaddr_in client;
        // The entry's own key in backs, so that Run can report its use to the admission from the
        // pointer alone.
        std::uint64_t key;
    };
    static KovLibrary::TAdmission::T_Limits Limits(std::size_t maxSources)
    {
        KovLibrary::TAdmission::T_Limits limits;
        limits.logins = false;
        // At least 1, so a maxSources of 0 still lets one panel socket through.
        limits.links = static_cast<std::uint32_t>(std::clamp<std::size_t>(maxSources, 1, UINT32_MAX));
        limits.strangers = limits.links;
        // As high as the total, so that panel sockets on one loopback address are not held to
        // fewer than maxSources.
        limits.perAddress = limits.links;
        return limits;
    }
    // The back socket of the panel socket, made (the one unused longest out when full) when
    // it has none; null when none can be made.
    T_Back* BackOf(const sockaddr_in& from)
    {
        // The address sits above the 16 bits of the port, so two sockets of one host differ. Both
        // stay in network order, which is enough for a key.
        const std::uint64_t key = std::uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
        auto it = backs.find(key);
        if (it == backs.end())
        {
            // The admission keeps its own list beside backs, and the two must agree: what it
            // evicts is closed here, and what gets no socket is reported back to it.
            const KovLibrary::TAdmission::T_Verdict verdict =
                admission.Admit(key, ntohl(from.sin_addr.s_addr), ++carried);
            // Done before the verdict is looked at. A key of 0 means that none was put out.
            if (const auto oldest = backs.find(verdict.evicted); verdict.evicted && oldest != backs.end())
            {
                ::close(oldest->second.handle);
                backs.erase(oldest);
            }
            if (!verdict.admitted)
                return nullptr;
            const int handle = LoopbackSocket(0);
            if (handle < 0)
            {
                // Gives the place back, or the admission would count a source that has no back
                // socket.
                admission.Closed(key);
                return nullptr;
            }
            // Adding to a map moves no other entry, so the pointers Run took for this round stay
            // good.
            it = backs.emplace(key, T_Back{handle, from, key}).first;
        }
        // Each datagram from the panel marks its source as just used, which keeps a busy one from
        // being the longest unused.
        admission.Heard(key, ++carried);
        return &it->second;
    }
    // The next `count` datagrams of the session type `type` that the centre sends (outgoing)
    // or takes in are lost.
    void Lose(bool outgoing, std::uint8_t type, unsigned count)
    {
        std::lock_guard guard(loseLock);
        // Replaces what was left of an earlier count for this direction and type; 0 ends the
        // losses.
        toLose[{outgoing, type}] = count;
    }
    bool Loses(bool outgoing, const unsigned char* datagram, ssize_t length)
    {
        // Too short for a header, so there is no type to compare and the datagram is carried.
        if (length < T_UdpMessageHeader::size)
            return false;
        std::lock_guard guard(loseLock);
        const auto it = toLose.find({outgoing, datagram[10]});
        if (it == toLose.end() || it->second == 0)
            return false;
        --it->second;
        ++lost;
        return true;
    }
    void Run()
    {
        // Larger than the largest UDP datagram, so none is cut.
        std::vector<unsigned char> buffer(65536);
        while (!stop)
        {
            // Built anew each round, as backs may have changed. Both lists share their indexes: 0
            // is the front, which has no T_Back, and the rest are back sockets.
            std::vector<pollfd> fds{{front, POLLIN, 0}};
            std::vector<T_Back*> order{nullptr};
            for (auto& [key, back] : backs)
            {
                fds.push_back({back.handle, POLLIN, 0});
                order.push_back(&back);
            }
            // The short wait lets the loop look at stop even when nothing arrives.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // The front last: a new panel socket may put out a back socket listed here.
            for (std::size_t i = fds.size(); i-- > 0;)
            {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                             reinterpret_cast<sockaddr*>(&from), &size);
                if (n <= 0)
                    continue;
                // Tested after the datagram was read, so what came in during the silence is gone
                // and does not arrive in a burst when the centre is back.
                if (silent)
                {
                    ++swallowed;
                    continue;
                }
                // Whatever came in on a back socket was sent by the centre, so any index but 0 is
                // outgoing.
                if (Loses(i != 0, buffer.data(), n))
                    continue;
                if (i == 0)
                {
                    // Sending from a socket of its own gives each panel socket its own source port
                    // on the session side, and the centre's replies come back to that same socket.
                    T_Back* back = BackOf(from);
                    if (!back)
                        continue;
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(inner);
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    ::sendto(back->handle, buffer.data(), static_cast<std::size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&to), sizeof to);
                }
                else
                {
                    // The centre's datagrams count as use too, so a session on which the panel is
                    // quiet keeps its place.
                    admission.Heard(order[i]->key, ++carried);
                    ::sendto(front, buffer.data(), static_cast<std::size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&order[i]->client), sizeof order[i]->client);
                }
            }
        }
    }

    // The socket the panel sends to, -1 when its port could not be bound.
    int front;
    std::uint16_t inner;
    KovLibrary::TAdmission admission;
    // The admission's tick.
    std::uint64_t carried{0};
    std::atomic<bool>& silent;
    std::atomic<unsigned>& swallowed;
    std::atomic<unsigned>& lost;
    // Guards toLose, which Command fills from the caller's thread while Run counts it down.
    std::mutex loseLock;
    // Datagrams still to lose, by direction (true for outgoing) and session type.
    std::map<std::pair<bool, std::uint8_t>, unsigned> toLose;
    std::map<std::uint64_t, T_Back> backs;
    std::atomic<bool> stop{false};
    std::thread thread;
};

TArcSim::TArcSim(T_ArcSimSettings settings) : TBaseClass("TArcSim"), m_settings(std::move(settings))
{
    m_fixed = Cipher(ENC_AES, m_settings.key.data(), 32);
    m_scheduler = new TMessageScheduler("arcsim");
    m_queue = m_scheduler->AddMessageQueue(&MessageHandler);
    // MessageHandler is static and finds this object through the owner, so it is set before a
    // connection can post to the queue.
    m_queue->SetOwner(this);
    const std::uint16_t wanted[2] = {m_settings.port, m_settings.port2};
    for (int i = 0; i < 2; ++i)
    {
        // The session side on a free loopback port; another process may take it between the
        // look and the bind, so a refused one is traded for another.
        for (int attempt = 0; attempt < 20 && !m_connections[i]; ++attempt)
        {
            // Held just long enough to learn a free port; it must be closed again before the
            // connection can bind that port.
            const int probe = LoopbackSocket(0);
            const std::uint16_t inner = BoundPort(probe);
            ::close(probe);
            T_UdpPort port;
            port.address.Mac[0] = 0x02;
            port.address.Mac[5] = static_cast<std::uint8_t>(0xA0 + i);
            port.address.Port = inner;
            port.Flags = UDP_SEQUENCE | UDP_ENCRYPTED | UDP_ACK_REQUEST;
            // A centre sends its answers again as the panel does its messages; without
            // retries, one lost answer or acknowledgement ended the session.
            port.AckRetries = 3;
            port.KeepAliveRetries = 3;
            auto connection = std::make_unique<TUdpConnection>(m_queue, &port);
            // Without an open socket the connection is dropped at the end of this pass, and the
            // next attempt looks for another port.
            if (connection->SharedSocket() && connection->SharedSocket()->Handle() != -1)
                m_connections[i] = std::move(connection);
        }
        // After 20 failed attempts this side stays without connection and relay, so code that
        // walks either array tests for null.
        if (!m_connections[i])
            continue;
        m_relays[i] = std::make_unique<T_Relay>(wanted[i], m_connections[i]->Settings().address.Port,
                                                m_settings.maxSources, m_silent, m_swallowed, m_lost);
        // Asked back from the socket, since a wanted port of 0 leaves the choice to the system. 0
        // here means that the front could not be bound.
        m_ports[i] = m_relays[i]->front >= 0 ? BoundPort(m_relays[i]->front) : 0;
    }
    m_lateThread = std::thread([this] { RunLate(); });
}

TArcSim::~TArcSim()
{
    {
        // Set under the lock, so RunLate cannot test m_stop, miss the notice and then wait for
        // good. Answers still in the late queue are not sent.
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_lateChanged.notify_all();
    m_lateThread.join();
    // The late thread has ended by now, as it sends through the connections; the relays stop next,
    // so no more datagrams are carried to them.
    for (auto& relay : m_relays)
        relay.reset();
    m_scheduler->Disable(m_queue);
    {
        // Taken and let go at once: a handler run that holds the lock has to end before the
        // connections it uses are deleted.
        TLockGuard run(m_queue->RunLock());
    }
    // The connections were made with m_queue, so they go before it, and the queue goes before its
    // scheduler.
    for (auto& connection : m_connections)
        connection.reset();
    m_scheduler->DeleteMessageQueue(m_queue);
    delete m_scheduler;
}

void TArcSim::Log(const std::string& line)
{
    // Answer calls this with m_lock held, so a log function given in the settings must not call
    // Command or Alarms.
    if (m_settings.log)
        m_settings.log(line);
    else
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

unsigned TArcSim::Unacknowledged()
{
    // The sum of what the sessions of both connections still have queued. The connection stays
    // locked while its list is walked, and each session while it is asked.
    unsigned count = 0;
    for (auto& connection : m_connections)
        if (connection)
        {
            TLockGuard guard(*connection);
            for (auto* session = static_cast<TUdpClient*>(connection->GetFirst()); session;
                 session = static_cast<TUdpClient*>(session->Next()))
            {
                TLockGuard held(*session);
                count += session->Queued();
            }
        }
    return count;
}

std::vector<T_ArcAlarm> TArcSim::Alarms()
{
    std::lock_guard guard(m_lock);
    // A copy, so the caller can read it while Received adds more.
    return m_alarms;
}

bool TArcSim::Command(const std::string& line)
{
    std::lock_guard guard(m_lock);
    const auto blank = line.find(' ');
    // "late 500" splits into "late" and "500". Without a blank the whole line is the word and the
    // rest is empty, which the numeric commands read as 0, switching the fault off.
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (word == "silent")
        m_silent = true;
    else if (word == "back")
        m_silent = false;
    else if (word == "drop")
        m_drop = static_cast<unsigned>(std::strtoul(rest.c_str(), nullptr, 10));
    else if (word == "late")
        m_lateMs = static_cast<unsigned>(std::strtoul(rest.c_str(), nullptr, 10));
    else if (word == "stale")
        m_stale = true;
    else if (word == "key")
        m_newKey = true;
    else if (word == "list")
        m_settings.accountList = rest;
    else if (word == "lose")
    {
        char direction[8] = {};
        unsigned type = 0, count = 0;
        // "lose out 7 2" loses the next 2 datagrams of type 7 that the centre sends. The type has
        // to fit one byte, and %7s leaves room for the ending zero in direction.
        if (std::sscanf(rest.c_str(), "%7s %u %u", direction, &type, &count) != 3 || type > 255 ||
            (std::strcmp(direction, "in") != 0 && std::strcmp(direction, "out") != 0))
            return false;
        for (auto& relay : m_relays)
            if (relay)
                relay->Lose(direction[1] == 'u', static_cast<std::uint8_t>(type), count);
    }
    else
        return false;
    return true;
}

std::string TArcSim::Envelope(const std::string& plain, std::uint16_t type, TEncryption* cipher)
{
    static const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0xA0};
    TBuffer buffer;
    buffer.Append(plain.data(), static_cast<std::uint32_t>(plain.size()));
    // Seal turns the plain text in the buffer into the envelope. A failure gives an empty string.
    if (!TAlarmXmlParser::Seal(&buffer, type, cipher, mac))
        return {};
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

std::string TArcSim::PollAnswer(unsigned ref, bool prepoll, const std::string& accountList)
{
    std::string answer = "<TestResponse><Ref>" + std::to_string(ref) + "</Ref><TestTimer>00:05</TestTimer>";
    // A prepoll is also given the account list, encoded so that its characters cannot break the
    // XML around it.
    if (prepoll)
    {
        TBuffer list;
        list.AppendBytes("", 0);
        TXmlParser::EncodeData(&list, accountList.c_str());
        answer += "<ACCOUNT_STATUS>33</ACCOUNT_STATUS><ACCOUNT_LIST>" +
                  std::string(reinterpret_cast<const char*>(list.Data()), list.Len()) + "</ACCOUNT_LIST>";
    }
    return answer + "</TestResponse>";
}

std::string TArcSim::AlarmAnswer(unsigned ref)
{
    // The panel's alarm is matched by Ref alone here, which is how Received can answer with an
    // older one.
    return "<AlarmResponse><Ref>" + std::to_string(ref) + "</Ref><QmxAckTime>0</QmxAckTime></AlarmResponse>";
}

std::string TArcSim::KeyMessage(const unsigned char* keys)
{
    char* text = GetRadix64(keys, 24);
    std::string message = std::string("<DATA><KEY>") + text + "</KEY></DATA>";
    // The text comes as an array that is the caller's to delete.
    delete[] text;
    return message;
}

void TArcSim::MessageHandler(TMessage* message)
{
    if (auto* self = dynamic_cast<TArcSim*>(message->Owner()))
        self->Handle(message);
}

void TArcSim::Handle(TMessage* message)
{
    // Other messages, and data whose sender is no TUdpClient, are passed over.
    if (message->id == MSG_UDP_DATA)
        if (auto* session = dynamic_cast<TUdpClient*>(message->sender))
            Received(session, message->data.get(), message->length);
}

void TArcSim::Received(TUdpClient* session, const unsigned char* data, std::uint16_t length)
{
    if (length < 4)
        return;
    // The first four bytes are the account, highest byte first: 00 00 04 D2 is account 1234. The
    // envelope's text follows.
    const std::uint32_t account = std::uint32_t(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    const std::string envelope(reinterpret_cast<const char*>(data) + 4, length - 4u);
    const std::string type = Attribute(envelope, "type");
    const std::string mac = Attribute(envelope, "mac");
    const std::string bytes = Between(envelope, "BYTES"), hash = Between(envelope, "HASH");
    std::string plain;
    {
        std::lock_guard guard(m_lock);
        TBuffer opened;
        std::vector<TEncryption*> ciphers;
        if (type == "RAW")
            ciphers = {m_fixed.get()};
        else
            ciphers = {m_session ? m_session.get() : m_fixed.get(), m_previous.get(), m_fixed.get()};
        for (TEncryption* cipher : ciphers)
            if (cipher && TAlarmXmlParser::Unseal(bytes.c_str(), hash.c_str(), cipher, &opened))
            {
                plain.assign(reinterpret_cast<const char*>(opened.Data()), opened.Len());
                // Adds 1 when the session key opened the envelope, 0 when the previous or the
                // fixed one did.
                m_sessionOpened += cipher == m_session.get() && m_session;
                break;
            }
    }
    // Also true for an envelope that opened to nothing. It gets no answer.
    if (plain.empty())
    {
        Log("REFUSED envelope (hash or cipher)");
        return;
    }
    TUdpConnection* connection = session->Connection();
    // The number is passed on rather than the pointer: a late answer looks its session up again,
    // and the session may have ended by then.
    const std::uint16_t id = session->SessionId();
    if (plain.rfind("<TestRequest>", 0) == 0)
    {
        const unsigned ref = static_cast<unsigned>(std::strtoul(Between(plain, "Ref").c_str(), nullptr, 10));
        // Account 0 marks a prepoll.
        const bool prepoll = account == 0;
        ++(prepoll ? m_prepolls : m_polls);
        Log((prepoll ? "PREPOLL" : "POLL") + std::string(" mac=") + mac +
            " account=" + std::to_string(account) + " ref=" + std::to_string(ref) +
            " interval=" + Between(plain, "TestTimer") + " backup=" + Between(plain, "BACKUP"));
        std::string list;
        {
            // Copied in a block of its own, because Command may change the list and Answer takes
            // m_lock itself.
            std::lock_guard guard(m_lock);
            list = m_settings.accountList;
        }
        Answer(connection, id, PollAnswer(ref, prepoll, list));
    }
    else if (plain.rfind("<AlarmRequest>", 0) == 0)
    {
        T_ArcAlarm alarm{mac, account,
                         static_cast<unsigned>(std::strtoul(Between(plain, "Ref").c_str(), nullptr, 10)),
                         Between(plain, "SIA_RADIONICS")};
        std::vector<char> text(alarm.text.begin(), alarm.text.end());
        text.push_back(0);
        unsigned short n = static_cast<unsigned short>(alarm.text.size());
        // Decodes in place, and n comes back as the decoded length, so the text is rebuilt from
        // exactly that many characters.
        TXmlParser::DecodeData(text.data(), n);
        alarm.text.assign(text.data(), n);
        unsigned ref = alarm.ref;
        {
            std::lock_guard guard(m_lock);
            // Works once: the alarm is answered with the last recorded reference and not recorded.
            // With 7 recorded, alarm 8 is answered with 7; sent again, 8 is recorded and answered
            // as 8.
            if (m_stale)
            {
                m_stale = false;
                ref = m_lastRef;
            }
            else
            {
                m_lastRef = alarm.ref;
                // Repeats are not filtered out, so an alarm that is sent twice appears twice in
                // Alarms().
                m_alarms.push_back(alarm);
            }
        }
        std::string printable;
        for (char c : alarm.text)
            printable += static_cast<unsigned char>(c) < 32 ? '.' : c;
        Log("ALARM mac=" + mac + " account=" + std::to_string(account) + " ref=" + std::to_string(alarm.ref) +
            " text=" + printable + (ref != alarm.ref ? " answered-with-ref=" + std::to_string(ref) : ""));
        Answer(connection, id, AlarmAnswer(ref));
    }
    else if (plain.rfind("<DATA", 0) == 0 && Attribute(plain, "type") == "KEY_REQUEST")
    {
        Log("KEY_REQUEST ip=" + Between(plain, "IP"));
        std::lock_guard guard(m_lock);
        // Nothing is sent for the request itself. The new key goes out ahead of the next poll or
        // alarm answer.
        m_newKey = true;
    }
    else if (plain.rfind("<Disconnect>", 0) == 0)
        Log("DISCONNECT status=" + Between(plain, "Status"));
    else
        Log("UNKNOWN message");
}

void TArcSim::Answer(TUdpConnection* connection, std::uint16_t session, std::string plain)
{
    std::vector<std::string> out;
    unsigned late = 0;
    {
        std::lock_guard guard(m_lock);
        // Comes before the key, so a dropped answer leaves m_newKey set for the next one.
        if (m_drop > 0)
        {
            --m_drop;
            Log("DROPPED answer");
            return;
        }
        if (m_newKey)
        {
            m_newKey = false;
            unsigned char keys[24];
            TSecureRandom::Fill(keys, sizeof keys);
            // Sealed with the fixed key, as the panel does not have the new one yet, and put first
            // in out, because the answer after it is already sealed with the new key.
            out.push_back(Envelope(KeyMessage(keys), ALARM_RAW, m_fixed.get()));
            // Only one older key is kept; a second change drops it.
            m_previous = std::move(m_session);
            m_session = Cipher(ENC_3DES_3KEYS, keys, 24);
            // The copy on the stack is not needed once the cipher is made.
            WipeKeyMaterial(keys, sizeof keys);
            ++m_keysSent;
            Log("KEY sent");
        }
        out.push_back(Envelope(plain, ALARM_ALARM, m_session ? m_session.get() : m_fixed.get()));
        late = m_lateMs;
        if (late > 0)
        {
            // The envelopes are sealed already, so a key change during the delay does not alter
            // them. The notice wakes RunLate if it waits on an empty queue.
            for (auto& bytes : out)
                m_late.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(late),
                                  connection, session, bytes});
            m_lateChanged.notify_all();
            return;
        }
    }
    TLockGuard guard(*connection);
    // If the session has ended, the answer is dropped and not counted. Otherwise each envelope
    // counts, a key message too.
    if (TUdpClient* client = connection->FindSession(session))
        for (auto& bytes : out)
        {
            client->SendData(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<std::uint16_t>(bytes.size()));
            ++m_answers;
        }
}

void TArcSim::RunLate()
{
    std::unique_lock guard(m_lock);
    while (!m_stop)
    {
        if (m_late.empty())
        {
            m_lateChanged.wait(guard);
            continue;
        }
        // Only the front is looked at, so answers leave in the order they were queued. One queued
        // with 100 ms behind one with 5000 ms waits for it.
        const auto due = m_late.front().due;
        if (std::chrono::steady_clock::now() < due)
        {
            // A new answer or the destructor can end the wait early, so the loop starts over and
            // tests everything again.
            m_lateChanged.wait_until(guard, due);
            continue;
        }
        // Taken out of the list before the lock is let go, since Answer may add to m_late during
        // the sending.
        T_Late late = std::move(m_late.front());
        m_late.erase(m_late.begin());
        guard.unlock();
        {
            TLockGuard connectionGuard(*late.connection);
            if (TUdpClient* client = late.connection->FindSession(late.session))
            {
                client->SendData(reinterpret_cast<const unsigned char*>(late.bytes.data()),
                                 static_cast<std::uint16_t>(late.bytes.size()));
                ++m_answers;
            }
        }
        guard.lock();
    }
}
