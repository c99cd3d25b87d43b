#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/device/alarm/AlarmTables.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/XmlParser.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace KovLibrary
{

class TAccount;
class TRandomSource;

// Events of an account to its dialer's queue (sender: the account).
enum : std::uint16_t
{
    MSG_ALARM_POLL_ACK = 290,
    MSG_ALARM_KISSOFF = 291,
    MSG_ALARM_CONNECTED = 292,
    MSG_ALARM_DISCONNECTED = 294,
    MSG_ALARM_PONG = 295,
    MSG_ALARM_DATA_ACK = 296,
    MSG_ALARM_COMMAND = 299,
};

// Builds the panel's alarm XML messages in their enciphered, hashed envelopes and reads what
// the receiver sends back, posting the results to the dialer's queue. The two ciphers start
// as one AES-256 cipher on the fixed key (the setting the event agent uses too); a KEY from
// the receiver replaces the session cipher by triple DES. Without the fixed key no message
// can be built: Ready() is false and the builders return false.
// Building runs on the dialer's thread, reading on the account's; the session cipher is
// guarded by a lock of its own.
class TAlarmXmlParser : public TBaseClass
{
public:
    static constexpr const char* className = "TAlarmXmlParser";
    // A receiver's answer or command, or a message with its events: what one may keep.
    static constexpr T_XmlDocumentLimit documentLimit{4096, std::uint64_t{1} << 20};

    TAlarmXmlParser(TAccount* account, TMessageQueue* target);
    ~TAlarmXmlParser() override;
    TAlarmXmlParser(const TAlarmXmlParser&) = delete;
    TAlarmXmlParser& operator=(const TAlarmXmlParser&) = delete;

    bool Ready() const { return m_fixedCipher != nullptr; }
    void AnalyseData(const unsigned char* data, unsigned long length);

    // Each replaces the buffer's content by one enveloped message; false without a cipher.
    bool CreateAlarmMessage(TBuffer* buffer, const char* text, unsigned short ref);
    bool CreatePollMessage(TBuffer* buffer, unsigned char codeSize, unsigned long interval,
                           unsigned short seq, bool backup);
    bool CreateDisconnect(TBuffer* buffer, unsigned char cause);
    bool RequestSessionKey(TBuffer* buffer);
    // type ALARM uses the session cipher, RAW the fixed one; the cipher argument wins when given.
    bool CreateTxMessage(TBuffer* message, unsigned short type, TEncryption* cipher = nullptr);

    // The envelope both ends use: the buffer's first block becomes DATA with the type and MAC
    // attributes, the radix-64 cipher text and the SHA-256 of the plain text.
    static bool Seal(TBuffer* message, unsigned short type, TEncryption* cipher, const unsigned char* mac);
    // Deciphers the radix-64 text into plain (trailing zero bytes removed); true when the
    // hash matches it.
    static bool Unseal(const char* bytes, const char* hash, TEncryption* cipher, TBuffer* plain);
    // "%02X.%02X.%02X.%02X.%02X.%02X".
    static std::string MacText(const unsigned char* mac);
    // Ten random blanks, tabs, carriage returns and line feeds.
    static std::string Filler();
    // The source of filler and nonces (not owned); null restores OpenSSL's generator.
    static void SetRandomSource(TRandomSource* source);
    static std::uint32_t Random();

    // Element handlers.
    static std::uint16_t AlarmXmlHandleData(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                            bool final);
    static std::uint16_t DecryptMessage(T_XmlInstance* instance, T_XmlElement* element, bool sub, bool final);
    static std::uint16_t StoreSessionKey(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                         bool final);
    static std::uint16_t AlarmXmlResponse(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                          bool final);
    static std::uint16_t AlarmXmlCheckTestResponse(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                                   bool final);
    static std::uint16_t AlarmXmlCheckResponse(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                               bool final);
    static std::uint16_t AlarmXmlDisconnect(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                            bool final);
    static std::uint16_t AlarmXmlCommand(T_XmlInstance* instance, T_XmlElement* element, bool sub,
                                         bool final);

    std::uint32_t Reference() const { return m_reference; }
    char AccountStatus() const { return m_accountStatus; }
    const char* AccountList() const { return m_accountList; }
    std::uint8_t DisconnectCause() const { return m_disconnectCause; }
    std::uint16_t CommandValue() const { return m_commandValue; }
    // Whether a KEY has replaced the fixed-key session cipher.
    bool HasSessionKey();

private:
    // What one of the two parsers is in the middle of: the outer one reads datagrams, the
    // inner one deciphered envelopes, which may not hold another envelope.
    struct T_Level
    {
        T_Level(TAlarmXmlParser* owner, bool isInner) : self(owner), inner(isInner) {}
        TAlarmXmlParser* self;
        bool inner;
        std::uint16_t dataType{0};
        TBuffer plain{128};
        std::string hash;
        bool hashSeen{false};
    };
    static T_Level* Level(T_XmlInstance* instance);
    static std::uint32_t Unsigned(T_XmlInstance* instance, T_XmlElement* element, std::uint32_t fallback);
    void Post(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::uint16_t length = 0);

    char m_accountStatus{' '};
    char m_accountList[128]{};
    std::uint32_t m_reference{0};
    std::uint8_t m_disconnectCause{0};
    std::uint16_t m_commandValue{0};
    T_Level m_outer{this, false};
    T_Level m_inner{this, true};
    T_XmlClient m_outerClient;
    T_XmlClient m_innerClient;
    std::unique_ptr<TXmlParser> m_outerParser;
    std::unique_ptr<TXmlParser> m_innerParser;
    std::mutex m_cipherLock;
    TEncryption* m_sessionCipher{nullptr};
    std::unique_ptr<TEncryption> m_fixedCipher;
    TBuffer m_envelope{128};
    TMessageQueue* m_target;
    TAccount* m_account;
};

} // namespace KovLibrary
