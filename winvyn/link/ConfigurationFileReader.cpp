#include "winvyn/link/ConfigurationFile.h"

#include "kov/console/Console.h"
#include "kov/crypto/CipherWorkers.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/XmlVocabulary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

using namespace KovLibrary;

namespace
{
constexpr std::size_t cipherBlock = 8;
// The parser takes at most 65535 bytes a call.
constexpr std::size_t parsePiece = 32 * 1024;

const char* IndexedText(unsigned index)
{
    const char* text = index < indexedTextCount ? IndexedTexts[index] : nullptr;
    return text ? text : "";
}

// Only notes that the document's root closed; nothing else is handled.
struct TDocumentCheck
{
    bool ended{false};

    static std::uint16_t OnLocation(T_XmlInstance* instance, T_XmlElement*, bool, bool final)
    {
        if (final && instance && instance->instance)
            static_cast<TDocumentCheck*>(instance->instance)->ended = true;
        return 0;
    }
};

// The elements of the first three levels below the root (down to an entity in its list) are
// let go with what they hold once they close (no handler takes them), so that the check holds
// a few elements instead of the whole document; deeper ones go with them.
constexpr _xmlFnc keepDeeper[] = {{0, nullptr, nullptr, nullptr, false}};
constexpr _xmlFnc releaseThird[] = {{0, nullptr, nullptr, keepDeeper, true}};
constexpr _xmlFnc releaseSecond[] = {{0, nullptr, nullptr, releaseThird, true}};
constexpr _xmlFnc releaseFirst[] = {{0, nullptr, nullptr, releaseSecond, true}};

constexpr _xmlFnc documentCheckTable[] = {
    {XML_LOCATION, nullptr, TDocumentCheck::OnLocation, releaseFirst, false},
    {0, nullptr, nullptr, nullptr, false},
};

// Deciphers a document on a few threads, in runs handed out from its start, so that the reader
// can check the start while the rest is deciphered.
class TOrderedDecipher
{
public:
    TOrderedDecipher(TEncryption& cipher, unsigned char* data, std::size_t length) : m_workers(cipher, false)
    {
        for (std::size_t at = 0; at < length; at += runLength)
            m_workers.Add(data + at, std::min(runLength, length - at));
    }

    // Returns when the bytes before end are deciphered.
    void WaitFor(std::size_t end) { m_workers.WaitFor((end + runLength - 1) / runLength); }

private:
    static constexpr std::size_t runLength = parsePiece;
    TCipherWorkers m_workers;
};

// As IsWholeConfigurationDocument; each piece is looked at once ready() says it may be.
template <typename Ready> bool IsWholeDocument(const unsigned char* data, std::size_t length, Ready&& ready)
{
    TDocumentCheck check;
    T_XmlClient client{documentCheckTable, XmlKeywords, &check};
    TXmlParser parser(&client);
    for (std::size_t at = 0; at < length; at += parsePiece)
    {
        const std::size_t piece = std::min(parsePiece, length - at);
        ready(at + piece);
        if (!parser.AnalyseData(reinterpret_cast<const char*>(data + at), static_cast<unsigned short>(piece)))
            return false;
        // The root closed: whatever follows would start a second document.
        if (check.ended)
        {
            ready(length);
            return at + piece == length || std::all_of(data + at + piece, data + length,
                                                       [](unsigned char byte) { return byte <= ' '; });
        }
    }
    return check.ended;
}

// Parts of a whole document that no handler is given: elements of names the program does not
// know, and text beside elements, where a configuration holds only elements. A damaged cipher
// block turns a piece of markup into one of these while the document still closes; an element
// of a plain name that this version does not know is taken as one of a later version's.
struct T_UnreadableParts
{
    std::size_t unknown{0}; // elements of plain names the program does not know
    std::size_t damaged{0}; // text beside elements, names of bytes no name holds
};

bool IsPlainName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c)
                                        {
                                            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                                   (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                                                   c == '.' || c == ':';
                                        });
}

T_UnreadableParts CountUnreadableParts(const unsigned char* data, std::size_t length)
{
    static const std::unordered_set<std::string_view> names = []
    {
        std::unordered_set<std::string_view> known;
        for (const T_XmlKeyword* row = XmlKeywords + 1; row->keyword; ++row)
            known.insert(row->keyword);
        return known;
    }();
    T_UnreadableParts parts;
    bool afterEnd = false; // the last tag closed an element
    bool text = false;     // bytes other than blanks since the last tag
    const unsigned char* p = data;
    const unsigned char* const end = data + length;
    while (p < end)
    {
        const auto* lt = static_cast<const unsigned char*>(std::memchr(p, '<', end - p));
        const unsigned char* textEnd = lt ? lt : end;
        text = text || std::any_of(p, textEnd, [](unsigned char byte) { return byte > ' '; });
        if (!lt)
            break;
        const unsigned char* tag = lt + 1;
        const auto* gt = static_cast<const unsigned char*>(std::memchr(tag, '>', end - tag));
        if (!gt)
            break;
        p = gt + 1;
        const std::size_t tagLength = static_cast<std::size_t>(gt - tag);
        if (tagLength > 0 && (tag[0] == '?' || tag[0] == '!'))
            continue;
        const bool isEnd = tagLength > 0 && tag[0] == '/';
        // Text after a closed element, or before a child: no element's value.
        if (text && (afterEnd || !isEnd))
            ++parts.damaged;
        text = false;
        afterEnd = true;
        if (isEnd)
            continue;
        std::size_t nameLength = 0;
        while (nameLength < tagLength && tag[nameLength] > ' ' && tag[nameLength] != '/')
            ++nameLength;
        const std::string_view name(reinterpret_cast<const char*>(tag), nameLength);
        if (!names.contains(name))
            ++(IsPlainName(name) ? parts.unknown : parts.damaged);
        afterEnd = tagLength > 0 && tag[tagLength - 1] == '/';
    }
    return parts;
}
} // namespace

void TConfigurationFile::InstallKey(std::string_view text)
{
    T_EncryptionKey key;
    m_host.KeyRecord(text, key);
    m_cipher.SetKey(&key);
    WipeKeyMaterial(key.Key, sizeof key.Key);
}

bool TConfigurationFile::SignatureMatches(TFileStream& stream, const std::string& password)
{
    unsigned char signature[signatureLength + 1]{};
    const long n = stream.ReadAt(signature, signatureLength, encipheredSignatureOffset);
    if (n < 0)
        return false;
    TLockGuard guard(m_lock);
    InstallKey(password);
    m_cipher.Decrypt(signature, static_cast<unsigned long>(n));
    InstallKey({});
    signature[n] = 0;
    return n == static_cast<long>(signatureLength) &&
           std::strcmp(reinterpret_cast<const char*>(signature), configurationSignature) == 0;
}

bool TConfigurationFile::AskFilePassword(TFileStream& stream, std::string& password)
{
    for (unsigned tries = 0; !SignatureMatches(stream, password); ++tries)
    {
        if (tries > 0 && m_host.MessageDlg(IndexedText(42), MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
            return false;
        std::string entered;
        if (!m_host.PasswordQuery(IndexedText(59), IndexedText(61), entered))
            return false;
        password = entered;
    }
    return true;
}

void TConfigurationFile::OfferAsDataPassword(const std::string& password)
{
    if (m_host.MessageDlg(IndexedText(57), MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
        return;
    for (;;)
    {
        std::string entered;
        if (!m_host.PasswordQuery(IndexedText(59), IndexedText(60), entered))
        {
            m_host.MessageDlg(IndexedText(58), MT_INFORMATION, MB_OK);
            return;
        }
        if (entered == password)
        {
            m_host.SetDataPassword(password);
            return;
        }
    }
}

bool TConfigurationFile::LoadConfigurationFile(const std::string& path, const std::string& locationKey,
                                               bool decrypt)
{
    (void)locationKey;
    bool missing = false;
    if (ReadFile(path, decrypt, missing))
        return true;
    if (m_lastRead == T_ConfigurationRead::Cancelled || missing)
        return false;
    // Said in so many words, and the good copy offered: what is shown stays otherwise.
    const std::string copy = TGoodCopy::CopyOf(path);
    std::vector<unsigned char> bytes;
    const bool haveCopy = TGoodCopy::ReadFile(copy, bytes) && ReadsWhole(bytes, m_host.DataPassword());
    char first[1024];
    std::snprintf(first, sizeof first,
                  LinkText(m_lastRead == T_ConfigurationRead::Damaged ? LT_CONFIGURATION_DAMAGED
                                                                      : LT_CONFIGURATION_UNREADABLE),
                  path.c_str());
    char then[1024];
    if (!haveCopy)
    {
        m_host.MessageDlg(std::string(first) + LinkText(LT_CONFIGURATION_KEPT), MT_ERROR, MB_OK);
        return false;
    }
    std::snprintf(then, sizeof then, LinkText(LT_CONFIGURATION_OFFER_COPY), TGoodCopy::SavedAt(copy).c_str());
    if (m_host.MessageDlg(std::string(first) + then, MT_WARNING, MB_YES | MB_NO) != MR_YES)
        return false;
    return ReadFile(copy, decrypt, missing);
}

bool TConfigurationFile::ReadsWhole(std::vector<unsigned char>& bytes, const std::string& password)
{
    TLockGuard guard(m_lock);
    const bool isSigned = bytes.size() >= signedDocumentOffset &&
                          std::memcmp(bytes.data(), configurationSignature, signatureLength) == 0;
    std::size_t offset = 0;
    if (isSigned)
    {
        unsigned char signature[signatureLength];
        std::memcpy(signature, bytes.data() + encipheredSignatureOffset, signatureLength);
        InstallKey(password);
        m_cipher.Decrypt(signature, signatureLength);
        if (std::memcmp(signature, configurationSignature, signatureLength) != 0)
        {
            InstallKey({});
            return false;
        }
        offset = signedDocumentOffset;
    }
    else
    {
        InstallKey({});
    }
    const std::size_t length = bytes.size() - offset;
    const bool whole = length % cipherBlock == 0;
    if (whole)
        m_cipher.Decrypt(bytes.data() + offset, length);
    InstallKey({});
    return whole && IsWholeConfigurationDocument(bytes.data() + offset, length);
}

bool TConfigurationFile::ReadFile(const std::string& path, bool decrypt, bool& missing)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
    {
        m_lastRead = T_ConfigurationRead::Unreadable;
        return false;
    }
    TFileStream stream(fd);
    unsigned char head[signatureLength + 1]{};
    const long n = stream.ReadAt(head, signatureLength, 0);
    std::size_t offset = 0;
    std::string password;
    bool isSigned = false;
    if (n < 0)
    {
        m_lastRead = T_ConfigurationRead::Unreadable;
    }
    else
    {
        isSigned = n == static_cast<long>(signatureLength) &&
                   std::strcmp(reinterpret_cast<const char*>(head), configurationSignature) == 0;
        m_lastRead = T_ConfigurationRead::Read;
    }
    if (isSigned)
    {
        const std::string dataPassword = m_host.DataPassword();
        password = dataPassword;
        if (!AskFilePassword(stream, password))
            m_lastRead = T_ConfigurationRead::Cancelled;
        else if (password != dataPassword)
            OfferAsDataPassword(password);
        offset = signedDocumentOffset;
    }
    if (m_lastRead == T_ConfigurationRead::Read)
    {
        TLockGuard guard(m_lock);
        if (isSigned)
            InstallKey(password);
        else
            InstallKey({});
        m_lastRead = ReadConfigurationStream(stream, offset, decrypt);
        InstallKey({});
    }
    ::close(fd);
    if (m_lastRead == T_ConfigurationRead::Read && m_unreadableParts > 0)
    {
        if (m_console)
            m_console->Print(1, "Configuration file %s: %zu parts not read, %zu of them unknown\n",
                             path.c_str(), m_unreadableParts, m_unknownParts);
        // Elements of a later version are no damage; anything else left out is.
        char text[1024];
        std::snprintf(text, sizeof text,
                      LinkText(m_unknownParts == m_unreadableParts ? LT_CONFIGURATION_PARTS_UNKNOWN
                                                                   : LT_CONFIGURATION_PARTS_UNREADABLE),
                      path.c_str());
        m_host.MessageDlg(text, MT_WARNING, MB_OK);
    }
    if (m_lastRead == T_ConfigurationRead::Read)
        m_host.SetProgressCountdown(10);
    else if (m_console)
        m_console->Print(1, "Configuration file %s not read\n", path.c_str());
    return m_lastRead == T_ConfigurationRead::Read;
}

T_ConfigurationRead TConfigurationFile::ReadConfigurationStream(TFileStream& stream, std::size_t offset,
                                                                bool decrypt)
{
    TLockGuard guard(m_lock);
    m_unreadableParts = 0;
    m_unknownParts = 0;
    std::vector<unsigned char> document;
    if (!stream.ReadRest(offset, maxDocument, document))
        return document.size() >= maxDocument ? T_ConfigurationRead::Damaged
                                              : T_ConfigurationRead::Unreadable;
    if (decrypt && document.size() % cipherBlock != 0)
        return T_ConfigurationRead::Damaged;
    // A document that is not whole would leave part of a configuration behind.
    if (decrypt)
    {
        TOrderedDecipher decipher(m_cipher, document.data(), document.size());
        if (!IsWholeDocument(document.data(), document.size(),
                             [&decipher](std::size_t end) { decipher.WaitFor(end); }))
            return T_ConfigurationRead::Damaged;
    }
    else if (!IsWholeConfigurationDocument(document.data(), document.size()))
    {
        return T_ConfigurationRead::Damaged;
    }
    const T_UnreadableParts parts = CountUnreadableParts(document.data(), document.size());
    m_unreadableParts = parts.unknown + parts.damaged;
    m_unknownParts = parts.unknown;
    m_parser.Reset();
    for (std::size_t at = 0; at < document.size(); at += parsePiece)
    {
        const std::size_t length = std::min(parsePiece, document.size() - at);
        m_parser.AnalyseData(reinterpret_cast<const char*>(document.data() + at),
                             static_cast<unsigned short>(length));
    }
    return T_ConfigurationRead::Read;
}

bool IsWholeConfigurationDocument(const unsigned char* data, std::size_t length)
{
    return IsWholeDocument(data, length, [](std::size_t) {});
}
