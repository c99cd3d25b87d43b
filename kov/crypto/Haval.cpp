/*
 * Computes HAVAL checksums of 128 to 256 bits, running three, four or five passes over each
 * 128-byte block. InitAlg stores the settings, Init loads the chaining words and starts a message,
 * Update feeds bytes through FeedBlocks to the block function, and Final pads, folds the state to
 * the chosen width and clears the object. Final also drops the settings, so each message needs
 * InitAlg and Init again; CalcChecksum runs the whole sequence in one call. The macros spell out
 * the passes step by step, and HavalPasses assembles them into one block function per pass count.
 */
#include "kov/crypto/Haval.h"

#include "kov/crypto/DigestWords.h"

namespace KovLibrary
{

namespace
{

using namespace Digest;

// The Boolean functions, arguments x6 down to x0.
#define KOV_F1(x6, x5, x4, x3, x2, x1, x0) (((x1) & ((x0) ^ (x4))) ^ ((x2) & (x5)) ^ ((x3) & (x6)) ^ (x0))
// Works on whole words, so the 32 bit positions are computed independently. The inverted x3 is a
// factored form: x1 & ~x3 equals x1 ^ (x1 & x3), which is 0 for x1 = 1 and x3 = 1 either way.
// Arguments must be free of side effects, because several of them are expanded more than once.
#define KOV_F2(x6, x5, x4, x3, x2, x1, x0)                                                                   \
    (((x2) & (((x1) & ~(x3)) ^ ((x4) & (x5)) ^ (x6) ^ (x0))) ^ ((x4) & ((x1) ^ (x5))) ^ ((x3) & (x5)) ^ (x0))
#define KOV_F3(x6, x5, x4, x3, x2, x1, x0)                                                                   \
    (((x3) & (((x1) & (x2)) ^ (x6) ^ (x0))) ^ ((x1) & (x4)) ^ ((x2) & (x5)) ^ (x0))
// Two inverted operands carry extra terms: x5 & ~x2 stands for x5 ^ (x2 & x5), and x3 & ~x6 for x3
// ^ (x3 & x6), both still masked by x4. Dropping either inversion would change the checksum. This
// function serves the fourth pass of the four-pass and five-pass forms.
#define KOV_F4(x6, x5, x4, x3, x2, x1, x0)                                                                   \
    (((x4) & (((x5) & ~(x2)) ^ ((x3) & ~(x6)) ^ (x1) ^ (x6) ^ (x0))) ^                                       \
     ((x3) & (((x1) & (x2)) ^ (x5) ^ (x6))) ^ ((x2) & (x6)) ^ (x0))
// The inverted x5 takes in the lone x0 term, as x0 & ~x5 equals x0 ^ (x0 & x5). With x0 = 1 and
// the other inputs 0 the result bit is 1; setting x5 to 1 as well makes it 0.
#define KOV_F5(x6, x5, x4, x3, x2, x1, x0)                                                                   \
    (((x0) & (((x1) & (x2) & (x3)) ^ ~(x5))) ^ ((x1) & (x4)) ^ ((x2) & (x5)) ^ ((x3) & (x6)))

// The word permutation of each pass, by number of passes.
#define KOV_PHI31(x6, x5, x4, x3, x2, x1, x0) KOV_F1(x1, x0, x3, x5, x6, x2, x4)
// The first digit of a name is the pass count, the second the pass it serves. The mapping is by
// position: here the F2 slot called x6 receives x4, and the slot called x0 receives x6. Each
// mapping uses x6 to x0 exactly once, so no register drops out of a step.
#define KOV_PHI32(x6, x5, x4, x3, x2, x1, x0) KOV_F2(x4, x2, x1, x0, x5, x3, x6)
#define KOV_PHI33(x6, x5, x4, x3, x2, x1, x0) KOV_F3(x6, x1, x2, x3, x4, x5, x0)
// The pass count changes the mapping even where the Boolean function is the same: pass 1 uses F1
// in all three forms, but KOV_PHI31, KOV_PHI41 and KOV_PHI51 order its inputs differently. The
// state after three passes of a longer form is therefore not the three-pass result.
#define KOV_PHI41(x6, x5, x4, x3, x2, x1, x0) KOV_F1(x2, x6, x1, x4, x5, x3, x0)
#define KOV_PHI42(x6, x5, x4, x3, x2, x1, x0) KOV_F2(x3, x5, x2, x0, x1, x6, x4)
#define KOV_PHI43(x6, x5, x4, x3, x2, x1, x0) KOV_F3(x1, x4, x3, x6, x0, x2, x5)
#define KOV_PHI44(x6, x5, x4, x3, x2, x1, x0) KOV_F4(x6, x4, x0, x5, x2, x1, x3)
#define KOV_PHI51(x6, x5, x4, x3, x2, x1, x0) KOV_F1(x3, x4, x1, x0, x5, x2, x6)
#define KOV_PHI52(x6, x5, x4, x3, x2, x1, x0) KOV_F2(x6, x2, x1, x0, x3, x4, x5)
#define KOV_PHI53(x6, x5, x4, x3, x2, x1, x0) KOV_F3(x2, x6, x0, x4, x3, x1, x5)
#define KOV_PHI54(x6, x5, x4, x3, x2, x1, x0) KOV_F4(x1, x5, x3, x2, x0, x4, x6)
#define KOV_PHI55(x6, x5, x4, x3, x2, x1, x0) KOV_F5(x2, x5, x0, x6, x4, x3, x1)

// One step replaces the register given as x7 with a sum modulo 2 to the 32: the mix of the other
// seven, its own rotated old value, one message word and a constant. The macro reads p from the
// function it is expanded in, and it ends without a semicolon, which the pass macros supply.
// Load32LE fixes the message words as little endian, so the result depends neither on the host's
// byte order nor on the alignment of p.
#define KOV_STEP(phi, x7, x6, x5, x4, x3, x2, x1, x0, w, k)                                                  \
    x7 = std::rotr(std::uint32_t(phi(x6, x5, x4, x3, x2, x1, x0)), 7) + std::rotr(x7, 11) +                  \
         Load32LE(p + 4 * (w)) + k

// The passes: the word order and constants of a pass are the same for every pass count,
// only the Boolean function (phi) differs.
#define KOV_PASS1(phi)                                                                                       \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 0, 0);                                                     \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 1, 0);                                                     \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 2, 0);                                                     \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 3, 0);                                                     \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 4, 0);                                                     \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 5, 0);                                                     \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 6, 0);                                                     \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 7, 0);                                                     \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 8, 0);                                                     \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 9, 0);                                                     \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 10, 0);                                                    \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 11, 0);                                                    \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 12, 0);                                                    \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 13, 0);                                                    \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 14, 0);                                                    \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 15, 0);                                                    \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 16, 0);                                                    \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 17, 0);                                                    \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 18, 0);                                                    \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 19, 0);                                                    \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 20, 0);                                                    \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 21, 0);                                                    \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 22, 0);                                                    \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 23, 0);                                                    \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 24, 0);                                                    \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 25, 0);                                                    \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 26, 0);                                                    \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 27, 0);                                                    \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 28, 0);                                                    \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 29, 0);                                                    \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 30, 0);                                                    \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 31, 0)

// From this pass on the message words are taken out of order and each step adds its own constant,
// where pass 1 adds 0. Each index from 0 to 31 occurs exactly once, so every word of the block
// enters the pass. The first step updates t7 with word 5, the second t6 with word 14; register,
// word and constant belong together, so the lines cannot be sorted or swapped.
#define KOV_PASS2(phi)                                                                                       \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 5, 0x452821E6u);                                           \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 14, 0x38D01377u);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 26, 0xBE5466CFu);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 18, 0x34E90C6Cu);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 11, 0xC0AC29B7u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 28, 0xC97C50DDu);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 7, 0x3F84D5B5u);                                           \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 16, 0xB5470917u);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 0, 0x9216D5D9u);                                           \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 23, 0x8979FB1Bu);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 20, 0xD1310BA6u);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 22, 0x98DFB5ACu);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 1, 0x2FFD72DBu);                                           \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 10, 0xD01ADFB7u);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 4, 0xB8E1AFEDu);                                           \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 8, 0x6A267E96u);                                           \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 30, 0xBA7C9045u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 3, 0xF12C7F99u);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 21, 0x24A19947u);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 9, 0xB3916CF7u);                                           \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 17, 0x0801F2E2u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 24, 0x858EFC16u);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 29, 0x636920D8u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 6, 0x71574E69u);                                           \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 19, 0xA458FEA3u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 12, 0xF4933D7Eu);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 15, 0x0D95748Fu);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 13, 0x728EB658u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 2, 0x718BCD58u);                                           \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 25, 0x82154AEEu);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 31, 0x7B54A41Du);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 27, 0xC25A59B5u)

// The register names move round by one place per step: the one written runs from t7 down to t0 and
// then starts at t7 again. After 8 steps the names are back where they began, and 32 steps make
// four such rounds. Each register is thus updated four times, and the next pass can start at t7
// without copying anything.
#define KOV_PASS3(phi)                                                                                       \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 19, 0x9C30D539u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 9, 0x2AF26013u);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 4, 0xC5D1B023u);                                           \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 20, 0x286085F0u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 28, 0xCA417918u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 17, 0xB8DB38EFu);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 8, 0x8E79DCB0u);                                           \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 22, 0x603A180Eu);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 29, 0x6C9E0E8Bu);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 14, 0xB01E8A3Eu);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 25, 0xD71577C1u);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 12, 0xBD314B27u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 24, 0x78AF2FDAu);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 30, 0x55605C60u);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 16, 0xE65525F3u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 26, 0xAA55AB94u);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 31, 0x57489862u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 15, 0x63E81440u);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 7, 0x55CA396Au);                                           \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 3, 0x2AAB10B6u);                                           \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 1, 0xB4CC5C34u);                                           \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 0, 0x1141E8CEu);                                           \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 18, 0xA15486AFu);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 27, 0x7C72E993u);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 13, 0xB3EE1411u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 6, 0x636FBC2Au);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 21, 0x2BA9C55Du);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 10, 0x741831F6u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 23, 0xCE5C3E16u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 11, 0x9B87931Eu);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 5, 0xAFD6BA33u);                                           \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 2, 0x6C24CF5Cu)

// Expanded for four and five passes, with KOV_PHI44 or KOV_PHI54. Like the others it reads all 32
// words once, starting with word 24, and goes on from the registers that pass 3 left behind.
#define KOV_PASS4(phi)                                                                                       \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 24, 0x7A325381u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 4, 0x28958677u);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 0, 0x3B8F4898u);                                           \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 14, 0x6B4BB9AFu);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 2, 0xC4BFE81Bu);                                           \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 7, 0x66282193u);                                           \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 28, 0x61D809CCu);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 23, 0xFB21A991u);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 26, 0x487CAC60u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 6, 0x5DEC8032u);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 30, 0xEF845D5Du);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 20, 0xE98575B1u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 18, 0xDC262302u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 25, 0xEB651B88u);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 19, 0x23893E81u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 3, 0xD396ACC5u);                                           \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 22, 0x0F6D6FF3u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 11, 0x83F44239u);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 31, 0x2E0B4482u);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 21, 0xA4842004u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 8, 0x69C8F04Au);                                           \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 27, 0x9E1F9B5Eu);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 12, 0x21C66842u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 9, 0xF6E96C9Au);                                           \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 1, 0x670C9C61u);                                           \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 29, 0xABD388F0u);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 5, 0x6A51A0D2u);                                           \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 15, 0xD8542F68u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 17, 0x960FA728u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 10, 0xAB5133A3u);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 16, 0x6EEF0B6Cu);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 13, 0x137A3BE4u)

// Expanded only in the five-pass form. As with every pass macro, the caller writes the last
// semicolon, but the expansion is 32 separate statements. It therefore has to stand inside braces;
// as the bare body of an if, only its first step would be conditional.
#define KOV_PASS5(phi)                                                                                       \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 27, 0xBA3BF050u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 3, 0x7EFB2A98u);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 21, 0xA1F1651Du);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 26, 0x39AF0176u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 17, 0x66CA593Eu);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 11, 0x82430E88u);                                          \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 20, 0x8CEE8619u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 29, 0x456F9FB4u);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 19, 0x7D84A5C3u);                                          \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 0, 0x3B8B5EBEu);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 12, 0xE06F75D8u);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 7, 0x85C12073u);                                           \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 13, 0x401A449Fu);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 8, 0x56C16AA6u);                                           \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 31, 0x4ED3AA62u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 10, 0x363F7706u);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 5, 0x1BFEDF72u);                                           \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 9, 0x429B023Du);                                           \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 14, 0x37D0D724u);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 30, 0xD00A1248u);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 18, 0xDB0FEAD3u);                                          \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 6, 0x49F1C09Bu);                                           \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 28, 0x075372C9u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 24, 0x80991B7Bu);                                          \
    KOV_STEP(phi, t7, t6, t5, t4, t3, t2, t1, t0, 2, 0x25D479D8u);                                           \
    KOV_STEP(phi, t6, t5, t4, t3, t2, t1, t0, t7, 23, 0xF6E8DEF7u);                                          \
    KOV_STEP(phi, t5, t4, t3, t2, t1, t0, t7, t6, 16, 0xE3FE501Au);                                          \
    KOV_STEP(phi, t4, t3, t2, t1, t0, t7, t6, t5, 22, 0xB6794C3Bu);                                          \
    KOV_STEP(phi, t3, t2, t1, t0, t7, t6, t5, t4, 4, 0x976CE0BDu);                                           \
    KOV_STEP(phi, t2, t1, t0, t7, t6, t5, t4, t3, 1, 0x04C006BAu);                                           \
    KOV_STEP(phi, t1, t0, t7, t6, t5, t4, t3, t2, 25, 0xC1A94FB6u);                                          \
    KOV_STEP(phi, t0, t7, t6, t5, t4, t3, t2, t1, 15, 0x409F60C4u)

// One block function per pass count, so that the pass count costs nothing inside a block.
template <int Passes> void HavalPasses(std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    // Each turn consumes 128 bytes, that is 32 words of 4 bytes. A count of 0 leaves the state as
    // it was. The pointer may lead into the caller's data or into the object's own buffer, since
    // FeedBlocks hands over either.
    for (; blocks; --blocks, p += 128)
    {
        // The passes work on copies because the old state is needed once more after the last pass,
        // for the additions at the end of the loop.
        std::uint32_t t0 = state[0], t1 = state[1], t2 = state[2], t3 = state[3];
        std::uint32_t t4 = state[4], t5 = state[5], t6 = state[6], t7 = state[7];
        // Decided at compile time, so each instance contains just its own passes. The last branch
        // would take any value other than 3 and 4; HavalBlocks instantiates it with 5.
        if constexpr (Passes == 3)
        {
            // The order of the passes matters, as each one continues from the values the previous
            // one left in t0 to t7. Three passes make 96 steps per block, four make 128 and five
            // make 160.
            KOV_PASS1(KOV_PHI31);
            KOV_PASS2(KOV_PHI32);
            KOV_PASS3(KOV_PHI33);
        }
        else if constexpr (Passes == 4)
        {
            KOV_PASS1(KOV_PHI41);
            KOV_PASS2(KOV_PHI42);
            KOV_PASS3(KOV_PHI43);
            KOV_PASS4(KOV_PHI44);
        }
        else
        {
            KOV_PASS1(KOV_PHI51);
            KOV_PASS2(KOV_PHI52);
            KOV_PASS3(KOV_PHI53);
            KOV_PASS4(KOV_PHI54);
            KOV_PASS5(KOV_PHI55);
        }
        // Adding the starting state is what makes the block function hard to reverse: the steps
        // alone can be undone one by one once the message words are known. The sums wrap modulo 2
        // to the 32 and are the chaining value for the next block.
        state[0] += t0;
        state[1] += t1;
        state[2] += t2;
        state[3] += t3;
        state[4] += t4;
        state[5] += t5;
        state[6] += t6;
        state[7] += t7;
    }
}

#undef KOV_STEP
#undef KOV_PASS1
#undef KOV_PASS2
#undef KOV_PASS3
#undef KOV_PASS4
#undef KOV_PASS5
#undef KOV_F1
#undef KOV_F2
#undef KOV_F3
#undef KOV_F4
#undef KOV_F5
#undef KOV_PHI31
#undef KOV_PHI32
#undef KOV_PHI33
#undef KOV_PHI41
#undef KOV_PHI42
#undef KOV_PHI43
#undef KOV_PHI44
#undef KOV_PHI51
#undef KOV_PHI52
#undef KOV_PHI53
#undef KOV_PHI54
#undef KOV_PHI55

// Chooses the instance once per call, not once per block. Anything other than 3 or 4 runs five
// passes, so the count has to be checked beforehand: Init sets m_running only after Check has
// accepted it, and Update and Final do not get here while m_running is false.
void HavalBlocks(int passes, std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    if (passes == 3)
        HavalPasses<3>(state, p, blocks);
    else if (passes == 4)
        HavalPasses<4>(state, p, blocks);
    else
        HavalPasses<5>(state, p, blocks);
}

// Folds the 256-bit state into the shorter outputs.
void Tailor(std::uint32_t* s, int bits)
{
    std::uint32_t t;
    // Each case adds the words that will be cut off into the words that are kept. The words it
    // reads are never among those it writes, so the order of the additions does not matter. Every
    // bit of a dropped word goes into exactly one kept word, so the whole state still influences
    // the shorter output.
    switch (bits)
    {
    case 128:
        // Takes one byte from each of s[4] to s[7], at four different positions so that they do
        // not overlap. The rotation then puts the byte of s[7] on top and that of s[4] at the
        // bottom: here bits 0 to 7 of s[7] move to 24 to 31, and bits 8 to 15 of s[4] move to 0 to
        // 7.
        t = (s[7] & 0x000000FFu) | (s[6] & 0xFF000000u) | (s[5] & 0x00FF0000u) | (s[4] & 0x0000FF00u);
        s[0] += std::rotr(t, 8);
        t = (s[7] & 0x0000FF00u) | (s[6] & 0x000000FFu) | (s[5] & 0xFF000000u) | (s[4] & 0x00FF0000u);
        s[1] += std::rotr(t, 16);
        t = (s[7] & 0x00FF0000u) | (s[6] & 0x0000FF00u) | (s[5] & 0x000000FFu) | (s[4] & 0xFF000000u);
        s[2] += std::rotr(t, 24);
        // These four bytes already stand in that order, so no rotation is needed.
        t = (s[7] & 0xFF000000u) | (s[6] & 0x00FF0000u) | (s[5] & 0x0000FF00u) | (s[4] & 0x000000FFu);
        s[3] += t;
        break;
    case 160:
        // Each dropped word is cut, from bit 0 up, into fields of 6, 6, 7, 6 and 7 bits, one for
        // each of the five kept words. The share of s[0] is bits 0 to 5 of s[7], 25 to 31 of s[6]
        // and 19 to 24 of s[5]; rotating right by 19 packs them into bits 0 to 18, with s[5]
        // lowest.
        t = (s[7] & 0x3Fu) | (s[6] & (0x7Fu << 25)) | (s[5] & (0x3Fu << 19));
        s[0] += std::rotr(t, 19);
        t = (s[7] & (0x3Fu << 6)) | (s[6] & 0x3Fu) | (s[5] & (0x7Fu << 25));
        s[1] += std::rotr(t, 25);
        t = (s[7] & (0x7Fu << 12)) | (s[6] & (0x3Fu << 6)) | (s[5] & 0x3Fu);
        s[2] += t;
        t = (s[7] & (0x3Fu << 19)) | (s[6] & (0x7Fu << 12)) | (s[5] & (0x3Fu << 6));
        // The lowest field starts at bit 6, so nothing wraps round and a plain shift does the work
        // of a rotation.
        s[3] += t >> 6;
        t = (s[7] & (0x7Fu << 25)) | (s[6] & (0x3Fu << 19)) | (s[5] & (0x7Fu << 12));
        s[4] += t >> 12;
        break;
    case 192:
        // Two dropped words are shared among six kept ones, in fields of 5, 5, 6, 5, 5 and 6 bits
        // from bit 0 up. Rotating right by 26 brings bits 26 to 31 of s[6] down to 0 to 5, and
        // bits 0 to 4 of s[7] to 6 to 10.
        t = (s[7] & 0x1Fu) | (s[6] & (0x3Fu << 26));
        s[0] += std::rotr(t, 26);
        t = (s[7] & (0x1Fu << 5)) | (s[6] & 0x1Fu);
        s[1] += t;
        t = (s[7] & (0x3Fu << 10)) | (s[6] & (0x1Fu << 5));
        s[2] += t >> 5;
        t = (s[7] & (0x1Fu << 16)) | (s[6] & (0x3Fu << 10));
        s[3] += t >> 10;
        t = (s[7] & (0x1Fu << 21)) | (s[6] & (0x1Fu << 16));
        s[4] += t >> 16;
        t = (s[7] & (0x3Fu << 26)) | (s[6] & (0x1Fu << 21));
        s[5] += t >> 21;
        break;
    case 224:
        // Only s[7] is dropped, cut from the top into fields of 5, 5, 4, 5, 4, 5 and 4 bits. For
        // s[7] = 0xF8000001, s[0] grows by 31, s[6] by 1, and the other words stay as they are.
        s[0] += (s[7] >> 27) & 0x1F;
        s[1] += (s[7] >> 22) & 0x1F;
        s[2] += (s[7] >> 18) & 0x0F;
        s[3] += (s[7] >> 13) & 0x1F;
        s[4] += (s[7] >> 9) & 0x0F;
        s[5] += (s[7] >> 4) & 0x1F;
        s[6] += s[7] & 0x0F;
        break;
    // A 256-bit checksum keeps all eight words unfolded.
    default:
        break;
    }
}

} // namespace

Haval::Haval() : TBaseClass(className) {}

Haval::~Haval()
{
    Clear();
}

int Haval::Check(int passes, int bits)
{
    // The pass count is tested first, so a pair wrong in both values reports badPasses. The zeros
    // that Clear leaves in both settings fail here too, which is how Init refuses to start without
    // a preceding InitAlg.
    if (passes < 3 || passes > 5)
        return badPasses;
    if (bits != 128 && bits != 160 && bits != 192 && bits != 224 && bits != 256)
        return badBits;
    return settingsValid;
}

void Haval::Clear()
{
    m_passes = 0;
    m_bits = 0;
    // Wipe is used because a plain memset just before the object's memory goes away, as in the
    // destructor, could be dropped by the optimiser. The buffer can still hold the tail of the
    // message.
    Wipe(m_state, sizeof m_state);
    Wipe(m_buffer, sizeof m_buffer);
    m_occupied = 0;
    m_bitCount = 0;
    m_running = false;
}

int Haval::InitAlg(int passes, int bits)
{
    const int result = Check(passes, bits);
    // A refused pair leaves the earlier settings in force. Both settings must stay the same from
    // Init to Final, since every call of the block function reads m_passes and Final writes both
    // values into the padding.
    if (result == settingsValid)
    {
        m_passes = static_cast<std::uint16_t>(passes);
        m_bits = static_cast<std::uint16_t>(bits);
    }
    return result;
}

int Haval::Init()
{
    // Copied first because Clear zeroes the members; they are put back right after it.
    const int passes = m_passes, bits = m_bits;
    const int result = Check(passes, bits);
    if (result != settingsValid)
        return result;
    Clear();
    m_passes = static_cast<std::uint16_t>(passes);
    m_bits = static_cast<std::uint16_t>(bits);
    // The same starting words serve every pass count and output length. Those settings influence
    // the result through the choice of passes, the two settings bytes in the padding and Tailor.
    static constexpr std::uint32_t initial[8] = {0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u,
                                                 0xA4093822u, 0x299F31D0u, 0x082EFA98u, 0xEC4E6C89u};
    std::memcpy(m_state, initial, sizeof m_state);
    m_running = true;
    return settingsValid;
}

void Haval::Update(const unsigned char* data, unsigned long length)
{
    // Empty input, a null pointer and calls outside a started message are ignored without a sign
    // to the caller. How the message is split does not matter: after 100 bytes, a call with 60
    // completes the first block with 28 and leaves 32 in the buffer, just as one call with 160
    // would.
    if (!m_running || !data || !length)
        return;
    // Counts message bits only, as Final writes its padding straight into the buffer and not
    // through this method. The length is widened before the shift, so 0x20000000 bytes give
    // 0x100000000 bits even where unsigned long has 32 bits.
    m_bitCount += std::uint64_t{length} << 3;
    FeedBlocks<128>(m_buffer, m_occupied, data, length,
                    [this](const unsigned char* p, std::size_t n) { HavalBlocks(m_passes, m_state, p, n); });
}

void* Haval::Final()
{
    // Reached before Init and after an earlier Final, which stops the message through Clear.
    if (!m_running)
        return HexText(nullptr, 0);
    // There is room for the marker because FeedBlocks leaves at most 127 bytes in the buffer.
    // HAVAL fills bytes from the lowest bit, hence 0x01 where MD5 has 0x80.
    m_buffer[m_occupied++] = 0x01;
    // The last 10 bytes of the final block are reserved, two for the settings and eight for the
    // length. A rest of 117 bytes becomes 118 with the marker and still fits; a rest of 118
    // becomes 119 and needs an extra block.
    if (m_occupied > 118)
    {
        // The zeros replace bytes left over from earlier input. With 127 bytes held, the marker
        // has filled the block and nothing remains to be cleared.
        std::memset(m_buffer + m_occupied, 0, sizeof m_buffer - m_occupied);
        HavalBlocks(m_passes, m_state, m_buffer, 1);
        std::memset(m_buffer, 0, 118);
    }
    else
        std::memset(m_buffer + m_occupied, 0, 118 - m_occupied);
    // Because the settings are hashed too, a shorter checksum is not simply a folded form of a
    // longer one. The top two bits take the low bits of the output length, and the next byte takes
    // the rest. For 128 bits and 4 passes the two bytes are 0x21 and 0x20.
    m_buffer[118] = static_cast<unsigned char>(((m_bits & 3) << 6) | ((m_passes & 7) << 3) | 1);
    m_buffer[119] = static_cast<unsigned char>(m_bits >> 2);
    // A message of 3 bytes has the count 24, stored as 0x18 and seven zero bytes.
    Store64LE(m_buffer + 120, m_bitCount);
    HavalBlocks(m_passes, m_state, m_buffer, 1);
    // Folding has to wait for the last block, since the block function needs the full 256-bit
    // state.
    Tailor(m_state, m_bits);

    unsigned char digest[32];
    StoreWords<std::endian::little>(digest, m_state);
    // All eight words were stored, but only the leading m_bits / 8 bytes are used: 16 of the 32
    // for a 128-bit checksum. This has to come before Clear, which zeroes m_bits.
    char* text = HexText(digest, m_bits / 8);
    Wipe(digest, sizeof digest);
    Clear();
    return text;
}

char* Haval::CalcChecksum(const unsigned char* data, unsigned long length, int bits, int passes)
{
    // Mind the argument order: this method takes bits before passes, InitAlg passes before bits. A
    // refused pair ends any message in progress and drops the stored settings, which InitAlg alone
    // would keep.
    if (InitAlg(passes, bits) != settingsValid)
    {
        Clear();
        return HexText(nullptr, 0);
    }
    // The result needs no test, as InitAlg has just accepted the same settings. Any message in
    // progress is discarded. If data is null or length is 0, Update adds nothing and the result is
    // the checksum of the empty message.
    Init();
    Update(data, length);
    return static_cast<char*>(Final());
}

char* Haval::CalcChecksum(const unsigned char* data, unsigned long length)
{
    // Check accepts 128 bits with 4 passes, so this form does not take the refusal path.
    return CalcChecksum(data, length, 128, 4);
}

} // namespace KovLibrary
