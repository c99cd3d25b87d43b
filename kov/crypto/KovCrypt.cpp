/*
 * Enciphers and deciphers byte ranges in place with two key bytes. Each byte is mixed with the
 * cipher byte before it, so both directions walk the range forward, and a range must be deciphered
 * from the same starting point and with the same key. Decrypt undoes the steps of Encrypt in
 * reverse order. Neither uses the 16-bit helpers.
 */
#include "kov/crypto/KovCrypt.h"

namespace KovLibrary
{

TKovCrypt::TKovCrypt(const T_EncryptionKey* key) : TBaseClass(className), TEncryption(key)
{
    Take(key);
}

TKovCrypt::~TKovCrypt()
{
    WipeKeyMaterial(&m_k0, sizeof m_k0);
    WipeKeyMaterial(&m_k1, sizeof m_k1);
}

void TKovCrypt::Take(const T_EncryptionKey* key)
{
    if (!key)
        return;
    m_k0 = key->Key[1];
    m_k1 = key->Key[0];
}

bool TKovCrypt::SetKey(const T_EncryptionKey* key)
{
    // The type is checked before anything is stored, so a refused record leaves the old key in
    // use.
    if (!key || key->Type != ENC_KOV)
        return false;
    Take(key);
    return true;
}

unsigned long TKovCrypt::Encrypt(unsigned char* data, unsigned long length)
{
    if (!data)
        return 0;
    std::uint8_t chain = m_k0;
    for (unsigned long i = 0; i < length; ++i)
    {
        // With k0 0x12 and k1 0x34, a first byte 0x41 becomes 0x53, 0x87 after the addition, 0x0F
        // rotated and 0xF0 swapped.
        std::uint8_t x = static_cast<std::uint8_t>((data[i] ^ chain) + m_k1);
        RotateLeft8(x);
        SwapNibbles(x);
        data[i] = x;
        chain = x;
    }
    return length;
}

unsigned long TKovCrypt::Decrypt(unsigned char* data, unsigned long length)
{
    if (!data)
        return 0;
    std::uint8_t chain = m_k0;
    for (unsigned long i = 0; i < length; ++i)
    {
        // Kept because data[i] is overwritten below, while the next byte still needs this cipher
        // byte as its chain value.
        const std::uint8_t y = data[i];
        std::uint8_t x = y;
        SwapNibbles(x);
        RotateRight8(x);
        data[i] = static_cast<std::uint8_t>((x - m_k1) ^ chain);
        chain = y;
    }
    return length;
}

void TKovCrypt::RotateLeft8(std::uint8_t& value)
{
    value = static_cast<std::uint8_t>(value << 1 | value >> 7);
}

void TKovCrypt::RotateRight8(std::uint8_t& value)
{
    value = static_cast<std::uint8_t>(value >> 1 | value << 7);
}

void TKovCrypt::RotateLeft16(std::uint16_t& value)
{
    value = static_cast<std::uint16_t>(value << 1 | value >> 15);
}

void TKovCrypt::RotateRight16(std::uint16_t& value)
{
    value = static_cast<std::uint16_t>(value >> 1 | value << 15);
}

void TKovCrypt::SwapNibbles(std::uint8_t& value)
{
    value = static_cast<std::uint8_t>(value << 4 | value >> 4);
}

void TKovCrypt::SwapBytes(std::uint16_t& value)
{
    value = static_cast<std::uint16_t>((value & 0x000f) << 12 | (value & 0x00f0) << 4 |
                                       (value & 0x0f00) >> 4 | (value & 0xf000) >> 12);
}

} // namespace KovLibrary
