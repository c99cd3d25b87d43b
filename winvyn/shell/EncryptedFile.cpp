#include "winvyn/shell/EncryptedFile.h"

#include "kov/crypto/CipherWorkers.h"
#include "kov/runtime/FileReplacement.h"
#include "winvyn/model/GoodCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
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

// The format's check of a version of the program database in the folder: it reads whole.
TGoodCopy::T_IsGood ReadsWhole(const std::string& folder, TEncryption& cipher)
{
    return [folder, &cipher](std::vector<unsigned char>& data)
    {
        TBuffer document;
        DecipherInto(data, document, cipher);
        TWinVynDB db(folder);
        return db.ParseBuffer(&document);
    };
}
} // namespace

bool WriteEncryptedFile(const std::string& path, TBuffer& buffer, TEncryption& cipher,
                        T_RenameFunction rename)
{
    return ReplaceFile(path, EncipherBlocks(buffer, cipher), rename);
}

bool WriteProgramDatabaseFile(const std::string& path, TBuffer& buffer, TEncryption& cipher,
                              T_RenameFunction rename, T_KnownVersion* known, std::string* keptAside)
{
    const std::vector<unsigned char> bytes = EncipherBlocks(buffer, cipher);
    // Made first: the digests beside the file go there before it.
    if (!TFileReplacement::MakeFolders(TFileReplacement::FolderOf(path)))
        return false;
    const TGoodCopy::T_Replaced replaced = TGoodCopy::Replace(
        path, TFileDigest::Of(bytes.data(), bytes.size()),
        ReadsWhole(TFileReplacement::FolderOf(path), cipher),
        [&] { return ReplaceFile(path, bytes, rename); }, rename, known);
    if (keptAside)
        *keptAside = replaced.keptAside;
    return replaced.committed;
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
                               const std::string& name, T_KnownVersion* known)
{
    db.reset();
    // Whatever was known of the file goes with a read that fails.
    if (known)
        *known = {};
    const std::string path = folder + "/" + name;
    // Where the file lay before it is read: a file put in its place meanwhile is never taken
    // for the bytes read.
    struct stat info
    {
    };
    const bool placed = ::stat(path.c_str(), &info) == 0;
    std::vector<unsigned char> data;
    bool missing = false;
    if (!TGoodCopy::ReadFile(path, data, maxEncryptedFile, missing))
    {
        if (missing)
            db = std::make_unique<TWinVynDB>(folder);
        return missing ? T_FileRead::Missing : T_FileRead::Unreadable;
    }
    const std::string digest = TFileDigest::Of(data.data(), data.size());
    const bool changed =
        TGoodCopy::ProvenanceOf(folder + "/" + customersDbName, digest) == T_Provenance::Changed;
    TBuffer buffer;
    DecipherInto(data, buffer, cipher);
    auto loaded = std::make_unique<TWinVynDB>(folder);
    if (!loaded->ParseBuffer(&buffer))
        return T_FileRead::Unreadable;
    db = std::move(loaded);
    if (known && placed)
        *known = T_KnownVersion::Of(info, digest, !changed);
    return changed ? T_FileRead::Changed : T_FileRead::Read;
}

bool SaveProgramDatabase(const TWinVynDB& db, TEncryption& cipher, T_RenameFunction rename,
                         std::string* keptAside)
{
    TBuffer buffer;
    db.WriteXml(&buffer);
    return WriteProgramDatabaseFile(db.ProgramFolder() + "/" + customersDbName, buffer, cipher, rename,
                                    nullptr, keptAside);
}

bool MakeProgramDatabaseCopyAnew(const std::string& folder, TEncryption& cipher)
{
    return TGoodCopy::MakeCopyAnew(folder + "/" + customersDbName, ReadsWhole(folder, cipher));
}
