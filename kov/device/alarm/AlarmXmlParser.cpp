/*
 * Builds the XML messages of an account, seals them in encrypted DATA envelopes, and turns
 * received envelopes back into events on the target queue. Received text goes through the outer
 * parser, whose DATA handlers decrypt the content and check its hash; matching content is then run
 * through the inner parser with the same root rows. Handlers collect values in the members while
 * an element is open and post the event when it closes. The session cipher begins as the fixed
 * cipher, is replaced when a key arrives, and is used and exchanged under m_cipherLock.
 */
#include "kov/device/alarm/AlarmXmlParser.h"

#include "kov/console/Console.h"
#include "kov/crypto/SecureRandom.h"
#include "kov/crypto/Sha256.h"
#include "kov/device/agent/EventManager.h"
#include "kov/device/alarm/Account.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/XmlGet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TAlarmXmlParser::className);
// Guards the source pointer and each draw from it, for all parsers together.
std::mutex randomLock;
TRandomSource* pRandom = nullptr;

// Bytes and hash share one handler, which tells them apart by token; the sequence number and the
// key share another. A row without a handler only has its value read.
const _xmlFnc dataRows[] = {
    {ALARM_BYTES, TXmlGet::Text, TAlarmXmlParser::DecryptMessage, nullptr, false},
    {ALARM_HASH, TXmlGet::Text, TAlarmXmlParser::DecryptMessage, nullptr, false},
    {ALARM_RND, TXmlGet::Text, nullptr, nullptr, false},
    {ALARM_SEQUENCE_NR, TXmlGet::UnsignedDecimal, TAlarmXmlParser::StoreSessionKey, nullptr, false},
    {ALARM_KEY, TXmlGet::Text, TAlarmXmlParser::StoreSessionKey, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
const _xmlFnc testRows[] = {
    {ALARM_TEST_TIMER, TXmlGet::Time, TAlarmXmlParser::AlarmXmlCheckTestResponse, nullptr, false},
    {ALARM_ACCOUNT_CODE, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckTestResponse, nullptr,
     false},
    {ALARM_ACCOUNT_STATUS, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckTestResponse, nullptr,
     false},
    {ALARM_REF, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckTestResponse, nullptr, false},
    {ALARM_ACCOUNT_LIST, TXmlGet::Text, TAlarmXmlParser::AlarmXmlCheckTestResponse, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// The times and the account code need rows only so that their values are taken up and freed; the
// reference is the one that is kept.
const _xmlFnc responseRows[] = {
    {ALARM_REF, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckResponse, nullptr, false},
    {ALARM_ACCOUNT_CODE, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckResponse, nullptr, false},
    {ALARM_QMX_ACK_TIME, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckResponse, nullptr, false},
    {ALARM_QMX_TX_TIME, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckResponse, nullptr, false},
    {ALARM_FE_ACK_TIME, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCheckResponse, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
const _xmlFnc disconnectRows[] = {
    {ALARM_ACCOUNT_CODE, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlDisconnect, nullptr, false},
    {ALARM_STATUS, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlDisconnect, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
const _xmlFnc commandRows[] = {
    {ALARM_ACCOUNT_CODE, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCommand, nullptr, false},
    {ALARM_CMD_VALUE, TXmlGet::UnsignedDecimal, TAlarmXmlParser::AlarmXmlCommand, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// Both parsers start from these rows. The containers have no reader: their handler runs at the
// opening and at the closing, and the child rows apply in between.
const _xmlFnc rootRows[] = {
    {ALARM_DATA, nullptr, TAlarmXmlParser::AlarmXmlHandleData, dataRows, false},
    {ALARM_TEST_RESPONSE, nullptr, TAlarmXmlParser::AlarmXmlResponse, testRows, false},
    {ALARM_RESPONSE, nullptr, TAlarmXmlParser::AlarmXmlResponse, responseRows, false},
    {ALARM_DISCONNECT, nullptr, TAlarmXmlParser::AlarmXmlResponse, disconnectRows, false},
    {ALARM_COMMAND, nullptr, TAlarmXmlParser::AlarmXmlResponse, commandRows, false},
    {0, nullptr, nullptr, nullptr, false},
};

// Searches the table from the front, so the first row with the token wins; an unknown token gives
// two blanks rather than null, which lets callers append the result unchecked.
const char* KeywordName(std::uint16_t token)
{
    for (const T_XmlInfo* row = alarmKeywords; row->keyword; ++row)
        if (row->token == token)
            return row->keyword;
    return "  ";
}

void Element(std::string& out, std::uint16_t token, const std::string& value)
{
    const char* name = KeywordName(token);
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
}

// Alarm text comes from outside and may contain characters with a meaning in XML, so it passes
// through the encoder before it becomes element content.
std::string EncodedText(const char* text)
{
    TBuffer buffer(128);
    buffer.AppendBytes("", 0);
    TXmlParser::EncodeData(&buffer, text);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

void Replace(TBuffer* buffer, const std::string& text)
{
    buffer->Clear();
    buffer->Append(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Gives null when there is no shared key, and Seal and Unseal then return false. The 32 bytes make
// a 256-bit AES key; both local copies are wiped once the cipher has been created.
std::unique_ptr<TEncryption> FixedCipher()
{
    std::array<unsigned char, 32> bytes{};
    if (!TEventManager::SharedKey(bytes))
        return nullptr;
    T_EncryptionKey key;
    key.Type = ENC_AES;
    key.KeyBits = 256;
    std::memcpy(key.Key, bytes.data(), bytes.size());
    std::unique_ptr<TEncryption> cipher(TEncryption::Create(&key));
    WipeKeyMaterial(key.Key, sizeof key.Key);
    WipeKeyMaterial(bytes.data(), bytes.size());
    return cipher;
}
} // namespace

TAlarmXmlParser::TAlarmXmlParser(TAccount* account, TMessageQueue* target)
    : TBaseClass(className), m_target(target), m_account(account)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->SetColor(static_cast<T_Color>(1), false, false);
    // Each parser has its own level, so decrypted content can be parsed while the outer document
    // is still in the middle of its DATA element.
    m_outerClient = T_XmlClient{rootRows, alarmKeywords, &m_outer};
    m_innerClient = T_XmlClient{rootRows, alarmKeywords, &m_inner};
    m_outerParser = std::make_unique<TXmlParser>(&m_outerClient);
    m_innerParser = std::make_unique<TXmlParser>(&m_innerClient);
    m_outerParser->SetDocumentLimit(documentLimit);
    m_innerParser->SetDocumentLimit(documentLimit);
    m_fixedCipher = FixedCipher();
    // Until a key arrives the session cipher is the fixed one, by the same pointer. Every place
    // that deletes the session cipher must therefore compare the two first.
    m_sessionCipher = m_fixedCipher.get();
}

TAlarmXmlParser::~TAlarmXmlParser()
{
    // The parsers were given pointers to the clients and levels in this object, so they go before
    // anything else.
    m_outerParser.reset();
    m_innerParser.reset();
    // While both pointers are equal, m_fixedCipher owns the object and a delete here would free it
    // twice.
    if (m_sessionCipher != m_fixedCipher.get())
        delete m_sessionCipher;
    statics.Leave();
}

void TAlarmXmlParser::SetRandomSource(TRandomSource* source)
{
    std::lock_guard guard(randomLock);
    pRandom = source;
}

// The lock stays held during the draw, so SetRandomSource can't return while the old source is
// still in use here.
std::uint32_t TAlarmXmlParser::Random()
{
    std::lock_guard guard(randomLock);
    return (pRandom ? *pRandom : TSecureRandom::Default()).GenRand();
}

bool TAlarmXmlParser::HasSessionKey()
{
    std::lock_guard guard(m_cipherLock);
    // The fixed cipher doesn't count as a session key, and neither does null.
    return m_sessionCipher && m_sessionCipher != m_fixedCipher.get();
}

void TAlarmXmlParser::AnalyseData(const unsigned char* data, unsigned long length)
{
    while (length > 0)
    {
        // The parser takes a 16-bit length, so longer input goes in pieces: 70000 bytes become one
        // call with 65535 and one with 4465.
        const auto n = static_cast<unsigned short>(std::min<unsigned long>(length, 65535));
        m_outerParser->AnalyseData(reinterpret_cast<const char*>(data), n);
        data += n;
        length -= n;
    }
}

std::string TAlarmXmlParser::MacText(const unsigned char* mac)
{
    // Six pairs of digits, five dots and the terminator: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X.%02X.%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// Ten random blanks out of four kinds, 4^10 = 1048576 variants. The hash is taken over the plain
// text, so the filler makes both the hash and the encrypted bytes of a repeated message differ
// from one sending to the next.
std::string TAlarmXmlParser::Filler()
{
    static constexpr char blanks[4] = {' ', '\t', '\r', '\n'};
    std::string filler;
    for (int i = 0; i < 10; ++i)
        filler += blanks[Random() % 4];
    return filler;
}

// The buffer is only the output: what it held is dropped, and on success it holds the finished
// envelope. Without an account the connection type is sent as 0. The result is false when there is
// no cipher to seal with.
bool TAlarmXmlParser::CreateAlarmMessage(TBuffer* buffer, const char* text, unsigned short ref)
{
    std::string message = "<AlarmRequest>";
    Element(message, ALARM_CONNECTION_TYPE, std::to_string(m_account ? m_account->ConnectionType() : 0));
    Element(message, ALARM_REF, std::to_string(ref));
    message += Filler();
    Element(message, ALARM_SIA_RADIONICS, EncodedText(text));
    message += Filler();
    message += "<ENCRYPTED_ACK_REQUEST/></AlarmRequest>";
    Replace(buffer, message);
    return CreateTxMessage(buffer, ALARM_ALARM);
}

// The sequence number travels as the reference element. The reference found in a test response is
// what MSG_ALARM_POLL_ACK later carries, so a poll and its answer can be matched by it.
bool TAlarmXmlParser::CreatePollMessage(TBuffer* buffer, unsigned char codeSize, unsigned long interval,
                                        unsigned short seq, bool backup)
{
    std::string message = "<TestRequest>";
    Element(message, ALARM_CONNECTION_TYPE, std::to_string(m_account ? m_account->ConnectionType() : 0));
    Element(message, ALARM_REF, std::to_string(seq));
    Element(message, ALARM_TEST_TIMER, std::to_string(interval));
    Element(message, ALARM_BACKUP, backup ? "true" : "false");
    Element(message, ALARM_ACCOUNT_CODE_SIZE, std::to_string(codeSize));
    message += "<ENCRYPTED_ACK_REQUEST/></TestRequest>";
    Replace(buffer, message);
    return CreateTxMessage(buffer, ALARM_ALARM);
}

bool TAlarmXmlParser::CreateDisconnect(TBuffer* buffer, unsigned char cause)
{
    std::string message = "<Disconnect>";
    Element(message, ALARM_STATUS, std::to_string(cause));
    // Without the random number, two disconnects with the same cause would have the same plain
    // text and hash.
    Element(message, ALARM_RND, std::to_string(Random()));
    message += "</Disconnect>";
    Replace(buffer, message);
    return CreateTxMessage(buffer, ALARM_ALARM);
}

// Asks for a session key, with a random number in hex digits and the account's receiver address in
// the request.
bool TAlarmXmlParser::RequestSessionKey(TBuffer* buffer)
{
    std::string nonce;
    // A draw adds 1 to 8 digits, since %X writes no leading zeros. Four full draws give 8, 16, 24,
    // 32 and end the loop; four of 7 digits give 28, so a fifth follows and may reach 36, which is
    // cut to 32. The result has 29 to 32 digits.
    while (nonce.size() < 29)
    {
        char part[9];
        std::snprintf(part, sizeof part, "%X", Random());
        nonce += part;
    }
    nonce.resize(std::min<std::size_t>(nonce.size(), 32));
    std::string message = std::string("<DATA type=\"") + KeywordName(ALARM_KEY_REQUEST) + "\">";
    Element(message, ALARM_RND, nonce);
    char ip[16] = "0.0.0.0";
    if (m_account)
    {
        const unsigned char* a = m_account->IpAddress();
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    }
    Element(message, ALARM_IP, ip);
    message += "</DATA>";
    Replace(buffer, message);
    // The fixed cipher is named outright, so the request doesn't depend on a session key that may
    // already be in use.
    return CreateTxMessage(buffer, ALARM_RAW, m_fixedCipher.get());
}

// A cipher given by the caller wins; otherwise ALARM_RAW means the fixed cipher and other types
// the session cipher. The type is also written into the envelope, where DecryptMessage makes the
// same choice from it, so the two must stay in step.
bool TAlarmXmlParser::CreateTxMessage(TBuffer* message, unsigned short type, TEncryption* cipher)
{
    static const unsigned char noMac[6] = {};
    const unsigned char* mac = m_account ? m_account->MacAddress() : noMac;
    if (cipher)
        return Seal(message, type, cipher, mac);
    if (type == ALARM_RAW)
        return Seal(message, type, m_fixedCipher.get(), mac);
    // Held until the sealing is done, because StoreSessionKey deletes the old session cipher when
    // a new key arrives.
    std::lock_guard guard(m_cipherLock);
    return Seal(message, type, m_sessionCipher, mac);
}

// Turns the plain text in the buffer into an envelope in the same buffer: hash, encrypt, encode as
// radix-64, wrap. Without a cipher it returns false and leaves the message as it was.
bool TAlarmXmlParser::Seal(TBuffer* message, unsigned short type, TEncryption* cipher,
                           const unsigned char* mac)
{
    if (!cipher || !message)
        return false;
    Sha256 sha;
    // Must come before Encrypt, which works on the message in place; the receiving side compares
    // the hash with the decrypted text.
    char* hash = sha.CalcChecksum(message);
    if (message->Len() == 0)
        message->AppendBytes("", 0);
    cipher->Encrypt(message);
    char* bytes = GetRadix64(message->Data(),
                             static_cast<unsigned short>(std::min<std::uint32_t>(message->Len(), 65535)));
    std::string envelope =
        std::string("<DATA type=\"") + KeywordName(type) + "\" mac=\"" + MacText(mac) + "\">";
    Element(envelope, ALARM_BYTES, bytes ? bytes : "");
    Element(envelope, ALARM_HASH, hash ? hash : "");
    envelope += "</DATA>";
    delete[] bytes;
    delete[] hash;
    Replace(message, envelope);
    return true;
}

// Decrypts into plain and reports whether the hash fits. A null hash gives false even though plain
// has been filled, so a caller that passes none must compare the hash itself.
bool TAlarmXmlParser::Unseal(const char* bytes, const char* hash, TEncryption* cipher, TBuffer* plain)
{
    plain->Clear();
    if (!cipher || !bytes)
        return false;
    unsigned char* data = nullptr;
    unsigned short length = Radix64ToByte(bytes, &data);
    if (data)
    {
        cipher->Decrypt(data, length);
        // Zero bytes at the end count as block padding: "ab" followed by six zeros shrinks from 8
        // to 2 bytes. They must be gone before the hash is taken, and content can't end in a zero
        // byte of its own.
        while (length > 0 && data[length - 1] == 0)
            --length;
        plain->Append(data, length);
        delete[] data;
    }
    if (!hash)
        return false;
    Sha256 sha;
    char* digest = sha.CalcChecksum(plain);
    const bool match = digest && std::strcmp(digest, hash) == 0;
    delete[] digest;
    return match;
}

void TAlarmXmlParser::Post(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    // A parser without a queue still parses, but reports nothing.
    if (!m_target)
        return;
    const T_MessageData block{static_cast<const unsigned char*>(data), length};
    m_target->PostMessageA(id, param, data ? &block : nullptr, m_account);
}

TAlarmXmlParser::T_Level* TAlarmXmlParser::Level(T_XmlInstance* instance)
{
    return static_cast<T_Level*>(instance->instance);
}

// Takes the element's value from the parser and frees it, or gives the fallback when there is
// none. The row's reader must be UnsignedDecimal, because the value is read and deleted as a
// 32-bit number. Some handlers call it just to free a value they don't use.
std::uint32_t TAlarmXmlParser::Unsigned(T_XmlInstance* instance, T_XmlElement* element,
                                        std::uint32_t fallback)
{
    auto* value = static_cast<std::uint32_t*>(instance->parser->GetElementData(element));
    if (!value)
        return fallback;
    const std::uint32_t result = *value;
    delete value;
    return result;
}

// Runs twice for a DATA element. The opening clears the level and reads the type attribute, which
// DecryptMessage needs to choose the cipher; the closing checks the hash and passes the content
// on.
std::uint16_t TAlarmXmlParser::AlarmXmlHandleData(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                  bool final)
{
    T_Level* level = Level(instance);
    TAlarmXmlParser* self = level->self;
    statics.Print(3, "AlarmXmlHandleData\n");
    // The child elements' handlers get the same level, so what they store is found here at the
    // closing.
    instance->childInstance = level;
    if (!final)
    {
        level->dataType = 0;
        level->hash.clear();
        level->hashSeen = false;
        level->plain.Clear();
        char* items[16];
        const int count =
            instance->parser->ParseArguments(element->data, element->length, items, nullptr, 16);
        // Names and values alternate: type and mac give four items, so i is 0 and then 2. An odd
        // item at the end has no value and is left out.
        for (int i = 0; i + 1 < count; i += 2)
            if (std::strcmp(items[i], "type") == 0)
                level->dataType = TXmlParser::LookupKeyword(
                    alarmKeywords, items[i + 1], static_cast<unsigned short>(std::strlen(items[i + 1])),
                    nullptr);
        return 0;
    }
    if (level->inner)
    {
        // A DATA inside an envelope carries a key at most; its content is never opened.
        level->plain.Clear();
        return 0;
    }
    bool match = false;
    // Compared only at the closing, so the bytes and the hash may arrive in either order. An
    // envelope without a hash element never matches.
    if (level->hashSeen)
    {
        Sha256 sha;
        char* digest = sha.CalcChecksum(&level->plain);
        match = digest && level->hash == digest;
        delete[] digest;
    }
    statics.Print(2, match ? "Successfully decoded message\n" : "Wrong hash!\n");
    level->hash.clear();
    level->hashSeen = false;
    if (match && (level->dataType == ALARM_RAW || level->dataType == ALARM_ALARM) && level->plain.Len() > 0)
    {
        // The content is moved out of the level before it is parsed. No cipher lock is held at
        // this point, so a key within the content can be stored by StoreSessionKey during this
        // call.
        std::string content(reinterpret_cast<const char*>(level->plain.Data()), level->plain.Len());
        level->plain.Clear();
        self->m_innerParser->AnalyseData(
            content.data(), static_cast<unsigned short>(std::min<std::size_t>(content.size(), 65535)));
    }
    level->plain.Clear();
    return 0;
}

// Collects the two halves of an envelope: the hash is kept as text and the bytes are decrypted
// into the level. The comparison waits until AlarmXmlHandleData sees the closing.
std::uint16_t TAlarmXmlParser::DecryptMessage(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    T_Level* level = Level(instance);
    TAlarmXmlParser* self = level->self;
    statics.Print(3, "DecryptMessage\n");
    if (level->inner)
    {
        statics.Print(1, "Envelope inside an envelope refused\n");
        return 0;
    }
    char* text = static_cast<char*>(instance->parser->GetElementData(element));
    if (element->token == ALARM_HASH)
    {
        level->hash = text ? text : "";
        level->hashSeen = true;
        delete[] text;
        return 0;
    }
    TEncryption* cipher = nullptr;
    // Covers the decryption as well as the choice, so the session cipher can't be replaced and
    // deleted while it is working.
    std::unique_lock guard(self->m_cipherLock);
    if (level->dataType == ALARM_RAW)
        cipher = self->m_fixedCipher.get();
    else if (level->dataType == ALARM_ALARM)
        cipher = self->m_sessionCipher;
    // With another DATA type no cipher is chosen, and plain stays empty.
    if (cipher && text)
    {
        // No hash is passed, as it may not have arrived yet; the result is therefore false and has
        // no meaning here.
        Unseal(text, nullptr, cipher, &level->plain);
        if (TConsole* console = statics.pConsole())
            console->HexOut(3, level->plain.Data(), static_cast<std::uint16_t>(level->plain.Len()));
    }
    delete[] text;
    return 0;
}

// Replaces the session cipher with one made from a received key. The sequence number comes here
// too, but is only freed.
std::uint16_t TAlarmXmlParser::StoreSessionKey(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    T_Level* level = Level(instance);
    TAlarmXmlParser* self = level->self;
    if (element->token != ALARM_KEY)
    {
        delete static_cast<std::uint32_t*>(instance->parser->GetElementData(element));
        return 0;
    }
    char* text = static_cast<char*>(instance->parser->GetElementData(element));
    unsigned char* bytes = nullptr;
    const unsigned short length = text ? Radix64ToByte(text, &bytes) : 0;
    delete[] text;
    // Three DES keys of 8 bytes make 24 bytes, or 192 bits, which is 32 characters in radix-64. A
    // shorter key is ignored and the current cipher stays; from a longer one the first 24 bytes
    // are used.
    if (bytes && length >= 24)
    {
        T_EncryptionKey key;
        key.Type = ENC_3DES_3KEYS;
        key.KeyBits = 192;
        std::memcpy(key.Key, bytes, 24);
        TEncryption* cipher = TEncryption::Create(&key);
        WipeKeyMaterial(key.Key, sizeof key.Key);
        if (cipher)
        {
            std::lock_guard guard(self->m_cipherLock);
            // The old cipher is freed only if it came from an earlier key; the fixed one must live
            // on for ALARM_RAW messages.
            if (self->m_sessionCipher != self->m_fixedCipher.get())
                delete self->m_sessionCipher;
            self->m_sessionCipher = cipher;
            statics.Print(2, "New session key\n");
        }
    }
    // The decoded key is wiped before its memory is given back, whether or not it was long enough.
    if (bytes)
        WipeKeyMaterial(bytes, length);
    delete[] bytes;
    return 0;
}

// Serves the test response, response, disconnect and command elements. The opening resets the
// collected values so that none is left from an earlier message, the child handlers fill them in,
// and the closing posts one event.
std::uint16_t TAlarmXmlParser::AlarmXmlResponse(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                bool final)
{
    T_Level* level = Level(instance);
    TAlarmXmlParser* self = level->self;
    statics.Print(3, "AlarmXmlResponse\n");
    instance->childInstance = level;
    if (!final)
    {
        self->m_reference = 0;
        self->m_disconnectCause = 0;
        self->m_accountList[0] = 0;
        self->m_accountStatus = ' ';
        return 0;
    }
    switch (element->token)
    {
    case ALARM_TEST_RESPONSE:
    {
        const std::size_t n = std::strlen(self->m_accountList);
        // The list goes along only when the status is '!' and the list isn't empty. Its length
        // includes the terminator: "7,9" is posted with length 4.
        if (self->m_accountStatus == '!' && n > 0)
            self->Post(MSG_ALARM_POLL_ACK, self->m_reference, self->m_accountList,
                       static_cast<std::uint16_t>(n + 1));
        else
            self->Post(MSG_ALARM_POLL_ACK, self->m_reference);
        break;
    }
    case ALARM_RESPONSE:
        self->Post(MSG_ALARM_KISSOFF, self->m_reference);
        break;
    case ALARM_DISCONNECT:
        self->Post(MSG_ALARM_DISCONNECTED, self->m_disconnectCause);
        if (self->m_account)
            self->m_account->Disconnect();
        break;
    case ALARM_COMMAND:
        self->Post(MSG_ALARM_COMMAND, self->m_commandValue);
        break;
    default:
        break;
    }
    return 0;
}

// Runs for each child of a test response and keeps the reference, the status and the account list
// for the closing in AlarmXmlResponse.
std::uint16_t TAlarmXmlParser::AlarmXmlCheckTestResponse(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                         bool)
{
    TAlarmXmlParser* self = Level(instance)->self;
    statics.Print(3, "AlarmXmlCheckTestResponse\n");
    switch (element->token)
    {
    case ALARM_REF:
        self->m_reference = Unsigned(instance, element, self->m_reference);
        break;
    case ALARM_ACCOUNT_STATUS:
        // The status arrives as a decimal number and its low byte becomes the character: 33 gives
        // '!'. Without a value the earlier status stays.
        self->m_accountStatus = static_cast<char>(
            Unsigned(instance, element, static_cast<unsigned char>(self->m_accountStatus)) & 0xFF);
        break;
    case ALARM_ACCOUNT_LIST:
    {
        char* text = static_cast<char*>(instance->parser->GetElementData(element));
        if (text)
        {
            std::strncpy(self->m_accountList, text, sizeof self->m_accountList - 1);
            // strncpy writes no terminator when the text fills the space, and AlarmXmlResponse
            // runs strlen over the list.
            self->m_accountList[sizeof self->m_accountList - 1] = 0;
        }
        delete[] text;
        break;
    }
    default:
        // The remaining values aren't all of one type, as the timer has a reader of its own, so
        // the row's reader is passed along to tell how the value is to be freed.
        TXmlGet::Delete(instance->parser->GetElementRow(element)
                            ? instance->parser->GetElementRow(element)->reader
                            : nullptr,
                        instance->parser->GetElementData(element));
        break;
    }
    return 0;
}

std::uint16_t TAlarmXmlParser::AlarmXmlCheckResponse(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                     bool)
{
    TAlarmXmlParser* self = Level(instance)->self;
    statics.Print(3, "AlarmXmlCheckResponse\n");
    if (element->token == ALARM_REF)
        self->m_reference = Unsigned(instance, element, self->m_reference);
    else
        Unsigned(instance, element, 0);
    return 0;
}

// Keeps the cause for the event posted at the closing. It is cut to 8 bits, so 258 would be
// reported as 2; a status without a value leaves the 0 set at the opening.
std::uint16_t TAlarmXmlParser::AlarmXmlDisconnect(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TAlarmXmlParser* self = Level(instance)->self;
    statics.Print(3, "AlarmXmlDisconnect\n");
    if (element->token == ALARM_STATUS)
        self->m_disconnectCause =
            static_cast<std::uint8_t>(Unsigned(instance, element, self->m_disconnectCause));
    else
        Unsigned(instance, element, 0);
    return 0;
}

// Keeps the low 16 bits of the command value, which the closing of the command element posts as
// the event's parameter: 65537 would arrive as 1. The account code is read and dropped.
std::uint16_t TAlarmXmlParser::AlarmXmlCommand(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TAlarmXmlParser* self = Level(instance)->self;
    statics.Print(3, "AlarmXmlCommand\n");
    if (element->token == ALARM_CMD_VALUE)
        self->m_commandValue = static_cast<std::uint16_t>(Unsigned(instance, element, self->m_commandValue));
    else
        Unsigned(instance, element, 0);
    return 0;
}

} // namespace KovLibrary
