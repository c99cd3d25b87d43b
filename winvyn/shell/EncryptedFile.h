#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Buffer.h"
#include "winvyn/shell/WinVynDB.h"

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
bool WriteEncryptedFile(const std::string& path, KovLibrary::TBuffer& buffer, KovLibrary::TEncryption& cipher,
                        T_RenameFunction rename = nullptr);

enum class T_FileRead
{
    Read,
    Missing,    // no such file
    Unreadable, // there, but it could not be read
};
// Appends the deciphered whole 8-byte blocks of the file to the buffer as one block; a short
// block at the end is left out.
T_FileRead ReadEncryptedFile(const std::string& path, KovLibrary::TBuffer& buffer,
                             KovLibrary::TEncryption& cipher);

inline constexpr const char* customersDbName = "Customers.db";

// The program database of the folder. Read: db holds it. Missing: db is a new, empty database.
// Unreadable (wrong key, damaged, cut short): db is null, and the file must not be written
// over, so that nothing the user had is lost.
T_FileRead LoadProgramDatabase(const std::string& folder, KovLibrary::TEncryption& cipher,
                               std::unique_ptr<TWinVynDB>& db);
// Writes the database whole into Customers.db of its program folder; false when it could not
// be written (the caller shows "Kan database niet aanmaken!"; the old file stays).
bool SaveProgramDatabase(const TWinVynDB& db, KovLibrary::TEncryption& cipher,
                         T_RenameFunction rename = nullptr);
