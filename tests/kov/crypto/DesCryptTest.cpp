/*
 * Checks DES and triple DES against fixed vectors, against the identities between their key forms,
 * and against OpenSSL. A cipher usually comes from Create with a key record built by MakeKey;
 * Encrypt and Decrypt then change the data in place and return a byte count. The static block
 * functions of TDesCrypt are tested apart, on a des_context that the caller owns. Random data
 * comes from fixed seeds, so a failure can be repeated.
 */
#include "kov/crypto/DesCrypt.h"

#include "CipherTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace CipherTest;

namespace
{
// All texts are lower-case hex, as ToHex writes them. The plain text must be a whole number of
// 8-byte blocks, since the test expects Encrypt to process its full size.
struct KnownAnswer
{
    std::uint8_t type;
    const char* key;
    const char* plain;
    const char* cipher;
};

// The classic worked example of the standard, variable-plaintext and variable-key rows
// of the DES validation tables, and the three-key TDEA example.
const KnownAnswer knownAnswers[] = {
    {ENC_DES, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {ENC_DES, "0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {ENC_DES, "0101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {ENC_DES, "8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {ENC_DES, "4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    {ENC_DES, "0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
    {ENC_3DES_3KEYS, "0123456789abcdef23456789abcdef01456789abcdef0123",
     "54686520717566636b2062726f776e20666f78206a756d70", "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
};
} // namespace

TEST(DesCrypt, KnownAnswersBothWays)
{
    for (const KnownAnswer& k : knownAnswers)
    {
        CipherPtr cipher = Create(MakeKey(k.type, FromHex(k.key)));
        ASSERT_TRUE(cipher);
        EXPECT_STREQ(cipher->ClassName(), "TDesCrypt");
        EXPECT_EQ(cipher->BlockSize(), 8);
        Bytes data = FromHex(k.plain);
        EXPECT_EQ(cipher->Encrypt(data.data(), data.size()), data.size());
        EXPECT_EQ(ToHex(data), k.cipher) << k.key;
        // There is no SetKey between the two calls: one object holds what it needs for both
        // directions.
        EXPECT_EQ(cipher->Decrypt(data.data(), data.size()), data.size());
        EXPECT_EQ(ToHex(data), k.plain) << k.key;
    }
}

TEST(DesCrypt, NamedBlockOperationsAgreeWithTheObject)
{
    const Bytes key = FromHex("133457799bbcdff1");
    des_context ctx;
    // One call prepares both directions, as DesEncrypt and DesDecrypt below share this context.
    TDesCrypt::DesSetKey(&ctx, key.data());
    Bytes block = FromHex("0123456789abcdef");
    // Input and output are the same block here, so the function must read its input before it
    // overwrites it. The decryption below uses separate blocks.
    TDesCrypt::DesEncrypt(&ctx, block.data(), block.data());
    EXPECT_EQ(ToHex(block), "85e813540f0ab405");
    Bytes back(8);
    TDesCrypt::DesDecrypt(&ctx, block.data(), back.data());
    EXPECT_EQ(ToHex(back), "0123456789abcdef");

    // DesMainKs gives the enciphering keys; DesCrypt with them is DesEncrypt.
    std::uint32_t sk[32];
    // The 32 words are two for each of the 16 DES rounds.
    TDesCrypt::DesMainKs(sk, key.data());
    EXPECT_TRUE(std::equal(sk, sk + 32, ctx.esk));
}

TEST(DesCrypt, TripleDesDegeneratesAsTheStandardSays)
{
    std::mt19937_64 random(46);
    for (int i = 0; i < 50; ++i)
    {
        const Bytes k1 = RandomBytes(random, 8), k2 = RandomBytes(random, 8);
        const Bytes plain = RandomBytes(random, 32);
        Bytes single = plain, three = plain, two = plain, threeK3isK1 = plain;

        Create(MakeKey(ENC_DES, k1))->Encrypt(single.data(), single.size());
        // Triple DES enciphers with the first key, deciphers with the second and enciphers with
        // the third. With three equal keys the first two steps cancel, which leaves single DES.
        Bytes same = k1;
        same.insert(same.end(), k1.begin(), k1.end());
        same.insert(same.end(), k1.begin(), k1.end());
        Create(MakeKey(ENC_3DES_3KEYS, same))->Encrypt(three.data(), three.size());
        EXPECT_EQ(single, three);

        // The two-key form uses its first key again as the third, so k1, k2 must match the
        // three-key form with k1, k2, k1.
        Bytes pair = k1;
        pair.insert(pair.end(), k2.begin(), k2.end());
        Create(MakeKey(ENC_3DES_2KEYS, pair))->Encrypt(two.data(), two.size());
        Bytes triple = pair;
        triple.insert(triple.end(), k1.begin(), k1.end());
        Create(MakeKey(ENC_3DES_3KEYS, triple))->Encrypt(threeK3isK1.data(), threeK3isK1.size());
        EXPECT_EQ(two, threeK3isK1);
    }
}

TEST(DesCrypt, ElectronicCodeBookAndWholeBlocksOnly)
{
    CipherPtr cipher =
        Create(MakeKey(ENC_3DES_3KEYS, FromHex("5c0e91a7d2f36b48e8137d2ab4c59f060b9a6ce2f4718d53")));
    // Two equal plain blocks must give two equal cipher blocks, since no block depends on the one
    // before it. Chaining the blocks would break this and the stored data that relies on it.
    Bytes data(16, 0x41);
    cipher->Encrypt(data.data(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, data.begin() + 8));

    struct Case
    {
        unsigned long length, encrypted, decrypted;
    };
    // Encrypt returns the bytes it enciphered, so 13 gives 8 and 7 gives 0. Decrypt does the same
    // from one block upwards, but for less than a block it returns the full length, 7 for 7, and
    // leaves the data alone.
    for (Case c : {Case{13, 8, 8}, Case{7, 0, 7}, Case{0, 0, 0}, Case{5, 0, 5}, Case{24, 24, 24}})
    {
        Bytes plain(c.length);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<unsigned char>(i + 1);
        Bytes work = plain;
        EXPECT_EQ(cipher->Encrypt(work.data(), c.length), c.encrypted) << c.length;
        // The tail behind the last whole block stays as it was: for 13 bytes these are bytes 8 to
        // 12.
        EXPECT_TRUE(std::equal(work.begin() + c.encrypted, work.end(), plain.begin() + c.encrypted));
        if (c.encrypted)
        {
            EXPECT_NE(work, plain);
        }
        // The original length is passed again, not the count from Encrypt; both calls round it
        // down to the same blocks, so the whole text comes back.
        EXPECT_EQ(cipher->Decrypt(work.data(), c.length), c.decrypted) << c.length;
        EXPECT_EQ(work, plain) << c.length;
    }
}

TEST(DesCrypt, SetKeyKeepsTheOldKeyForOtherTypesAndSwitchesWithinTheFamily)
{
    const Bytes keys = FromHex("0123456789abcdef23456789abcdef01456789abcdef0123");
    CipherPtr cipher = Create(MakeKey(ENC_3DES_3KEYS, keys));
    const Bytes plain = FromHex("54686520717566636b2062726f776e20");

    // A null key and a key of another cipher are both refused, and the encryption below must still
    // use the first key. The expected text is the first two blocks of the three-key example in the
    // table above.
    EXPECT_FALSE(cipher->SetKey(nullptr));
    T_EncryptionKey aes = MakeKey(ENC_AES, Bytes(32, 7), 256);
    EXPECT_FALSE(cipher->SetKey(&aes));
    Bytes data = plain;
    cipher->Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), "a826fd8ce53b855fcce21c8112256fe6");

    T_EncryptionKey des = MakeKey(ENC_DES, FromHex("133457799bbcdff1"));
    // The same object changes from three keys to one, so nothing of the old triple schedule may
    // remain in use.
    EXPECT_TRUE(cipher->SetKey(&des));
    data = FromHex("0123456789abcdef");
    cipher->Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), "85e813540f0ab405");
}

TEST(DesCrypt, WithoutAScheduleNothingIsProcessed)
{
    // This type does not belong to the DES family, so the constructor sets up no schedule. The
    // factory would choose another class for it, hence the direct construction.
    T_EncryptionKey kov = MakeKey(ENC_KOV, {1, 2});
    TDesCrypt* cipher = new TDesCrypt(&kov);
    Bytes data(16, 9);
    EXPECT_EQ(cipher->Encrypt(data.data(), data.size()), 0u);
    // Without a schedule Decrypt returns 0, unlike its answer for a short block, and the data
    // stays untouched.
    EXPECT_EQ(cipher->Decrypt(data.data(), data.size()), 0u);
    EXPECT_EQ(data, Bytes(16, 9));
    delete cipher;
}

// Held against OpenSSL over many random keys and lengths; repeatable through the seed.
TEST(DesCrypt, AgreesWithOpenSsl)
{
    struct Family
    {
        std::uint8_t type;
        std::size_t keyLength;
        const char* openSsl;
    };
    std::mt19937_64 random(0x3de5);
    bool haveSingle = false;
    // A trial call whose result is dropped: it only finds out whether OpenSSL offers single DES
    // here, as newer releases keep it in the legacy provider.
    OpenSslEcb("DES-ECB", Bytes(8, 1), Bytes(8), true, &haveSingle);
    for (Family f : {Family{ENC_DES, 8, "DES-ECB"}, Family{ENC_3DES_2KEYS, 16, "DES-EDE-ECB"},
                     Family{ENC_3DES_3KEYS, 24, "DES-EDE3-ECB"}})
    {
        for (int i = 0; i < 300; ++i)
        {
            // The parity bits of these keys are random too, so the cipher has to ignore them as
            // OpenSSL does.
            Bytes key = RandomBytes(random, f.keyLength);
            const std::size_t length = random() % 200;
            const Bytes plain = RandomBytes(random, length);
            // Rounds down to whole blocks, so 199 bytes give 192 and fewer than 8 give 0. OpenSSL
            // receives only these blocks.
            const std::size_t whole = length / 8 * 8;
            const Bytes blocks(plain.begin(), plain.begin() + static_cast<long>(whole));

            Bytes expected;
            if (f.type == ENC_DES && !haveSingle)
            {
                // Without the legacy provider: three equal keys are single DES.
                Bytes triple = key;
                triple.insert(triple.end(), key.begin(), key.end());
                triple.insert(triple.end(), key.begin(), key.end());
                expected = OpenSslEcb("DES-EDE3-ECB", triple, blocks, true);
            }
            else
                expected = OpenSslEcb(f.openSsl, key, blocks, true);
            ASSERT_EQ(expected.size(), whole);

            CipherPtr cipher = Create(MakeKey(f.type, key));
            Bytes data = plain;
            ASSERT_EQ(cipher->Encrypt(data.data(), data.size()), whole);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()))
                << f.openSsl << " key " << ToHex(key) << " length " << length;
            ASSERT_TRUE(std::equal(data.begin() + static_cast<long>(whole), data.end(),
                                   plain.begin() + static_cast<long>(whole)));
            // The count is not compared with whole, because for 1 to 7 bytes Decrypt returns the
            // length itself. The restored data is what matters.
            cipher->Decrypt(data.data(), data.size());
            ASSERT_EQ(data, plain);
        }
    }
}
