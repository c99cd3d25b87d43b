#pragma once

#include "kov/crypto/Encryption.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace CipherTest
{

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);
Bytes RandomBytes(std::mt19937_64& random, std::size_t n);

KovLibrary::T_EncryptionKey MakeKey(std::uint8_t type, const Bytes& key, std::uint16_t keyBits = 0);

struct CipherDeleter
{
    void operator()(KovLibrary::TEncryption* cipher) const { delete cipher; }
};
using CipherPtr = std::unique_ptr<KovLibrary::TEncryption, CipherDeleter>;

CipherPtr Create(const KovLibrary::T_EncryptionKey& key);

// OpenSSL's ECB over whole blocks, no padding: the reference our ciphers are held against.
// Null result (empty) with ok false when OpenSSL has no such cipher (single DES needs the
// legacy provider).
Bytes OpenSslEcb(const char* name, const Bytes& key, const Bytes& input, bool encrypt, bool* ok = nullptr);

} // namespace CipherTest
