/*
 * Builds cipher objects from key records, converts those records to and from their 40-byte packed
 * form, and supplies the buffer-level half of the cipher interface. Create picks the class from
 * the record's type, and the caller then works through the virtual functions of the object it
 * owns. The buffer overloads check for null, pad with zeros when enciphering, and pass the
 * buffer's memory to the raw-pointer overload of the concrete cipher.
 */
#include "kov/crypto/Encryption.h"

#include "kov/crypto/AesCrypt.h"
#include "kov/crypto/DesCrypt.h"
#include "kov/crypto/KovCrypt.h"
#include "kov/crypto/Rsa.h"
#include "kov/runtime/Buffer.h"

#include <cstring>
#include <new>
#include <string.h>

namespace KovLibrary
{

namespace
{
constexpr std::size_t keyOffset = 4;
constexpr std::size_t keyBitsOffset = 36;

template <typename Cipher> TEncryption* Make(const T_EncryptionKey* key)
{
    try
    {
        return new Cipher(key);
    }
    catch (const std::bad_alloc&)
    {
        // Only a failed allocation becomes null; any other exception from the cipher's constructor
        // reaches the caller.
        return nullptr;
    }
}
} // namespace

void T_EncryptionKey::ToBytes(unsigned char* bytes) const
{
    std::memset(bytes, 0, packedSize);
    bytes[0] = Type;
    if (Type != ENC_RSA)
        std::memcpy(bytes + keyOffset, Key, sizeof Key);
    // Split by hand, so the packed form is the same on any host: 256 gives 0x00, then 0x01.
    bytes[keyBitsOffset] = static_cast<unsigned char>(KeyBits & 0xff);
    bytes[keyBitsOffset + 1] = static_cast<unsigned char>(KeyBits >> 8);
}

T_EncryptionKey T_EncryptionKey::FromBytes(const unsigned char* bytes)
{
    T_EncryptionKey key;
    key.Type = bytes[0];
    std::memcpy(key.Key, bytes + keyOffset, sizeof key.Key);
    key.KeyBits = static_cast<std::uint16_t>(bytes[keyBitsOffset] | bytes[keyBitsOffset + 1] << 8);
    return key;
}

TEncryption::TEncryption(const T_EncryptionKey*) : TBaseClass(className) {}

TEncryption* TEncryption::Create(const T_EncryptionKey* key)
{
    if (!key)
        return nullptr;
    switch (key->Type)
    {
    case ENC_DES:
    case ENC_3DES_2KEYS:
    case ENC_3DES_3KEYS:
        return Make<TDesCrypt>(key);
    case ENC_KOV:
        return Make<TKovCrypt>(key);
    case ENC_AES:
        return Make<TAesCrypt>(key);
    case ENC_RSA:
        return TRsaCrypt::Create(key);
    default:
        return nullptr;
    }
}

unsigned long TEncryption::Encrypt(TBuffer* buffer)
{
    if (!buffer)
        return 0;
    static constexpr unsigned char zeros[256] = {};
    const std::uint8_t block = BlockSize() ? BlockSize() : 1;
    const std::uint32_t length = buffer->Len();
    const std::uint8_t remainder = static_cast<std::uint8_t>(length % block);
    // With 8-byte blocks, 13 bytes have remainder 5 and get 3 zeros; a length that is already
    // whole gets none.
    if (remainder)
        buffer->Set(length, zeros, static_cast<std::uint8_t>(block - remainder));
    return Encrypt(buffer->Data(), buffer->Len());
}

unsigned long TEncryption::Decrypt(TBuffer* buffer)
{
    if (!buffer)
        return 0;
    return Decrypt(buffer->Data(), buffer->Len());
}

void WipeKeyMaterial(void* bytes, std::size_t length)
{
    explicit_bzero(bytes, length);
}

} // namespace KovLibrary
