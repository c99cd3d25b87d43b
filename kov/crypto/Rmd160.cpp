/*
 * Folds 64-byte blocks into the five state words of RIPEMD-160. Two lines of 80 steps start from
 * the same state and read the same 16 message words, but in different orders and with the five bit
 * functions in opposite sequence. The lines do not touch each other until the end of the block,
 * where both are added crosswise to the old state. The steps are written out as macro calls, so
 * the registers, word index, shift and constant of each are fixed in the text.
 */
#include "kov/crypto/Rmd160.h"

namespace KovLibrary
{

// Needs blocks * 64 readable bytes at p; with blocks 0 the state stays as it is. The state is
// written back after each block, because the next one starts from it.
void Digest::Rmd160Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    for (; blocks; --blocks, p += 64)
    {
        // Each line works on its own copy, because the old state must survive until the sums at
        // the end of the block.
        std::uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3], el = state[4];
        std::uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
// The sum is rotated before e is added, and c is rotated by 10 only afterwards, because f must
// read the unrotated c. This expands to two statements, so a call cannot be the body of an if or a
// loop without braces. Word k starts at byte 4 * k: k = 7 reads bytes 28 to 31.
#define KOV_STEP(f, a, b, c, d, e, k, s, K)                                                                  \
    a = std::rotl(a + (f) + Load32LE(p + 4 * (k)) + K, s) + e;                                               \
    c = std::rotl(c, 10)
// Parity: a result bit is 1 when an odd number of b, c and d have it set.
#define KOV_F1(a, b, c, d, e, k, s, K) KOV_STEP(b ^ c ^ d, a, b, c, d, e, k, s, K)
// b chooses between c and d. For the bits b = 1, c = 0, d = 1 this is 1 ^ (1 & 1) = 0, the bit of
// c.
#define KOV_F2(a, b, c, d, e, k, s, K) KOV_STEP(d ^ (b & (c ^ d)), a, b, c, d, e, k, s, K)
// Gives d where b is 0 and c is 1, and the inverse of d elsewhere.
#define KOV_F3(a, b, c, d, e, k, s, K) KOV_STEP((b | ~c) ^ d, a, b, c, d, e, k, s, K)
// d chooses: b where its bit is 1, c where it is 0.
#define KOV_F4(a, b, c, d, e, k, s, K) KOV_STEP(c ^ (d & (b ^ c)), a, b, c, d, e, k, s, K)
// Gives b where c is 0 and d is 1, and the inverse of b elsewhere.
#define KOV_F5(a, b, c, d, e, k, s, K) KOV_STEP(b ^ (c | ~d), a, b, c, d, e, k, s, K)
        // The left line, al to el, begins with the words in natural order. The constant 0 adds
        // nothing and only fills the macro's last argument.
        KOV_F1(al, bl, cl, dl, el, 0, 11, 0x00000000u);
        // The argument list moves on by one register per step, so el is rewritten now. The pattern
        // repeats every five steps, and as 80 is a multiple of 5, all registers are back in their
        // first roles after the last step.
        KOV_F1(el, al, bl, cl, dl, 1, 14, 0x00000000u);
        KOV_F1(dl, el, al, bl, cl, 2, 15, 0x00000000u);
        KOV_F1(cl, dl, el, al, bl, 3, 12, 0x00000000u);
        KOV_F1(bl, cl, dl, el, al, 4, 5, 0x00000000u);
        KOV_F1(al, bl, cl, dl, el, 5, 8, 0x00000000u);
        KOV_F1(el, al, bl, cl, dl, 6, 7, 0x00000000u);
        KOV_F1(dl, el, al, bl, cl, 7, 9, 0x00000000u);
        KOV_F1(cl, dl, el, al, bl, 8, 11, 0x00000000u);
        KOV_F1(bl, cl, dl, el, al, 9, 13, 0x00000000u);
        KOV_F1(al, bl, cl, dl, el, 10, 14, 0x00000000u);
        KOV_F1(el, al, bl, cl, dl, 11, 15, 0x00000000u);
        KOV_F1(dl, el, al, bl, cl, 12, 6, 0x00000000u);
        KOV_F1(cl, dl, el, al, bl, 13, 7, 0x00000000u);
        KOV_F1(bl, cl, dl, el, al, 14, 9, 0x00000000u);
        KOV_F1(al, bl, cl, dl, el, 15, 8, 0x00000000u);
        // Round 2 begins with el because 16 steps are three full turns of five and one more. Its
        // word order, 7, 4, 13, 1 and so on, also produces the orders of the later rounds.
        KOV_F2(el, al, bl, cl, dl, 7, 7, 0x5A827999u);
        KOV_F2(dl, el, al, bl, cl, 4, 6, 0x5A827999u);
        KOV_F2(cl, dl, el, al, bl, 13, 8, 0x5A827999u);
        KOV_F2(bl, cl, dl, el, al, 1, 13, 0x5A827999u);
        KOV_F2(al, bl, cl, dl, el, 10, 11, 0x5A827999u);
        KOV_F2(el, al, bl, cl, dl, 6, 9, 0x5A827999u);
        KOV_F2(dl, el, al, bl, cl, 15, 7, 0x5A827999u);
        KOV_F2(cl, dl, el, al, bl, 3, 15, 0x5A827999u);
        KOV_F2(bl, cl, dl, el, al, 12, 7, 0x5A827999u);
        KOV_F2(al, bl, cl, dl, el, 0, 12, 0x5A827999u);
        KOV_F2(el, al, bl, cl, dl, 9, 15, 0x5A827999u);
        KOV_F2(dl, el, al, bl, cl, 5, 9, 0x5A827999u);
        KOV_F2(cl, dl, el, al, bl, 2, 11, 0x5A827999u);
        KOV_F2(bl, cl, dl, el, al, 14, 7, 0x5A827999u);
        KOV_F2(al, bl, cl, dl, el, 11, 13, 0x5A827999u);
        KOV_F2(el, al, bl, cl, dl, 8, 12, 0x5A827999u);
        // The order of round 2 applied once more: step 0 had word 7 there, and entry 7 of that
        // order, counted from 0, is 3, so word 3 comes first.
        KOV_F3(dl, el, al, bl, cl, 3, 11, 0x6ED9EBA1u);
        KOV_F3(cl, dl, el, al, bl, 10, 13, 0x6ED9EBA1u);
        KOV_F3(bl, cl, dl, el, al, 14, 6, 0x6ED9EBA1u);
        KOV_F3(al, bl, cl, dl, el, 4, 7, 0x6ED9EBA1u);
        KOV_F3(el, al, bl, cl, dl, 9, 14, 0x6ED9EBA1u);
        KOV_F3(dl, el, al, bl, cl, 15, 9, 0x6ED9EBA1u);
        KOV_F3(cl, dl, el, al, bl, 8, 13, 0x6ED9EBA1u);
        KOV_F3(bl, cl, dl, el, al, 1, 15, 0x6ED9EBA1u);
        KOV_F3(al, bl, cl, dl, el, 2, 14, 0x6ED9EBA1u);
        KOV_F3(el, al, bl, cl, dl, 7, 8, 0x6ED9EBA1u);
        KOV_F3(dl, el, al, bl, cl, 0, 13, 0x6ED9EBA1u);
        KOV_F3(cl, dl, el, al, bl, 6, 6, 0x6ED9EBA1u);
        KOV_F3(bl, cl, dl, el, al, 13, 5, 0x6ED9EBA1u);
        KOV_F3(al, bl, cl, dl, el, 11, 12, 0x6ED9EBA1u);
        KOV_F3(el, al, bl, cl, dl, 5, 7, 0x6ED9EBA1u);
        KOV_F3(dl, el, al, bl, cl, 12, 5, 0x6ED9EBA1u);
        // Derived the same way from the round before: word 3 leads to entry 3 of the round 2
        // order, which is 1.
        KOV_F4(cl, dl, el, al, bl, 1, 11, 0x8F1BBCDCu);
        KOV_F4(bl, cl, dl, el, al, 9, 12, 0x8F1BBCDCu);
        KOV_F4(al, bl, cl, dl, el, 11, 14, 0x8F1BBCDCu);
        KOV_F4(el, al, bl, cl, dl, 10, 15, 0x8F1BBCDCu);
        KOV_F4(dl, el, al, bl, cl, 0, 14, 0x8F1BBCDCu);
        KOV_F4(cl, dl, el, al, bl, 8, 15, 0x8F1BBCDCu);
        KOV_F4(bl, cl, dl, el, al, 12, 9, 0x8F1BBCDCu);
        KOV_F4(al, bl, cl, dl, el, 4, 8, 0x8F1BBCDCu);
        KOV_F4(el, al, bl, cl, dl, 13, 9, 0x8F1BBCDCu);
        KOV_F4(dl, el, al, bl, cl, 3, 14, 0x8F1BBCDCu);
        KOV_F4(cl, dl, el, al, bl, 7, 5, 0x8F1BBCDCu);
        KOV_F4(bl, cl, dl, el, al, 15, 6, 0x8F1BBCDCu);
        KOV_F4(al, bl, cl, dl, el, 14, 8, 0x8F1BBCDCu);
        KOV_F4(el, al, bl, cl, dl, 5, 6, 0x8F1BBCDCu);
        KOV_F4(dl, el, al, bl, cl, 6, 5, 0x8F1BBCDCu);
        KOV_F4(cl, dl, el, al, bl, 2, 12, 0x8F1BBCDCu);
        KOV_F5(bl, cl, dl, el, al, 4, 9, 0xA953FD4Eu);
        KOV_F5(al, bl, cl, dl, el, 0, 15, 0xA953FD4Eu);
        KOV_F5(el, al, bl, cl, dl, 5, 5, 0xA953FD4Eu);
        KOV_F5(dl, el, al, bl, cl, 9, 11, 0xA953FD4Eu);
        KOV_F5(cl, dl, el, al, bl, 7, 6, 0xA953FD4Eu);
        KOV_F5(bl, cl, dl, el, al, 12, 8, 0xA953FD4Eu);
        KOV_F5(al, bl, cl, dl, el, 2, 13, 0xA953FD4Eu);
        KOV_F5(el, al, bl, cl, dl, 10, 12, 0xA953FD4Eu);
        KOV_F5(dl, el, al, bl, cl, 14, 5, 0xA953FD4Eu);
        KOV_F5(cl, dl, el, al, bl, 1, 12, 0xA953FD4Eu);
        KOV_F5(bl, cl, dl, el, al, 3, 13, 0xA953FD4Eu);
        KOV_F5(al, bl, cl, dl, el, 8, 14, 0xA953FD4Eu);
        KOV_F5(el, al, bl, cl, dl, 11, 11, 0xA953FD4Eu);
        KOV_F5(dl, el, al, bl, cl, 6, 8, 0xA953FD4Eu);
        KOV_F5(cl, dl, el, al, bl, 15, 5, 0xA953FD4Eu);
        KOV_F5(bl, cl, dl, el, al, 13, 6, 0xA953FD4Eu);

        // The right line, ar to er. Step i reads word (9 * i + 5) mod 16: step 1 gives 14, and
        // step 3 gives 32 mod 16 = 0. The functions run from KOV_F5 down to KOV_F1 here, so only
        // in the third round do both lines use the same one.
        KOV_F5(ar, br, cr, dr, er, 5, 8, 0x50A28BE6u);
        KOV_F5(er, ar, br, cr, dr, 14, 9, 0x50A28BE6u);
        KOV_F5(dr, er, ar, br, cr, 7, 9, 0x50A28BE6u);
        KOV_F5(cr, dr, er, ar, br, 0, 11, 0x50A28BE6u);
        KOV_F5(br, cr, dr, er, ar, 9, 13, 0x50A28BE6u);
        KOV_F5(ar, br, cr, dr, er, 2, 15, 0x50A28BE6u);
        KOV_F5(er, ar, br, cr, dr, 11, 15, 0x50A28BE6u);
        KOV_F5(dr, er, ar, br, cr, 4, 5, 0x50A28BE6u);
        KOV_F5(cr, dr, er, ar, br, 13, 7, 0x50A28BE6u);
        KOV_F5(br, cr, dr, er, ar, 6, 7, 0x50A28BE6u);
        KOV_F5(ar, br, cr, dr, er, 15, 8, 0x50A28BE6u);
        KOV_F5(er, ar, br, cr, dr, 8, 11, 0x50A28BE6u);
        KOV_F5(dr, er, ar, br, cr, 1, 14, 0x50A28BE6u);
        KOV_F5(cr, dr, er, ar, br, 10, 14, 0x50A28BE6u);
        KOV_F5(br, cr, dr, er, ar, 3, 12, 0x50A28BE6u);
        KOV_F5(ar, br, cr, dr, er, 12, 6, 0x50A28BE6u);
        // The left line's round 2 order drives this line as well: word 5 of the first step above
        // leads to its entry 5, which is 6.
        KOV_F4(er, ar, br, cr, dr, 6, 9, 0x5C4DD124u);
        KOV_F4(dr, er, ar, br, cr, 11, 13, 0x5C4DD124u);
        KOV_F4(cr, dr, er, ar, br, 3, 15, 0x5C4DD124u);
        KOV_F4(br, cr, dr, er, ar, 7, 7, 0x5C4DD124u);
        KOV_F4(ar, br, cr, dr, er, 0, 12, 0x5C4DD124u);
        KOV_F4(er, ar, br, cr, dr, 13, 8, 0x5C4DD124u);
        KOV_F4(dr, er, ar, br, cr, 5, 9, 0x5C4DD124u);
        KOV_F4(cr, dr, er, ar, br, 10, 11, 0x5C4DD124u);
        KOV_F4(br, cr, dr, er, ar, 14, 7, 0x5C4DD124u);
        KOV_F4(ar, br, cr, dr, er, 15, 7, 0x5C4DD124u);
        KOV_F4(er, ar, br, cr, dr, 8, 12, 0x5C4DD124u);
        KOV_F4(dr, er, ar, br, cr, 12, 7, 0x5C4DD124u);
        KOV_F4(cr, dr, er, ar, br, 4, 6, 0x5C4DD124u);
        KOV_F4(br, cr, dr, er, ar, 9, 15, 0x5C4DD124u);
        KOV_F4(ar, br, cr, dr, er, 1, 13, 0x5C4DD124u);
        KOV_F4(er, ar, br, cr, dr, 2, 11, 0x5C4DD124u);
        KOV_F3(dr, er, ar, br, cr, 15, 9, 0x6D703EF3u);
        KOV_F3(cr, dr, er, ar, br, 5, 7, 0x6D703EF3u);
        KOV_F3(br, cr, dr, er, ar, 1, 15, 0x6D703EF3u);
        KOV_F3(ar, br, cr, dr, er, 3, 11, 0x6D703EF3u);
        KOV_F3(er, ar, br, cr, dr, 7, 8, 0x6D703EF3u);
        KOV_F3(dr, er, ar, br, cr, 14, 6, 0x6D703EF3u);
        KOV_F3(cr, dr, er, ar, br, 6, 6, 0x6D703EF3u);
        KOV_F3(br, cr, dr, er, ar, 9, 14, 0x6D703EF3u);
        KOV_F3(ar, br, cr, dr, er, 11, 12, 0x6D703EF3u);
        KOV_F3(er, ar, br, cr, dr, 8, 13, 0x6D703EF3u);
        KOV_F3(dr, er, ar, br, cr, 12, 5, 0x6D703EF3u);
        KOV_F3(cr, dr, er, ar, br, 2, 14, 0x6D703EF3u);
        KOV_F3(br, cr, dr, er, ar, 10, 13, 0x6D703EF3u);
        KOV_F3(ar, br, cr, dr, er, 0, 13, 0x6D703EF3u);
        KOV_F3(er, ar, br, cr, dr, 4, 7, 0x6D703EF3u);
        KOV_F3(dr, er, ar, br, cr, 13, 5, 0x6D703EF3u);
        KOV_F2(cr, dr, er, ar, br, 8, 15, 0x7A6D76E9u);
        KOV_F2(br, cr, dr, er, ar, 6, 5, 0x7A6D76E9u);
        KOV_F2(ar, br, cr, dr, er, 4, 8, 0x7A6D76E9u);
        KOV_F2(er, ar, br, cr, dr, 1, 11, 0x7A6D76E9u);
        KOV_F2(dr, er, ar, br, cr, 3, 14, 0x7A6D76E9u);
        KOV_F2(cr, dr, er, ar, br, 11, 14, 0x7A6D76E9u);
        KOV_F2(br, cr, dr, er, ar, 15, 6, 0x7A6D76E9u);
        KOV_F2(ar, br, cr, dr, er, 0, 14, 0x7A6D76E9u);
        KOV_F2(er, ar, br, cr, dr, 5, 6, 0x7A6D76E9u);
        KOV_F2(dr, er, ar, br, cr, 12, 9, 0x7A6D76E9u);
        KOV_F2(cr, dr, er, ar, br, 2, 12, 0x7A6D76E9u);
        KOV_F2(br, cr, dr, er, ar, 13, 9, 0x7A6D76E9u);
        KOV_F2(ar, br, cr, dr, er, 9, 12, 0x7A6D76E9u);
        KOV_F2(er, ar, br, cr, dr, 7, 5, 0x7A6D76E9u);
        KOV_F2(dr, er, ar, br, cr, 10, 15, 0x7A6D76E9u);
        KOV_F2(cr, dr, er, ar, br, 14, 8, 0x7A6D76E9u);
        // The constant 0 stands in the last round here, and in the first round of the left line.
        KOV_F1(br, cr, dr, er, ar, 12, 8, 0x00000000u);
        KOV_F1(ar, br, cr, dr, er, 15, 5, 0x00000000u);
        KOV_F1(er, ar, br, cr, dr, 10, 12, 0x00000000u);
        KOV_F1(dr, er, ar, br, cr, 4, 9, 0x00000000u);
        KOV_F1(cr, dr, er, ar, br, 1, 12, 0x00000000u);
        KOV_F1(br, cr, dr, er, ar, 5, 5, 0x00000000u);
        KOV_F1(ar, br, cr, dr, er, 8, 14, 0x00000000u);
        KOV_F1(er, ar, br, cr, dr, 7, 6, 0x00000000u);
        KOV_F1(dr, er, ar, br, cr, 6, 8, 0x00000000u);
        KOV_F1(cr, dr, er, ar, br, 2, 13, 0x00000000u);
        KOV_F1(br, cr, dr, er, ar, 13, 6, 0x00000000u);
        KOV_F1(ar, br, cr, dr, er, 14, 5, 0x00000000u);
        KOV_F1(er, ar, br, cr, dr, 0, 15, 0x00000000u);
        KOV_F1(dr, er, ar, br, cr, 3, 13, 0x00000000u);
        KOV_F1(cr, dr, er, ar, br, 9, 11, 0x00000000u);
        KOV_F1(br, cr, dr, er, ar, 11, 11, 0x00000000u);
#undef KOV_STEP
#undef KOV_F1
#undef KOV_F2
#undef KOV_F3
#undef KOV_F4
#undef KOV_F5
        // Each new word adds one old state word, one left and one right register, all from shifted
        // positions: new word 0 takes old word 1, cl and dr. It waits in t because the old
        // state[0] is still needed for state[4]. The lines between must keep their order, since
        // each reads a state word that the next one overwrites.
        const std::uint32_t t = state[1] + cl + dr;
        state[1] = state[2] + dl + er;
        state[2] = state[3] + el + ar;
        state[3] = state[4] + al + br;
        state[4] = state[0] + bl + cr;
        state[0] = t;
    }
}

Rmd160::Rmd160() : TBaseClass(className)
{
    Init();
}

} // namespace KovLibrary
