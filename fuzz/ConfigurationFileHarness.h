#pragma once
// One read of a configuration file made of outside bytes, shared by the fuzz target and its
// replay test. Input: a mode byte, then the bytes.
//   mode % 3 == 0  the bytes are the file
//   mode % 3 == 1  the bytes are a document, enciphered under the default key (an unsigned file)
//   mode % 3 == 2  the same behind a signature pair for the empty data password
//   mode & 4       the user gives one wrong password, then declines to retry (else cancels)
// Whatever the bytes: no crash, the cipher holds the default key afterwards, and a file that
// was not read reached no handler.
// Run returns false when a property fails; a crash or sanitizer report is a failure too.

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/model/XmlVocabulary.h"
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

struct TCounter
{
    std::size_t elements{0};
    static std::uint16_t OnElement(T_XmlInstance* instance, T_XmlElement*, bool, bool)
    {
        if (instance && instance->instance)
            ++static_cast<TCounter*>(instance->instance)->elements;
        return 0;
    }
};

inline constexpr _xmlFnc countingTable[] = {
    {0, nullptr, TCounter::OnElement, nullptr, false},
};

class THost final : public TConfigurationFileHost
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, std::uint16_t) override { return MR_NO; }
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

    int wrongPasswords{0};
};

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
    TCounter counter;
    T_XmlClient client{countingTable, XmlKeywords, &counter};
    TXmlParser parser(&client);
    TMutex lock;
    THost host;
    host.wrongPasswords = (mode & 4) ? 1 : 0;
    TConfigurationFile file(*cipher, parser, lock, host);
    const bool read = file.LoadConfigurationFile(path, "", true);
    if (!HoldsDefaultKey(*cipher))
        return false;
    if (!read && counter.elements != 0)
        return false;
    return read == (file.LastRead() == T_ConfigurationRead::Read);
}
} // namespace ConfigurationFileFuzz
