#include "winvyn/shell/EncryptedFile.h"

#include "kov/crypto/CipherWorkers.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

namespace
{
constexpr std::size_t cipherBlock = 8;
} // namespace

bool WriteEncryptedFile(const std::string& path, TBuffer& buffer, TEncryption& cipher,
                        T_RenameFunction rename)
{
    // Each block is filled up to whole cipher blocks on its own, then all go through the
    // cipher at once.
    std::vector<unsigned char> out;
    out.reserve(buffer.Total() + cipherBlock * buffer.Count());
    while (buffer.Count() > 0)
    {
        const TBufferData* block = buffer.First();
        const std::size_t start = out.size();
        out.insert(out.end(), block->Data(), block->Data() + block->Length());
        out.resize(start + (block->Length() + cipherBlock - 1) / cipherBlock * cipherBlock, ' ');
        buffer.Remove();
    }
    CipherBlocks(cipher, out.data(), out.size(), true);

    if (!TFileReplacement::MakeFolders(TFileReplacement::FolderOf(path)))
        return false;
    TFileReplacement file(path);
    return file.Write(out.data(), out.size()) && file.Commit(rename);
}

T_FileRead ReadEncryptedFile(const std::string& path, TBuffer& buffer, TEncryption& cipher)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? T_FileRead::Missing : T_FileRead::Unreadable;
    std::vector<unsigned char> data;
    unsigned char chunk[4096];
    bool failed = false;
    for (;;)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    if (failed)
        return T_FileRead::Unreadable;
    data.resize(data.size() / cipherBlock * cipherBlock);
    if (!data.empty())
    {
        CipherBlocks(cipher, data.data(), data.size(), false);
        buffer.Append(data.data(), static_cast<std::uint32_t>(data.size()));
    }
    return T_FileRead::Read;
}

T_FileRead LoadProgramDatabase(const std::string& folder, TEncryption& cipher, std::unique_ptr<TWinVynDB>& db)
{
    db.reset();
    TBuffer buffer;
    const T_FileRead read = ReadEncryptedFile(folder + "/" + customersDbName, buffer, cipher);
    if (read == T_FileRead::Unreadable)
        return read;
    auto loaded = std::make_unique<TWinVynDB>(folder);
    if (read == T_FileRead::Read && !loaded->ParseBuffer(&buffer))
        return T_FileRead::Unreadable;
    db = std::move(loaded);
    return read;
}

bool SaveProgramDatabase(const TWinVynDB& db, TEncryption& cipher, T_RenameFunction rename)
{
    TBuffer buffer;
    db.WriteXml(&buffer);
    return WriteEncryptedFile(db.ProgramFolder() + "/" + customersDbName, buffer, cipher, rename);
}
