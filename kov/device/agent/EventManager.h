#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/device/agent/EventClient.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/XmlParser.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KovLibrary
{

class TKovTimer;
class TSocket;
class TTimerList;

// Tokens of the agent's vocabulary, attribute and command tables.
enum E_RmsToken : std::uint16_t
{
    RMS_QUERY = 1,
    RMS_INFO = 2,
    RMS_STATUS = 3,
    RMS_CONFIG = 4,
    RMS_KEEP_ALIVE = 5,
    RMS_KEEP_ALIVE_ACK = 6,
    RMS_INTERVAL = 7,
    RMS_PROGRAM = 30,
    RMS_EXECUTE = 31,
    RMS_EVENT = 32,
    RMS_NAME = 33,
    RMS_SNMP = 34,
    RMS_TEXT = 35,
    RMS_GLOBAL = 36,
    RMS_CLASS = 37,
    RMS_TYPE = 38,
    RMS_ID = 39,
    RMS_COMMAND = 40,
    RMS_RESET = 41,
    RMS_SET_BOOT_MODE = 42,
    RMS_TEST_RCT = 43,
    RMS_TEST_LEDS = 44,
    RMS_UPDATE_KERNEL = 45,
    RMS_UPDATE_APPLICATION = 46,
    RMS_GET_POLL_DELAY = 47,
};

// Where the agent connects and how. The AES-256 key has no built-in value: until one is
// configured the agent keeps its events and does not connect.
struct T_EventManagerSettings
{
    std::array<unsigned char, 4> serverAddress{};
    std::uint16_t serverPort{0};
    std::array<unsigned char, 32> key{};
    bool keyConfigured{false};
    // Events kept while offline; past it the oldest goes.
    std::uint32_t maxStoredEvents{1000};
};

// The process-wide remote-management agent: one TCP connection to the server of the
// configuration file, every message one XML element enciphered with AES-256 in 16-byte
// blocks. Events of its clients are sent at once, or stored while offline and sent in order
// after the server's first data on a new connection. It answers KEEP_ALIVE, QUERY
// INFO/STATUS/CONFIG, and hands EXECUTE and PROGRAM to its clients as commands: nothing it
// receives is run by the agent itself. Created by the first TEventClient; its handlers run on
// the "TEventManager" scheduler thread, Event on the client's thread.
class TEventManager : public TElementRefList, public TMutex
{
public:
    static constexpr const char* className = "TEventManager";
    static constexpr std::uint16_t huntTicks = 30;
    static constexpr std::uint16_t reconnectTicks = 600;
    static constexpr std::uint16_t tickMs = 100;
    // A server's keep-alive, query, program or command: a few elements, a program's text at most.
    static constexpr T_XmlDocumentLimit documentLimit{1024, std::uint64_t{256} << 10};

    TEventManager();
    ~TEventManager() override;

    // The settings of the next manager. Unless set, the first manager reads them from the
    // configuration file: "RMS_IP", "RMS_PORT", "RMS_KEY" (64 hex digits), "RMS_MAX_EVENTS".
    static void SetSettings(const T_EventManagerSettings& settings);
    static T_EventManagerSettings LoadSettings(const char* path = nullptr);
    // The fixed AES-256 key that the agent and the alarm protocol share: that of the settings
    // given, else "RMS_KEY" of the configuration file; false when none is configured.
    static bool SharedKey(std::array<unsigned char, 32>& key);
    // The manager while any client exists, else null.
    static TEventManager* Manager();
    // Counts a client, creating the manager for the first; Release deletes it with the last.
    static TEventManager* Acquire();
    static void Release();

    void Event(TEventClient* client, KovLibrary::Event::T_EventNr number, const T_SnmpValue* values,
               unsigned short count);
    void BuildEvent(KovLibrary::Event::T_EventNr number, const T_SnmpValue* values, unsigned short count);
    void SendInfo();
    // Asks each client for its status without holding the manager's lock (a client may raise
    // events under the lock its answer needs) and sends the answers.
    void SendStatus(std::uint16_t classToken, std::uint32_t id);
    void RequestConfiguration(std::uint16_t classToken, std::uint32_t id);
    void CommandResult(TRmmCommand* command);
    void ReceiveData(const unsigned char* data, std::uint16_t length);
    // Enciphers and writes every block of the buffer, in order, emptying it.
    void SendData(TBuffer* buffer);
    static void MessageHandler(TMessage* message);

    static std::uint16_t HandleKeepAlive(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                         bool final);
    static std::uint16_t HandleQuery(T_XmlInstance* instance, T_XmlElement* element, bool sub, bool final);
    static std::uint16_t HandleProgram(T_XmlInstance* instance, T_XmlElement* element, bool sub, bool final);
    static std::uint16_t HandleCommand(T_XmlInstance* instance, T_XmlElement* element, bool sub, bool final);

    // The first row with the number and class, or the first with the number; null when none.
    static const char* FindEventName(KovLibrary::Event::T_EventNr number);
    static bool FindEvent(KovLibrary::Event::T_EventNr number, const char* className);

    void AddClient(TEventClient* client);
    // Waits while a status query is asking the client.
    void RemoveClient(TEventClient* client);
    // RemoveClient calls waiting for their client's answer.
    unsigned AnswerWaiters();

    bool Online() const { return m_online; }
    bool KeepAliveActive() const { return m_keepAliveActive; }
    TMessageQueue* Queue() const { return m_queue; }
    TKovTimer* KeepAliveTimer() const { return m_keepAliveTimer; }
    TKovTimer* ReconnectTimer() const { return m_reconnectTimer; }
    TKovTimer* HuntTimer() const { return m_huntTimer; }
    TSocket* Socket() const { return m_socket.get(); }
    std::uint32_t StoredEvents();
    // Received bytes that wait for the rest of their cipher block.
    std::uint32_t Pending();

private:
    // Opens the connection to the server; false without a key or when it cannot start.
    bool Connect();
    // The first client of the class (any for null) that takes commands when asked, whose index
    // is the given one when one is given.
    TEventClient* FirstClient(const char* className, bool acceptingCommands,
                              const std::uint32_t* index = nullptr);
    // Under the lock, so that a client leaving the agent is not started after it has left.
    void StartCommand(TEventClient* client, std::uint32_t number, const void* data, unsigned short length);
    // The first such client's command, found and started under one hold of the lock.
    void StartFirst(const char* className, bool acceptingCommands, const std::uint32_t* index,
                    std::uint32_t number, const void* data, unsigned short length);
    static std::uint32_t UnsignedAttribute(TXmlParser* parser, char** items, int count, const char* name,
                                           std::uint32_t fallback);
    static std::uint16_t TokenAttribute(TXmlParser* parser, const T_XmlInfo* table, char** items, int count,
                                        const char* name, std::uint16_t fallback);

    T_EventManagerSettings m_settings;
    TBuffer m_stored{128};
    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TSocket> m_socket;
    std::unique_ptr<TEncryption> m_cipher;
    TBuffer m_rx{128};
    TBuffer m_tx{128};
    TKovTimer* m_keepAliveTimer{nullptr};
    TKovTimer* m_huntTimer{nullptr};
    TKovTimer* m_reconnectTimer{nullptr};
    T_XmlClient m_xmlClient;
    std::unique_ptr<TXmlParser> m_parser;
    // The next client the status query under way is to ask, or null; it is being asked until
    // the next call.
    TEventClient* NextToAsk();

    std::atomic<bool> m_keepAliveActive{false};
    std::atomic<bool> m_online{false};
    // One status query at a time; its clients still to ask and the one being asked.
    std::mutex m_statusLock;
    std::mutex m_askLock;
    std::condition_variable m_answered;
    std::vector<TEventClient*> m_toAsk;
    TEventClient* m_asking{nullptr};
    unsigned m_answerWaiters{0};
};

} // namespace KovLibrary
