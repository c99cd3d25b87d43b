/*
 * Computes SHA-256, with one block routine in plain C++ and another on the x86 SHA instructions,
 * both giving the same state for the same input. Init loads the starting state, Update gathers
 * bytes into 64-byte blocks and passes them to one of the routines, and Final adds the padding and
 * message length. CalcChecksum runs these three in that order and turns the state into hexadecimal
 * text. The context shared by these methods keeps the state, the buffered bytes and the count of
 * blocks done.
 */
#include "kov/crypto/Sha256.h"

#include "kov/crypto/DigestWords.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Says just that the instructions can be compiled for this target; whether the running processor
// has them is asked in HasExtensions.
#define KOV_SHA_EXTENSIONS 1
#endif

namespace KovLibrary
{

namespace
{

using namespace Digest;

// The 16-byte alignment is required by _mm_load_si128 in ExtensionBlocks, which reads four
// constants at a time and would fault on an unaligned table.
alignas(16) constexpr std::uint32_t roundConstants[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
    0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
    0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
    0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
    0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
    0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u};

void PortableBlocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t w[16];
    for (; blocks; --blocks, p += 64)
    {
        // The majority of a, b and c equals b ^ ((a ^ b) & (b ^ c)). As the names shift by one
        // each round, this round's a ^ b is the next round's b ^ c, so it is kept in bc and not
        // computed again.
        std::uint32_t ab, bc = b ^ c;
// h first gathers the round's first sum and is added to d, which becomes the next e. Only then
// does h take the second sum and become the next a; swapping these two additions would spoil d.
#define KOV_STEP(a, b, c, d, e, f, g, h, x, k)                                                               \
    h += (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + (g ^ (e & (f ^ g))) + k + x;              \
    d += h;                                                                                                  \
    ab = a ^ b;                                                                                              \
    h += (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + (b ^ (ab & bc));                          \
    bc = ab
#define KOV_LOAD(t) (w[t] = Load32BE(p + 4 * (t)))
// The slot already holds the word from 16 rounds back, hence the +=. For t = 16 it adds to slot 0
// from slots 14, 9 and 1.
#define KOV_NEXT(t)                                                                                          \
    (w[(t)&15] +=                                                                                            \
     (std::rotr(w[((t)-2) & 15], 17) ^ std::rotr(w[((t)-2) & 15], 19) ^ (w[((t)-2) & 15] >> 10)) +           \
     w[((t)-7) & 15] +                                                                                       \
     (std::rotr(w[((t)-15) & 15], 7) ^ std::rotr(w[((t)-15) & 15], 18) ^ (w[((t)-15) & 15] >> 3)))
#define KOV_L(a, b, c, d, e, f, g, h, t) KOV_STEP(a, b, c, d, e, f, g, h, KOV_LOAD(t), roundConstants[t])
#define KOV_X(a, b, c, d, e, f, g, h, t) KOV_STEP(a, b, c, d, e, f, g, h, KOV_NEXT(t), roundConstants[t])
        // The eight names move one place per round and are back in position after every eight, so
        // after 64 rounds a to h match state[0] to state[7] again.
        KOV_L(a, b, c, d, e, f, g, h, 0);
        KOV_L(h, a, b, c, d, e, f, g, 1);
        KOV_L(g, h, a, b, c, d, e, f, 2);
        KOV_L(f, g, h, a, b, c, d, e, 3);
        KOV_L(e, f, g, h, a, b, c, d, 4);
        KOV_L(d, e, f, g, h, a, b, c, 5);
        KOV_L(c, d, e, f, g, h, a, b, 6);
        KOV_L(b, c, d, e, f, g, h, a, 7);
        KOV_L(a, b, c, d, e, f, g, h, 8);
        KOV_L(h, a, b, c, d, e, f, g, 9);
        KOV_L(g, h, a, b, c, d, e, f, 10);
        KOV_L(f, g, h, a, b, c, d, e, 11);
        KOV_L(e, f, g, h, a, b, c, d, 12);
        KOV_L(d, e, f, g, h, a, b, c, 13);
        KOV_L(c, d, e, f, g, h, a, b, 14);
        KOV_L(b, c, d, e, f, g, h, a, 15);
        // From here the words come from the ring and no longer from the block, so the rounds must
        // stay in rising order.
        KOV_X(a, b, c, d, e, f, g, h, 16);
        KOV_X(h, a, b, c, d, e, f, g, 17);
        KOV_X(g, h, a, b, c, d, e, f, 18);
        KOV_X(f, g, h, a, b, c, d, e, 19);
        KOV_X(e, f, g, h, a, b, c, d, 20);
        KOV_X(d, e, f, g, h, a, b, c, 21);
        KOV_X(c, d, e, f, g, h, a, b, 22);
        KOV_X(b, c, d, e, f, g, h, a, 23);
        KOV_X(a, b, c, d, e, f, g, h, 24);
        KOV_X(h, a, b, c, d, e, f, g, 25);
        KOV_X(g, h, a, b, c, d, e, f, 26);
        KOV_X(f, g, h, a, b, c, d, e, 27);
        KOV_X(e, f, g, h, a, b, c, d, 28);
        KOV_X(d, e, f, g, h, a, b, c, 29);
        KOV_X(c, d, e, f, g, h, a, b, 30);
        KOV_X(b, c, d, e, f, g, h, a, 31);
        KOV_X(a, b, c, d, e, f, g, h, 32);
        KOV_X(h, a, b, c, d, e, f, g, 33);
        KOV_X(g, h, a, b, c, d, e, f, 34);
        KOV_X(f, g, h, a, b, c, d, e, 35);
        KOV_X(e, f, g, h, a, b, c, d, 36);
        KOV_X(d, e, f, g, h, a, b, c, 37);
        KOV_X(c, d, e, f, g, h, a, b, 38);
        KOV_X(b, c, d, e, f, g, h, a, 39);
        KOV_X(a, b, c, d, e, f, g, h, 40);
        KOV_X(h, a, b, c, d, e, f, g, 41);
        KOV_X(g, h, a, b, c, d, e, f, 42);
        KOV_X(f, g, h, a, b, c, d, e, 43);
        KOV_X(e, f, g, h, a, b, c, d, 44);
        KOV_X(d, e, f, g, h, a, b, c, 45);
        KOV_X(c, d, e, f, g, h, a, b, 46);
        KOV_X(b, c, d, e, f, g, h, a, 47);
        KOV_X(a, b, c, d, e, f, g, h, 48);
        KOV_X(h, a, b, c, d, e, f, g, 49);
        KOV_X(g, h, a, b, c, d, e, f, 50);
        KOV_X(f, g, h, a, b, c, d, e, 51);
        KOV_X(e, f, g, h, a, b, c, d, 52);
        KOV_X(d, e, f, g, h, a, b, c, 53);
        KOV_X(c, d, e, f, g, h, a, b, 54);
        KOV_X(b, c, d, e, f, g, h, a, 55);
        KOV_X(a, b, c, d, e, f, g, h, 56);
        KOV_X(h, a, b, c, d, e, f, g, 57);
        KOV_X(g, h, a, b, c, d, e, f, 58);
        KOV_X(f, g, h, a, b, c, d, e, 59);
        KOV_X(e, f, g, h, a, b, c, d, 60);
        KOV_X(d, e, f, g, h, a, b, c, 61);
        KOV_X(c, d, e, f, g, h, a, b, 62);
        KOV_X(b, c, d, e, f, g, h, a, 63);
#undef KOV_STEP
#undef KOV_LOAD
#undef KOV_NEXT
#undef KOV_L
#undef KOV_X
        // Each line updates the stored state and reloads the local with the sum, so the next block
        // starts from the chained value.
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

#ifdef KOV_SHA_EXTENSIONS

// The processor's SHA instructions, four rounds a step. They keep the state as two vectors
// (A B E F and C D G H, A in the highest word) and take two rounds' message words at a time.
__attribute__((target("sha,sse4.1"))) void ExtensionBlocks(std::uint32_t* state, const unsigned char* p,
                                                           std::size_t blocks)
{
    // Reverses the bytes within each 32-bit word, as the message is big-endian and the processor
    // little-endian.
    const __m128i byteOrder = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    // Highest word first, this shuffle gives C D A B and the next one E F G H. Joining the halves
    // A B with E F, and C D with G H, yields the two layouts the round instruction expects.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks; --blocks, p += 64)
    {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // The last sixteen message words, four to a vector, w[i & 3] the newest.
        __m128i w[4];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
        {
            // The first four passes load the block. Later ones derive four words at once: for i =
            // 4, w[0] holds words 0 to 3 and becomes words 16 to 19, with the alignr supplying
            // words 9 to 12, the ones seven places back.
            if (i < 4)
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                                        byteOrder);
            else
                w[i & 3] =
                    _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]),
                                                       _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4)),
                                         w[(i + 3) & 3]);
            __m128i words = _mm_add_epi32(
                w[i & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * i)));
            // Two rounds turn the old A B E F into the new C D G H, so just the new A B E F is
            // computed, and it lands in the variable cdgh. The second call does the same with the
            // roles exchanged, after which both names are right again.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            // The round instruction reads the two low words, so the upper pair is moved down for
            // the next two rounds.
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the layout from the start: the blend yields A B C D and the alignr E F G H, in memory
    // order, so that state looks the same whichever routine ran.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

} // namespace

bool Sha256::HasExtensions()
{
#ifdef KOV_SHA_EXTENSIONS
    // The processor is asked once, on the first call, and the answer is kept for later ones.
    static const bool has = []
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // ExtensionBlocks also uses a blend from SSE4.1 and byte shuffles from SSSE3, so the SHA
        // bit alone would not be enough.
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
            return false;
        // __get_cpuid_count returns 0 when leaf 7 is not supported, and the SHA bit is then not
        // looked at.
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
    }();
    return has;
#else
    return false;
#endif
}

Sha256::Sha256() : TBaseClass(className)
{
    Init();
}

int Sha256::Init()
{
    static constexpr std::uint32_t initial[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                                 0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
    m_context.Start(initial);
    return 0;
}

void Sha256::Update(const unsigned char* data, unsigned long length)
{
    FeedBlocks<64>(m_context.buffer, m_context.used, data, length,
                   [this](const unsigned char* p, std::size_t blocks)
                   {
#ifdef KOV_SHA_EXTENSIONS
                       if (m_extensions)
                           ExtensionBlocks(m_context.state, p, blocks);
                       else
#endif
                           PortableBlocks(m_context.state, p, blocks);
                       // Final derives the message length from this count and the buffered bytes,
                       // so it must grow by the blocks hashed here, whichever routine did the
                       // work.
                       m_context.blocks += blocks;
                   });
}

void* Sha256::Final()
{
    // The bit length is an argument and so is worked out before PadMessage starts; padding bytes
    // cannot enter it. One finished block and 3 buffered bytes make 67 bytes, or 536 bits.
    PadMessage<64, std::endian::big>(*this, m_context.used,
                                     MessageBits<64>(m_context.blocks, m_context.used));
    return nullptr;
}

char* Sha256::CalcChecksum(const unsigned char* data, unsigned long length)
{
    // Starting afresh drops whatever earlier Update calls had fed in, so the checksum covers just
    // these bytes.
    Init();
    Update(data, length);
    Final();
    // The state holds the finished words only after Final. They are stored most significant byte
    // first, the order in which SHA-256 digests are written.
    StoreWords<std::endian::big>(m_context.digest, m_context.state);
    return HexText(m_context.digest, sizeof m_context.digest);
}

} // namespace KovLibrary
