/*
 * Tests the cipher factory, the buffer form of Encrypt and Decrypt, and the packed form of the key
 * record. The buffer form works on the first block only: Encrypt pads it to whole cipher blocks,
 * and Decrypt leaves the padding in place. The factory returns null for a type it has no cipher
 * for, so callers must check the pointer first.
 */
#include "kov/crypto/Encryption.h"

#include "CipherTestSupport.h"
#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KovLibrary;
using namespace CipherTest;

namespace
{
// Building the string from pointer and length keeps the zero bytes that padding adds; reading it
// as a C string would stop at the first one.
std::string First(TBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Len());
}

const Bytes desKeys = FromHex("0123456789abcdef23456789abcdef01456789abcdef0123");
} // namespace

TEST(Encryption, FactoryChoosesByType)
{
    struct Case
    {
        std::uint8_t type;
        const char* className;
    };
    for (Case c : {Case{ENC_DES, "TDesCrypt"}, Case{ENC_3DES_2KEYS, "TDesCrypt"},
                   Case{ENC_3DES_3KEYS, "TDesCrypt"}, Case{ENC_KOV, "TKovCrypt"}, Case{ENC_AES, "TAesCrypt"},
                   Case{0, nullptr}, Case{1, nullptr}, Case{8, nullptr}, Case{255, nullptr}})
    {
        CipherPtr cipher = Create(MakeKey(c.type, desKeys, 256));
        if (!c.className)
        {
            EXPECT_FALSE(cipher) << int{c.type};
            continue;
        }
        ASSERT_TRUE(cipher) << int{c.type};
        EXPECT_STREQ(cipher->ClassName(), c.className);
    }
    EXPECT_EQ(TEncryption::Create(nullptr), nullptr);
}

TEST(Encryption, BufferBlockIsPaddedToWholeCipherBlocks)
{
    struct Case
    {
        std::uint8_t type;
        std::string plain;
        std::size_t padded;
    };
    // Padding adds only what is missing: 13 bytes become 16 for triple DES and 17 become 32 for
    // AES, while 16 under DES stay 16 with no extra block.
    for (const Case& c :
         {Case{ENC_3DES_3KEYS, "Thirteen byte", 16}, Case{ENC_DES, "Sixteen bytes!!!", 16},
          Case{ENC_AES, "seventeen bytes!!", 32}, Case{ENC_KOV, "odd", 4}, Case{ENC_KOV, "even", 4}})
    {
        CipherPtr cipher = Create(MakeKey(c.type, desKeys, 128));
        TBuffer buffer;
        buffer.Append(c.plain.data(), static_cast<std::uint32_t>(c.plain.size()));
        buffer.Append("second", 6);

        EXPECT_EQ(cipher->Encrypt(&buffer), c.padded) << c.plain;
        ASSERT_EQ(buffer.Len(), c.padded);
        EXPECT_NE(First(buffer).substr(0, c.plain.size()), c.plain);

        EXPECT_EQ(cipher->Decrypt(&buffer), c.padded);
        // The padding is zero bytes and the true length is not stored, so a caller who needs it
        // must carry it separately.
        EXPECT_EQ(First(buffer), c.plain + std::string(c.padded - c.plain.size(), '\0'));
        // With the first block gone, the next one must be as it was appended, neither padded nor
        // encrypted.
        buffer.Remove();
        EXPECT_EQ(First(buffer), "second");
    }
}

TEST(Encryption, EmptyBufferIsNotPadded)
{
    CipherPtr cipher = Create(MakeKey(ENC_3DES_3KEYS, desKeys));
    TBuffer buffer;
    EXPECT_EQ(cipher->Encrypt(&buffer), 0u);
    EXPECT_EQ(cipher->Decrypt(&buffer), 0u);
    // Padding must not create a block where there was none.
    EXPECT_EQ(buffer.Count(), 0u);
    EXPECT_EQ(cipher->Encrypt(static_cast<TBuffer*>(nullptr)), 0u);
}

TEST(Encryption, DecryptOfAShortBlockLeavesIt)
{
    CipherPtr cipher = Create(MakeKey(ENC_3DES_3KEYS, desKeys));
    TBuffer buffer;
    buffer.Append("abcde", 5);
    // As with raw data, less than one cipher block is returned with its own length and unchanged.
    EXPECT_EQ(cipher->Decrypt(&buffer), 5u);
    EXPECT_EQ(First(buffer), "abcde");
}

TEST(Encryption, KeyRecordPacksToItsFortyByteForm)
{
    T_EncryptionKey key = MakeKey(ENC_AES, desKeys, 0x0100);
    // The three DES keys fill 24 of the 32 key bytes, so a mark in the last one proves that the
    // full array is packed.
    key.Key[31] = 0xee;
    unsigned char packed[T_EncryptionKey::packedSize];
    // The fill pattern would show up in any byte that ToBytes failed to write, such as the three
    // behind the type.
    std::memset(packed, 0xaa, sizeof packed);
    key.ToBytes(packed);

    const Bytes bytes(packed, packed + sizeof packed);
    EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.begin() + 4)), "06000000");
    EXPECT_EQ(ToHex(Bytes(bytes.begin() + 4, bytes.begin() + 28)), ToHex(desKeys));
    // The key starts at offset 4, so its byte 31 lies at 35.
    EXPECT_EQ(bytes[35], 0xee);
    // The key length is stored with its lowest byte first: 0x0100 becomes 00 01 00 00.
    EXPECT_EQ(ToHex(Bytes(bytes.begin() + 36, bytes.end())), "00010000");

    const T_EncryptionKey back = T_EncryptionKey::FromBytes(packed);
    EXPECT_EQ(back.Type, key.Type);
    EXPECT_EQ(back.KeyBits, key.KeyBits);
    EXPECT_EQ(std::memcmp(back.Key, key.Key, sizeof key.Key), 0);

    // Prime pointers mean nothing outside the process.
    T_EncryptionKey rsa{};
    rsa.Type = ENC_RSA;
    rsa.Primes[0] = "61";
    rsa.Primes[1] = "53";
    rsa.ToBytes(packed);
    // The buffer still held the AES key from above, so zeros here mean that ToBytes wrote over the
    // key field and did not merely skip it.
    EXPECT_EQ(Bytes(packed + 4, packed + 36), Bytes(32, 0));
}
