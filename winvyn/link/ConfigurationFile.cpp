#include "winvyn/link/ConfigurationFile.h"

#include "kov/console/Console.h"
#include "kov/runtime/FileReplacement.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/FileTexts.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

using namespace KovLibrary;

namespace
{
// Entities numbered from here on are the panel's own, except schedules outside ModelSetA.
constexpr std::uint32_t firstPanelNumber = 8000;

bool WrittenInFile(const TVynLocation& location, const TVynEntity& entity)
{
    if (entity.Index() < firstPanelNumber)
        return true;
    const std::uint8_t kind = entity.Kind();
    return !location.InModelSet(ModelSetA) &&
           (kind == VYN_CLASS_SCHEDULE || kind == VYN_CLASS_HOLIDAY_SCHEDULE);
}
} // namespace

bool TConfigurationFile::SaveConfigurationFile(const std::string& path, const TVynLocation* location,
                                               bool encrypt, const std::string& password)
{
    TFileReplacement file(path);
    if (!file.IsOpen())
    {
        // Why, as the system says it: a folder gone or read-only, a full disk.
        m_host.MessageDlg("Cannot open file " + path + ": " + std::strerror(errno), MT_ERROR, MB_OK);
        return false;
    }
    if (m_console)
        m_console->Print(1, "Save %s\n", path.c_str());
    // The version replaced is read whole and its digest taken while the new one is written.
    std::future<TGoodCopy::T_Version> previous = std::async(std::launch::async | std::launch::deferred,
                                                            [path] { return TGoodCopy::ReadVersion(path); });
    TFileStream stream(file.Handle(), m_failAt);
    TFileDigest digest;
    bool written = false;
    stream.Observe([&digest](const unsigned char* data, std::size_t length) { digest.Update(data, length); });
    {
        TLockGuard guard(m_lock);
        InstallKey(password);
        unsigned char signature[signatureLength];
        std::memcpy(signature, configurationSignature, signatureLength);
        m_cipher.Encrypt(signature, signatureLength);
        stream.Write(reinterpret_cast<const unsigned char*>(configurationSignature), signatureLength);
        stream.Write(signature, signatureLength);
        written = WriteConfiguration(stream, location, encrypt);
    }
    // The file replaced is kept as the good copy when it is good: known from its last open or
    // save, else judged whole under this password or the data password (a file saved under one
    // and exported under the other over it).
    const std::string dataPassword = m_host.DataPassword();
    const auto readsWhole = [&](std::vector<unsigned char>& bytes)
    {
        std::vector<unsigned char> other = bytes;
        return ReadsWhole(bytes, password) || (dataPassword != password && ReadsWhole(other, dataPassword));
    };
    TGoodCopy::T_Replaced replaced;
    TGoodCopy::T_Version readAhead = previous.get();
    // Whatever goes aside (a copy left by a file of this name that is gone, and that the window
    // never had, or the version replaced when it is not good) is told by the name it goes to
    // before it moves: a stop in between leaves no name untold.
    const auto tellAside = [&](T_LinkText id, const std::string& of, const std::string& aside)
    {
        char text[2048];
        std::snprintf(text, sizeof text, LinkText(id), of.c_str(), aside.c_str());
        m_host.MessageDlg(text, MT_WARNING, MB_OK);
    };
    std::string copyAside;
    if (written && stream.Flush() &&
        TGoodCopy::SetAsideCopyOfAnother(path, &m_known[path], copyAside, m_rename,
                                         [&](const std::string& aside) {
                                             tellAside(LT_CONFIGURATION_COPY_ASIDE, TGoodCopy::CopyOf(path),
                                                       aside);
                                         }))
        replaced = TGoodCopy::Replace(
            path, digest.Text(), readsWhole, [&] { return file.Commit(m_rename); }, m_rename, &m_known[path],
            &readAhead, [&] { return file.Placed(); },
            [&](const std::string& aside) { tellAside(LT_CONFIGURATION_KEPT_ASIDE, path, aside); });
    if (!replaced.committed)
    {
        m_host.MessageDlg("Cannot write file " + path, MT_ERROR, MB_OK);
        return false;
    }
    // In place, the file holds what the window shows; one whose folder did not sync is not on
    // the disk for certain, and not saved as far as the caller goes.
    m_host.ConfigurationSaved();
    if (replaced.unsynced)
        m_host.MessageDlg(FileText(FT_UNSYNCED, path, 0), MT_WARNING, MB_OK);
    return !replaced.unsynced;
}

bool TConfigurationFile::WriteConfiguration(TFileStream& stream, const TVynLocation* location, bool encrypt)
{
    TLockGuard guard(m_lock);
    TBuffer& buffer = m_fileBuffer;
    // Held throughout, each of the many small writes into it takes its lock again at no cost.
    TLockGuard held(buffer);
    buffer.Clear();
    if (location)
    {
        m_parser.BeginElement(&buffer, XML_LOCATION, nullptr, false);
        m_parser.BeginElement(&buffer, XML_KEY, nullptr, false);
        WriteSecretText(&buffer, m_host.SiteData(*location).key.c_str());
        m_parser.EndElement(&buffer, XML_KEY);
        m_parser.BeginElement(&buffer, XML_CONFIG, nullptr, false);
        m_parser.BeginElement(&buffer, XML_PRODUCT, nullptr, false);
        buffer.Printf("%s", ModelName(location->ProductCode()));
        m_parser.EndElement(&buffer, XML_PRODUCT);
        m_parser.BeginElement(&buffer, XML_VERSION, nullptr, false);
        buffer.Printf("V %02X.%02X", location->FirmwareVersion().major, location->FirmwareVersion().minor);
        m_parser.EndElement(&buffer, XML_VERSION);
        m_parser.AddElement(&buffer, XML_VERSION_RANGE, TXmlPut::UnsignedDecimal, location->VersionRange());
        FlushBuffer(buffer, stream, encrypt);
        WriteKindLists(stream, *location, encrypt);
        m_parser.EndElement(&buffer, XML_CONFIG);
        m_parser.EndElement(&buffer, XML_LOCATION);
    }
    FlushBuffer(buffer, stream, encrypt);
    // The file key enciphers what the stream still holds.
    const bool flushed = stream.Flush();
    InstallKey({});
    return flushed;
}

void TConfigurationFile::WriteKindList(TFileStream& stream, const TVynLocation& location, std::uint8_t kind,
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
        // Without printf: this runs once per entity of the file.
        char attributes[48];
        char* end = TXmlPut::NumberAttribute(attributes, "type", entity->Type());
        *end++ = ' ';
        *TXmlPut::NumberAttribute(end, "id", entity->Index()) = 0;
        m_parser.BeginElement(&buffer, token, attributes, false);
        entity->WriteXml(&buffer, 0);
        m_parser.EndElement(&buffer, token);
        buffer.Append("\n", 1);
    }
    if (list)
        m_parser.EndElement(&buffer, listToken);
    FlushBuffer(buffer, stream, encrypt);
}

void TConfigurationFile::WriteKindLists(TFileStream& stream, const TVynLocation& location, bool encrypt)
{
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        // Mobitex paths are kept only for the older panels' first version range.
        if (row->kind == VYN_CLASS_MOBITEX &&
            !(location.InModelSet(ModelSetC) && location.VersionRange() == 1))
            continue;
        WriteKindList(stream, location, row->kind, row->inList != 0, encrypt);
    }
    const T_SiteData site = m_host.SiteData(location);
    m_parser.BeginElement(&m_fileBuffer, XML_MSN_LIST, nullptr, false);
    WriteNumberList(stream, XML_MSN, site.msn, encrypt);
    m_parser.EndElement(&m_fileBuffer, XML_MSN_LIST);
    m_parser.BeginElement(&m_fileBuffer, XML_CLIP_LIST, nullptr, false);
    WriteNumberList(stream, XML_CLIP, site.clip, encrypt);
    m_parser.EndElement(&m_fileBuffer, XML_CLIP_LIST);
    FlushBuffer(m_fileBuffer, stream, encrypt);
}

void TConfigurationFile::WriteNumberList(TFileStream& stream, std::uint16_t element,
                                         const std::array<std::string, 8>& texts, bool encrypt)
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
    static constexpr unsigned char zeros[8] = {};
    while (buffer.Count() > 0)
    {
        // Padded here, enciphered by the stream in large pieces.
        const std::uint32_t length = buffer.Len();
        const std::uint32_t remainder = length % 8;
        if (encrypt && remainder != 0)
            buffer.Set(length, zeros, 8 - remainder);
        if (buffer.Len() > 0)
            stream.Write(buffer.Data(), buffer.Len(), encrypt ? &m_cipher : nullptr);
        buffer.Remove();
    }
}
