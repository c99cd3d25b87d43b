#include "winvyn/link/ConfigurationFile.h"

#include "kov/console/Console.h"
#include "kov/crypto/CipherWorkers.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/XmlVocabulary.h"

#include <algorithm>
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
// block turns a piece of markup into one of these while the document still closes.
std::size_t CountUnreadableParts(const unsigned char* data, std::size_t length)
{
    static const std::unordered_set<std::string_view> names = []
    {
        std::unordered_set<std::string_view> known;
        for (const T_XmlKeyword* row = XmlKeywords + 1; row->keyword; ++row)
            known.insert(row->keyword);
        return known;
    }();
    std::size_t parts = 0;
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
            ++parts;
        text = false;
        afterEnd = true;
        if (isEnd)
            continue;
        std::size_t name = 0;
        while (name < tagLength && tag[name] > ' ' && tag[name] != '/')
            ++name;
        if (!names.contains(std::string_view(reinterpret_cast<const char*>(tag), name)))
            ++parts;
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
            m_console->Print(1, "Configuration file %s: %zu parts not read\n", path.c_str(),
                             m_unreadableParts);
        char text[1024];
        std::snprintf(text, sizeof text, LinkText(LT_CONFIGURATION_PARTS_UNREADABLE), path.c_str());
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
    m_unreadableParts = CountUnreadableParts(document.data(), document.size());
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
