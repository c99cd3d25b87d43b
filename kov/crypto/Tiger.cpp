/*
 * Folds 64-byte blocks into the three state words of the Tiger hash by table lookups and
 * multiplications. TigerBlocks is the whole block function; TBlockDigest receives it as a template
 * argument together with the start values, so the class itself adds just its name and the first
 * Init. Each block runs three passes of eight rounds, with the message words remixed between
 * passes.
 */
#include "kov/crypto/Tiger.h"

namespace KovLibrary
{

// One array for all four boxes, cut into runs of 256 by t1 to t4 below. Without extern a const
// array at namespace scope would be local to this source.
extern const std::uint64_t tigerSBoxes[4 * 256];

namespace
{

using namespace Digest;

constexpr const std::uint64_t* t1 = tigerSBoxes;
constexpr const std::uint64_t* t2 = tigerSBoxes + 256;
constexpr const std::uint64_t* t3 = tigerSBoxes + 512;
constexpr const std::uint64_t* t4 = tigerSBoxes + 768;

// Counts bytes from the least significant: Byte(0x1234, 1) is 0x12. i must stay within 0 to 7, as
// a shift by 64 is undefined.
inline unsigned Byte(std::uint64_t v, int i)
{
    return static_cast<unsigned>(v >> (8 * i)) & 0xFF;
}

} // namespace

void Digest::TigerBlocks(std::uint64_t* state, const unsigned char* p, std::size_t blocks)
{
    std::uint64_t a = state[0], b = state[1], c = state[2];
    for (; blocks; --blocks, p += 64)
    {
        // Held in variables because KOV_SCHEDULE overwrites them between passes.
        std::uint64_t x0 = Load64LE(p), x1 = Load64LE(p + 8), x2 = Load64LE(p + 16), x3 = Load64LE(p + 24);
        std::uint64_t x4 = Load64LE(p + 32), x5 = Load64LE(p + 40), x6 = Load64LE(p + 48),
                      x7 = Load64LE(p + 56);
        const std::uint64_t a0 = a, b0 = b, c0 = c;
// The word goes into c first, since c then picks the table entries: its even bytes change a, its
// odd bytes change b. The arithmetic wraps modulo 2^64.
#define KOV_ROUND(a, b, c, x, mul)                                                                           \
    c ^= x;                                                                                                  \
    a -= t1[Byte(c, 0)] ^ t2[Byte(c, 2)] ^ t3[Byte(c, 4)] ^ t4[Byte(c, 6)];                                  \
    b += t4[Byte(c, 1)] ^ t3[Byte(c, 3)] ^ t2[Byte(c, 5)] ^ t1[Byte(c, 7)];                                  \
    b *= mul
// The roles rotate by one place per round. Eight rounds end with (b, c, a), so the next pass has
// to begin with (c, a, b), and the one after it with (b, c, a). After 24 rounds, a multiple of
// three, the names are back in place.
#define KOV_PASS(a, b, c, mul)                                                                               \
    KOV_ROUND(a, b, c, x0, mul);                                                                             \
    KOV_ROUND(b, c, a, x1, mul);                                                                             \
    KOV_ROUND(c, a, b, x2, mul);                                                                             \
    KOV_ROUND(a, b, c, x3, mul);                                                                             \
    KOV_ROUND(b, c, a, x4, mul);                                                                             \
    KOV_ROUND(c, a, b, x5, mul);                                                                             \
    KOV_ROUND(a, b, c, x6, mul);                                                                             \
    KOV_ROUND(b, c, a, x7, mul)
// Remixes the eight words in place. Each line uses results of the lines before it, such as x1
// taking the new x0, so the order is part of the algorithm.
#define KOV_SCHEDULE                                                                                         \
    x0 -= x7 ^ 0xA5A5A5A5A5A5A5A5ull;                                                                        \
    x1 ^= x0;                                                                                                \
    x2 += x1;                                                                                                \
    x3 -= x2 ^ ((~x1) << 19);                                                                                \
    x4 ^= x3;                                                                                                \
    x5 += x4;                                                                                                \
    x6 -= x5 ^ ((~x4) >> 23);                                                                                \
    x7 ^= x6;                                                                                                \
    x0 += x7;                                                                                                \
    x1 -= x0 ^ ((~x7) << 19);                                                                                \
    x2 ^= x1;                                                                                                \
    x3 += x2;                                                                                                \
    x4 -= x3 ^ ((~x2) >> 23);                                                                                \
    x5 ^= x4;                                                                                                \
    x6 += x5;                                                                                                \
    x7 -= x6 ^ 0x0123456789ABCDEFull
        KOV_PASS(a, b, c, 5);
        KOV_SCHEDULE;
        KOV_PASS(c, a, b, 7);
        KOV_SCHEDULE;
        // No remix follows the last pass, as the next block loads new words.
        KOV_PASS(b, c, a, 9);
#undef KOV_ROUND
#undef KOV_PASS
#undef KOV_SCHEDULE
        // Mixes in the values from before the block, by a different operation for each word. The
        // results stay in a, b and c for the next block and reach state after the last one.
        a ^= a0;
        b -= b0;
        c += c0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
}

Tiger::Tiger() : TBaseClass(className)
{
    Init();
}

} // namespace KovLibrary
