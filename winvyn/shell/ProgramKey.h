#pragma once

#include "kov/crypto/Encryption.h"
#include "winvyn/model/ProgramSettings.h"

#include <string>
#include <string_view>

// The program's key records and the text cipher on top of them. Every key the program uses
// is the default key record (three-key triple DES, keys from the settings) or that record
// with a text laid over its key bytes.

// Sets the type to three-key triple DES and the 24 key bytes to the settings' keys; the rest
// of the record stays as the caller left it.
void DefaultKeyRecord(KovLibrary::T_EncryptionKey& key, const T_ProgramSettings& settings = {});
// The default record with the text's bytes XORed over its 24 key bytes, the text repeated
// when shorter; an empty text gives the default record. Never stored.
void DeriveKeyRecord(KovLibrary::T_EncryptionKey& key, std::string_view text,
                     const T_ProgramSettings& settings = {});
// Keys the cipher; false when the cipher refuses the record.
bool InstallDefaultKey(KovLibrary::TEncryption& cipher, const T_ProgramSettings& settings = {});
bool InstallDerivedKey(KovLibrary::TEncryption& cipher, std::string_view text,
                       const T_ProgramSettings& settings = {});

// Bytes 0 to 40 are written as "&" and the byte + 41, 128 to 167 as "'" and the byte + 169,
// 168 to 255 as "(" and the byte + 129 (mod 256); the rest as they are.
inline constexpr char textEscapes[] = {'&', '\'', '('};
// Plain bytes appended to every text before it is enciphered, so that even the empty text
// fills a cipher block and the tail left plain is never part of the text.
inline constexpr std::string_view textCipherSuffix = "WinVynKov1";

// The text with the suffix, enciphered with the cipher's current key and escaped into
// printable characters (41 to 128). At least 10 characters longer than the text.
std::string EncipherText(KovLibrary::TEncryption& cipher, std::string_view text);
// The reverse, under the same key; a text not made so gives an unusable text and no error
// (empty when it is shorter than the suffix).
std::string DecipherText(KovLibrary::TEncryption& cipher, std::string_view enciphered);
// Whether the plain text enciphers to exactly the enciphered one.
bool EncipherAndCompare(KovLibrary::TEncryption& cipher, std::string_view plain, std::string_view enciphered);
