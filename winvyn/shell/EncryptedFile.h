#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Buffer.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/WinVynDB.h"

#include <cstddef>
#include <memory>
#include <string>

// Enciphered files of the program (Customers.db): each buffer block is enciphered in 8-byte
// blocks, its last short block filled up with blanks. GUI thread only; a large file is
// enciphered by a few threads at once, so the cipher must not be re-keyed meanwhile (the
// calls return only when all are done).

// What puts a written file in place; std::rename unless a test sets another.
using T_RenameFunction = int (*)(const char* from, const char* to);

// Writes the buffer's blocks enciphered, removing them, to a new file beside the path, syncs
// it and renames it over the path; the folder is made when missing. False on any failure,
// which leaves the old file as it was. The buffer is emptied either way.
[[nodiscard]] bool WriteEncryptedFile(const std::string& path, KovLibrary::TBuffer& buffer,
                                      KovLibrary::TEncryption& cipher, T_RenameFunction rename = nullptr);

enum class T_FileRead
{
    Read,
    Missing,    // no such file
    Unreadable, // there, but it could not be read
    Changed,    // read, but not the bytes the program saved there (damaged, or changed outside it)
};
// Longest file read; a longer one is unreadable.
inline constexpr std::size_t maxEncryptedFile = 64u * 1024 * 1024;
// Appends the deciphered whole 8-byte blocks of the file to the buffer as one block; a short
// block at the end is left out. Only a regular file is read (a pipe or a device in its place
// is unreadable, and opening one never waits for a writer).
T_FileRead ReadEncryptedFile(const std::string& path, KovLibrary::TBuffer& buffer,
                             KovLibrary::TEncryption& cipher);

inline constexpr const char* customersDbName = "Customers.db";
// The last good copy of Customers.db beside it (TGoodCopy), so that a file damaged later on disk,
// or gone, does not cost the user every user and location.
inline constexpr const char* customersDbBackupName = "Customers.db.bak";

// The program database of the folder (from the file of that name in it: Customers.db or its
// copy). Read: db holds it. Changed: db holds it, but it is not a version the program saved
// there (TGoodCopy), so not to be taken for good. Missing: db is a new, empty database.
// Unreadable (wrong key, damaged, cut short, not a regular file): db is null, and the file must
// not be written over, so that nothing the user had is lost. known, when given, becomes what the
// program knows of the file read.
T_FileRead LoadProgramDatabase(const std::string& folder, KovLibrary::TEncryption& cipher,
                               std::unique_ptr<TWinVynDB>& db, const std::string& name = customersDbName,
                               T_KnownVersion* known = nullptr);
// Writes the buffer's blocks as WriteEncryptedFile to the path; the file it replaces becomes the
// good copy beside it when it is good, else it is kept aside (keptAside names it) and the copy
// stays (TGoodCopy::Replace, known as there). False only when the path could not be written; a
// copy that could not be written keeps what it had.
[[nodiscard]] bool WriteProgramDatabaseFile(const std::string& path, KovLibrary::TBuffer& buffer,
                                            KovLibrary::TEncryption& cipher,
                                            T_RenameFunction rename = nullptr,
                                            T_KnownVersion* known = nullptr,
                                            std::string* keptAside = nullptr);
// Writes the database whole into Customers.db of its program folder, and its backup; false when
// it could not be written (the caller shows "Kan database niet aanmaken!"; the old file stays).
[[nodiscard]] bool SaveProgramDatabase(const TWinVynDB& db, KovLibrary::TEncryption& cipher,
                                       T_RenameFunction rename = nullptr, std::string* keptAside = nullptr);
// Makes the good copy of Customers.db in the folder anew from it and forgets every other
// version (TGoodCopy::MakeCopyAnew): a copy that holds another data password would bring that
// one back. False when Customers.db is not good or the copy could not be made.
[[nodiscard]] bool MakeProgramDatabaseCopyAnew(const std::string& folder, KovLibrary::TEncryption& cipher);
