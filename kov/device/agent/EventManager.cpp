/*
 * Keeps the process's one connection to the remote-management server. Clients' events are filtered
 * by table, built as XML in m_tx and sent, or stored while offline. Socket, timer and command
 * messages arrive in MessageHandler; received bytes are decrypted, and the parser calls the Handle
 * functions, which answer or start client commands. The manager's own lock covers the client list
 * and outgoing data, managerLock the single instance and its settings, and m_askLock the clients
 * still to be asked for their status.
 */
#include "kov/device/agent/EventManager.h"

#include "kov/console/Console.h"
#include "kov/device/agent/EventTables.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TEventManager::className);
TMessageScheduler* pScheduler = nullptr;
TTimerList* pTimerList = nullptr;

// Guards the four variables below. The manager's constructor runs with it held, so nothing called
// from there may use Manager, SharedKey or SetSettings.
std::mutex managerLock;
TEventManager* pManager = nullptr;
unsigned clients = 0;
bool settingsGiven = false;
T_EventManagerSettings givenSettings;

// The writer of outgoing messages: used only under the manager's lock, apart from the reader.
T_XmlClient writerClient{nullptr, rmsKeywords, nullptr};

extern const _xmlFnc keepAliveRows[];
// The keep-alive row names this same table for its children, so a nested keep-alive meets the same
// rows.
const _xmlFnc keepAliveRows[] = {
    {RMS_INTERVAL, TXmlGet::UnsignedDecimal, TEventManager::HandleKeepAlive, nullptr, false},
    {RMS_KEEP_ALIVE, nullptr, TEventManager::HandleKeepAlive, keepAliveRows, false},
    {RMS_QUERY, TXmlGet::Text, TEventManager::HandleQuery, nullptr, false},
    {RMS_PROGRAM, TXmlGet::Text, TEventManager::HandleProgram, nullptr, false},
    {RMS_EXECUTE, TXmlGet::Text, TEventManager::HandleCommand, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// Has no row for the interval, which is accepted inside a keep-alive alone.
const _xmlFnc rootRows[] = {
    {RMS_KEEP_ALIVE, nullptr, TEventManager::HandleKeepAlive, keepAliveRows, false},
    {RMS_QUERY, TXmlGet::Text, TEventManager::HandleQuery, nullptr, false},
    {RMS_PROGRAM, TXmlGet::Text, TEventManager::HandleProgram, nullptr, false},
    {RMS_EXECUTE, TXmlGet::Text, TEventManager::HandleCommand, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// Goes through 16 bits so that a negative number prints short: -1 gives 65535, not 4294967295.
unsigned Number(KovLibrary::Event::T_EventNr number)
{
    return static_cast<std::uint16_t>(number);
}

void HexOut(std::uint8_t level, const unsigned char* data, std::uint32_t length)
{
    // The length is capped before the cast, as the console takes 16 bits: a bare cast would turn
    // 65536 into 0.
    if (TConsole* console = statics.pConsole())
        console->HexOut(level, data, static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 65535)));
}

bool ParseKey(const char* text, std::array<unsigned char, 32>& key)
{
    // Demands exactly 64 hex digits and checks them all before writing, so a refused text leaves
    // key untouched.
    if (std::strlen(text) != 64)
        return false;
    for (std::size_t i = 0; i < 64; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    // Two digits make a byte, the high half first: "4F" gives 4 << 4 | 15 = 0x4F.
    for (std::size_t i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(ConvertDigit(text[2 * i]) << 4 | ConvertDigit(text[2 * i + 1]));
    return true;
}
// The bytes the whole radix-64 text stands for, as Radix64ToByte reads it without its cap.
std::size_t Radix64Length(const char* text)
{
    const std::size_t length = std::strlen(text);
    std::size_t count = 0;
    // Takes groups of four characters: "QUJD" counts 3, "QUI=" 2 and "QQ==" 1. A short last group
    // counts what it can, so "QUJDRA" gives 3 + 1 = 4, and a single leftover character gives
    // nothing.
    for (std::size_t i = 0; i + 1 < length; i += 4)
    {
        const std::size_t left = length - i;
        ++count;
        if (left < 3 || text[i + 2] == '=')
            continue;
        ++count;
        if (left < 4 || text[i + 3] == '=')
            continue;
        ++count;
    }
    return count;
}
} // namespace

// Reaches managers created later; one that already exists keeps the copy it took in its
// constructor.
void TEventManager::SetSettings(const T_EventManagerSettings& settings)
{
    std::lock_guard guard(managerLock);
    givenSettings = settings;
    settingsGiven = true;
}

T_EventManagerSettings TEventManager::LoadSettings(const char* path)
{
    // The table rows point straight into this object and the local arrays, so loading fills them
    // in place.
    T_EventManagerSettings settings;
    char key[257]{};
    char keyWord[101]{}, keyText[256]{}, caFile[101]{}, certText1[256]{}, certText2[256]{};
    const T_Command table[] = {
        {"RMS_IP", {{3, settings.serverAddress.data(), 0}}},
        {"RMS_PORT", {{7, &settings.serverPort, 0}}},
        {"RMS_KEY", {TextParameter(13, key)}},
        {"RMS_MAX_EVENTS", {{8, &settings.maxStoredEvents, 0}}},
        // Read and kept, as the panels' files carry them, but not used.
        {"KEY_FILE", {TextParameter(1, keyWord), TextParameter(4, keyText)}},
        {"CA_FILE", {TextParameter(1, caFile)}},
        {"CERT_VALUES", {TextParameter(4, certText1), TextParameter(4, certText2)}},
        {nullptr, {}},
    };
    TConfig::Load(table, path);
    // Without a valid key the settings are still returned, with keyConfigured false; Connect then
    // refuses. The key's text is wiped as soon as it has been parsed.
    settings.keyConfigured = ParseKey(key, settings.key);
    WipeKeyMaterial(key, sizeof key);
    return settings;
}

// Writes to key even when it returns false, so the caller must look at the result before using it.
// The local copy is wiped on the way out.
bool TEventManager::SharedKey(std::array<unsigned char, 32>& key)
{
    std::lock_guard guard(managerLock);
    T_EventManagerSettings settings = settingsGiven ? givenSettings : LoadSettings();
    key = settings.key;
    WipeKeyMaterial(settings.key.data(), settings.key.size());
    return settings.keyConfigured;
}

// The pointer is null before the first client and after the last. It stays valid only while some
// client still holds the manager.
TEventManager* TEventManager::Manager()
{
    std::lock_guard guard(managerLock);
    return pManager;
}

TEventManager* TEventManager::Acquire()
{
    std::lock_guard guard(managerLock);
    // Only the step from 0 to 1 creates the manager. The lock stays held meanwhile, so a second
    // client waits and then gets the finished object.
    if (clients++ == 0)
        pManager = new TEventManager();
    return pManager;
}

void TEventManager::Release()
{
    TEventManager* last = nullptr;
    {
        std::lock_guard guard(managerLock);
        if (clients > 0 && --clients == 0)
            last = std::exchange(pManager, nullptr);
    }
    // Deleted outside managerLock: the destructor waits for a delivery in progress, and code
    // reached from that delivery may call Manager, which would then block for good.
    delete last;
}

// The lock has to allow re-entry by its own thread, since locked methods call each other: Event
// holds it while BuildEvent and SendData take it again.
TEventManager::TEventManager() : TBaseClass(className), TMutex(true)
{
    // The scheduler and timer list must exist before the queue and the timers are requested from
    // them below.
    statics.Enter(
        []
        {
            pScheduler = new TMessageScheduler("TEventManager");
            pTimerList = new TTimerList("TEventManager", tickMs);
        });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    // Called under the class's creation lock, which SetSettings also takes.
    m_settings = settingsGiven ? givenSettings : LoadSettings();
    // Without a key m_cipher stays null. The temporary key structure is wiped once the cipher has
    // been created.
    if (m_settings.keyConfigured)
    {
        T_EncryptionKey key;
        key.Type = ENC_AES;
        key.KeyBits = 256;
        std::memcpy(key.Key, m_settings.key.data(), 32);
        m_cipher.reset(TEncryption::Create(&key));
        WipeKeyMaterial(key.Key, sizeof key.Key);
    }
    // The last field is how the static handlers find this object again, as instance->instance.
    m_xmlClient = T_XmlClient{rootRows, rmsKeywords, this};
    m_parser = std::make_unique<TXmlParser>(&m_xmlClient);
    m_parser->SetDocumentLimit(documentLimit);
    // The queue comes before the timers and the socket, which are given it for their messages. Its
    // owner is what MessageHandler casts back to the manager.
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    m_keepAliveTimer = pTimerList->Add("KeepAlive timeout", m_queue);
    m_huntTimer = pTimerList->Add("Hunt timer", m_queue);
    m_huntTimer->Set(huntTicks);
    m_reconnectTimer = pTimerList->Add("Reconnect timeout", m_queue);
    m_reconnectTimer->Set(reconnectTicks);
    m_socket = std::make_unique<TSocket>(m_queue, "TEventManager");
    TLockGuard guard(*this);
    // SendInfo only builds the greeting in m_tx; SendData puts it on the socket.
    if (Connect())
    {
        SendInfo();
        SendData(&m_tx);
        m_online = true;
    }
}

TEventManager::~TEventManager()
{
    TMessageScheduler* scheduler = m_queue->Scheduler();
    // Disabling comes first so that no new delivery begins; taking and dropping the run lock then
    // waits for the one in progress. After that no handler can touch the members being taken down.
    scheduler->Disable(m_queue);
    {
        TLockGuard run(m_queue->RunLock());
    }
    // Only now: a delivery under way starts and stops them.
    pTimerList->Delete(m_keepAliveTimer);
    pTimerList->Delete(m_huntTimer);
    pTimerList->Delete(m_reconnectTimer);
    m_socket.reset();
    m_parser.reset();
    m_cipher.reset();
    // The queue outlives the timers and the socket, which refer to it.
    scheduler->DeleteMessageQueue(m_queue);
    WipeKeyMaterial(m_settings.key.data(), m_settings.key.size());
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    // The timer list goes before the scheduler, the reverse of their creation.
    statics.Leave(
        []
        {
            delete pTimerList;
            pTimerList = nullptr;
            delete pScheduler;
            pScheduler = nullptr;
        });
}

// Returns false without touching the socket when there is no key or no cipher. A true result still
// leaves the greeting to the caller.
bool TEventManager::Connect()
{
    if (!m_settings.keyConfigured || !m_cipher)
    {
        statics.Print(1, "No key configured, not connecting\n");
        return false;
    }
    // Nothing of an earlier connection may shift the cipher blocks of this one.
    m_rx.Clear();
    m_parser->Reset();
    return m_socket->Open(m_settings.serverAddress.data(), m_settings.serverPort);
}

void TEventManager::AddClient(TEventClient* client)
{
    TLockGuard guard(*this);
    Append(client);
}

// Works in two steps: out of the list, so that no search finds the client, then out of a status
// query in progress. The manager's lock is dropped before the wait, because the client being asked
// may need it to raise an event. Must not be called from the client's own Diagnostics, which would
// wait for itself.
void TEventManager::RemoveClient(TEventClient* client)
{
    {
        TLockGuard guard(*this);
        Delete(client);
    }
    std::unique_lock ask(m_askLock);
    // SendStatus copies the list under both locks, so a client already taken off the list cannot
    // get into m_toAsk after this.
    std::erase(m_toAsk, client);
    ++m_answerWaiters;
    // NextToAsk moves m_asking on when the client has answered, and wakes this.
    m_answered.wait(ask, [&] { return m_asking != client; });
    --m_answerWaiters;
}

unsigned TEventManager::AnswerWaiters()
{
    std::lock_guard ask(m_askLock);
    return m_answerWaiters;
}

std::uint32_t TEventManager::StoredEvents()
{
    return m_stored.Count();
}

// Bytes that do not yet fill a 16-byte cipher block; after ReceiveData has decrypted, that is 0 to
// 15.
std::uint32_t TEventManager::Pending()
{
    return m_rx.Len();
}

// The first row with both this number and this class decides, by whether one of the mask bits in
// 0xF0000 is set. An event without such a row, or with a null class name, is not reported.
bool TEventManager::FindEvent(KovLibrary::Event::T_EventNr number, const char* className)
{
    for (const T_EventRow* row = rmsEvents; row->number != -1; ++row)
        if (row->number == number && className && std::strcmp(row->className, className) == 0)
            return (row->mask & 0xF0000) != 0;
    return false;
}

// Ignores the class: the first row with the number gives the name, and an unknown number gives
// null.
const char* TEventManager::FindEventName(KovLibrary::Event::T_EventNr number)
{
    for (const T_EventRow* row = rmsEvents; row->number != -1; ++row)
        if (row->number == number)
            return row->name;
    return nullptr;
}

void TEventManager::Event(TEventClient* client, KovLibrary::Event::T_EventNr number,
                          const T_SnmpValue* values, unsigned short count)
{
    statics.Print(2, "Event %u, Sender = %s %u\n", Number(number), client->ClassName(),
                  client->ClientNumber());
    if (!FindEvent(number, client->ClassName()))
        return;
    // Held from building to sending or storing, as m_tx is shared by all senders.
    TLockGuard guard(*this);
    BuildEvent(number, values, count);
    if (m_online)
    {
        SendData(&m_tx);
        return;
    }
    statics.Print(2, "Store event\n");
    // Must come before the loop below, whose condition would hold forever with a limit of 0.
    if (m_settings.maxStoredEvents == 0)
        return;
    // Makes room for one: with a limit of 3 and 3 stored, the oldest goes and the new event brings
    // the count back to 3.
    while (m_stored.Count() >= m_settings.maxStoredEvents)
    {
        m_stored.Remove();
        statics.Print(1, "Stored events full, oldest event dropped\n");
    }
    m_stored.Append(m_tx.Data(), m_tx.Len());
    m_tx.Clear();
}

// Replaces the contents of m_tx, so the caller must hold the lock until it has used them. An
// unknown number leaves out the name element, and null values leave out the SNMP elements.
void TEventManager::BuildEvent(KovLibrary::Event::T_EventNr number, const T_SnmpValue* values,
                               unsigned short count)
{
    TLockGuard guard(*this);
    // A writer of its own leaves m_parser alone, which may be in the middle of an incoming
    // document.
    TXmlParser writer(&writerClient);
    char attributes[32];
    m_tx.Clear();
    std::snprintf(attributes, sizeof attributes, "id=\"%u\"", Number(number));
    writer.BeginElement(&m_tx, RMS_EVENT, attributes, false);
    if (const char* name = FindEventName(number))
        writer.AddElement(&m_tx, RMS_NAME, TXmlPut::Text, name);
    for (unsigned short i = 0; values && i < count; ++i)
    {
        std::snprintf(attributes, sizeof attributes, "id=\"%u\"", values[i].id);
        writer.BeginElement(&m_tx, RMS_SNMP, attributes, false);
        writer.AddElement(&m_tx, RMS_TEXT, TXmlPut::Text, values[i].text);
        writer.EndElement(&m_tx, RMS_SNMP);
    }
    writer.EndElement(&m_tx, RMS_EVENT);
}

void TEventManager::SendInfo()
{
    // Leaves the message in m_tx; despite the name, the caller has to send it.
    TLockGuard guard(*this);
    TXmlParser writer(&writerClient);
    m_tx.Clear();
    writer.BeginElement(&m_tx, RMS_INFO, nullptr, false);
    writer.EndElement(&m_tx, RMS_INFO);
}

void TEventManager::SendStatus(std::uint16_t classToken, std::uint32_t)
{
    if (classToken != RMS_GLOBAL)
        return;
    // Admits one status query at a time, because m_toAsk and m_asking serve a single query.
    std::lock_guard query(m_statusLock);
    TXmlParser writer(&writerClient);
    // A buffer of its own rather than m_tx: the clients are asked without the manager's lock, and
    // events raised meanwhile rewrite m_tx.
    TBuffer out(128);
    {
        TLockGuard guard(*this);
        writer.BeginElement(&out, RMS_STATUS, nullptr, false);
        // Taken inside the manager's lock, and the list is filled under both. A client leaving at
        // this moment is either no longer listed or gets erased by RemoveClient.
        std::lock_guard ask(m_askLock);
        m_toAsk.clear();
        for (TElementRef* node = GetFirst(); node; node = node->Next())
            if (auto* client = dynamic_cast<TEventClient*>(node->Ref()))
                m_toAsk.push_back(client);
    }
    // Each client is marked in m_asking while Diagnostics runs, which keeps RemoveClient, and so
    // the client's destruction, waiting. The final call returns null and clears the mark.
    while (TEventClient* client = NextToAsk())
    {
        statics.Print(2, "EventClient %s\n", client->ClassName());
        client->Diagnostics(&out);
        if (TBufferData* last = out.Last())
            HexOut(3, last->Data(), last->Length());
    }
    TLockGuard guard(*this);
    writer.EndElement(&out, RMS_STATUS);
    SendData(&out);
}

TEventClient* TEventManager::NextToAsk()
{
    TEventClient* next = nullptr;
    {
        // Taking the client off the list and marking it happen under one lock, leaving no moment
        // at which RemoveClient could find it in neither place.
        std::lock_guard ask(m_askLock);
        if (!m_toAsk.empty())
        {
            next = m_toAsk.front();
            m_toAsk.erase(m_toAsk.begin());
        }
        m_asking = next;
    }
    // The previous client has answered by now, so whoever waits to remove it can go on.
    m_answered.notify_all();
    return next;
}

// A null name or index matches any client. The caller must hold the manager's lock for as long as
// it uses the result, or the client could be removed meanwhile.
TEventClient* TEventManager::FirstClient(const char* name, bool acceptingCommands, const std::uint32_t* index)
{
    TLockGuard guard(*this);
    for (TElementRef* node = GetFirst(); node; node = node->Next())
    {
        auto* client = dynamic_cast<TEventClient*>(node->Ref());
        if (!client || (acceptingCommands && !client->AcceptsCommands()))
            continue;
        if (name && (!client->ClassName() || std::strcmp(client->ClassName(), name) != 0))
            continue;
        if (index && client->Index() != *index)
            continue;
        return client;
    }
    return nullptr;
}

void TEventManager::StartFirst(const char* className, bool acceptingCommands, const std::uint32_t* index,
                               std::uint32_t number, const void* data, unsigned short length)
{
    // Spans the search and the start, so the client found cannot leave in between.
    TLockGuard guard(*this);
    StartCommand(FirstClient(className, acceptingCommands, index), number, data, length);
}

void TEventManager::StartCommand(TEventClient* client, std::uint32_t number, const void* data,
                                 unsigned short length)
{
    TLockGuard guard(*this);
    // With no matching client nothing happens. Start returns 0 while an earlier command runs, and
    // the new one is then dropped, not queued; this relies on command numbers being nonzero.
    if (client && client->Command() && !client->Command()->Start(number, data, length))
        statics.Print(1, "Command %u refused, the previous one still runs\n", number);
}

void TEventManager::RequestConfiguration(std::uint16_t classToken, std::uint32_t)
{
    // Only starts the command; the configuration itself goes out later, from CommandResult.
    if (classToken == RMS_GLOBAL)
        StartFirst(nullptr, true, nullptr, RMM_SEND_CONFIGURATION, nullptr, 0);
}

void TEventManager::CommandResult(TRmmCommand* command)
{
    TEventClient* client = command->Client();
    statics.Print(2, "Result command %u, Sender = %s %u\n", command->Index(), client->ClassName(),
                  client->ClientNumber());
    // Results of other commands are logged and not sent to the server.
    if (command->Index() != RMM_SEND_CONFIGURATION)
        return;
    TLockGuard guard(*this);
    TXmlParser writer(&writerClient);
    TBuffer out(128);
    writer.BeginElement(&out, RMS_CONFIG, nullptr, false);
    TBuffer& result = command->ResultData();
    for (TBufferData* block = result.First(); block; block = block->Next())
        // Whole groups of three bytes per piece, so the pieces' texts join seamlessly.
        for (std::uint32_t at = 0; at < block->Length(); at += 65535)
        {
            // A block of 70000 bytes goes out as 65535 and then 4465, since GetRadix64 takes a
            // 16-bit length. 65535 is 3 times 21845, so the first piece needs no padding.
            const auto n = static_cast<unsigned short>(std::min<std::uint32_t>(65535, block->Length() - at));
            if (char* text = GetRadix64(block->Data() + at, n))
            {
                out.AppendBytes(text, static_cast<std::uint32_t>(std::strlen(text)));
                delete[] text;
            }
        }
    writer.EndElement(&out, RMS_CONFIG);
    SendData(&out);
    statics.Print(2, "Configuration send\n");
}

void TEventManager::ReceiveData(const unsigned char* data, std::uint16_t length)
{
    // Stopped while the data is handled and restarted at the end, so it measures the silence after
    // the last data.
    m_huntTimer->Stop();
    if (m_cipher)
    {
        m_rx.AppendBytes(data, length);
        const std::uint32_t all = m_rx.Len();
        // Only whole cipher blocks can be decrypted: 5 bytes left over plus 20 new ones make 25,
        // of which 16 are decrypted and 9 wait.
        const std::uint32_t whole = all / 16 * 16;
        if (whole)
        {
            m_cipher->Decrypt(m_rx.Data(), whole);
            statics.Print(2, "Decrypted Data %u\n", all - whole);
            HexOut(3, m_rx.Data(), whole);
            // Copied out and removed before parsing, so that m_rx holds just the undecrypted rest
            // while the handlers run.
            std::string plain(reinterpret_cast<const char*>(m_rx.Data()), whole);
            m_rx.RemoveBytes(whole);
            // AnalyseData takes a 16-bit length, and 15 old bytes plus 65535 new ones make 65536
            // whole: one piece of 65535 and one of 1.
            for (std::size_t at = 0; at < plain.size(); at += 65535)
                m_parser->AnalyseData(plain.data() + at, static_cast<unsigned short>(std::min<std::size_t>(
                                                             65535, plain.size() - at)));
        }
    }
    else
        m_parser->AnalyseData(reinterpret_cast<const char*>(data), length);
    m_huntTimer->Start(false);
}

// Empties the buffer block by block, so callers find m_tx or m_stored cleared afterwards. An empty
// buffer writes nothing but still restarts an active keep-alive timer.
void TEventManager::SendData(TBuffer* buffer)
{
    TLockGuard guard(*this);
    m_keepAliveTimer->Stop();
    while (buffer->Count())
    {
        statics.Print(2, "Tx data, len = %u\n", buffer->Len());
        // Logged before encryption, while the text is still readable.
        HexOut(3, buffer->Data(), buffer->Len());
        if (m_cipher)
            m_cipher->Encrypt(buffer);
        m_socket->Write(buffer);
        buffer->Remove();
    }
    if (m_keepAliveActive)
        m_keepAliveTimer->Start(false);
}

void TEventManager::MessageHandler(TMessage* message)
{
    // Static, so the manager comes from the owner that its constructor gave the queue.
    auto* self = dynamic_cast<TEventManager*>(message->Owner());
    if (!self)
        return;
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
    {
        auto* timer = dynamic_cast<TKovTimer*>(message->sender);
        statics.Print(2, "MSG_TIMER_EXPIRED %s\n", timer ? timer->InstanceName() : "");
        // Under the lock an event going out restarts the keep-alive with: an expiry that data
        // or an event overtook is stale, what it timed is over.
        TLockGuard guard(*self);
        if (!timer || !timer->IsCurrent(*message))
        {
            statics.Print(2, "Stale timer expiry ignored\n");
            break;
        }
        if (timer == self->m_huntTimer)
        {
            // The line fell silent: a half-read document and a partial cipher block are dropped
            // together, so the next data starts on a block boundary.
            self->m_parser->Reset();
            self->m_rx.Clear();
        }
        else if (timer == self->m_reconnectTimer || timer == self->m_keepAliveTimer)
        {
            // Both timers mean that the connection is to be opened anew. Events are stored from
            // here until the server's first data sets m_online again.
            self->m_online = false;
            if (self->Connect())
            {
                self->SendInfo();
                self->SendData(&self->m_tx);
            }
        }
        break;
    }
    case MSG_SOCKET_CONNECTED:
        self->m_reconnectTimer->Stop();
        // An interval belongs to one connection; the server has to give a new one before the timer
        // runs again.
        self->m_keepAliveActive = false;
        break;
    case MSG_SOCKET_CLOSED:
    case MSG_SOCKET_ERROR:
        statics.Print(2, message->id == MSG_SOCKET_CLOSED ? "MSG_SOCKET_CLOSE\n" : "MSG_SOCKET_FAILURE\n");
        self->m_online = false;
        // The reconnect timer takes over from the keep-alive timer, which has nothing left to
        // watch.
        self->m_reconnectTimer->Start(false);
        self->m_keepAliveTimer->Stop();
        break;
    case MSG_SOCKET_DATA:
        statics.Print(2, "MSG_SOCKET_DATA\n");
        if (message->data)
            self->ReceiveData(message->data.get(), message->length);
        // Checked after ReceiveData, because a keep-alive element in this very data may have
        // switched it on or off.
        if (self->m_keepAliveActive)
            self->m_keepAliveTimer->Start(false);
        self->m_online = true;
        {
            TLockGuard guard(*self);
            // Data from the server shows that the connection works, so the events kept while
            // offline go out now.
            if (self->m_stored.Count())
            {
                statics.Print(2, "Send stored events\n");
                self->SendData(&self->m_stored);
            }
        }
        break;
    case TRmmCommand::messageResult:
        // The sender is still alive here, since a command being destroyed first withdraws its
        // queued results.
        if (auto* command = dynamic_cast<TRmmCommand*>(message->sender))
            self->CommandResult(command);
        break;
    default:
        break;
    }
}

std::uint32_t TEventManager::UnsignedAttribute(TXmlParser*, char** items, int count, const char* name,
                                               std::uint32_t fallback)
{
    // Names and values alternate in items, and a last name without a value is skipped. Digits at
    // the start are enough, so "12x" gives 12; a value without a number is passed over and ends in
    // the fallback.
    for (int i = 0; i + 1 < count; i += 2)
        if (std::strcmp(items[i], name) == 0)
        {
            unsigned long value = 0;
            if (std::sscanf(items[i + 1], "%lu", &value) == 1)
                return static_cast<std::uint32_t>(value);
        }
    return fallback;
}

std::uint16_t TEventManager::TokenAttribute(TXmlParser*, const T_XmlInfo* table, char** items, int count,
                                            const char* name, std::uint16_t fallback)
{
    for (int i = 0; i + 1 < count; i += 2)
        if (std::strcmp(items[i], name) == 0)
        {
            const auto length = static_cast<unsigned short>(std::strlen(items[i + 1]));
            unsigned short used = 0;
            const std::uint16_t token = TXmlParser::LookupKeyword(table, items[i + 1], length, &used);
            // A value that only begins with a keyword must not count as it, hence the comparison
            // of lengths. An unknown value gives 0, whereas a missing attribute gives the
            // fallback.
            return used == length ? token : 0;
        }
    return fallback;
}

// Serves both the keep-alive element and the interval inside it. A call with sub set and final
// clear forgets the old interval, the interval's own call sets a new one, and the remaining call
// acknowledges if one is active.
std::uint16_t TEventManager::HandleKeepAlive(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                             bool final)
{
    auto* self = static_cast<TEventManager*>(instance->instance);
    if (element->token == RMS_INTERVAL)
    {
        // The number was allocated for this handler, which deletes it. An interval of 60 s gives
        // 60 * 110 / 10 = 660 ticks, or 66 s; the 64-bit product keeps a large interval from
        // wrapping before the division. Starting the timer is left to SendData or the data
        // message.
        if (auto* seconds = static_cast<std::uint32_t*>(instance->parser->GetElementData(element)))
        {
            // 110 % of the server's interval, in ticks of 100 ms.
            self->m_keepAliveTimer->Set(static_cast<std::uint32_t>(std::uint64_t{*seconds} * 110 / 10));
            self->m_keepAliveActive = true;
            delete seconds;
        }
        return 0;
    }
    if (sub && !final)
    {
        self->m_keepAliveTimer->Stop();
        self->m_keepAliveActive = false;
        return 0;
    }
    if (self->m_keepAliveActive)
    {
        TLockGuard guard(*self);
        TXmlParser writer(&writerClient);
        self->m_tx.Clear();
        writer.AddElement(&self->m_tx, RMS_KEEP_ALIVE_ACK);
        self->SendData(&self->m_tx);
    }
    return 0;
}

std::uint16_t TEventManager::HandleQuery(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    auto* self = static_cast<TEventManager*>(instance->instance);
    TXmlParser* parser = instance->parser;
    // Room for eight pairs of name and value.
    char* items[16];
    const int count = parser->ParseArguments(element->data, element->length, items, nullptr, 16);
    const std::uint16_t classToken = TokenAttribute(parser, rmsAttributes, items, count, "class", RMS_GLOBAL);
    const std::uint16_t type = TokenAttribute(parser, rmsKeywords, items, count, "type", 0);
    const std::uint32_t id = UnsignedAttribute(parser, items, count, "id", 0);
    // Handled before the lock below is taken, because SendStatus must ask the clients without
    // holding it.
    if (type == RMS_STATUS)
    {
        statics.Print(2, "Status request\n");
        self->SendStatus(classToken, id);
        return 0;
    }
    TLockGuard guard(*self);
    self->m_tx.Clear();
    switch (type)
    {
    case RMS_INFO:
        statics.Print(2, "Info request\n");
        self->SendInfo();
        break;
    case RMS_CONFIG:
        statics.Print(2, "Configuration request\n");
        self->RequestConfiguration(classToken, id);
        break;
    default:
        break;
    }
    // Sends the info if that was asked for. For a configuration or an unknown type m_tx is empty
    // and nothing is written.
    self->SendData(&self->m_tx);
    return 0;
}

std::uint16_t TEventManager::HandleProgram(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    auto* self = static_cast<TEventManager*>(instance->instance);
    statics.Print(2, "Program application\n");
    char* text = static_cast<char*>(instance->parser->GetElementData(element));
    // The decoder stops at 65535 bytes: a longer image would go on cut short as if whole.
    if (text && Radix64Length(text) > 65535)
    {
        statics.Print(1, "Program application refused: image longer than 65535 bytes\n");
        delete[] text;
        return 0;
    }
    unsigned char* bytes = nullptr;
    // An element without text gives length 0, and the command then starts with no input data.
    const unsigned short length = text ? Radix64ToByte(text, &bytes) : 0;
    delete[] text;
    // Handed on as it came; what the client does with the image is its own affair.
    self->StartFirst(nullptr, true, nullptr, RMM_PROGRAM, bytes, length);
    // Can go at once, as Start has copied the bytes into the command's input buffer.
    delete[] bytes;
    return 0;
}

std::uint16_t TEventManager::HandleCommand(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    auto* self = static_cast<TEventManager*>(instance->instance);
    TXmlParser* parser = instance->parser;
    char* items[16];
    const int count = parser->ParseArguments(element->data, element->length, items, nullptr, 16);
    const std::uint32_t id = UnsignedAttribute(parser, items, count, "id", 0);
    const std::uint16_t command = TokenAttribute(parser, rmsCommands, items, count, "command", 0);
    // Only the low byte is passed on, so an id of 257 arrives as 1. Passing the address of this
    // local works because Start copies it.
    const auto idByte = static_cast<unsigned char>(id);
    switch (command)
    {
    case RMS_RESET:
        statics.Print(2, "Reset\n");
        self->StartFirst(nullptr, true, nullptr, RMM_RESET, nullptr, 0);
        break;
    case RMS_SET_BOOT_MODE:
        statics.Print(2, "Set boot mode %u\n", id);
        self->StartFirst(nullptr, true, nullptr, RMM_SET_BOOT_MODE, &idByte, 1);
        break;
    case RMS_TEST_RCT:
        statics.Print(2, "Test Rct %u\n", id);
        // Addressed by class and index, so the id picks one dialer; it need not be a client that
        // accepts commands.
        self->StartFirst("TPacDialer", false, &id, RMM_TEST_RCT, nullptr, 0);
        break;
    case RMS_TEST_LEDS:
        statics.Print(2, "Test leds\n");
        self->StartFirst("TCypressKeypad", false, nullptr, RMM_TEST_LEDS, nullptr, 0);
        break;
    case RMS_UPDATE_KERNEL:
        statics.Print(2, "update kernel\n");
        self->StartFirst(nullptr, true, nullptr, RMM_UPDATE_KERNEL, &idByte, 1);
        break;
    case RMS_UPDATE_APPLICATION:
        statics.Print(2, "update application\n");
        self->StartFirst(nullptr, true, nullptr, RMM_UPDATE_APPLICATION, &idByte, 1);
        break;
    case RMS_GET_POLL_DELAY:
    {
        statics.Print(2, "Get poll delay Rct\n");
        // Keeps the list unchanged during the walk. Every dialer gets the command, and one that is
        // still busy is refused without holding up the others.
        TLockGuard guard(*self);
        for (TElementRef* node = self->GetFirst(); node; node = node->Next())
            if (auto* client = dynamic_cast<TEventClient*>(node->Ref());
                client && client->ClassName() && std::strcmp(client->ClassName(), "TPacDialer") == 0)
                self->StartCommand(client, RMM_GET_POLL_DELAY, nullptr, 0);
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace KovLibrary
