/*
 * Runs the SHA-1 compression over whole 64-byte blocks and sets up the digest object that uses it.
 * The 80 steps are written out in four groups of 20, which differ in their mixing function and
 * constant. Message words live in a 16-word ring that is loaded from the block and then rewritten
 * as the steps advance, so the steps must run in rising order.
 */
#include "kov/crypto/Sha1.h"

namespace KovLibrary
{

void Digest::Sha1Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    // The locals carry the chaining value from block to block; state is written once, after the
    // last block.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    std::uint32_t w[16];
    for (; blocks; --blocks, p += 64)
    {
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
#define KOV_LOAD(t) (w[t] = Load32BE(p + 4 * (t)))
// Slot t & 15 still holds the word from 16 steps back, so 16 words replace a table of 80. For t =
// 16 it mixes slots 13, 8, 2 and 0 and overwrites slot 0.
#define KOV_NEXT(t)                                                                                          \
    (w[(t)&15] = std::rotl(w[((t)-3) & 15] ^ w[((t)-8) & 15] ^ w[((t)-14) & 15] ^ w[(t)&15], 1))
// Instead of moving five variables along, a step changes e and b, and the next call passes the
// names shifted by one, so this e becomes the next a. x must appear just once here, because it
// stands for an assignment to the ring.
#define KOV_STEP(f, k, a, b, c, d, e, x)                                                                     \
    e += std::rotl(a, 5) + (f) + k + x;                                                                      \
    b = std::rotl(b, 30)
// Each bit of b chooses between c, when set, and d, when clear.
#define KOV_L1(a, b, c, d, e, t) KOV_STEP(d ^ (b & (c ^ d)), 0x5A827999u, a, b, c, d, e, KOV_LOAD(t))
#define KOV_X1(a, b, c, d, e, t) KOV_STEP(d ^ (b & (c ^ d)), 0x5A827999u, a, b, c, d, e, KOV_NEXT(t))
#define KOV_X2(a, b, c, d, e, t) KOV_STEP(b ^ c ^ d, 0x6ED9EBA1u, a, b, c, d, e, KOV_NEXT(t))
// A bit of the result is set when at least two of b, c and d have it set.
#define KOV_X3(a, b, c, d, e, t) KOV_STEP((b & c) | (d & (b | c)), 0x8F1BBCDCu, a, b, c, d, e, KOV_NEXT(t))
#define KOV_X4(a, b, c, d, e, t) KOV_STEP(b ^ c ^ d, 0xCA62C1D6u, a, b, c, d, e, KOV_NEXT(t))
        // The names return to their places after five steps, so after 80 each variable again holds
        // the word it is named for.
        KOV_L1(a, b, c, d, e, 0);
        KOV_L1(e, a, b, c, d, 1);
        KOV_L1(d, e, a, b, c, 2);
        KOV_L1(c, d, e, a, b, 3);
        KOV_L1(b, c, d, e, a, 4);
        KOV_L1(a, b, c, d, e, 5);
        KOV_L1(e, a, b, c, d, 6);
        KOV_L1(d, e, a, b, c, 7);
        KOV_L1(c, d, e, a, b, 8);
        KOV_L1(b, c, d, e, a, 9);
        KOV_L1(a, b, c, d, e, 10);
        KOV_L1(e, a, b, c, d, 11);
        KOV_L1(d, e, a, b, c, 12);
        KOV_L1(c, d, e, a, b, 13);
        KOV_L1(b, c, d, e, a, 14);
        KOV_L1(a, b, c, d, e, 15);
        KOV_X1(e, a, b, c, d, 16);
        KOV_X1(d, e, a, b, c, 17);
        KOV_X1(c, d, e, a, b, 18);
        KOV_X1(b, c, d, e, a, 19);
        KOV_X2(a, b, c, d, e, 20);
        KOV_X2(e, a, b, c, d, 21);
        KOV_X2(d, e, a, b, c, 22);
        KOV_X2(c, d, e, a, b, 23);
        KOV_X2(b, c, d, e, a, 24);
        KOV_X2(a, b, c, d, e, 25);
        KOV_X2(e, a, b, c, d, 26);
        KOV_X2(d, e, a, b, c, 27);
        KOV_X2(c, d, e, a, b, 28);
        KOV_X2(b, c, d, e, a, 29);
        KOV_X2(a, b, c, d, e, 30);
        KOV_X2(e, a, b, c, d, 31);
        KOV_X2(d, e, a, b, c, 32);
        KOV_X2(c, d, e, a, b, 33);
        KOV_X2(b, c, d, e, a, 34);
        KOV_X2(a, b, c, d, e, 35);
        KOV_X2(e, a, b, c, d, 36);
        KOV_X2(d, e, a, b, c, 37);
        KOV_X2(c, d, e, a, b, 38);
        KOV_X2(b, c, d, e, a, 39);
        KOV_X3(a, b, c, d, e, 40);
        KOV_X3(e, a, b, c, d, 41);
        KOV_X3(d, e, a, b, c, 42);
        KOV_X3(c, d, e, a, b, 43);
        KOV_X3(b, c, d, e, a, 44);
        KOV_X3(a, b, c, d, e, 45);
        KOV_X3(e, a, b, c, d, 46);
        KOV_X3(d, e, a, b, c, 47);
        KOV_X3(c, d, e, a, b, 48);
        KOV_X3(b, c, d, e, a, 49);
        KOV_X3(a, b, c, d, e, 50);
        KOV_X3(e, a, b, c, d, 51);
        KOV_X3(d, e, a, b, c, 52);
        KOV_X3(c, d, e, a, b, 53);
        KOV_X3(b, c, d, e, a, 54);
        KOV_X3(a, b, c, d, e, 55);
        KOV_X3(e, a, b, c, d, 56);
        KOV_X3(d, e, a, b, c, 57);
        KOV_X3(c, d, e, a, b, 58);
        KOV_X3(b, c, d, e, a, 59);
        KOV_X4(a, b, c, d, e, 60);
        KOV_X4(e, a, b, c, d, 61);
        KOV_X4(d, e, a, b, c, 62);
        KOV_X4(c, d, e, a, b, 63);
        KOV_X4(b, c, d, e, a, 64);
        KOV_X4(a, b, c, d, e, 65);
        KOV_X4(e, a, b, c, d, 66);
        KOV_X4(d, e, a, b, c, 67);
        KOV_X4(c, d, e, a, b, 68);
        KOV_X4(b, c, d, e, a, 69);
        KOV_X4(a, b, c, d, e, 70);
        KOV_X4(e, a, b, c, d, 71);
        KOV_X4(d, e, a, b, c, 72);
        KOV_X4(c, d, e, a, b, 73);
        KOV_X4(b, c, d, e, a, 74);
        KOV_X4(a, b, c, d, e, 75);
        KOV_X4(e, a, b, c, d, 76);
        KOV_X4(d, e, a, b, c, 77);
        KOV_X4(c, d, e, a, b, 78);
        KOV_X4(b, c, d, e, a, 79);
#undef KOV_LOAD
#undef KOV_NEXT
#undef KOV_STEP
#undef KOV_L1
#undef KOV_X1
#undef KOV_X2
#undef KOV_X3
#undef KOV_X4
        // Adding the values from before the block makes the result the chaining input of the next
        // one.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    // The ring holds words derived from the message, so it is cleared before the stack space is
    // given up.
    Wipe(w, sizeof w);
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

Sha1::Sha1() : TBaseClass(className)
{
    Init();
}

} // namespace KovLibrary
