#pragma once

#include "kov/crypto/Encryption.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/model/TextTables.h"

#include <optional>
#include <string>

// Secrets of the program database that only this machine can read: enciphered under the key
// derived from a network adapter's MAC text and stored as hexadecimal text. The key is built
// when needed and never stored; the cipher holds its default key again afterwards.

// The position of the adapter named (case aside) in the names; -1 when it is not there.
int FindAdapter(const TStrings& names, const std::string& name);
// Two upper-case hexadecimal digits per enciphered character; empty when the cipher refuses
// the key.
std::string EncipherForAdapter(KovLibrary::TEncryption& cipher, const std::string& mac,
                               const std::string& text, const T_ProgramSettings& settings);
// The text back; none when a pair is not hexadecimal. An odd last digit is ignored.
std::optional<std::string> DecipherForAdapter(KovLibrary::TEncryption& cipher, const std::string& mac,
                                              const std::string& hex, const T_ProgramSettings& settings);
