/*
 * Tests the AES cipher in electronic code book mode, through the cipher object and through the
 * static block functions beneath it. Fixed vectors pin down each key size, and random data is
 * compared with OpenSSL. The other tests settle the edges: bytes after the last whole block stay
 * as they are, and a refused key either leaves the old one in force or stops all processing,
 * depending on why it was refused. Data is encrypted and decrypted in place, and the calls return
 * a byte count.
 */
#include "kov/crypto/AesCrypt.h"

#include "CipherTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace CipherTest;

namespace
{
const char* const examplePlain = "00112233445566778899aabbccddeeff";
// 32 bytes, enough for the longest key; 128 bits take the first 16 and 192 bits the first 24.
const char* const exampleKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
} // namespace

// The example vectors of the AES standard's appendix C, one per key size.
TEST(AesCrypt, KnownAnswersBothWays)
{
    struct Case
    {
        std::uint16_t bits;
        const char* cipher;
    };
    for (Case c :
         {Case{128, "69c4e0d86a7b0430d8cdb78070b4c55a"}, Case{192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
          Case{256, "8ea2b7ca516745bfeafc49904b496089"}})
    {
        CipherPtr cipher = Create(MakeKey(ENC_AES, FromHex(exampleKey), c.bits));
        ASSERT_TRUE(cipher);
        EXPECT_STREQ(cipher->ClassName(), "TAesCrypt");
        EXPECT_EQ(cipher->BlockSize(), 16);
        Bytes data = FromHex(examplePlain);
        EXPECT_EQ(cipher->Encrypt(data.data(), data.size()), 16u);
        EXPECT_EQ(ToHex(data), c.cipher) << c.bits;
        EXPECT_EQ(cipher->Decrypt(data.data(), data.size()), 16u);
        EXPECT_EQ(ToHex(data), examplePlain) << c.bits;

        // The 32-byte key area with KeyBits 128 or 192 uses only its first bytes.
        aes_context ctx;
        ASSERT_EQ(TAesCrypt::AesSetKey(&ctx, FromHex(exampleKey).data(), c.bits), 0);
        // The number of rounds follows from the key size: 128 / 32 + 6 = 10, then 12 for 192 bits
        // and 14 for 256.
        EXPECT_EQ(ctx.nr, c.bits / 32 + 6);
        Bytes block = FromHex(examplePlain);
        // Input and output are the same block, so this also covers working in place.
        TAesCrypt::AesEncrypt(&ctx, block.data(), block.data());
        EXPECT_EQ(ToHex(block), c.cipher);
        TAesCrypt::AesDecrypt(&ctx, block.data(), block.data());
        EXPECT_EQ(ToHex(block), examplePlain);
    }
}

TEST(AesCrypt, ElectronicCodeBookAndWholeBlocksOnly)
{
    CipherPtr cipher = Create(MakeKey(ENC_AES, FromHex(exampleKey), 256));
    Bytes data(32, 0x5a);
    cipher->Encrypt(data.data(), data.size());
    // Without chaining, two equal plain blocks give two equal cipher blocks.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 16, data.begin() + 16));

    struct Case
    {
        unsigned long length, encrypted, decrypted;
    };
    // For 20 bytes one block is processed and the last 4 are left alone, so both calls return 16.
    // Below one block the return values differ: for 15 bytes Encrypt returns 0 and Decrypt returns
    // 15, yet neither changes the data.
    for (Case c : {Case{20, 16, 16}, Case{15, 0, 15}, Case{0, 0, 0}, Case{48, 48, 48}})
    {
        Bytes plain(c.length);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<unsigned char>(3 * i + 1);
        Bytes work = plain;
        EXPECT_EQ(cipher->Encrypt(work.data(), c.length), c.encrypted) << c.length;
        EXPECT_TRUE(std::equal(work.begin() + c.encrypted, work.end(), plain.begin() + c.encrypted));
        // With nothing encrypted the data still equals the plain text, so the check applies only
        // from one block up.
        if (c.encrypted)
        {
            EXPECT_NE(work, plain);
        }
        EXPECT_EQ(cipher->Decrypt(work.data(), c.length), c.decrypted) << c.length;
        EXPECT_EQ(work, plain) << c.length;
    }
}

TEST(AesCrypt, SetKeyChecksTypeAndLength)
{
    CipherPtr cipher = Create(MakeKey(ENC_AES, FromHex(exampleKey), 128));
    T_EncryptionKey des = MakeKey(ENC_DES, Bytes(8, 1));
    // A key of another type is refused and the earlier 128-bit key stays in force, as the
    // unchanged answer below shows.
    EXPECT_FALSE(cipher->SetKey(&des));
    Bytes data = FromHex(examplePlain);
    cipher->Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), "69c4e0d86a7b0430d8cdb78070b4c55a");

    T_EncryptionKey aes256 = MakeKey(ENC_AES, FromHex(exampleKey), 256);
    EXPECT_TRUE(cipher->SetKey(&aes256));
    data = FromHex(examplePlain);
    cipher->Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), "8ea2b7ca516745bfeafc49904b496089");
}

// A key length the cipher does not know never leaves round keys that were not built in use.
TEST(AesCrypt, BadKeyLengthProcessesNothing)
{
    // Zeroed first, so that nr still being 0 afterwards shows that no refused length set a round
    // count.
    aes_context ctx{};
    for (int bits : {0, 64, 127, 129, 255, 512})
        EXPECT_EQ(TAesCrypt::AesSetKey(&ctx, FromHex(exampleKey).data(), bits), 1) << bits;
    EXPECT_EQ(ctx.nr, 0);

    CipherPtr fresh = Create(MakeKey(ENC_AES, FromHex(exampleKey), 100));
    // The object is created even with a key of 100 bits; it then reports 0 bytes and leaves the
    // data alone.
    ASSERT_TRUE(fresh);
    Bytes data(32, 0x11);
    EXPECT_EQ(fresh->Encrypt(data.data(), data.size()), 0u);
    EXPECT_EQ(fresh->Decrypt(data.data(), data.size()), 0u);
    EXPECT_EQ(data, Bytes(32, 0x11));

    CipherPtr rekeyed = Create(MakeKey(ENC_AES, FromHex(exampleKey), 256));
    T_EncryptionKey bad = MakeKey(ENC_AES, FromHex(exampleKey), 160);
    // Unlike a key of the wrong type, an AES key of a bad length also puts the earlier 256-bit key
    // out of use. Encrypt then returns 0 instead of carrying on with the old round keys.
    EXPECT_FALSE(rekeyed->SetKey(&bad));
    EXPECT_EQ(rekeyed->Encrypt(data.data(), data.size()), 0u);
    EXPECT_EQ(data, Bytes(32, 0x11));
}

// Held against OpenSSL over many random keys and lengths; repeatable through the seed.
TEST(AesCrypt, AgreesWithOpenSsl)
{
    std::mt19937_64 random(0xae5);
    for (std::uint16_t bits : {128, 192, 256})
    {
        const std::string name = "AES-" + std::to_string(bits) + "-ECB";
        for (int i = 0; i < 300; ++i)
        {
            // Bytes past KeyBits / 8 are random too: they must not matter.
            const Bytes area = RandomBytes(random, 32);
            const Bytes key(area.begin(), area.begin() + bits / 8);
            const std::size_t length = random() % 300;
            const Bytes plain = RandomBytes(random, length);
            // A length of 37 gives 32. OpenSSL receives only these whole blocks, and the remaining
            // 5 bytes must come through unchanged.
            const std::size_t whole = length / 16 * 16;
            const Bytes expected = OpenSslEcb(
                name.c_str(), key, Bytes(plain.begin(), plain.begin() + static_cast<long>(whole)), true);
            ASSERT_EQ(expected.size(), whole);

            CipherPtr cipher = Create(MakeKey(ENC_AES, area, bits));
            Bytes data = plain;
            ASSERT_EQ(cipher->Encrypt(data.data(), data.size()), whole);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()))
                << name << " key " << ToHex(key) << " length " << length;
            ASSERT_TRUE(std::equal(data.begin() + static_cast<long>(whole), data.end(),
                                   plain.begin() + static_cast<long>(whole)));
            cipher->Decrypt(data.data(), data.size());
            ASSERT_EQ(data, plain);
        }
    }
}
