#include "winvyn/shell/EncryptedFile.h"

#include "kov/crypto/CipherWorkers.h"
#include "kov/runtime/FileReplacement.h"
#include "winvyn/model/GoodCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace KovLibrary;

namespace
{
constexpr std::size_t cipherBlock = 8;

std::vector<unsigned char> EncipherBlocks(TBuffer& buffer, TEncryption& cipher)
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
    return out;
}

bool ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes, T_RenameFunction rename)
{
    if (!TFileReplacement::MakeFolders(TFileReplacement::FolderOf(path)))
        return false;
    TFileReplacement file(path);
    return file.Write(bytes.data(), bytes.size()) && file.Commit(rename);
}

// Deciphers the whole 8-byte blocks in place and appends them to the buffer as one block; a
// short block at the end is left out.
void DecipherInto(std::vector<unsigned char>& data, TBuffer& buffer, TEncryption& cipher)
{
    data.resize(data.size() / cipherBlock * cipherBlock);
    if (data.empty())
        return;
    CipherBlocks(cipher, data.data(), data.size(), false);
    buffer.Append(data.data(), static_cast<std::uint32_t>(data.size()));
}
} // namespace

bool WriteEncryptedFile(const std::string& path, TBuffer& buffer, TEncryption& cipher,
                        T_RenameFunction rename)
{
    return ReplaceFile(path, EncipherBlocks(buffer, cipher), rename);
}

bool WriteProgramDatabaseFile(const std::string& path, TBuffer& buffer, TEncryption& cipher,
                              T_RenameFunction rename)
{
    const std::vector<unsigned char> bytes = EncipherBlocks(buffer, cipher);
    const std::string folder = TFileReplacement::FolderOf(path);
    const auto readsWhole = [&](std::vector<unsigned char>& data)
    {
        TBuffer document;
        DecipherInto(data, document, cipher);
        TWinVynDB db(folder);
        return db.ParseBuffer(&document);
    };
    return TGoodCopy::Replace(
        path, readsWhole, [&] { return ReplaceFile(path, bytes, rename); }, rename);
}

T_FileRead ReadEncryptedFile(const std::string& path, TBuffer& buffer, TEncryption& cipher)
{
    std::vector<unsigned char> data;
    bool missing = false;
    if (!TGoodCopy::ReadFile(path, data, maxEncryptedFile, missing))
        return missing ? T_FileRead::Missing : T_FileRead::Unreadable;
    DecipherInto(data, buffer, cipher);
    return T_FileRead::Read;
}

T_FileRead LoadProgramDatabase(const std::string& folder, TEncryption& cipher, std::unique_ptr<TWinVynDB>& db,
                               const std::string& name)
{
    db.reset();
    TBuffer buffer;
    const T_FileRead read = ReadEncryptedFile(folder + "/" + name, buffer, cipher);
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
    return WriteProgramDatabaseFile(db.ProgramFolder() + "/" + customersDbName, buffer, cipher, rename);
}
