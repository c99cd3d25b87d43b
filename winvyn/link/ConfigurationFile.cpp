#include "winvyn/link/ConfigurationFile.h"

#include "kov/console/Console.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/ShellPrompter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
constexpr std::size_t cipherBlock = 8;
// Writes reach the disk in pieces of about this size.
constexpr std::size_t diskPiece = 64 * 1024;
// The parser takes at most 65535 bytes a call.
constexpr std::size_t parsePiece = 32 * 1024;
// Entities numbered from here on are the panel's own, except schedules outside ModelSetA.
constexpr std::uint32_t firstPanelNumber = 8000;

bool WriteAll(int fd, const unsigned char* data, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WrittenInFile(const TLocation& location, const TVynEntity& entity)
{
    if (entity.Index() < firstPanelNumber)
        return true;
    const std::uint8_t kind = entity.Kind();
    return location.OutsideModelSetA() && (kind == VYN_CLASS_SCHEDULE || kind == VYN_CLASS_HOLIDAY_SCHEDULE);
}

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

constexpr _xmlFnc documentCheckTable[] = {
    {XML_LOCATION, nullptr, TDocumentCheck::OnLocation, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
} // namespace

// ---------------------------------------------------------------------------------------
// Stream

bool TFileStream::Write(const unsigned char* data, std::size_t length)
{
    ++m_writes;
    if (m_failAt != 0 && m_writes >= m_failAt)
        m_failed = true;
    if (m_failed)
        return false;
    m_pending.insert(m_pending.end(), data, data + length);
    if (m_pending.size() >= diskPiece)
        return Flush();
    return true;
}

bool TFileStream::Flush()
{
    if (m_failed)
        return false;
    if (!m_pending.empty() && !WriteAll(m_fd, m_pending.data(), m_pending.size()))
        m_failed = true;
    m_pending.clear();
    return !m_failed;
}

long TFileStream::ReadAt(unsigned char* data, std::size_t length, std::size_t offset) const
{
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::pread(m_fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool TFileStream::ReadRest(std::size_t offset, std::size_t limit, std::vector<unsigned char>& data) const
{
    data.clear();
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) == 0 && info.st_size > 0 && static_cast<std::size_t>(info.st_size) > offset)
        data.reserve(std::min(limit, static_cast<std::size_t>(info.st_size) - offset));
    unsigned char chunk[diskPiece];
    for (;;)
    {
        const long n = ReadAt(chunk, sizeof chunk, offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (data.size() + static_cast<std::size_t>(n) > limit)
            return false;
        data.insert(data.end(), chunk, chunk + n);
        offset += static_cast<std::size_t>(n);
    }
}

// ---------------------------------------------------------------------------------------
// Writing

TConfigurationFile::TConfigurationFile(TEncryption& cipher, TXmlParser& parser, TMutex& lock,
                                       TConfigurationFileHost& host, const T_ProgramSettings& settings,
                                       TConsole* console)
    : m_cipher(cipher), m_parser(parser), m_lock(lock), m_host(host), m_settings(settings), m_console(console)
{
}

bool TConfigurationFile::SaveConfigurationFile(const std::string& path, const TLocation* location,
                                               bool encrypt, const std::string& password)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
    {
        m_host.Prompter().MessageDlg("Cannot open file " + path, MT_ERROR, MB_OK);
        return false;
    }
    if (m_console)
        m_console->Print(1, "Save %s\n", path.c_str());
    TFileStream stream(fd, m_failAt);
    {
        TLockGuard guard(m_lock);
        InstallDerivedKey(m_cipher, password, m_settings);
        unsigned char signature[signatureLength];
        std::memcpy(signature, configurationSignature, signatureLength);
        m_cipher.Encrypt(signature, signatureLength);
        stream.Write(reinterpret_cast<const unsigned char*>(configurationSignature), signatureLength);
        stream.Write(signature, signatureLength);
        WriteConfiguration(stream, location, encrypt);
    }
    bool written = stream.Flush() && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || (m_rename ? m_rename : std::rename)(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        m_host.Prompter().MessageDlg("Cannot write file " + path, MT_ERROR, MB_OK);
        return false;
    }
    // The rename reaches the disk with the folder.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
    m_host.ConfigurationSaved();
    return true;
}

bool TConfigurationFile::WriteConfiguration(TFileStream& stream, const TLocation* location, bool encrypt)
{
    TLockGuard guard(m_lock);
    TBuffer& buffer = m_fileBuffer;
    buffer.Clear();
    if (location)
    {
        m_parser.BeginElement(&buffer, XML_LOCATION, nullptr, false);
        m_parser.BeginElement(&buffer, XML_KEY, nullptr, false);
        WriteSecretText(&buffer, location->Key().c_str());
        m_parser.EndElement(&buffer, XML_KEY);
        m_parser.BeginElement(&buffer, XML_CONFIG, nullptr, false);
        m_parser.BeginElement(&buffer, XML_PRODUCT, nullptr, false);
        buffer.Printf("%s", ModelName(location->ProductCode()));
        m_parser.EndElement(&buffer, XML_PRODUCT);
        m_parser.BeginElement(&buffer, XML_VERSION, nullptr, false);
        buffer.Printf("V %02X.%02X", location->Version().major, location->Version().minor);
        m_parser.EndElement(&buffer, XML_VERSION);
        m_parser.AddElement(&buffer, XML_VERSION_RANGE, TXmlPut::UnsignedDecimal, location->VersionRange());
        FlushBuffer(buffer, stream, encrypt);
        WriteKindLists(stream, *location, encrypt);
        m_parser.EndElement(&buffer, XML_CONFIG);
        m_parser.EndElement(&buffer, XML_LOCATION);
    }
    FlushBuffer(buffer, stream, encrypt);
    InstallDefaultKey(m_cipher, m_settings);
    return !stream.Failed();
}

void TConfigurationFile::WriteKindList(TFileStream& stream, const TLocation& location, std::uint8_t kind,
                                       bool list, bool encrypt)
{
    TBuffer& buffer = m_fileBuffer;
    const std::uint16_t listToken = ListToken(kind);
    const std::uint16_t token = ElementToken(kind);
    if (list)
        m_parser.BeginElement(&buffer, listToken, nullptr, false);
    const TVynDB* configuration = location.Configuration();
    const TVynList* entities =
        configuration ? configuration->GetList(static_cast<T_VynClass>(kind)) : nullptr;
    for (const TVynEntity* entity = entities ? entities->First() : nullptr; entity; entity = entity->Next())
    {
        if (!WrittenInFile(location, *entity))
            continue;
        char attributes[48];
        std::snprintf(attributes, sizeof attributes, "type=\"%u\" id=\"%u\"", entity->Type(),
                      entity->Index());
        m_parser.BeginElement(&buffer, token, attributes, false);
        entity->WriteXml(&buffer, 0);
        m_parser.EndElement(&buffer, token);
        buffer.Append("\n", 1);
    }
    if (list)
        m_parser.EndElement(&buffer, listToken);
    FlushBuffer(buffer, stream, encrypt);
}

void TConfigurationFile::WriteKindLists(TFileStream& stream, const TLocation& location, bool encrypt)
{
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        if (row->kind == VYN_CLASS_MOBITEX && !location.SupportsMobitex())
            continue;
        WriteKindList(stream, location, row->kind, row->inList != 0, encrypt);
    }
    std::string msn[TLocation::isdnNumbers];
    std::string clip[TLocation::isdnNumbers];
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
    {
        msn[i] = location.Msn(i);
        clip[i] = location.Clip(i);
    }
    m_parser.BeginElement(&m_fileBuffer, XML_MSN_LIST, nullptr, false);
    WriteNumberList(stream, XML_MSN, msn, encrypt);
    m_parser.EndElement(&m_fileBuffer, XML_MSN_LIST);
    m_parser.BeginElement(&m_fileBuffer, XML_CLIP_LIST, nullptr, false);
    WriteNumberList(stream, XML_CLIP, clip, encrypt);
    m_parser.EndElement(&m_fileBuffer, XML_CLIP_LIST);
    FlushBuffer(m_fileBuffer, stream, encrypt);
}

void TConfigurationFile::WriteNumberList(TFileStream& stream, std::uint16_t element,
                                         const std::string (&texts)[8], bool encrypt)
{
    TBuffer& buffer = m_fileBuffer;
    for (unsigned i = 0; i < 8; ++i)
    {
        char attributes[24];
        std::snprintf(attributes, sizeof attributes, "id = \"%u\"", i);
        if (texts[i].empty())
        {
            m_parser.BeginElement(&buffer, element, attributes, true);
            continue;
        }
        m_parser.BeginElement(&buffer, element, attributes, false);
        // The text starts a block of its own, as the number texts always have.
        TBuffer escaped(128);
        TXmlParser::EncodeData(&escaped, texts[i].c_str());
        buffer.Append(escaped.Data(), escaped.Len());
        m_parser.EndElement(&buffer, element);
    }
    FlushBuffer(buffer, stream, encrypt);
}

void TConfigurationFile::FlushBuffer(TBuffer& buffer, TFileStream& stream, bool encrypt)
{
    while (buffer.Count() > 0)
    {
        if (encrypt)
            m_cipher.Encrypt(&buffer);
        if (buffer.Len() > 0)
            stream.Write(buffer.Data(), buffer.Len());
        buffer.Remove();
    }
}

// ---------------------------------------------------------------------------------------
// Reading

bool TConfigurationFile::SignatureMatches(TFileStream& stream, const std::string& password)
{
    unsigned char signature[signatureLength + 1]{};
    const long n = stream.ReadAt(signature, signatureLength, encipheredSignatureOffset);
    if (n < 0)
        return false;
    TLockGuard guard(m_lock);
    InstallDerivedKey(m_cipher, password, m_settings);
    m_cipher.Decrypt(signature, static_cast<unsigned long>(n));
    InstallDefaultKey(m_cipher, m_settings);
    signature[n] = 0;
    return n == static_cast<long>(signatureLength) &&
           std::strcmp(reinterpret_cast<const char*>(signature), configurationSignature) == 0;
}

bool TConfigurationFile::AskFilePassword(TFileStream& stream, std::string& password)
{
    TShellPrompter& prompter = m_host.Prompter();
    for (unsigned tries = 0; !SignatureMatches(stream, password); ++tries)
    {
        if (tries > 0 && prompter.MessageDlg(IndexedText(42), MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
            return false;
        std::string entered;
        if (!prompter.PasswordQuery(IndexedText(59), IndexedText(61), entered))
            return false;
        password = entered;
    }
    return true;
}

void TConfigurationFile::OfferAsDataPassword(const std::string& password)
{
    TShellPrompter& prompter = m_host.Prompter();
    if (prompter.MessageDlg(IndexedText(57), MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
        return;
    for (;;)
    {
        std::string entered;
        if (!prompter.PasswordQuery(IndexedText(59), IndexedText(60), entered))
        {
            prompter.MessageDlg(IndexedText(58), MT_INFORMATION, MB_OK);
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
            InstallDerivedKey(m_cipher, password, m_settings);
        else
            InstallDefaultKey(m_cipher, m_settings);
        m_lastRead = ReadConfigurationStream(stream, offset, decrypt);
        InstallDefaultKey(m_cipher, m_settings);
    }
    ::close(fd);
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
    std::vector<unsigned char> document;
    if (!stream.ReadRest(offset, maxDocument, document))
        return document.size() >= maxDocument ? T_ConfigurationRead::Damaged
                                              : T_ConfigurationRead::Unreadable;
    if (decrypt)
    {
        if (document.size() % cipherBlock != 0)
            return T_ConfigurationRead::Damaged;
        m_cipher.Decrypt(document.data(), static_cast<unsigned long>(document.size()));
    }
    // A document that is not whole would leave part of a configuration behind.
    if (!IsWholeConfigurationDocument(document.data(), document.size()))
        return T_ConfigurationRead::Damaged;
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
    TDocumentCheck check;
    T_XmlClient client{documentCheckTable, XmlKeywords, &check};
    TXmlParser parser(&client);
    for (std::size_t at = 0; at < length; at += parsePiece)
    {
        const std::size_t piece = std::min(parsePiece, length - at);
        if (!parser.AnalyseData(reinterpret_cast<const char*>(data + at), static_cast<unsigned short>(piece)))
            return false;
        // The root closed: whatever follows would start a second document.
        if (check.ended)
            return at + piece == length || std::all_of(data + at + piece, data + length,
                                                       [](unsigned char byte) { return byte <= ' '; });
    }
    return check.ended;
}
