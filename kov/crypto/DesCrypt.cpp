#include "kov/crypto/DesCrypt.h"

#include "kov/crypto/DigestWords.h"

#include <array>
#include <bit>

namespace KovLibrary
{

namespace
{

using Digest::Load32BE;
using Digest::Store32BE;

// The eight S-boxes: four rows of sixteen each.
// clang-format off
constexpr std::uint8_t sBoxes[8][4][16] = {
    {
        {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
        { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
        { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
        {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    },
    {
        {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
        { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
        { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
        {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    },
    {
        {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
        {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
        {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
        { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    },
    {
        { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
        {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
        {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
        { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    },
    {
        { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
        {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
        { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
        {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    },
    {
        {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
        {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
        { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
        { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    },
    {
        { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
        {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
        { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
        { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    },
    {
        {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
        { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
        { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
        { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
    },
};
// clang-format on

// Bit numbers count from 1 at the most significant bit, as the standard writes them.
constexpr std::array<std::uint8_t, 32> pBox = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                               2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<std::uint8_t, 56> pc1 = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::array<std::uint8_t, 48> pc2 = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::array<std::uint8_t, 16> keyShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-box and P permutation in one lookup per S-box, indexed by the box's six input bits.
// The rounds keep both halves rotated right by one bit, which puts the expansion's
// first six bits at the top of the word; the tables give their output rotated the same.
using SpTables = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr SpTables BuildSpTables()
{
    SpTables sp{};
    for (int box = 0; box < 8; ++box)
        for (int in = 0; in < 64; ++in)
        {
            const int row = ((in >> 4) & 2) | (in & 1);
            const int column = (in >> 1) & 15;
            const std::uint32_t s = static_cast<std::uint32_t>(sBoxes[box][row][column]) << (28 - 4 * box);
            std::uint32_t p = 0;
            for (int bit = 0; bit < 32; ++bit)
                if ((s >> (32 - pBox[bit])) & 1)
                    p |= 1u << (31 - bit);
            sp[box][in] = std::rotr(p, 1);
        }
    return sp;
}

constexpr SpTables spTables = BuildSpTables();

// Exchanges the bits of b under mask with the bits of a under mask << shift.
inline void SwapMove(std::uint32_t& a, std::uint32_t& b, int shift, std::uint32_t mask)
{
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// The initial permutation is a transposition of the block's 8 x 8 bit matrix; each step
// exchanges one bit of the position index with the half-word selector.
inline void InitialPermutation(std::uint32_t& l, std::uint32_t& r)
{
    SwapMove(l, r, 4, 0x0f0f0f0f);
    SwapMove(l, r, 16, 0x0000ffff);
    SwapMove(r, l, 2, 0x33333333);
    SwapMove(r, l, 8, 0x00ff00ff);
    SwapMove(l, r, 1, 0x55555555);
    l = std::rotr(l, 1);
    r = std::rotr(r, 1);
}

inline void FinalPermutation(std::uint32_t& l, std::uint32_t& r)
{
    l = std::rotl(l, 1);
    r = std::rotl(r, 1);
    SwapMove(l, r, 1, 0x55555555);
    SwapMove(r, l, 8, 0x00ff00ff);
    SwapMove(r, l, 2, 0x33333333);
    SwapMove(l, r, 16, 0x0000ffff);
    SwapMove(l, r, 4, 0x0f0f0f0f);
}

// One round's f function on the rotated half. The round key holds the even-numbered
// S-boxes' six bits in its first word and the odd-numbered ones in its second, at bit
// offsets 26, 18, 10 and 2.
inline std::uint32_t Feistel(std::uint32_t r, const std::uint32_t* k)
{
    const std::uint32_t even = r ^ k[0];
    const std::uint32_t odd = std::rotl(r, 4) ^ k[1];
    return spTables[0][even >> 26] ^ spTables[2][(even >> 18) & 63] ^ spTables[4][(even >> 10) & 63] ^
           spTables[6][(even >> 2) & 63] ^ spTables[1][odd >> 26] ^ spTables[3][(odd >> 18) & 63] ^
           spTables[5][(odd >> 10) & 63] ^ spTables[7][(odd >> 2) & 63];
}

inline void SixteenRounds(std::uint32_t& l, std::uint32_t& r, const std::uint32_t* sk)
{
    for (int round = 0; round < 16; round += 2, sk += 4)
    {
        l ^= Feistel(r, sk);
        r ^= Feistel(l, sk + 2);
    }
}

// The rounds of several independent blocks side by side: one block's rounds wait on each
// other's table lookups, so interleaving blocks keeps the core busy.
template <int N>
inline void SixteenRounds(std::uint32_t (&l)[N], std::uint32_t (&r)[N], const std::uint32_t* sk)
{
    for (int round = 0; round < 16; round += 2, sk += 4)
    {
        for (int i = 0; i < N; ++i)
            l[i] ^= Feistel(r[i], sk);
        for (int i = 0; i < N; ++i)
            r[i] ^= Feistel(l[i], sk + 2);
    }
}

// N blocks in place through the given number of stages (1 for DES, 3 for EDE) of 32-word
// schedules; the stages alternate the halves as a single block's would.
template <int N, int Stages> inline void CryptBlocks(const std::uint32_t* sk, unsigned char* data)
{
    static_assert(Stages % 2 == 1);
    std::uint32_t l[N], r[N];
    for (int i = 0; i < N; ++i)
    {
        l[i] = Load32BE(data + 8 * i);
        r[i] = Load32BE(data + 8 * i + 4);
        InitialPermutation(l[i], r[i]);
    }
    for (int stage = 0; stage < Stages; ++stage, sk += 32)
        if (stage % 2 == 0)
            SixteenRounds(l, r, sk);
        else
            SixteenRounds(r, l, sk);
    for (int i = 0; i < N; ++i)
    {
        FinalPermutation(r[i], l[i]);
        Store32BE(data + 8 * i, r[i]);
        Store32BE(data + 8 * i + 4, l[i]);
    }
}

// Whole blocks of the run, several at a time; returns the bytes done.
template <int Stages>
unsigned long CryptRun(const std::uint32_t* sk, unsigned char* data, unsigned long length)
{
    constexpr int group = 6;
    unsigned long offset = 0;
    for (; offset + 8 * group <= length; offset += 8 * group)
        CryptBlocks<group, Stages>(sk, data + offset);
    for (; offset + 8 <= length; offset += 8)
        CryptBlocks<1, Stages>(sk, data + offset);
    return offset;
}

void ReverseRounds(const std::uint32_t* sk, std::uint32_t* reversed)
{
    for (int round = 0; round < 16; ++round)
    {
        reversed[2 * round] = sk[30 - 2 * round];
        reversed[2 * round + 1] = sk[31 - 2 * round];
    }
}

} // namespace

TDesCrypt::TDesCrypt(const T_EncryptionKey* key) : TBaseClass(className), TEncryption(key)
{
    SetKey(key);
}

TDesCrypt::~TDesCrypt()
{
    Release();
}

void TDesCrypt::Release()
{
    if (m_des)
        WipeKeyMaterial(&*m_des, sizeof *m_des);
    if (m_des3)
        WipeKeyMaterial(&*m_des3, sizeof *m_des3);
    m_des.reset();
    m_des3.reset();
}

bool TDesCrypt::SetKey(const T_EncryptionKey* key)
{
    if (!key || key->Type < ENC_DES || key->Type > ENC_3DES_3KEYS)
        return false;
    Release();
    if (key->Type == ENC_DES)
        DesSetKey(&m_des.emplace(), key->Key);
    else if (key->Type == ENC_3DES_2KEYS)
        Des3Set2Keys(&m_des3.emplace(), key->Key, key->Key + 8);
    else
        Des3Set3Keys(&m_des3.emplace(), key->Key, key->Key + 8, key->Key + 16);
    return true;
}

unsigned long TDesCrypt::Encrypt(unsigned char* data, unsigned long length)
{
    if (!data || (!m_des && !m_des3))
        return 0;
    return m_des ? CryptRun<1>(m_des->esk, data, length) : CryptRun<3>(m_des3->esk, data, length);
}

unsigned long TDesCrypt::Decrypt(unsigned char* data, unsigned long length)
{
    if (length < 8)
        return length;
    if (!data || (!m_des && !m_des3))
        return 0;
    return m_des ? CryptRun<1>(m_des->dsk, data, length) : CryptRun<3>(m_des3->dsk, data, length);
}

void TDesCrypt::DesMainKs(std::uint32_t sk[32], const unsigned char key[8])
{
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = k << 8 | key[i];
    // C in bits 55..28 and D in bits 27..0 of one word, bit 1 of PC-1 at the top.
    std::uint64_t cd = 0;
    for (std::uint8_t bit : pc1)
        cd = cd << 1 | ((k >> (64 - bit)) & 1);
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28);
    std::uint32_t d = static_cast<std::uint32_t>(cd & 0x0fffffff);
    for (int round = 0; round < 16; ++round)
    {
        const int s = keyShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        const std::uint64_t joined = std::uint64_t{c} << 28 | d;
        std::uint32_t even = 0;
        std::uint32_t odd = 0;
        for (int box = 0; box < 8; ++box)
        {
            std::uint32_t six = 0;
            for (int i = 0; i < 6; ++i)
                six = six << 1 | ((joined >> (56 - pc2[box * 6 + i])) & 1);
            const int offset = 26 - 8 * (box / 2);
            (box % 2 ? odd : even) |= six << offset;
        }
        sk[2 * round] = even;
        sk[2 * round + 1] = odd;
    }
}

void TDesCrypt::DesSetKey(des_context* ctx, const unsigned char key[8])
{
    DesMainKs(ctx->esk, key);
    ReverseRounds(ctx->esk, ctx->dsk);
}

void TDesCrypt::DesCrypt(const std::uint32_t sk[32], const unsigned char input[8], unsigned char output[8])
{
    std::uint32_t l = Load32BE(input);
    std::uint32_t r = Load32BE(input + 4);
    InitialPermutation(l, r);
    SixteenRounds(l, r, sk);
    FinalPermutation(r, l);
    Store32BE(output, r);
    Store32BE(output + 4, l);
}

void TDesCrypt::DesEncrypt(const des_context* ctx, const unsigned char input[8], unsigned char output[8])
{
    DesCrypt(ctx->esk, input, output);
}

void TDesCrypt::DesDecrypt(const des_context* ctx, const unsigned char input[8], unsigned char output[8])
{
    DesCrypt(ctx->dsk, input, output);
}

void TDesCrypt::Des3Set2Keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8])
{
    Des3Set3Keys(ctx, key1, key2, key1);
}

void TDesCrypt::Des3Set3Keys(des3_context* ctx, const unsigned char key1[8], const unsigned char key2[8],
                             const unsigned char key3[8])
{
    std::uint32_t k1[32], k2[32], k3[32];
    DesMainKs(k1, key1);
    DesMainKs(k2, key2);
    DesMainKs(k3, key3);
    // Enciphering runs E_K1, D_K2, E_K3; deciphering D_K3, E_K2, D_K1.
    for (int i = 0; i < 32; ++i)
    {
        ctx->esk[i] = k1[i];
        ctx->esk[64 + i] = k3[i];
        ctx->dsk[32 + i] = k2[i];
    }
    ReverseRounds(k2, ctx->esk + 32);
    ReverseRounds(k3, ctx->dsk);
    ReverseRounds(k1, ctx->dsk + 64);
    WipeKeyMaterial(k1, sizeof k1);
    WipeKeyMaterial(k2, sizeof k2);
    WipeKeyMaterial(k3, sizeof k3);
}

void TDesCrypt::Des3Crypt(const std::uint32_t sk[96], const unsigned char input[8], unsigned char output[8])
{
    std::uint32_t l = Load32BE(input);
    std::uint32_t r = Load32BE(input + 4);
    InitialPermutation(l, r);
    SixteenRounds(l, r, sk);
    SixteenRounds(r, l, sk + 32);
    SixteenRounds(l, r, sk + 64);
    FinalPermutation(r, l);
    Store32BE(output, r);
    Store32BE(output + 4, l);
}

} // namespace KovLibrary
