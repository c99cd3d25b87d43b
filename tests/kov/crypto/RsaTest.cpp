/*
 * Makes RSA keys from given primes and checks their numbers, the in-place block format and the use
 * through the cipher factory and buffers. Numbers are little-endian; a cipher block of k bytes
 * carries k - 1 plain bytes, so a buffer needs room for the longer cipher text before Encrypt is
 * called. Deciphering finds the plain length from the last non-zero byte, which is why many tests
 * set that byte themselves. A key that cannot be made is refused, and the key held before stays in
 * use.
 */
#include "kov/crypto/Rsa.h"

#include "BigNumberPrint.h"

#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

using namespace KovLibrary;

namespace
{
// Primes chosen for their key properties; the first of each pair decimal, the second hexadecimal.
struct Primes
{
    const char* first;
    const char* second;
};
// 510-bit modulus, gcd(p - 1, q - 1) = 10, 41 does not divide (p - 1)(q - 1).
constexpr Primes keyA{"34588867300746448720148613619209568252661764878465476416929104280284259685771",
                      "0x761dcb024274a3ebed84e91ef132bf2de040015ce064a11485f1115bb2fff17b"};
// 511-bit modulus, 41 divides p - 1.
constexpr Primes key41{"109066980269060737274170674876933921244502652321320226924366770846587589245747",
                       "0x74656a05768e17f4d270416e63e09136e365f7185660583ea0ed32b1d2c30953"};
// gcd(p - 1, q - 1) = 384.
constexpr Primes keyCommonDivisor{"1043562994376636898541997596321731927267223933505081562911233",
                                  "0x8d08ec49b1d4fea07864ae3912927d0e5e1b7ea4e5f7625e81"};
// 259-bit modulus: 3 bits over 32 bytes, so a 32-byte cipher block cannot hold every value.
constexpr Primes keyLopsided{"1239820819889675524009035260313202712321",
                             "0x21fcae00f437e1b1240b19f3a06009493"};
// 41 divides p - 1 and 257 divides q - 1: no exponent fits.
constexpr Primes keyNoExponent{"1041772362039772703999066605927", "0x96db9b88254abbdbf030a1a9d"};

// The caller owns the result and must free it with BN_free.
BIGNUM* ToBn(TBigNumber n)
{
    return BN_lebin2bn(n.GetData(), TBigNumber::byteCount, nullptr);
}

// A repeatable pattern: the step 131 is odd, so 256 bytes in a row are all different. Seed 1
// starts 18, 149.
std::vector<unsigned char> Bytes(std::size_t length, unsigned seed)
{
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed * 17 + 1) & 0xFF);
    return bytes;
}

bool Generate(TRsaCrypt& rsa, const Primes& primes)
{
    return rsa.RsaGenKey(TBigNumber(primes.first), TBigNumber(primes.second));
}
} // namespace

TEST(Rsa, KeyFromPrimesInEitherOrder)
{
    TRsaCrypt forward, backward;
    ASSERT_TRUE(Generate(forward, keyA));
    ASSERT_TRUE(Generate(backward, Primes{keyA.second, keyA.first}));
    EXPECT_EQ(forward.Modulus(), backward.Modulus());
    EXPECT_EQ(forward.PublicExponent(), TBigNumber(41ul));
    EXPECT_EQ(backward.PublicExponent(), TBigNumber(41ul));
    EXPECT_EQ(forward.PrivateExponent(), backward.PrivateExponent());
    EXPECT_EQ(forward.Modulus().NrOfBits(), 510);
    // 510 bits round up to 64 bytes.
    EXPECT_EQ(forward.BlockSize(), 64);

    // d is the inverse of e modulo lcm(p - 1, q - 1) = (p - 1)(q - 1) / 10.
    const TBigNumber p(keyA.first), q(keyA.second);
    TBigNumber lambda = (p - TBigNumber(1ul)) * (q - TBigNumber(1ul)) / TBigNumber(10ul);
    TBigNumber check = forward.PrivateExponent();
    // MulMod works in place, leaving d * 41 mod lambda in check.
    check.MulMod(TBigNumber(41ul), lambda);
    EXPECT_EQ(check, TBigNumber(1ul));
}

// With 41 a factor of p - 1, 41 has no inverse modulo lcm(p - 1, q - 1), so the key must take 257
// instead.
TEST(Rsa, ExponentIs257When41DividesPhi)
{
    TRsaCrypt rsa;
    ASSERT_TRUE(Generate(rsa, key41));
    EXPECT_EQ(rsa.PublicExponent(), TBigNumber(257ul));
    EXPECT_EQ(rsa.Modulus().NrOfBits(), 511);
    EXPECT_EQ(rsa.BlockSize(), 64);
}

TEST(Rsa, FailedGenerationKeepsTheOldKey)
{
    TRsaCrypt fresh;
    // One object takes all the failures in turn, so anything left behind by one of them would show
    // in the checks after it.
    for (const Primes& primes :
         {keyCommonDivisor, keyLopsided, keyNoExponent, Primes{"2", "3"}, Primes{"1", "1"}})
    {
        EXPECT_FALSE(Generate(fresh, primes)) << primes.first;
        EXPECT_TRUE(fresh.Modulus().IsZero());
        EXPECT_EQ(fresh.BlockSize(), 0);
    }
    // A product of 512 bits, and products that wrap past 2^512.
    TBigNumber big(1ul), huge(1ul);
    big.ShiftLeft(256);
    huge.ShiftLeft(300);
    // (2^256 - 1)(2^256 - 3) still fits 512 bits but is refused for its size.
    EXPECT_FALSE(fresh.RsaGenKey(big - TBigNumber(1ul), big - TBigNumber(3ul)));
    EXPECT_FALSE(fresh.RsaGenKey(big + TBigNumber(1ul), big + TBigNumber(3ul)));
    // This product wraps to 2^302 + 3, a harmless-looking 303-bit number, so checking the size of
    // the wrapped result alone would let it through.
    EXPECT_FALSE(fresh.RsaGenKey(huge + TBigNumber(1ul), huge + TBigNumber(3ul)));
    EXPECT_TRUE(fresh.Modulus().IsZero());

    TRsaCrypt keyed;
    ASSERT_TRUE(Generate(keyed, keyA));
    const TBigNumber n = keyed.Modulus(), e = keyed.PublicExponent(), d = keyed.PrivateExponent();
    EXPECT_FALSE(Generate(keyed, keyNoExponent));
    EXPECT_EQ(keyed.Modulus(), n);
    EXPECT_EQ(keyed.PublicExponent(), e);
    EXPECT_EQ(keyed.PrivateExponent(), d);
    // GenRsaKey works from the stored primes; had the failed call replaced them, this would fail
    // or give another modulus.
    EXPECT_TRUE(keyed.GenRsaKey()) << "the old primes stay too";
    EXPECT_EQ(keyed.Modulus(), n);
}

TEST(Rsa, WithoutAKeyNothingIsProcessed)
{
    TRsaCrypt rsa;
    unsigned char data[64] = {1, 2, 3};
    EXPECT_EQ(rsa.Encrypt(data, 3), 0u);
    EXPECT_EQ(rsa.Decrypt(data, 64), 0u);
    EXPECT_EQ(data[0], 1);
}

TEST(Rsa, BlocksAreTextbookRsa)
{
    TRsaCrypt rsa;
    ASSERT_TRUE(Generate(rsa, keyA));
    std::vector<unsigned char> data = Bytes(63, 1);
    // A non-zero top byte makes the full 63 bytes count on deciphering. The block stays below
    // 2^504 and so below the 510-bit modulus.
    data[62] = 0xFF;
    const std::vector<unsigned char> plain = data;
    data.resize(64);
    ASSERT_EQ(rsa.Encrypt(data.data(), 63), 64u);

    BIGNUM *m = BN_lebin2bn(plain.data(), 63, nullptr), *c = BN_new();
    BIGNUM *e = ToBn(rsa.PublicExponent()), *n = ToBn(rsa.Modulus());
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(c, m, e, n, ctx);
    std::vector<unsigned char> expected(64);
    // Pads with zeros to the full block, since the number may be shorter than 64 bytes.
    BN_bn2lebinpad(c, expected.data(), 64);
    EXPECT_EQ(data, expected);
    BN_CTX_free(ctx);
    for (BIGNUM* b : {m, c, e, n})
        BN_free(b);

    EXPECT_EQ(rsa.Decrypt(data.data(), 64), 63u);
    EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 63), plain);
}

TEST(Rsa, RoundTripForEveryWholeNumberOfPlainBlocks)
{
    struct Case
    {
        Primes primes;
        std::vector<unsigned> blockCounts;
    };
    std::vector<unsigned> all(64);
    std::iota(all.begin(), all.end(), 1u);
    for (const Case& c : {Case{keyA, all}, Case{key41, {1, 2, 63, 64}}})
    {
        TRsaCrypt rsa;
        ASSERT_TRUE(Generate(rsa, c.primes));
        const unsigned k = rsa.BlockSize();
        for (unsigned blocks : c.blockCounts)
        {
            // The room rule is length / k + 1 blocks: 64 blocks hold 64 * 63 = 4032 bytes, and
            // 4032 / 64 + 1 = 64 just suffices.
            const unsigned long length = blocks * (k - 1);
            std::vector<unsigned char> data = Bytes(length, blocks);
            // Keeps the reported length whole, as a trailing zero byte would not be counted.
            data.back() = 0x80;
            const std::vector<unsigned char> plain = data;
            data.resize(blocks * k);
            ASSERT_EQ(rsa.Encrypt(data.data(), length), blocks * k) << blocks;
            ASSERT_EQ(rsa.Decrypt(data.data(), blocks * k), length) << blocks;
            EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + length), plain) << blocks;
        }
        // One byte more than 64 blocks hold is refused, the data untouched.
        std::vector<unsigned char> tooLong = Bytes(k * (k - 1) + 1, 1);
        const std::vector<unsigned char> before = tooLong;
        tooLong.resize(2 * k * k);
        // 4033 bytes need 65 blocks but 4033 / 64 + 1 = 64. The vector itself has ample room, so
        // it is the length that is refused.
        EXPECT_EQ(rsa.Encrypt(tooLong.data(), k * (k - 1) + 1), 0u);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), tooLong.begin()));
    }
}

TEST(Rsa, PlainLengthCountsUpToTheLastNonZeroByte)
{
    TRsaCrypt rsa;
    ASSERT_TRUE(Generate(rsa, keyA));
    struct Case
    {
        unsigned long length;
        unsigned char last;
        unsigned long expected;
    };
    // A last byte below 16 still counts; trailing zero bytes do not; an all-zero last block
    // counts whole.
    for (Case c : {Case{63, 0xFF, 63}, Case{63, 0x01, 63}, Case{70, 0x0F, 70}, Case{100, 0x00, 99}})
    {
        std::vector<unsigned char> data = Bytes(c.length, 3);
        data.back() = c.last;
        data.resize(256);
        const unsigned long enciphered = rsa.Encrypt(data.data(), c.length);
        // 100 bytes make two blocks and decipher to 126. The last byte was set to 0 and the rest
        // is padding, so the last non-zero byte is number 99.
        EXPECT_EQ(rsa.Decrypt(data.data(), enciphered), c.expected) << c.length;
    }

    std::vector<unsigned char> zeros(128, 0);
    EXPECT_EQ(rsa.Encrypt(zeros.data(), 63), 64u) << "63 bytes still fit one block";
    std::vector<unsigned char> block(64, 0xAA);
    // Even a length of 0 writes a whole block, so the buffer must have room for one.
    EXPECT_EQ(rsa.Encrypt(block.data(), 0), 64u);
    EXPECT_EQ(block, std::vector<unsigned char>(64, 0)) << "no plain bytes: one block of zeros";
    // Empty input therefore does not come back empty: the all-zero block counts as 63 bytes.
    EXPECT_EQ(rsa.Decrypt(block.data(), 64), 63u);
}

TEST(Rsa, SmallModulusAndTheLengthsItCannotHold)
{
    // n = 61 * 53 = 3233: 12 bits, 2-byte cipher blocks of 1-byte plain blocks.
    TRsaCrypt rsa;
    // lcm(60, 52) = 780 shares no factor with 41, so the exponent 41 fits; its inverse is 761, as
    // 41 * 761 = 40 * 780 + 1.
    ASSERT_TRUE(rsa.RsaGenKey(TBigNumber(61ul), TBigNumber(53ul)));
    ASSERT_EQ(rsa.BlockSize(), 2);
    unsigned char data[8] = {'A', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rsa.Encrypt(data, 1), 2u);
    EXPECT_EQ(rsa.Decrypt(data, 2), 1u);
    EXPECT_EQ(data[0], 'A');

    // 3 plain bytes would take 3 blocks, but 3 / 2 + 1 = 2 blocks are all there is room for.
    unsigned char three[8] = {1, 2, 3, 9, 9, 9, 9, 9};
    EXPECT_EQ(rsa.Encrypt(three, 3), 0u);
    EXPECT_EQ(three[0], 1);
    EXPECT_EQ(rsa.Decrypt(three, 1), 0u) << "no whole block";
}

namespace
{
// The record points at the prime texts; here they are literals, so they outlive it.
T_EncryptionKey RsaRecord(const Primes& primes)
{
    T_EncryptionKey key{};
    key.Type = ENC_RSA;
    key.Primes[0] = primes.first;
    key.Primes[1] = primes.second;
    return key;
}

// The cipher made by Create belongs to the caller and is deleted through its base class.
struct Deleter
{
    void operator()(TEncryption* cipher) const { delete cipher; }
};
using Cipher = std::unique_ptr<TEncryption, Deleter>;
} // namespace

TEST(Rsa, MadeByTheCipherFactory)
{
    const T_EncryptionKey record = RsaRecord(keyA);
    Cipher cipher(TEncryption::Create(&record));
    ASSERT_NE(cipher, nullptr);
    EXPECT_STREQ(cipher->ClassName(), "TRsaCrypt");
    EXPECT_EQ(cipher->BlockSize(), 64);

    // 126 bytes are exactly two plain blocks. The pattern ends in 77, not zero, so the full length
    // comes back.
    std::vector<unsigned char> data = Bytes(126, 5);
    const std::vector<unsigned char> plain = data;
    data.resize(128);
    ASSERT_EQ(cipher->Encrypt(data.data(), 126), 128u);
    ASSERT_EQ(cipher->Decrypt(data.data(), 128), 126u);
    EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 126), plain);

    // A key that cannot be generated gives no cipher at all.
    for (const T_EncryptionKey& bad : {RsaRecord(keyCommonDivisor), RsaRecord(Primes{nullptr, nullptr})})
        EXPECT_EQ(TEncryption::Create(&bad), nullptr);
}

TEST(Rsa, SetKeyReportsTheGeneration)
{
    const T_EncryptionKey a = RsaRecord(keyA), other = RsaRecord(key41), bad = RsaRecord(keyNoExponent);
    TRsaCrypt rsa(&a);
    const TBigNumber n = rsa.Modulus();
    EXPECT_EQ(n.NrOfBits(), 510);

    T_EncryptionKey des{};
    des.Type = ENC_3DES_3KEYS;
    EXPECT_FALSE(rsa.SetKey(&des));
    EXPECT_FALSE(rsa.SetKey(nullptr));
    EXPECT_FALSE(rsa.SetKey(&bad));
    // One check covers the three refusals above: wrong type, null record and primes without a
    // usable exponent.
    EXPECT_EQ(rsa.Modulus(), n);
    EXPECT_TRUE(rsa.SetKey(&other));
    EXPECT_EQ(rsa.PublicExponent(), TBigNumber(257ul));

    // Key bytes of another type are not read as text pointers.
    std::memset(des.Key, 0x41, sizeof des.Key);
    // A constructor cannot return failure, so a block size of 0 is the sign that no key was set.
    // Had the 0x41 bytes been taken for pointers, reading them would most likely crash.
    TRsaCrypt fromDes(&des);
    EXPECT_EQ(fromDes.BlockSize(), 0);
}

TEST(Rsa, BufferGetsRoomForTheLongerCipherText)
{
    const T_EncryptionKey record = RsaRecord(keyA);
    Cipher cipher(TEncryption::Create(&record));
    ASSERT_NE(cipher, nullptr);

    const std::vector<unsigned char> plain = Bytes(100, 9);
    TBuffer buffer;
    buffer.Append(plain.data(), 100);
    // A second piece behind the first shows that growing the first leaves it in the buffer.
    buffer.Append("next", 4);
    // 100 bytes pad to 128, which take 3 blocks of 63: 192 cipher bytes.
    EXPECT_EQ(cipher->Encrypt(&buffer), 192u);
    EXPECT_EQ(buffer.Len(), 192u);
    EXPECT_EQ(buffer.Count(), 2u);

    // The third block holds just the last two padding bytes, both zero, so it counts whole: 3 * 63
    // = 189. The caller must remember the 100 itself.
    EXPECT_EQ(cipher->Decrypt(&buffer), 189u) << "an all-zero last block counts whole";
    // Deciphering leaves the piece at its enciphered length; the return value alone tells how much
    // is plain text.
    EXPECT_EQ(buffer.Len(), 192u);
    EXPECT_EQ(std::vector<unsigned char>(buffer.Data(), buffer.Data() + 100), plain);
    EXPECT_EQ(std::vector<unsigned char>(buffer.Data() + 100, buffer.Data() + 189),
              std::vector<unsigned char>(89, 0));

    TBuffer empty;
    EXPECT_EQ(cipher->Encrypt(&empty), 0u);
    EXPECT_EQ(empty.Count(), 0u);
}
