#pragma once

#include "kov/crypto/Encryption.h"

#include <cstdint>

namespace KovLibrary
{

// The makers' byte scrambler for ENC_KOV, with a 16-bit key: every byte of a range is
// enciphered, chained with the previous cipher byte, and the chain restarts from the
// key at every call. Light obfuscation, not a secure cipher.
class TKovCrypt final : public TEncryption
{
public:
    static constexpr const char* className = "TKovCrypt";

    // Takes the key from Key bytes 0 and 1 without looking at the record's type.
    explicit TKovCrypt(const T_EncryptionKey* key);
    ~TKovCrypt() override;

    using TEncryption::Decrypt;
    using TEncryption::Encrypt;

    // Both process all length bytes and return length.
    unsigned long Encrypt(unsigned char* data, unsigned long length) override;
    unsigned long Decrypt(unsigned char* data, unsigned long length) override;
    bool SetKey(const T_EncryptionKey* key) override;
    // Makes Encrypt(TBuffer*) pad an odd-length block with one zero byte.
    std::uint8_t BlockSize() override { return 2; }

    static void RotateLeft8(std::uint8_t& value);
    static void RotateRight8(std::uint8_t& value);
    static void RotateLeft16(std::uint16_t& value);
    static void RotateRight16(std::uint16_t& value);
    static void SwapNibbles(std::uint8_t& value);
    // Reverses the order of the four 4-bit groups: 0x1234 becomes 0x4321.
    static void SwapBytes(std::uint16_t& value);

private:
    void Take(const T_EncryptionKey* key);

    // k0, the key's high byte, starts the chain; k1, its low byte, is the addend.
    std::uint8_t m_k0{0};
    std::uint8_t m_k1{0};
};

} // namespace KovLibrary
