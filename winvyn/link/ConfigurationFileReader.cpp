#include "winvyn/link/ConfigurationFile.h"

#include "kov/console/Console.h"
#include "kov/crypto/CipherWorkers.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/XmlVocabulary.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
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

// Whether only blanks (the last block's padding) follow the root's end tag, the first one from
// the piece it closed in on: the root holds no element of its own name.
bool NothingAfterTheRoot(const unsigned char* data, std::size_t length, std::size_t piece)
{
    static const std::string endTag = std::string("</") + GetKeyword(XmlKeywords, XML_LOCATION)->keyword;
    const std::size_t from = piece > endTag.size() ? piece - endTag.size() : 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + from, length - from);
    const std::size_t tag = text.find(endTag);
    const std::size_t close = tag == std::string_view::npos ? tag : text.find('>', tag);
    return close != std::string_view::npos &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(close) + 1, text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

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
        // The root closed in this piece: whatever follows it would start a second document.
        if (check.ended)
        {
            ready(length);
            return NothingAfterTheRoot(data, length, at);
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

// Whether the bytes before end hold a control byte other than tab, CR and LF. Looked at eight
// at a time, as this runs over every tag of a document: a word holds a byte below 0x20 exactly
// when the subtraction borrows into the top bit of a byte whose own top bit is clear (a borrow
// runs only upwards, so the bytes past end that a last word read up to limit take no part).
bool HoldsControlByte(const unsigned char* p, const unsigned char* end, const unsigned char* limit)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t tops = 0x8080808080808080u;
    const auto isControl = [](unsigned char byte)
    { return byte < ' ' && byte != '\t' && byte != '\r' && byte != '\n'; };
    const auto below = [](std::uint64_t word) { return (word - ones * ' ') & ~word & tops; };
    std::uint64_t word;
    for (; end - p >= 8; p += 8)
    {
        std::memcpy(&word, p, sizeof word);
        if (below(word) != 0 && std::any_of(p, p + 8, isControl))
            return true;
    }
    if (p == end || limit - p < 8 || std::endian::native != std::endian::little)
        return std::any_of(p, end, isControl);
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t inRange = ~std::uint64_t{0} >> (8 * (8 - (end - p)));
    return (below(word) & inRange) != 0 && std::any_of(p, end, isControl);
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
        // Bytes no tag the program writes holds: a garbled block in a tag's attributes.
        if (HoldsControlByte(tag, gt, end))
            ++parts.damaged;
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

// Runs of a document deciphered in place on a few threads, handed out from its start, so that
// the reader can take the start while the rest is deciphered.
class TConfigurationFile::TDecipherRuns
{
public:
    // Each run is shown to before (a digest of the bytes as read) just before it is handed out.
    TDecipherRuns(TEncryption& cipher, unsigned char* data, std::size_t length,
                  const std::function<void(const unsigned char* run, std::size_t length)>& before)
        : m_workers(std::make_unique<TCipherWorkers>(cipher, false))
    {
        for (std::size_t at = 0; at < length; at += runLength)
        {
            const std::size_t run = std::min(runLength, length - at);
            if (before)
                before(data + at, run);
            m_workers->Add(data + at, run);
        }
    }
    // Runs not yet started are dropped; what is to be done once they end is done then.
    ~TDecipherRuns()
    {
        m_workers.reset();
        if (m_atEnd)
            m_atEnd();
    }
    TDecipherRuns(const TDecipherRuns&) = delete;
    TDecipherRuns& operator=(const TDecipherRuns&) = delete;

    // Returns when the bytes before end are deciphered.
    void WaitFor(std::size_t end) { m_workers->WaitFor((end + runLength - 1) / runLength); }
    void AtEnd(std::function<void()> atEnd) { m_atEnd = std::move(atEnd); }

private:
    static constexpr std::size_t runLength = parsePiece;
    std::unique_ptr<TCipherWorkers> m_workers;
    std::function<void()> m_atEnd;
};

void TConfigurationFile::InstallKey(std::string_view text)
{
    T_EncryptionKey key;
    m_host.KeyRecord(text, key);
    m_cipher.SetKey(&key);
    WipeKeyMaterial(key.Key, sizeof key.Key);
}

TConfigurationFile::T_Signature TConfigurationFile::CheckSignature(const unsigned char* enciphered,
                                                                   const std::string& password)
{
    unsigned char signature[signatureLength];
    std::memcpy(signature, enciphered, signatureLength);
    {
        TLockGuard guard(m_lock);
        InstallKey(password);
        m_cipher.Decrypt(signature, signatureLength);
        InstallKey({});
    }
    if (std::memcmp(signature, configurationSignature, signatureLength) == 0)
        return T_Signature::Matches;
    // Each block is enciphered on its own: under the right key a damaged block spoils only
    // itself, under another key no block comes out right.
    for (std::size_t at = 0; at + cipherBlock <= signatureLength; at += cipherBlock)
        if (std::memcmp(signature + at, configurationSignature + at, cipherBlock) == 0)
            return T_Signature::Damaged;
    return T_Signature::Other;
}

bool TConfigurationFile::SignatureMatches(TFileStream& stream, const std::string& password)
{
    unsigned char signature[signatureLength]{};
    const long n = stream.ReadAt(signature, signatureLength, encipheredSignatureOffset);
    return n == static_cast<long>(signatureLength) &&
           CheckSignature(signature, password) == T_Signature::Matches;
}

bool TConfigurationFile::AskFilePassword(const unsigned char* enciphered, std::string& password,
                                         bool& damaged)
{
    damaged = false;
    for (unsigned tries = 0;; ++tries)
    {
        const T_Signature signature = CheckSignature(enciphered, password);
        if (signature == T_Signature::Matches)
            return true;
        // Asking for another password would only lead the user astray.
        if (signature == T_Signature::Damaged)
        {
            damaged = true;
            return false;
        }
        if (tries > 0 && m_host.MessageDlg(IndexedText(42), MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
            return false;
        std::string entered;
        if (!m_host.PasswordQuery(IndexedText(59), IndexedText(61), entered))
            return false;
        password = entered;
    }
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
    const std::string copy = TGoodCopy::CopyOf(path);
    // What saves killed in the middle left.
    TGoodCopy::RemoveStaleTemporaries(path);
    const std::string dataPassword = m_host.DataPassword();
    bool missing = false;
    T_Document document;
    // Whatever was known of the file goes with an open that does not get as far as its digest.
    m_known.erase(path);
    const bool whole = ReadFile(path, path, decrypt, missing, document, dataPassword, {});
    if (m_lastRead == T_ConfigurationRead::Cancelled || missing)
        return false;
    const bool good = whole && document.damagedParts == 0 && document.provenance != T_Provenance::Changed;
    if (!document.version.digest.empty())
        m_known[path] = document.version;
    if (good)
    {
        m_known[path].good = true;
        Parse(document, path);
        return true;
    }
    // Said in so many words, and the good copy offered: what is shown stays otherwise.
    char first[1024];
    const int firstText = !whole ? (m_lastRead == T_ConfigurationRead::Damaged ? LT_CONFIGURATION_DAMAGED
                                                                               : LT_CONFIGURATION_UNREADABLE)
                          : document.damagedParts > 0 ? LT_CONFIGURATION_PARTS_DAMAGED
                                                      : LT_CONFIGURATION_CHANGED;
    std::snprintf(first, sizeof first, LinkText(firstText), path.c_str());
    if (m_console)
        m_console->Print(1, "Configuration file %s not good\n", path.c_str());
    const std::string password = document.password.empty() ? dataPassword : document.password;
    if (!CopyOffered(path, password))
    {
        // Said all the same: nothing better to offer, and what there is of it read when whole.
        m_host.MessageDlg(std::string(first) + LinkText(LT_CONFIGURATION_NO_GOOD_COPY) +
                              LinkText(whole ? LT_CONFIGURATION_READ_AS_IT_IS : LT_CONFIGURATION_KEPT),
                          whole ? MT_WARNING : MT_ERROR, MB_OK);
        if (!whole)
            return false;
        Parse(document, {});
        return true;
    }
    char then[1024];
    std::snprintf(then, sizeof then,
                  LinkText(whole ? LT_CONFIGURATION_OFFER_COPY_OR_READ : LT_CONFIGURATION_OFFER_COPY),
                  TGoodCopy::SavedAt(copy).c_str());
    if (m_host.MessageDlg(std::string(first) + then, MT_WARNING, MB_YES | MB_NO) != MR_YES)
    {
        if (!whole)
            return false;
        Parse(document, {});
        return true;
    }
    T_Document copied;
    if (!ReadFile(copy, path, decrypt, missing, copied, password,
                  password != dataPassword ? password : std::string()))
    {
        if (m_lastRead != T_ConfigurationRead::Cancelled)
        {
            std::snprintf(first, sizeof first, LinkText(LT_CONFIGURATION_DAMAGED), copy.c_str());
            m_host.MessageDlg(std::string(first) + LinkText(LT_CONFIGURATION_KEPT), MT_ERROR, MB_OK);
        }
        return false;
    }
    Parse(copied, copy);
    return true;
}

bool TConfigurationFile::CopyOffered(const std::string& path, const std::string& password)
{
    std::vector<unsigned char> bytes;
    if (!TGoodCopy::ReadFile(TGoodCopy::CopyOf(path), bytes, maxDocument))
        return false;
    // A copy the program wrote is good; one it does not know is judged by what it holds.
    return TGoodCopy::IsGood(path, bytes,
                             [&](std::vector<unsigned char>& copy)
                             {
                                 const bool isSigned =
                                     copy.size() >= signedDocumentOffset &&
                                     std::memcmp(copy.data(), configurationSignature, signatureLength) == 0;
                                 const unsigned char* signature = copy.data() + encipheredSignatureOffset;
                                 // Under a password not given yet: judged once it is, as opening
                                 // such a file asks for it.
                                 if (isSigned && CheckSignature(signature, password) == T_Signature::Other &&
                                     CheckSignature(signature, m_host.DataPassword()) == T_Signature::Other)
                                     return true;
                                 if (isSigned && CheckSignature(signature, password) != T_Signature::Matches)
                                     return ReadsWhole(copy, m_host.DataPassword());
                                 return ReadsWhole(copy, password);
                             });
}

bool TConfigurationFile::ReadsWhole(std::vector<unsigned char>& bytes, const std::string& password)
{
    TLockGuard guard(m_lock);
    const bool isSigned = bytes.size() >= signedDocumentOffset &&
                          std::memcmp(bytes.data(), configurationSignature, signatureLength) == 0;
    std::size_t offset = 0;
    if (isSigned)
    {
        if (CheckSignature(bytes.data() + encipheredSignatureOffset, password) != T_Signature::Matches)
            return false;
        offset = signedDocumentOffset;
    }
    InstallKey(isSigned ? std::string_view(password) : std::string_view());
    const std::size_t length = bytes.size() - offset;
    const bool whole = length % cipherBlock == 0;
    if (whole)
        m_cipher.Decrypt(bytes.data() + offset, length);
    InstallKey({});
    return whole && IsWholeConfigurationDocument(bytes.data() + offset, length) &&
           CountUnreadableParts(bytes.data() + offset, length).damaged == 0;
}

bool TConfigurationFile::ReadFile(const std::string& path, const std::string& main, bool decrypt,
                                  bool& missing, T_Document& document, const std::string& firstPassword,
                                  const std::string& declined)
{
    document = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
    {
        m_lastRead = T_ConfigurationRead::Unreadable;
        return false;
    }
    TFileStream stream(fd);
    struct stat info
    {
    };
    m_lastRead = T_ConfigurationRead::Read;
    if (::fstat(fd, &info) != 0 || !stream.ReadRest(0, maxDocument + signedDocumentOffset, document.bytes))
        m_lastRead = T_ConfigurationRead::Unreadable;
    else if (document.bytes.size() > maxDocument + signedDocumentOffset)
        m_lastRead = T_ConfigurationRead::Damaged;
    ::close(fd);
    if (m_lastRead != T_ConfigurationRead::Read)
    {
        document.bytes.clear();
        return false;
    }
    const bool isSigned = document.bytes.size() >= signedDocumentOffset &&
                          std::memcmp(document.bytes.data(), configurationSignature, signatureLength) == 0;
    if (isSigned)
    {
        std::string password = firstPassword;
        bool damaged = false;
        if (AskFilePassword(document.bytes.data() + encipheredSignatureOffset, password, damaged))
        {
            if (password != m_host.DataPassword() && password != declined)
                OfferAsDataPassword(password);
        }
        else
        {
            m_lastRead = damaged ? T_ConfigurationRead::Damaged : T_ConfigurationRead::Cancelled;
        }
        if (m_lastRead != T_ConfigurationRead::Cancelled)
            document.password = password;
        document.offset = signedDocumentOffset;
    }
    std::string digest;
    if (m_lastRead == T_ConfigurationRead::Read)
    {
        TLockGuard guard(m_lock);
        InstallKey(isSigned ? std::string_view(document.password) : std::string_view());
        m_lastRead = JudgeDocument(document, decrypt, &digest, main);
        // Bytes still being deciphered keep the key until the parser has them.
        if (!document.deciphering)
            InstallKey({});
    }
    // Else the bytes are still as read.
    if (digest.empty())
    {
        digest = TFileDigest::Of(document.bytes.data(), document.bytes.size());
        document.provenance = TGoodCopy::ProvenanceOf(main, digest);
    }
    document.version = T_KnownVersion::Of(info, digest, false);
    if (m_lastRead != T_ConfigurationRead::Read && m_console)
        m_console->Print(1, "Configuration file %s not read\n", path.c_str());
    return m_lastRead == T_ConfigurationRead::Read;
}

T_ConfigurationRead TConfigurationFile::JudgeDocument(T_Document& document, bool decrypt, std::string* digest,
                                                      const std::string& main)
{
    unsigned char* data = document.bytes.data() + document.offset;
    const std::size_t length = document.bytes.size() - document.offset;
    if (decrypt && length % cipherBlock != 0)
        return T_ConfigurationRead::Damaged;
    const auto written = [&](const std::string& digestRead)
    {
        document.provenance = TGoodCopy::ProvenanceOf(main, digestRead);
        return document.provenance == T_Provenance::Written;
    };
    // A document that is not whole would leave part of a configuration behind.
    if (decrypt)
    {
        // Of the bytes as read: each run is taken just before the workers decipher it in place.
        TFileDigest read;
        std::function<void(const unsigned char*, std::size_t)> take;
        if (digest)
        {
            read.Update(document.bytes.data(), document.offset);
            take = [&read](const unsigned char* run, std::size_t n) { read.Update(run, n); };
        }
        auto decipher = std::make_shared<TDecipherRuns>(m_cipher, data, length, take);
        if (digest)
            *digest = read.Text();
        if (digest && written(*digest))
        {
            // Whole as the program wrote it: the parser takes each run as it is done.
            m_lock.Lock();
            decipher->AtEnd(
                [this]
                {
                    InstallKey({});
                    m_lock.Unlock();
                });
            document.deciphering = std::move(decipher);
            return T_ConfigurationRead::Read;
        }
        if (!IsWholeDocument(data, length, [&decipher](std::size_t end) { decipher->WaitFor(end); }))
            return T_ConfigurationRead::Damaged;
    }
    else if (digest)
    {
        *digest = TFileDigest::Of(document.bytes.data(), document.bytes.size());
        if (!written(*digest) && !IsWholeConfigurationDocument(data, length))
            return T_ConfigurationRead::Damaged;
    }
    else if (!IsWholeConfigurationDocument(data, length))
    {
        return T_ConfigurationRead::Damaged;
    }
    const T_UnreadableParts parts = CountUnreadableParts(data, length);
    document.damagedParts = parts.damaged;
    document.unknownParts = parts.unknown;
    return T_ConfigurationRead::Read;
}

void TConfigurationFile::Parse(T_Document& document, const std::string& path)
{
    {
        TLockGuard guard(m_lock);
        m_parser.Reset();
        for (std::size_t at = document.offset; at < document.bytes.size(); at += parsePiece)
        {
            const std::size_t length = std::min(parsePiece, document.bytes.size() - at);
            if (document.deciphering)
                document.deciphering->WaitFor(at + length - document.offset);
            m_parser.AnalyseData(reinterpret_cast<const char*>(document.bytes.data() + at),
                                 static_cast<unsigned short>(length));
        }
        if (document.deciphering)
        {
            document.deciphering.reset();
            const T_UnreadableParts parts = CountUnreadableParts(document.bytes.data() + document.offset,
                                                                 document.bytes.size() - document.offset);
            document.damagedParts = parts.damaged;
            document.unknownParts = parts.unknown;
        }
        m_unreadableParts = document.damagedParts + document.unknownParts;
        m_unknownParts = document.unknownParts;
    }
    // An empty path: the user was told already.
    if (m_unreadableParts > 0 && !path.empty())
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
    m_host.SetProgressCountdown(10);
}

T_ConfigurationRead TConfigurationFile::ReadConfigurationStream(TFileStream& stream, std::size_t offset,
                                                                bool decrypt)
{
    TLockGuard guard(m_lock);
    m_unreadableParts = 0;
    m_unknownParts = 0;
    T_Document document;
    if (!stream.ReadRest(offset, maxDocument, document.bytes))
        return document.bytes.size() >= maxDocument ? T_ConfigurationRead::Damaged
                                                    : T_ConfigurationRead::Unreadable;
    const T_ConfigurationRead read = JudgeDocument(document, decrypt, nullptr);
    if (read == T_ConfigurationRead::Read)
        Parse(document, {});
    return read;
}

bool IsWholeConfigurationDocument(const unsigned char* data, std::size_t length)
{
    return IsWholeDocument(data, length, [](std::size_t) {});
}
