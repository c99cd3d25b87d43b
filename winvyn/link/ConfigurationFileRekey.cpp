#include "winvyn/link/ConfigurationFile.h"

#include "kov/console/Console.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
constexpr std::size_t cipherBlock = 8;

class TDescriptor
{
public:
    explicit TDescriptor(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Handle() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

std::unique_ptr<TFileReplacement> TConfigurationFile::Reencipher(const std::string& path,
                                                                 const std::string& oldPassword,
                                                                 const std::string& newPassword,
                                                                 bool& skipped)
{
    skipped = false;
    std::vector<unsigned char> document;
    std::string oldDigest;
    {
        TDescriptor old(path);
        if (old.Handle() < 0)
            return nullptr;
        TFileStream stream(old.Handle());
        unsigned char head[signatureLength + 1]{};
        if (stream.ReadAt(head, signatureLength, 0) != static_cast<long>(signatureLength) ||
            std::strcmp(reinterpret_cast<const char*>(head), configurationSignature) != 0 ||
            !SignatureMatches(stream, oldPassword))
        {
            // A file that cannot be read at all is a failure, not one to pass over.
            unsigned char probe;
            skipped = stream.ReadAt(&probe, 1, 0) >= 0;
            return nullptr;
        }
        unsigned char start[signedDocumentOffset];
        if (stream.ReadAt(start, signedDocumentOffset, 0) != static_cast<long>(signedDocumentOffset) ||
            !stream.ReadRest(signedDocumentOffset, maxDocument, document) || document.size() > maxDocument)
            return nullptr;
        TFileDigest digest;
        digest.Update(start, signedDocumentOffset);
        digest.Update(document.data(), document.size());
        oldDigest = digest.Text();
    }
    // Blocks are enciphered one by one, so each is deciphered and enciphered again in place; a
    // trailing partial block was never read and stays as it is.
    const std::size_t whole = document.size() - document.size() % cipherBlock;
    unsigned char signature[signatureLength];
    std::memcpy(signature, configurationSignature, signatureLength);
    {
        TLockGuard guard(m_lock);
        InstallKey(oldPassword);
        m_cipher.Decrypt(document.data(), whole);
        InstallKey(newPassword);
        m_cipher.Encrypt(document.data(), whole);
        m_cipher.Encrypt(signature, signatureLength);
        InstallKey({});
    }
    auto file = std::make_unique<TFileReplacement>(path);
    if (!file->IsOpen())
        return nullptr;
    TFileStream stream(file->Handle(), m_failAt);
    stream.Write(reinterpret_cast<const unsigned char*>(configurationSignature), signatureLength);
    stream.Write(signature, signatureLength);
    stream.Write(document.data(), document.size());
    // Synced and closed at once: the renames come only when every file is on disk, and a
    // data folder of more files than the process may hold open is enciphered all the same.
    if (!stream.Flush() || !file->Close())
        return nullptr;
    // Vouched for only when the old version was one the program wrote: a damaged one (or one
    // changed outside) carries its damage over and stays judged, so that its copy is offered.
    // With nothing kept beside, the format judges the new version as it did the old one.
    const std::string main = TGoodCopy::FileOf(path);
    if (TGoodCopy::ProvenanceOf(main, oldDigest) != T_Provenance::Written)
        return file;
    // Known beside the file before it is put in place, so that no crash leaves it taken for a
    // changed one.
    TFileDigest digest;
    digest.Update(reinterpret_cast<const unsigned char*>(configurationSignature), signatureLength);
    digest.Update(signature, signatureLength);
    digest.Update(document.data(), document.size());
    if (!TGoodCopy::Expect(main, digest.Text()))
        return nullptr;
    return file;
}

T_ReencipherResult TConfigurationFile::ReencipherFiles(const std::vector<std::string>& paths,
                                                       const std::string& oldPassword,
                                                       const std::string& newPassword,
                                                       const T_BeforePutInPlace& beforePutInPlace)
{
    T_ReencipherResult result;
    std::vector<std::pair<std::string, std::unique_ptr<TFileReplacement>>> written;
    std::set<std::string> seen;
    for (const std::string& path : paths)
    {
        // A second replacement of a path would take the first one's closed new file for a
        // left one.
        if (!seen.insert(path).second)
            continue;
        bool skipped = false;
        std::unique_ptr<TFileReplacement> file = Reencipher(path, oldPassword, newPassword, skipped);
        if (file)
        {
            written.emplace_back(path, std::move(file));
        }
        else if (skipped)
        {
            result.skipped.push_back(path);
        }
        else
        {
            // The files written so far go with their replacements: nothing has changed.
            result.failed = path;
            return result;
        }
    }
    if (beforePutInPlace)
    {
        std::vector<std::string> names;
        for (const auto& [path, file] : written)
            names.push_back(path);
        result.failed = beforePutInPlace(names);
        if (!result.failed.empty())
            return result;
    }
    std::set<std::string> folders;
    for (auto& [path, file] : written)
    {
        if (!result.failed.empty())
        {
            result.unchanged.push_back(path);
            continue;
        }
        if (!file->Commit(m_rename, false))
        {
            result.failed = path;
            result.unchanged.push_back(path);
            continue;
        }
        folders.insert(TFileReplacement::FolderOf(path));
        if (m_console)
            m_console->Print(1, "Enciphered anew %s\n", path.c_str());
        result.reenciphered.push_back(path);
    }
    // Not in place yet: a rename that may not outlast a power cut, or a version replaced that
    // is still taken for the program's own.
    for (const std::string& folder : folders)
        if (!TFileReplacement::SyncFolder(folder) && result.failed.empty())
            result.failed = folder;
    for (const std::string& path : seen)
        if (result.failed.empty() && !TGoodCopy::Settle(TGoodCopy::FileOf(path)))
            result.failed = path;
    if (!result.failed.empty())
    {
        RollBack(result, oldPassword, newPassword);
        // The failure is told already; a digest not forgotten only keeps a version gone known.
        for (const std::string& path : seen)
            (void)TGoodCopy::Settle(TGoodCopy::FileOf(path));
    }
    return result;
}

std::string TConfigurationFile::SignatureUnder(const std::string& password)
{
    std::string signature(configurationSignature, signatureLength);
    TLockGuard guard(m_lock);
    InstallKey(password);
    m_cipher.Encrypt(reinterpret_cast<unsigned char*>(signature.data()), signatureLength);
    InstallKey({});
    return signature;
}

std::string TConfigurationFile::SignatureOf(const std::string& path)
{
    TDescriptor file(path);
    unsigned char head[signedDocumentOffset];
    if (file.Handle() < 0 ||
        ::pread(file.Handle(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head, configurationSignature, signatureLength) != 0)
        return {};
    return std::string(reinterpret_cast<const char*>(head) + encipheredSignatureOffset, signatureLength);
}

void TConfigurationFile::RollBack(T_ReencipherResult& result, const std::string& oldPassword,
                                  const std::string& newPassword)
{
    // Both passwords are at hand: the files put in place go back under the old one, which stays
    // the data password. Those that cannot be put back stay listed under the new one.
    std::vector<std::pair<std::string, std::unique_ptr<TFileReplacement>>> back;
    for (const std::string& path : result.reenciphered)
    {
        bool skipped = false;
        std::unique_ptr<TFileReplacement> file = Reencipher(path, newPassword, oldPassword, skipped);
        if (file)
            back.emplace_back(path, std::move(file));
    }
    std::vector<std::string> restored;
    std::set<std::string> folders;
    for (auto& [path, file] : back)
    {
        if (!file->Commit(m_rename, false))
            continue;
        if (m_console)
            m_console->Print(1, "Put back under the old password %s\n", path.c_str());
        restored.push_back(path);
        folders.insert(TFileReplacement::FolderOf(path));
    }
    // One whose rename may not outlast a power cut stays listed under the new password.
    for (const std::string& folder : folders)
        if (!TFileReplacement::SyncFolder(folder))
            std::erase_if(restored, [&](const std::string& path)
                          { return TFileReplacement::FolderOf(path) == folder; });
    // In the order of the list given.
    std::erase_if(result.reenciphered, [&](const std::string& path)
                  { return std::find(restored.begin(), restored.end(), path) != restored.end(); });
    result.unchanged.insert(result.unchanged.begin(), restored.begin(), restored.end());
}
