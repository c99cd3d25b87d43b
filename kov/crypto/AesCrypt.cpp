/*
 * Implements the AES block cipher with lookup tables computed at compile time from the field
 * arithmetic below. The S-box comes first, its inverse is derived from it, and the round tables
 * from both. Build expands a key through AesSetKey into the round keys in m_context, and m_keyed
 * records whether that worked; Encrypt and Decrypt refuse whole blocks until it is set. They then
 * run the single-block functions over the buffer. Words hold a state column with row 0 in the top
 * byte, and loading, tables and storing all depend on that order.
 */
#include "kov/crypto/AesCrypt.h"

#include "kov/crypto/DigestWords.h"

#include <array>
#include <bit>

namespace KovLibrary
{

namespace
{

using Digest::Load32BE;
using Digest::Store32BE;

// Doubles a field element. A bit pushed out of the top is folded back with 0x1b: 0x80 becomes
// 0x1b, while 0x57 has no top bit and simply becomes 0xae.
constexpr std::uint8_t XTime(std::uint8_t a)
{
    return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication with XOR as the addition. For 0x57 times 0x13 the set bits 1, 2 and
// 16 pick 0x57, 0xae and 0x07, which XOR to 0xfe.
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    for (; b; b >>= 1, a = XTime(a))
        if (b & 1)
            product ^= a;
    return product;
}

using ByteTable = std::array<std::uint8_t, 256>;
using WordTable = std::array<std::uint32_t, 256>;

constexpr ByteTable BuildSBox()
{
    // Powers of the generator 3 list every non-zero element, so the inverse of 3^i is 3^(255-i).
    ByteTable power{}, log{};
    std::uint8_t x = 1;
    for (int i = 0; i < 255; ++i)
    {
        power[i] = x;
        log[x] = static_cast<std::uint8_t>(i);
        x = Multiply(x, 3);
    }
    ByteTable sbox{};
    for (int a = 0; a < 256; ++a)
    {
        // The % 255 matters for a = 1: its log is 0, and index 255 was never filled, so it must
        // wrap to power[0] = 1. Zero has no inverse and maps to 0.
        const std::uint8_t inverse = a ? power[(255 - log[a]) % 255] : 0;
        std::uint8_t s = 0x63;
        // XORs the inverse with its rotations by 1 to 4 bits. For a = 1 these make 0x1f, and 0x63
        // ^ 0x1f gives 0x7c; a = 0 stays 0x63.
        for (int r = 0; r < 5; ++r)
            s ^= static_cast<std::uint8_t>(std::rotl(inverse, r));
        sbox[a] = s;
    }
    return sbox;
}

constexpr ByteTable sBox = BuildSBox();

// The S-box is a permutation, so this loop fills each entry exactly once; entry 0x63 becomes 0 and
// entry 0x7c becomes 1.
constexpr ByteTable BuildInverseSBox()
{
    ByteTable inverse{};
    for (int a = 0; a < 256; ++a)
        inverse[sBox[a]] = static_cast<std::uint8_t>(a);
    return inverse;
}

constexpr ByteTable inverseSBox = BuildInverseSBox();

constexpr std::uint32_t Column(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3)
{
    return std::uint32_t{r0} << 24 | std::uint32_t{r1} << 16 | std::uint32_t{r2} << 8 | r3;
}

// SubBytes and MixColumns of one state byte in one lookup; the tables for rows 1 to 3
// are the row-0 table rotated by one, two and three bytes.
template <int Row> constexpr WordTable BuildEncipherTable()
{
    WordTable t{};
    for (int a = 0; a < 256; ++a)
    {
        const std::uint8_t s = sBox[a];
        // For a = 0, s is 0x63 and the row-0 entry is 0xc66363a5; the row-1 entry is the same word
        // rotated to 0xa5c66363.
        t[a] = std::rotr(Column(Multiply(s, 2), s, s, Multiply(s, 3)), 8 * Row);
    }
    return t;
}

// The decryption counterpart: InvSubBytes and InvMixColumns of one byte in one lookup, with the
// same rotation per row.
template <int Row> constexpr WordTable BuildDecipherTable()
{
    WordTable t{};
    for (int a = 0; a < 256; ++a)
    {
        const std::uint8_t s = inverseSBox[a];
        t[a] = std::rotr(Column(Multiply(s, 14), Multiply(s, 9), Multiply(s, 13), Multiply(s, 11)), 8 * Row);
    }
    return t;
}

constexpr WordTable te0 = BuildEncipherTable<0>();
constexpr WordTable te1 = BuildEncipherTable<1>();
constexpr WordTable te2 = BuildEncipherTable<2>();
constexpr WordTable te3 = BuildEncipherTable<3>();
constexpr WordTable td0 = BuildDecipherTable<0>();
constexpr WordTable td1 = BuildDecipherTable<1>();
constexpr WordTable td2 = BuildDecipherTable<2>();
constexpr WordTable td3 = BuildDecipherTable<3>();

// Indexed by i / nk - 1 in AesSetKey. A 128-bit key uses all ten, the last at i = 40; 192 bits
// need eight and 256 bits seven.
constexpr std::array<std::uint32_t, 10> roundConstants = {0x01000000, 0x02000000, 0x04000000, 0x08000000,
                                                          0x10000000, 0x20000000, 0x40000000, 0x80000000,
                                                          0x1b000000, 0x36000000};

std::uint32_t SubWord(std::uint32_t w)
{
    return Column(sBox[w >> 24], sBox[(w >> 16) & 0xff], sBox[(w >> 8) & 0xff], sBox[w & 0xff]);
}

// Works because inverseSBox[sBox[b]] is b, which leaves only the column mixing of the original
// byte.
std::uint32_t InverseMixColumn(std::uint32_t w)
{
    // The decipher tables undo SubBytes too, so feed them S-box outputs.
    return td0[sBox[w >> 24]] ^ td1[sBox[(w >> 16) & 0xff]] ^ td2[sBox[(w >> 8) & 0xff]] ^
           td3[sBox[w & 0xff]];
}

std::uint8_t Byte(std::uint32_t w, int shift)
{
    return static_cast<std::uint8_t>(w >> shift);
}

} // namespace

TAesCrypt::TAesCrypt(const T_EncryptionKey* key) : TBaseClass(className), TEncryption(key)
{
    Build(key);
}

TAesCrypt::~TAesCrypt()
{
    WipeKeyMaterial(&m_context, sizeof m_context);
}

// Wiping first means a refused or null key leaves nothing of the previous one behind. m_keyed
// follows the result, so it never stays true over an empty context.
bool TAesCrypt::Build(const T_EncryptionKey* key)
{
    WipeKeyMaterial(&m_context, sizeof m_context);
    m_keyed = key && AesSetKey(&m_context, key->Key, key->KeyBits) == 0;
    return m_keyed;
}

bool TAesCrypt::SetKey(const T_EncryptionKey* key)
{
    // These checks come before Build because Build destroys the current key.
    if (!key || key->Type != ENC_AES)
        return false;
    return Build(key);
}

unsigned long TAesCrypt::Encrypt(unsigned char* data, unsigned long length)
{
    if (!data || !m_keyed)
        return 0;
    unsigned long offset = 0;
    // Works in place on whole blocks: a length of 40 processes 32 bytes and returns 32.
    for (; offset + 16 <= length; offset += 16)
        AesEncrypt(&m_context, data + offset, data + offset);
    return offset;
}

unsigned long TAesCrypt::Decrypt(unsigned char* data, unsigned long length)
{
    // This test precedes the key check, so an object without a key returns 7 for a length of 7 but
    // 0 for a length of 16.
    if (length < 16)
        return length;
    if (!data || !m_keyed)
        return 0;
    unsigned long offset = 0;
    for (; offset + 16 <= length; offset += 16)
        AesDecrypt(&m_context, data + offset, data + offset);
    return offset;
}

int TAesCrypt::AesSetKey(aes_context* ctx, const unsigned char* key, int nbits)
{
    if (nbits != 128 && nbits != 192 && nbits != 256)
        return 1;
    // Key words, rounds and schedule words go together: 4, 10 and 44 for 128 bits; 6, 12 and 52
    // for 192; 8, 14 and 60 for 256, which fills the arrays exactly.
    const int nk = nbits / 32;
    ctx->nr = nk + 6;
    const int words = 4 * (ctx->nr + 1);
    std::uint32_t* w = ctx->erk;
    for (int i = 0; i < nk; ++i)
        w[i] = Load32BE(key + 4 * i);
    for (int i = nk; i < words; ++i)
    {
        std::uint32_t t = w[i - 1];
        // Each nk-th word is rotated, substituted and mixed with a round constant. Only 256-bit
        // keys, where nk is 8, get the extra substitution halfway.
        if (i % nk == 0)
            t = SubWord(std::rotl(t, 8)) ^ roundConstants[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = SubWord(t);
        w[i] = w[i - nk] ^ t;
    }
    // Equivalent inverse cipher: the rounds in reverse order, InvMixColumns on all but
    // the outer two.
    for (int round = 0; round <= ctx->nr; ++round)
    {
        // With 10 rounds, decryption round 0 takes words 40 to 43 and round 10 takes words 0 to 3,
        // so AesDecrypt can walk drk forwards.
        const std::uint32_t* from = ctx->erk + 4 * (ctx->nr - round);
        std::uint32_t* to = ctx->drk + 4 * round;
        for (int c = 0; c < 4; ++c)
            to[c] = (round == 0 || round == ctx->nr) ? from[c] : InverseMixColumn(from[c]);
    }
    return 0;
}

// The input is fully loaded before anything is stored, which is what allows output to be the same
// place. ShiftRows has no step of its own: each new column picks its bytes from four successive
// columns.
void TAesCrypt::AesEncrypt(const aes_context* ctx, const unsigned char input[16], unsigned char output[16])
{
    const std::uint32_t* rk = ctx->erk;
    std::uint32_t s0 = Load32BE(input) ^ rk[0];
    std::uint32_t s1 = Load32BE(input + 4) ^ rk[1];
    std::uint32_t s2 = Load32BE(input + 8) ^ rk[2];
    std::uint32_t s3 = Load32BE(input + 12) ^ rk[3];
    for (int round = 1; round < ctx->nr; ++round)
    {
        rk += 4;
        const std::uint32_t t0 =
            te0[Byte(s0, 24)] ^ te1[Byte(s1, 16)] ^ te2[Byte(s2, 8)] ^ te3[Byte(s3, 0)] ^ rk[0];
        const std::uint32_t t1 =
            te0[Byte(s1, 24)] ^ te1[Byte(s2, 16)] ^ te2[Byte(s3, 8)] ^ te3[Byte(s0, 0)] ^ rk[1];
        const std::uint32_t t2 =
            te0[Byte(s2, 24)] ^ te1[Byte(s3, 16)] ^ te2[Byte(s0, 8)] ^ te3[Byte(s1, 0)] ^ rk[2];
        const std::uint32_t t3 =
            te0[Byte(s3, 24)] ^ te1[Byte(s0, 16)] ^ te2[Byte(s1, 8)] ^ te3[Byte(s2, 0)] ^ rk[3];
        // The old state is replaced only after all four new columns exist, since each one reads
        // all four old ones.
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no MixColumns, so it uses the plain S-box instead of the tables.
    rk += 4;
    Store32BE(output,
              Column(sBox[Byte(s0, 24)], sBox[Byte(s1, 16)], sBox[Byte(s2, 8)], sBox[Byte(s3, 0)]) ^ rk[0]);
    Store32BE(output + 4,
              Column(sBox[Byte(s1, 24)], sBox[Byte(s2, 16)], sBox[Byte(s3, 8)], sBox[Byte(s0, 0)]) ^ rk[1]);
    Store32BE(output + 8,
              Column(sBox[Byte(s2, 24)], sBox[Byte(s3, 16)], sBox[Byte(s0, 8)], sBox[Byte(s1, 0)]) ^ rk[2]);
    Store32BE(output + 12,
              Column(sBox[Byte(s3, 24)], sBox[Byte(s0, 16)], sBox[Byte(s1, 8)], sBox[Byte(s2, 0)]) ^ rk[3]);
}

// Mirrors AesEncrypt with drk and the inverse tables. The columns are picked in the opposite
// direction, s0, s3, s2, s1, which undoes the row shift.
void TAesCrypt::AesDecrypt(const aes_context* ctx, const unsigned char input[16], unsigned char output[16])
{
    const std::uint32_t* rk = ctx->drk;
    std::uint32_t s0 = Load32BE(input) ^ rk[0];
    std::uint32_t s1 = Load32BE(input + 4) ^ rk[1];
    std::uint32_t s2 = Load32BE(input + 8) ^ rk[2];
    std::uint32_t s3 = Load32BE(input + 12) ^ rk[3];
    for (int round = 1; round < ctx->nr; ++round)
    {
        rk += 4;
        const std::uint32_t t0 =
            td0[Byte(s0, 24)] ^ td1[Byte(s3, 16)] ^ td2[Byte(s2, 8)] ^ td3[Byte(s1, 0)] ^ rk[0];
        const std::uint32_t t1 =
            td0[Byte(s1, 24)] ^ td1[Byte(s0, 16)] ^ td2[Byte(s3, 8)] ^ td3[Byte(s2, 0)] ^ rk[1];
        const std::uint32_t t2 =
            td0[Byte(s2, 24)] ^ td1[Byte(s1, 16)] ^ td2[Byte(s0, 8)] ^ td3[Byte(s3, 0)] ^ rk[2];
        const std::uint32_t t3 =
            td0[Byte(s3, 24)] ^ td1[Byte(s2, 16)] ^ td2[Byte(s1, 8)] ^ td3[Byte(s0, 0)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // As in encryption, the last round leaves out the column mixing, so plain inverse S-box bytes
    // are enough.
    const auto& inv = inverseSBox;
    Store32BE(output,
              Column(inv[Byte(s0, 24)], inv[Byte(s3, 16)], inv[Byte(s2, 8)], inv[Byte(s1, 0)]) ^ rk[0]);
    Store32BE(output + 4,
              Column(inv[Byte(s1, 24)], inv[Byte(s0, 16)], inv[Byte(s3, 8)], inv[Byte(s2, 0)]) ^ rk[1]);
    Store32BE(output + 8,
              Column(inv[Byte(s2, 24)], inv[Byte(s1, 16)], inv[Byte(s0, 8)], inv[Byte(s3, 0)]) ^ rk[2]);
    Store32BE(output + 12,
              Column(inv[Byte(s3, 24)], inv[Byte(s2, 16)], inv[Byte(s1, 8)], inv[Byte(s0, 0)]) ^ rk[3]);
}

} // namespace KovLibrary
