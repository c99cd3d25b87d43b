#pragma once

#include "kov/crypto/Encryption.h"

#include <cstdint>

namespace KovLibrary
{

// AES round keys: the key expansion (44, 52 or 60 words), the equivalent inverse
// cipher's round keys derived from it, and the number of rounds (0 until built).
struct aes_context
{
    std::uint32_t erk[60];
    std::uint32_t drk[60];
    int nr;
};

// AES with 128-, 192- or 256-bit keys for ENC_AES: whole 16-byte blocks in place, each
// on its own. An object whose key length is not one of those three holds no round
// keys, processes nothing and returns 0.
class TAesCrypt final : public TEncryption
{
public:
    static constexpr const char* className = "TAesCrypt";

    // Keys from Key and KeyBits without looking at the record's type.
    explicit TAesCrypt(const T_EncryptionKey* key);
    ~TAesCrypt() override;
    TAesCrypt(const TAesCrypt&) = delete;
    TAesCrypt& operator=(const TAesCrypt&) = delete;

    using TEncryption::Decrypt;
    using TEncryption::Encrypt;

    // The length rounded down to whole blocks; trailing bytes are left as they are.
    unsigned long Encrypt(unsigned char* data, unsigned long length) override;
    // As Encrypt, except that a length below 16 is returned unchanged, touching nothing.
    unsigned long Decrypt(unsigned char* data, unsigned long length) override;
    // False for another type, keeping the old key; false for an ENC_AES record with a
    // bad KeyBits, leaving the object without a key.
    bool SetKey(const T_EncryptionKey* key) override;
    std::uint8_t BlockSize() override { return 16; }

    // 0 after building both round-key sets; 1 for a length other than 128, 192 or 256,
    // with nothing built.
    static int AesSetKey(aes_context* ctx, const unsigned char* key, int nbits);
    // One block each; input and output may be the same place.
    static void AesEncrypt(const aes_context* ctx, const unsigned char input[16], unsigned char output[16]);
    static void AesDecrypt(const aes_context* ctx, const unsigned char input[16], unsigned char output[16]);

private:
    bool Build(const T_EncryptionKey* key);

    aes_context m_context{};
    bool m_keyed{false};
};

} // namespace KovLibrary
