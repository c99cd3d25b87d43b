#pragma once
// One read of a configuration file made of outside bytes, shared by the fuzz target and its
// replay test. The file is read through the panel link's answer grammar (the link client's
// parser and lock) into a model configuration of a headless main window. Input: a mode
// byte, then the bytes.
//   mode % 3 == 0  the bytes are the file
//   mode % 3 == 1  the bytes are a document, enciphered under the default key (an unsigned file)
//   mode % 3 == 2  the same behind a signature pair for the empty data password
//   mode & 4       the user gives one wrong password, then declines to retry (else cancels)
//   mode & 8       the open location is an older panel family (else the largest newer one)
// Whatever the bytes: no crash, the cipher holds the default key afterwards, and a file that
// was not read reached no handler and left the configuration empty.
// Run returns false when a property fails; a crash or sanitizer report is a failure too.

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Observer.h"
#include "tests/winvyn/link/HeadlessEntities.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/ProgramKey.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ConfigurationFileFuzz
{
using namespace KovLibrary;

// Takes the link client's reports and drops them.
class TNoQueue final : public TObserver
{
public:
    TNoQueue() : TBaseClass("TNoQueue") {}
    std::uint32_t PostMessageA(std::uint16_t, std::uint32_t, const T_MessageData*, TBaseClass*) override
    {
        return 1;
    }
    using TObserver::PostMessageA;
    std::uint32_t DeleteMessages(const TBaseClass*) override { return 0; }
    std::uint32_t FlushMessages(const TBaseClass*) override { return 0; }
};

// The main window without windows: its open location, prompts and the entity operations the
// answer handlers call, each counted.
class THost final : public TConfigurationFileHost, public TVynLinkHost, public TVynShell, public TVynLocation
{
public:
    THost() { SetVynShell(this); }
    ~THost() override { SetVynShell(nullptr); }
    THost(const THost&) = delete;
    THost& operator=(const THost&) = delete;

    // TConfigurationFileHost
    int MessageDlg(const std::string&, T_MsgDlgType, T_MsgDlgButtons) override { return MR_NO; }
    bool PasswordQuery(const std::string&, const std::string&, std::string& value) override
    {
        if (wrongPasswords == 0)
            return false;
        --wrongPasswords;
        value = "fout";
        return true;
    }
    std::string DataPassword() const override { return {}; }
    void SetDataPassword(const std::string&) override {}
    void KeyRecord(std::string_view text, T_EncryptionKey& key) const override { DeriveKeyRecord(key, text); }
    T_SiteData SiteData(const TVynLocation&) const override { return {}; }

    // TVynLinkHost
    Platform::HWND MainWindow() const override { return nullptr; }
    std::string MacAddress() const override { return {}; }
    std::string Msn(unsigned) const override { return {}; }
    void SetMsn(unsigned, const std::string&) override { ++handled; }
    std::string Clip(unsigned) const override { return {}; }
    void SetClip(unsigned, const std::string&) override { ++handled; }
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override
    {
        ++handled;
        return HeadlessEntities::GetOrCreateEntity(configuration, cls, type, number);
    }
    void CommitEntity(TVynEntity* entity) override
    {
        ++handled;
        HeadlessEntities::CommitEntity(configuration, entity);
    }
    void RemoveEntity(T_VynClass cls, std::uint32_t number) override
    {
        ++handled;
        HeadlessEntities::RemoveEntity(configuration, cls, number);
    }
    void AddUnsupportedEntity(const char*) override { ++handled; }
    void ReportUnsupportedEntities() override { ++handled; }

    // TVynShell
    TVynLocation* CurrentLocation() const override { return const_cast<THost*>(this); }
    bool Connected() const override { return false; }
    int MessageDlg(const char*, T_MsgDlgType, T_MsgDlgButtons) override { return MR_NO; }
    void PostToAllForms(std::uint32_t, std::uintptr_t, std::intptr_t) override { ++handled; }
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override
    {
        return entity->DisplayName(numbered);
    }

    // TVynLocation
    std::int16_t ProductCode() const override { return productCode; }
    T_FirmwareVersion FirmwareVersion() const override { return {2, 0x41}; }
    std::uint32_t VersionRange() const override { return 2; }
    TVynDB* Configuration() const override { return configuration; }
    bool IsEntitySupported(const TVynEntity* entity) const override { return entity != nullptr; }
    int MaxPacCount() const override { return 8; }

    int wrongPasswords{0};
    std::int16_t productCode{9620};
    TVynDB* configuration{nullptr};
    // Calls of the handlers into the window.
    std::size_t handled{0};
};

// The link client and its window, made once: its parser carries the answer grammar.
struct TReader
{
    TNoQueue queue;
    THost host;
    // Entities in the configuration after the last read.
    std::size_t entitiesRead{0};
    TVynXmlClient client{&queue, &host,
                         []
                         {
                             T_EncryptionKey key;
                             DefaultKeyRecord(key);
                             return key;
                         }()};
};

inline TReader& Reader()
{
    // Kept to the end of the process: the client's class threads outlive any one input.
    static TReader* reader = new TReader;
    return *reader;
}

inline std::size_t EntityCount(const TVynDB& configuration)
{
    std::size_t n = 0;
    for (const TVynList* list = configuration.FirstList(); list; list = list->Next())
        n += list->Size();
    return n;
}

inline bool HoldsDefaultKey(TEncryption& cipher)
{
    T_EncryptionKey key;
    DefaultKeyRecord(key);
    const std::unique_ptr<TEncryption> fresh(TEncryption::Create(&key));
    unsigned char mine[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char theirs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cipher.Encrypt(mine, 8);
    fresh->Encrypt(theirs, 8);
    return std::memcmp(mine, theirs, 8) == 0;
}

// The file's bytes for the mode.
inline std::vector<unsigned char> FileBytes(std::uint8_t mode, const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> document(data, data + size);
    if (mode % 3 == 0)
        return document;
    T_EncryptionKey key;
    DefaultKeyRecord(key);
    const std::unique_ptr<TEncryption> cipher(TEncryption::Create(&key));
    document.resize((document.size() + 7) / 8 * 8, 0);
    cipher->Encrypt(document.data(), document.size());
    if (mode % 3 == 1)
        return document;
    std::vector<unsigned char> file(signedDocumentOffset + document.size());
    std::memcpy(file.data(), configurationSignature, signatureLength);
    std::memcpy(file.data() + signatureLength, configurationSignature, signatureLength);
    cipher->Encrypt(file.data() + signatureLength, signatureLength);
    if (!document.empty())
        std::memcpy(file.data() + signedDocumentOffset, document.data(), document.size());
    return file;
}

inline bool Run(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return true;
    const std::uint8_t mode = data[0];
    const std::vector<unsigned char> bytes = FileBytes(mode, data + 1, size - 1);

    static const std::string path = []
    {
        std::string pattern = "/tmp/winvyn-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        return pattern;
    }();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return true;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written)
        return true;

    T_EncryptionKey key;
    DefaultKeyRecord(key);
    const std::unique_ptr<TEncryption> cipher(TEncryption::Create(&key));
    TReader& reader = Reader();
    TVynDB configuration;
    reader.host.configuration = &configuration;
    reader.host.handled = 0;
    reader.host.wrongPasswords = (mode & 4) ? 1 : 0;
    reader.host.productCode = (mode & 8) ? 9120 : 9620;
    TConfigurationFile file(*cipher, *reader.client.Parser(), reader.client, reader.host);
    const bool read = file.LoadConfigurationFile(path, "", true);
    reader.host.configuration = nullptr;
    reader.entitiesRead = EntityCount(configuration);
    if (!HoldsDefaultKey(*cipher))
        return false;
    if (!read && (reader.host.handled != 0 || reader.entitiesRead != 0))
        return false;
    return read == (file.LastRead() == T_ConfigurationRead::Read);
}
} // namespace ConfigurationFileFuzz
