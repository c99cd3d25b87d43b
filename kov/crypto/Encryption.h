#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstddef>
#include <cstdint>

namespace KovLibrary
{

class TBuffer;

// Cipher selectors of T_EncryptionKey::Type.
enum : std::uint8_t
{
    ENC_DES = 2,
    ENC_3DES_2KEYS = 3,
    ENC_3DES_3KEYS = 4,
    ENC_KOV = 5,
    ENC_AES = 6,
    ENC_RSA = 7,
};

// The key record that selects and keys a cipher; a plain value, copied freely.
// DES family: K1, K2, K3 in Key bytes 0-7, 8-15, 16-23. ENC_KOV: a 16-bit key in Key
// bytes 0 and 1, least significant first. ENC_AES: the first KeyBits / 8 bytes of Key.
// ENC_RSA: Primes overlays Key with two prime texts the record does not own; they must
// live until the cipher's constructor or SetKey returns.
struct T_EncryptionKey
{
    // The record as files and peers see it: type byte, three zero bytes, the 32 key
    // bytes, KeyBits least significant byte first, two zero bytes.
    static constexpr std::size_t packedSize = 40;

    std::uint8_t Type{0};
    union
    {
        alignas(void*) std::uint8_t Key[32]{};
        const char* Primes[2];
    };
    std::uint16_t KeyBits{0};

    // Writes packedSize bytes. An ENC_RSA record packs with a zero key area: its
    // pointers mean nothing outside this process.
    void ToBytes(unsigned char* bytes) const;
    // Reads packedSize bytes.
    static T_EncryptionKey FromBytes(const unsigned char* bytes);
};

// The one cipher interface. Encrypt and Decrypt work in place, electronic code book
// only, and keep no state between calls: one object may serve several threads as long
// as SetKey and the destructor never overlap another call.
class TEncryption : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TEncryption";

    // A new cipher chosen by key->Type, keyed from the record; null for a type without
    // a cipher, a null record or a failed allocation. The caller owns and deletes it.
    static TEncryption* Create(const T_EncryptionKey* key);

    ~TEncryption() override = default;

    // Both return the number of bytes processed; what happens to bytes past the last
    // whole block is the cipher's own.
    virtual unsigned long Encrypt(unsigned char* data, unsigned long length) = 0;
    virtual unsigned long Decrypt(unsigned char* data, unsigned long length) = 0;
    // False for a record of a type this class does not serve; the old key then stays.
    virtual bool SetKey(const T_EncryptionKey* key) = 0;
    virtual std::uint8_t BlockSize() = 0;

    // Pads the buffer's first block with zero bytes to a whole number of cipher blocks
    // and enciphers it in place. Takes the buffer's lock per call, not across the two
    // steps: the caller keeps other threads off the buffer meanwhile.
    virtual unsigned long Encrypt(TBuffer* buffer);
    // Deciphers the buffer's first block in place; its length and padding stay.
    unsigned long Decrypt(TBuffer* buffer);

protected:
    explicit TEncryption(const T_EncryptionKey* key);
};

// Overwrites key material in a way the optimiser keeps.
void WipeKeyMaterial(void* bytes, std::size_t length);

} // namespace KovLibrary
