/*
 * Answers TFTP read and write requests on a UDP socket, with one connection object per peer
 * address and port. The socket's message makes the server drain its receive buffer; each request
 * goes to the peer's connection, which opens the file and then sends or stores it block by block.
 * A connection keeps its last packet for repeating on a time-out and reports progress, errors and
 * its end as messages to the server's queue. The server passes these on to its owner and deletes
 * connections that are over. An update server also takes its peers' data, acknowledgements and
 * errors through its own socket. Deletion follows a fixed order: stop the queue, wait for its
 * handler, then free what the handler uses.
 */
#include "kov/net/DataServer.h"

#include "kov/console/Console.h"
#include "kov/net/DatagramBlock.h"
#include "kov/net/Dotted.h"
#include "kov/net/TftpClient.h"
#include "kov/runtime/Timer.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{
namespace
{
// Reads a 16-bit number with its high byte first, as TFTP and UDP send it: the bytes 0x01 0x02
// give 0x0102, or 258. The caller must make sure that two bytes are there.
std::uint16_t Word(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// The name of a request: the bytes up to its zero; false when there is no zero.
bool RequestName(const unsigned char* data, std::uint16_t length, std::string& name)
{
    const void* zero = std::memchr(data, 0, length);
    if (!zero)
        return false;
    name.assign(reinterpret_cast<const char*>(data), static_cast<const unsigned char*>(zero) - data);
    return true;
}

// Resolves links and relative parts; empty when the path does not exist or cannot be resolved. The
// result ends without a slash, which the comparison in Resolve relies on.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The answer to a write of a name outside the folder: error 0, not defined.
const char illegalName[] = "Illegal file name";
} // namespace

// The ICMP code is the index, so the order of the texts matters: code 3 gives "Port unreachable
// error". Codes from 16 up give an empty text, not null, so the result can always be printed.
const char* UnreachableText(std::uint8_t code)
{
    static constexpr const char* texts[] = {"Network unreachable",
                                            "Host unreachable",
                                            "Protocol unreachable",
                                            "Port unreachable error",
                                            "The datagram is too big",
                                            "Source route failed",
                                            "Destination network unknown",
                                            "Destination host unknown",
                                            "Source host isolated",
                                            "The destination network is administratively prohibited",
                                            "The destination host is administratively prohibited",
                                            "The network is unreachable for Type Of Service",
                                            "The host is unreachable for Type Of Service",
                                            "Communication administratively prohibited",
                                            "Host precedence violation",
                                            "Precedence cutoff in effect"};
    return code < 16 ? texts[code] : "";
}

// ---------------------------------------------------------------------------------------------
// TDataClient

void T_ServiceClass::Enter() const
{
    // The creation is handed over as a callback, and TClassStatics decides when to run it. Each
    // client and server pairs one Enter in its constructor with one Leave in its destructor.
    statics.Enter(
        [this]
        {
            scheduler = new TMessageScheduler(statics.className);
            if (timerList)
                *timerList = new TTimerList(statics.className, 100);
        });
}

void T_ServiceClass::Leave() const
{
    statics.Leave(
        [this]
        {
            // The timers go before the scheduler, because they are created with queues that belong
            // to it.
            if (timerList)
            {
                delete *timerList;
                *timerList = nullptr;
            }
            delete scheduler;
            scheduler = nullptr;
        });
}

TDataClient::TDataClient(const T_ServiceClass& kind, const T_IpInfo* peer, TMessageQueue* serverQueue,
                         TDataServer* server)
    : TBaseClass(className), m_serverQueue(serverQueue), m_server(server), m_kind(kind)
{
    // Enter has to come first: the scheduler and the timer list used below are made by its
    // callback. A kind used for clients needs a timer list, although Enter itself accepts a kind
    // without one.
    m_kind.Enter();
    if (peer)
        m_peer = *peer;
    m_queue = m_kind.scheduler->AddMessageQueue(m_kind.handler);
    m_queue->SetOwner(this);
    m_timer = (*m_kind.timerList)->Add(m_kind.timerName, m_queue);
    m_timer->Set(timeoutTicks);
}

TDataClient::~TDataClient()
{
    // The handler must be at rest before its queue, file and state are taken apart. Leave comes
    // last, because the queue and the timer belong to objects that its callback may delete.
    Quiesce();
    m_queue->Scheduler()->DeleteMessageQueue(m_queue);
    // Reports still waiting carry this object as their sender, so they must not outlive it in the
    // server's queue.
    if (m_serverQueue)
        m_serverQueue->DeleteMessages(this);
    if (m_file)
        std::fclose(m_file);
    // Removes the rest of an upload that broke off. The state stays STATE_RECEIVING after a
    // finished upload too, so m_complete is what spares the finished file. m_path is set only once
    // this connection has created the file, so a file that was there before is not touched.
    if (m_state == STATE_RECEIVING && !m_complete && !m_path.empty())
        ::unlink(m_path.c_str());
    m_kind.Leave();
}

// Ends the connection's own activity: the timer goes first, then the queue is disabled. Taking the
// run lock at the end waits for whoever still holds it. A second call is harmless for the timer,
// as m_timer is null by then.
void TDataClient::Quiesce()
{
    if (m_timer)
        (*m_kind.timerList)->Delete(m_timer);
    m_timer = nullptr;
    m_queue->Scheduler()->Disable(m_queue);
    TLockGuard run(m_queue->RunLock());
}

int TDataClient::Print(std::uint8_t level, const char* format, ...) const
{
    TConsole* console = m_server ? m_server->Statics().pConsole() : nullptr;
    if (!console)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = console->VPrint(level, format, args);
    va_end(args);
    return n;
}

void TDataClient::TraceClient(const char* prefix)
{
    Print(1, "%sClient Ip info-> %s:%u\n\n", prefix, T_Dotted(m_peer).text, m_peer.Port);
}

std::uint8_t TDataClient::State()
{
    std::lock_guard guard(m_lock);
    return m_state;
}

int TDataClient::Resends()
{
    std::lock_guard guard(m_lock);
    return m_resends;
}

// The count covers resends since the peer was last heard, so a long transfer does not use up its
// resends through scattered losses.
void TDataClient::Heard()
{
    std::lock_guard guard(m_lock);
    m_resends = 0;
}

// The connection travels as the sender, by which the server finds out whom a message is about and
// the destructor finds the messages to remove. Without a server queue the report is dropped.
void TDataClient::Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    if (m_serverQueue)
        m_serverQueue->PostMessageA(id, param, data, length, this);
}

// The packet is built in m_lastPacket and sent from there, so a later Resend repeats exactly the
// packet that went out last, be it data, acknowledgement or error.
bool TDataClient::SendData(std::uint16_t opcode, std::uint16_t number, const unsigned char* data,
                           std::uint16_t length)
{
    PutTftpPacket(m_lastPacket, opcode, number, data, length);
    return Resend();
}

void TDataClient::StartTimer()
{
    if (m_timer)
        m_timer->Start(false);
}

// The text is sent with its closing zero, hence the added 1. The error becomes the last packet
// like any other, so a caller that starts the timer afterwards has it repeated until the resends
// run out and the server removes the connection.
void TDataClient::SendError(std::uint16_t code, const char* text)
{
    const bool update = m_server && m_server->Update();
    Print(1, update ? "Client (of Update Server) error: %s\n" : "Client (of Tftp Server) error: %s\n", text);
    TraceClient(update ? "Update " : "");
    SendData(TFTP_ERROR, code, reinterpret_cast<const unsigned char*>(text),
             static_cast<std::uint16_t>(std::strlen(text) + 1));
}

// Takes one packet of the peer, with data starting behind the two opcode bytes. Numbered packets
// too short for their number are ignored.
void TDataClient::Unpack(std::uint16_t opcode, const unsigned char* data, std::uint16_t length,
                         TDataServer* server)
{
    // Held for the whole packet, so a time-out cannot change the state halfway. Request asks the
    // server for its folder meanwhile, which takes the server's lock inside this one; the reverse
    // order could deadlock.
    std::lock_guard guard(m_lock);
    if (server)
        m_server = server;
    switch (opcode)
    {
    case TFTP_RRQ:
    case TFTP_WRQ:
        Request(opcode, data, length);
        break;
    case TFTP_DATA:
        if (length >= 2)
            Data(Word(data), data + 2, static_cast<std::uint16_t>(length - 2));
        break;
    case TFTP_ACK:
        if (length >= 2)
            Ack(Word(data));
        break;
    case TFTP_ERROR:
    {
        if (m_timer)
            m_timer->Stop();
        const std::uint16_t code = length >= 2 ? Word(data) : 0;
        std::string text =
            length > 2 ? std::string(reinterpret_cast<const char*>(data + 2), length - 2u) : "";
        // Cuts the text at its first zero: the bytes "abc", zero, "xy" become "abc", reported with
        // length 4. A text that came without a zero gets one this way.
        text = text.c_str();
        Report(MSG_TFTP_ERROR, code, text.c_str(), static_cast<std::uint16_t>(text.size() + 1));
        break;
    }
    default:
        break;
    }
}

// Starts a transfer, or answers with an error and leaves the state idle. A request that arrives
// while a transfer runs, such as a repeated one, is dropped; the timer already takes care of
// repeating the answer.
void TDataClient::Request(std::uint16_t opcode, const unsigned char* data, std::uint16_t length)
{
    std::string name;
    if (m_state != STATE_IDLE || !RequestName(data, length, name) || name.size() > maxPath)
        return;
    const std::string directory = m_server ? m_server->Directory() : std::string();
    const bool read = opcode == TFTP_RRQ;
    if (directory.size() + name.size() > maxPath)
    {
        SendError(0, "Path/file name too long");
        StartTimer();
        return;
    }
    const std::string path = m_server ? m_server->Resolve(name.c_str(), read) : std::string();
    if (read)
    {
        m_file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
        if (!m_file)
        {
            SendError(1, "File not found");
            StartTimer();
            return;
        }
        // SendBlock sends this number and then raises it, so while sending m_block is the next
        // block: after the first one it is 2, and Ack expects 1.
        m_block = 1;
        m_total = 0;
        m_state = STATE_SENDING;
        StartTimer();
        SendBlock();
        return;
    }
    if (path.empty())
    {
        SendError(0, illegalName);
        StartTimer();
        return;
    }
    struct stat st
    {
    };
    // lstat does not follow links, so a link whose target is missing also counts as an existing
    // file.
    if (::lstat(path.c_str(), &st) == 0)
    {
        SendError(6, "File already exists");
        StartTimer();
        return;
    }
    // Never through a link, never over a file that appeared meanwhile.
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    m_file = handle >= 0 ? ::fdopen(handle, "wb") : nullptr;
    if (!m_file)
    {
        // When fdopen fails, the descriptor still belongs to this method.
        if (handle >= 0)
            ::close(handle);
        // EEXIST means that the name was taken between the lstat above and the open; other
        // failures are answered with error 3.
        SendError(errno == EEXIST ? 6 : 3,
                  errno == EEXIST ? "File already exists" : "Disc full or allocation exceeded");
        StartTimer();
        return;
    }
    // From here on the destructor removes the file unless the upload completes. While receiving,
    // m_block is the number expected next: 1, after block 0 has been acknowledged as the go-ahead.
    m_path = path;
    m_block = 0;
    m_total = 0;
    m_state = STATE_RECEIVING;
    m_block = 1;
    StartTimer();
    SendData(TFTP_ACK, 0, nullptr, 0);
}

// Reads and sends the next block. A block shorter than blockSize tells the peer that the file
// ends, so a file of exactly two full blocks is followed by an empty third one. The number wraps
// from 65535 to 0.
bool TDataClient::SendBlock()
{
    unsigned char block[blockSize];
    const std::size_t n = m_file ? std::fread(block, 1, blockSize, m_file) : 0;
    m_total += static_cast<std::uint32_t>(n);
    if (n < blockSize)
        m_state = STATE_LAST_SENT;
    const bool sent = SendData(TFTP_DATA, m_block, block, static_cast<std::uint16_t>(n));
    m_block = static_cast<std::uint16_t>(m_block + 1);
    return sent;
}

// Each data packet is reported, even a repeated one, before it is checked against the state. Only
// the expected block is written to the file.
void TDataClient::Data(std::uint16_t number, const unsigned char* data, std::uint16_t length)
{
    if (m_timer)
        m_timer->Stop();
    Report(MSG_TFTP_DATA, number, data, length);
    if (m_state != STATE_RECEIVING || m_complete)
        return;
    // Not the expected block, so the last acknowledgement is repeated and nothing is written. With
    // m_block at 3, block 2 coming again means its acknowledgement was probably lost, and
    // m_lastPacket still holds it.
    if (number != m_block)
    {
        StartTimer();
        Resend();
        return;
    }
    if (length && std::fwrite(data, 1, length, m_file) != length)
    {
        // The timer stays stopped, because the reported error makes the server delete this
        // connection, and the destructor then removes the partial file. The length 33 is the
        // text's 32 characters and its zero.
        SendError(3, "Disc full or allocation exceeded");
        Report(MSG_TFTP_ERROR, 3, "Disc full or allocation exceeded", 33);
        return;
    }
    m_total += length;
    m_block = static_cast<std::uint16_t>(m_block + 1);
    // A short block, possibly an empty one, is the last. The file is closed before the
    // acknowledgement leaves, and m_complete keeps the destructor from removing it and later
    // time-outs from resending.
    if (length < blockSize)
    {
        std::fclose(m_file);
        m_file = nullptr;
        m_complete = true;
        SendData(TFTP_ACK, number, nullptr, 0);
        Report(MSG_TFTP_COMPLETE, 1);
        return;
    }
    // The timer runs before the acknowledgement leaves, so no answer can come before it.
    StartTimer();
    SendData(TFTP_ACK, number, nullptr, 0);
}

// Moves a download forward when the newest block is acknowledged. With m_block at 4, block 3 is
// under way and only an acknowledgement of 3 sends the next. The cast keeps this right at the
// wrap: 0 gives 65535.
void TDataClient::Ack(std::uint16_t number)
{
    if (m_timer)
        m_timer->Stop();
    const auto lastSent = static_cast<std::uint16_t>(m_block - 1);
    if (m_state == STATE_SENDING)
    {
        Report(MSG_TFTP_ACK, number);
        // An older acknowledgement again is no reason to send: that would double every block
        // from then on. The time-out resends what is lost.
        if (number == lastSent)
        {
            StartTimer();
            SendBlock();
            return;
        }
    }
    else if (m_state == STATE_LAST_SENT)
    {
        Report(MSG_TFTP_ACK, number);
        if (number == lastSent)
        {
            // The timer stays stopped, as nothing is left to repeat. The server deletes this
            // connection when it handles the message.
            m_complete = true;
            Report(MSG_TFTP_COMPLETE, 1);
            return;
        }
    }
    StartTimer();
}

void TDataClient::Expired(const TMessage& expiry)
{
    // Under the lock the update server's thread takes the peer's packets with.
    std::lock_guard guard(m_lock);
    // An expiry that the timer no longer counts as current is dropped without using up a resend,
    // and so is one that comes after Quiesce has removed the timer.
    if (m_timer && m_timer->IsCurrent(expiry))
        TimerExpired();
}

// Repeats the last packet, or gives up once maxResends repeats have gone unanswered; the server
// then deletes the connection. The server also calls this directly when the network reports the
// peer unreachable. Expired already holds m_lock when it calls, so that lock has to be recursive.
void TDataClient::TimerExpired()
{
    std::lock_guard guard(m_lock);
    if (m_complete)
        return;
    if (m_resends >= maxResends)
    {
        const bool update = m_server && m_server->Update();
        Print(1, update ? "Client (of Update Server) error: Timer expired\n"
                        : "Client (of Tftp Server) error: Timer expired\n");
        TraceClient(update ? "Update " : "");
        Report(MSG_TIMER_EXPIRED, 0);
        return;
    }
    ++m_resends;
    StartTimer();
    Resend();
}

// ---------------------------------------------------------------------------------------------
// TDataServer

TDataServer::TDataServer(TMessageQueue* owner, const T_ServiceClass& kind)
    : TBaseClass(className), m_kind(kind), m_ownerQueue(owner)
{
    // As for the clients, Enter must precede the use of the scheduler. The socket comes last
    // because it is given the queue.
    m_kind.Enter();
    if (TConsole* console = m_kind.statics.pConsole())
        console->AddInstance(this);
    m_queue = m_kind.scheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    m_socket = std::make_unique<TUdpSocket>(m_queue, nullptr);
    m_socket->SetOwner(this);
}

TDataServer::~TDataServer()
{
    Shutdown();
    if (TConsole* console = m_kind.statics.pConsole())
        console->DeleteInstance(this);
    m_kind.Leave();
}

// May be called more than once: m_queue is null after the first time. Clients and socket go before
// the queue, since both may still refer to it, and messages to the owner that name this server as
// sender are removed.
void TDataServer::Shutdown()
{
    if (!m_queue)
        return;
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // Taken and dropped at once, only to wait until a handler run in progress has ended.
        TLockGuard run(m_queue->RunLock());
    }
    // Deleted outside the server's lock: a connection's handler may want it while it ends.
    std::vector<TListElement*> clients;
    {
        std::lock_guard guard(m_lock);
        while (TListElement* first = GetFirst())
        {
            Disconnect(first);
            clients.push_back(first);
        }
    }
    for (TListElement* client : clients)
        delete client;
    if (m_socket)
    {
        m_socket->Close();
        m_socket.reset();
    }
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    scheduler->DeleteMessageQueue(m_queue);
    m_queue = nullptr;
}

bool TDataServer::Open(std::uint16_t port)
{
    // Set before the socket opens, so the first datagram already lands in the buffer that
    // HandleData empties.
    m_socket->SetReceiveBuffer(&m_receiveBuffer);
    return m_socket->Open(nullptr, port);
}

// OwnAddress returns the port, and the address it fills in is not used here. After Shutdown the
// result is 0.
std::uint16_t TDataServer::Port()
{
    unsigned char address[4];
    return m_socket ? m_socket->OwnAddress(address) : 0;
}

// Accepts only an existing folder and otherwise keeps the former one. The stored path ends with a
// slash, so that Resolve can append a name directly: "/srv/files" becomes "/srv/files/".
bool TDataServer::SetDirectory(const char* directory)
{
    if (!directory || !*directory)
        return false;
    struct stat st
    {
    };
    if (::stat(directory, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard guard(m_lock);
    m_directory = directory;
    if (m_directory.back() != '/')
        m_directory += '/';
    return true;
}

std::string TDataServer::Directory()
{
    std::lock_guard guard(m_lock);
    return m_directory;
}

// Turns a requested name into a path in the folder, or into an empty text when it is refused. For
// a file to be read, existing is true and the file itself must resolve; a new file cannot resolve
// yet, so only its folder is checked.
std::string TDataServer::Resolve(const char* name, bool existing)
{
    const std::string directory = Directory();
    // Names with a slash or backslash are refused, so only files directly in the folder can be
    // named. Two dots in a row are refused anywhere, even in "a..b".
    if (directory.empty() || !name || !*name || name[0] == '/' || std::strstr(name, "..") ||
        std::strpbrk(name, "/\\"))
        return {};
    const std::string path = directory + name;
    const std::string root = RealPath(directory);
    if (root.empty())
        return {};
    // Whatever the name resolves to (a link, say) must lie inside the folder.
    const std::string resolved = RealPath(existing ? path : directory);
    if (resolved.empty())
        return {};
    // The added slash keeps a neighbour with the same beginning out: with the root "/srv/files", a
    // link to "/srv/files2/x" does not match "/srv/files/".
    if (existing)
        return resolved.compare(0, root.size() + 1, root + "/") == 0 ? path : std::string();
    return resolved == root ? path : std::string();
}

// Creates a connection and appends it to the list, which owns it from then on. The server's lock
// is held only for the append, not while the connection is built.
TDataClient* TDataServer::AddClient(const T_IpInfo* peer)
{
    if (!peer)
        return nullptr;
    const bool update = Update();
    Statics().Print(1, update ? "TFTP Update Server adds new client connection\n"
                              : "TFTP Server adds new client connection\n");
    Statics().Print(1, update ? "Update Client Ip info-> %s:%u\n\n" : "Client Ip info-> %s:%u\n\n",
                    T_Dotted(*peer).text, peer->Port);
    TDataClient* client = NewClient(peer);
    if (!client)
        return nullptr;
    std::lock_guard guard(m_lock);
    Append(dynamic_cast<TListElement*>(client));
    return client;
}

// Address and port must both match, so two transfers from one host on different ports are separate
// connections. The lock covers only the search; the caller must know that the result is not
// deleted while it is used.
TDataClient* TDataServer::FindClient(const T_IpInfo* peer)
{
    if (!peer)
        return nullptr;
    std::lock_guard guard(m_lock);
    for (TListElement* e = GetFirst(); e; e = e->Next())
    {
        auto* client = dynamic_cast<TDataClient*>(e);
        const T_IpInfo info = client->Peer();
        if (std::memcmp(info.Address, peer->Address, 4) == 0 && info.Port == peer->Port)
            return client;
    }
    return nullptr;
}

// Compares addresses and never looks into the sender, so it can be asked about a connection that
// is already deleted.
bool TDataServer::Owns(TBaseClass* sender)
{
    std::lock_guard guard(m_lock);
    for (TListElement* e = GetFirst(); e; e = e->Next())
        if (dynamic_cast<TBaseClass*>(e) == sender)
            return true;
    return false;
}

std::uint32_t TDataServer::Clients()
{
    std::lock_guard guard(m_lock);
    return Size();
}

// Takes the connection off the list under the lock and deletes it outside, for the same reason as
// in Shutdown. One that is no longer in this list is left alone.
void TDataServer::DeleteClient(TDataClient* client)
{
    if (!client)
        return;
    const bool update = Update();
    Statics().Print(1, update ? "Update server removes a client\n" : "Tftp server removes a client\n");
    const T_IpInfo peer = client->Peer();
    Statics().Print(1, "Deleting Client Ip info-> %s:%u\n\n", T_Dotted(peer).text, peer.Port);
    auto* element = dynamic_cast<TListElement*>(client);
    {
        std::lock_guard guard(m_lock);
        if (!element || element->ListPtr() != this)
            return;
        Disconnect(element);
    }
    // What the connection reported after the message that ends it is of no use any more.
    m_queue->DeleteMessages(element);
    delete element;
}

// Empties the receive buffer completely, so one message may stand for several datagrams.
void TDataServer::HandleData()
{
    for (T_DatagramBlock taken = TakeDatagram(m_receiveBuffer); taken; taken = TakeDatagram(m_receiveBuffer))
    {
        // The opcode takes two bytes, and the lengths below subtract them.
        if (!taken.Holds(2))
            continue;
        const T_IpInfo sender = taken.Sender();
        const unsigned char* packet = taken.Data();
        const std::uint16_t length = taken.Length();
        const std::uint16_t opcode = Word(packet);
        if (opcode == TFTP_RRQ || opcode == TFTP_WRQ)
        {
            // The copy ends at the first zero, so the owner gets the file name without the
            // transfer mode that follows it. The owner is told before the connection decides
            // whether to accept the request.
            std::string name(reinterpret_cast<const char*>(packet + 2), length - 2u);
            name = name.c_str();
            if (m_ownerQueue)
                m_ownerQueue->PostMessageA(
                    opcode == TFTP_RRQ ? MSG_TFTP_READ_REQUEST : MSG_TFTP_WRITE_REQUEST, 0, name.c_str(),
                    static_cast<std::uint16_t>(name.size() + 1), this);
            TDataClient* client = FindClient(&sender);
            if (!client)
                client = AddClient(&sender);
            if (client)
                client->Unpack(opcode, packet + 2, static_cast<std::uint16_t>(length - 2), this);
        }
        else if (Update() && (opcode == TFTP_DATA || opcode == TFTP_ACK || opcode == TFTP_ERROR))
        {
            if (TDataClient* client = FindClient(&sender))
            {
                // Clears the resend count before the packet is handled, so whatever is sent in
                // answer starts with all its resends. Packets from peers without a connection are
                // dropped.
                client->Heard();
                client->Unpack(opcode, packet + 2, static_cast<std::uint16_t>(length - 2), this);
            }
        }
    }
}

// Finds the peer in the quoted start of the datagram that could not be delivered. The least
// length, 28, is an IP header of 20 bytes and a UDP header of 8.
void TDataServer::Unreachable(std::uint8_t code, const unsigned char* quoted, std::uint16_t length)
{
    if (!quoted || length < 28)
        return;
    // The low four bits count the header in 4-byte words: 0x45 gives 5 * 4 = 20. The destination
    // address is at offset 16, and the destination port follows two bytes into the UDP header,
    // here at 22.
    const std::uint16_t headerLength = static_cast<std::uint16_t>((quoted[0] & 0x0F) * 4);
    if (length < headerLength + 4)
        return;
    T_IpInfo peer;
    std::memcpy(peer.Address, quoted + 16, 4);
    peer.Port = Word(quoted + headerLength + 2);
    TDataClient* client = FindClient(&peer);
    if (!client)
        return;
    if (client->Resends() >= TDataClient::maxResends)
    {
        Statics().Print(1, "Update Server ICMP Error(%u):%s\n", code, UnreachableText(code));
        client->TraceClient("Update ");
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_DESTINATION_UNREACHABLE, code, nullptr, 0, this);
        DeleteClient(client);
        return;
    }
    // With resends left, the report counts as an early time-out: the packet is sent again at once
    // and one resend is used up.
    client->TimerExpired();
}

void TDataServer::Handle(TMessage* message)
{
    const bool update = Update();
    if (message->id == MSG_SOCKET_DATA)
    {
        HandleData();
        return;
    }
    if (message->id == MSG_DESTINATION_UNREACHABLE &&
        message->sender == static_cast<TBaseClass*>(m_socket.get()))
    {
        if (update)
            Unreachable(static_cast<std::uint8_t>(message->param), message->data.get(), message->length);
        return;
    }
    // Must precede the cast below, which looks into the sender: only a connection still in the
    // list is known to exist. Messages from others are dropped.
    if (!Owns(message->sender))
        return;
    auto* client = dynamic_cast<TDataClient*>(message->sender);
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
    {
        const char text[] = "Tftp timeout";
        Statics().Print(1, update ? "Update Server Error: %s\n" : "Tftp Server Error: %s\n", text);
        client->TraceClient(update ? "Update " : "");
        // The code -1 arrives as 0xFFFFFFFF, which no 16-bit TFTP error code can equal. The
        // message is posted before the connection goes.
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_TFTP_ERROR, static_cast<std::uint32_t>(-1), text, sizeof text,
                                       this);
        DeleteClient(client);
        break;
    }
    case MSG_TFTP_DATA:
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_TFTP_DATA, message->param, message->data.get(), message->length,
                                       this);
        break;
    case MSG_TFTP_ACK:
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_TFTP_ACK, message->param, nullptr, 0, this);
        break;
    case MSG_TFTP_ERROR:
        Statics().Print(1, update ? "Update Server Error (%u): %s\n" : "Tftp Server Error (%u): %s\n",
                        message->param,
                        message->data ? reinterpret_cast<const char*>(message->data.get()) : "");
        client->TraceClient(update ? "Update " : "");
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_TFTP_ERROR, message->param, message->data.get(), message->length,
                                       this);
        DeleteClient(client);
        break;
    case MSG_TFTP_COMPLETE:
        // Deleted before the owner is told, so an owner that reacts to the message no longer finds
        // this connection among the clients.
        DeleteClient(client);
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_TFTP_COMPLETE, 0, nullptr, 0, this);
        break;
    // Here the sender is a connection; the reports of the server's own socket were dealt with
    // above.
    case MSG_DESTINATION_UNREACHABLE:
        Statics().Print(1, "Tftp Server ICMP Error(%u):%s\n", message->param,
                        UnreachableText(static_cast<std::uint8_t>(message->param)));
        client->TraceClient("");
        if (m_ownerQueue)
            m_ownerQueue->PostMessageA(MSG_DESTINATION_UNREACHABLE, message->param, nullptr, 0, this);
        DeleteClient(client);
        break;
    default:
        break;
    }
}

// The queue calls a plain function, and the owner set in the constructor leads back to the server.
// A message whose owner is not a TDataServer is ignored.
void TDataServer::MessageHandler(TMessage* message)
{
    if (auto* server = dynamic_cast<TDataServer*>(message->Owner()))
        server->Handle(message);
}

} // namespace KovLibrary
