#pragma once

#include "kov/crypto/Encryption.h"

#include <cstdint>
#include <optional>

namespace KovLibrary
{

// Single-DES round keys: 16 rounds of two words each, for enciphering and (the same
// rounds in reverse order) for deciphering.
struct des_context
{
    std::uint32_t esk[32];
    std::uint32_t dsk[32];
};

// Triple-DES (EDE) round keys: the three stages' 48 rounds each way.
struct des3_context
{
    std::uint32_t esk[96];
    std::uint32_t dsk[96];
};

// DES and EDE triple DES for ENC_DES, ENC_3DES_2KEYS and ENC_3DES_3KEYS: whole 8-byte
// blocks in place, each on its own, byte 0 the most significant byte of the block.
// Parity bits are ignored and weak keys are accepted.
class TDesCrypt final : public TEncryption
{
public:
    static constexpr const char* className = "TDesCrypt";

    // Stays without a key schedule when the record is of another type.
    explicit TDesCrypt(const T_EncryptionKey* key);
    ~TDesCrypt() override;
    TDesCrypt(const TDesCrypt&) = delete;
    TDesCrypt& operator=(const TDesCrypt&) = delete;

    using TEncryption::Decrypt;
    using TEncryption::Encrypt;

    // The length rounded down to whole blocks; 0 without a key schedule. Trailing
    // bytes are left as they are.
    unsigned long Encrypt(unsigned char* data, unsigned long length) override;
    // As Encrypt, except that a length below 8 is returned unchanged, touching nothing.
    unsigned long Decrypt(unsigned char* data, unsigned long length) override;
    bool SetKey(const T_EncryptionKey* key) override;
    std::uint8_t BlockSize() override { return 8; }

    // The 16 enciphering round keys of one 8-byte key into sk[32].
    static void DesMainKs(std::uint32_t sk[32], const unsigned char key[8]);
    static void DesSetKey(des_context* ctx, const unsigned char key[8]);
    // One block; input and output may be the same place.
    static void DesCrypt(const std::uint32_t sk[32], const unsigned char input[8], unsigned char output[8]);
    static void DesEncrypt(const des_context* ctx, const unsigned char input[8], unsigned char output[8]);
    static void DesDecrypt(const des_context* ctx, const unsigned char input[8], unsigned char output[8]);
    // E_K1 D_K2 E_K1.
    static void Des3Set2Keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8]);
    // E_K3 D_K2 E_K1.
    static void Des3Set3Keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8],
                             const unsigned char key3[8]);
    // One triple-DES block with a 96-word schedule; input and output may be the same place.
    static void Des3Crypt(const std::uint32_t sk[96], const unsigned char input[8], unsigned char output[8]);

private:
    void Release();

    std::optional<des_context> m_des;
    std::optional<des3_context> m_des3;
};

} // namespace KovLibrary
