/*
 * Computes MD4 over input that may arrive in pieces. Init loads the starting state, Update counts
 * the bits and passes the data through FeedBlocks to Md4Blocks in 64-byte blocks, and Final pads,
 * stores the digest and wipes the working fields. CalcChecksum runs the three in that order.
 */
#include "kov/crypto/Md4.h"

#include "kov/crypto/DigestWords.h"

namespace KovLibrary
{

namespace
{

using namespace Digest;

void Md4Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, p += 64)
    {
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
// The expression d ^ (b & (c ^ d)) takes the bit of c where b is 1 and the bit of d where b is 0.
// Message word k starts at byte 4 * k, so k = 2 reads bytes 8 to 11.
#define KOV_R1(a, b, c, d, k, s) a = std::rotl(a + (d ^ (b & (c ^ d))) + Load32LE(p + 4 * (k)), s)
// Majority: a result bit is 1 when at least two of b, c and d have it set.
#define KOV_R2(a, b, c, d, k, s)                                                                             \
    a = std::rotl(a + ((b & c) | (d & (b | c))) + Load32LE(p + 4 * (k)) + 0x5A827999u, s)
#define KOV_R3(a, b, c, d, k, s) a = std::rotl(a + (b ^ c ^ d) + Load32LE(p + 4 * (k)) + 0x6ED9EBA1u, s)
        KOV_R1(a, b, c, d, 0, 3);
        // Values are not moved between registers; the argument list rotates instead, and four
        // steps bring the roles back.
        KOV_R1(d, a, b, c, 1, 7);
        KOV_R1(c, d, a, b, 2, 11);
        KOV_R1(b, c, d, a, 3, 19);
        KOV_R1(a, b, c, d, 4, 3);
        KOV_R1(d, a, b, c, 5, 7);
        KOV_R1(c, d, a, b, 6, 11);
        KOV_R1(b, c, d, a, 7, 19);
        KOV_R1(a, b, c, d, 8, 3);
        KOV_R1(d, a, b, c, 9, 7);
        KOV_R1(c, d, a, b, 10, 11);
        KOV_R1(b, c, d, a, 11, 19);
        KOV_R1(a, b, c, d, 12, 3);
        KOV_R1(d, a, b, c, 13, 7);
        KOV_R1(c, d, a, b, 14, 11);
        KOV_R1(b, c, d, a, 15, 19);

        KOV_R2(a, b, c, d, 0, 3);
        KOV_R2(d, a, b, c, 4, 5);
        KOV_R2(c, d, a, b, 8, 9);
        KOV_R2(b, c, d, a, 12, 13);
        KOV_R2(a, b, c, d, 1, 3);
        KOV_R2(d, a, b, c, 5, 5);
        KOV_R2(c, d, a, b, 9, 9);
        KOV_R2(b, c, d, a, 13, 13);
        KOV_R2(a, b, c, d, 2, 3);
        KOV_R2(d, a, b, c, 6, 5);
        KOV_R2(c, d, a, b, 10, 9);
        KOV_R2(b, c, d, a, 14, 13);
        KOV_R2(a, b, c, d, 3, 3);
        KOV_R2(d, a, b, c, 7, 5);
        KOV_R2(c, d, a, b, 11, 9);
        KOV_R2(b, c, d, a, 15, 13);

        // The word index is the step number with its four bits reversed: step 1 (0001) reads word
        // 8 (1000).
        KOV_R3(a, b, c, d, 0, 3);
        KOV_R3(d, a, b, c, 8, 9);
        KOV_R3(c, d, a, b, 4, 11);
        KOV_R3(b, c, d, a, 12, 15);
        KOV_R3(a, b, c, d, 2, 3);
        KOV_R3(d, a, b, c, 10, 9);
        KOV_R3(c, d, a, b, 6, 11);
        KOV_R3(b, c, d, a, 14, 15);
        KOV_R3(a, b, c, d, 1, 3);
        KOV_R3(d, a, b, c, 9, 9);
        KOV_R3(c, d, a, b, 5, 11);
        KOV_R3(b, c, d, a, 13, 15);
        KOV_R3(a, b, c, d, 3, 3);
        KOV_R3(d, a, b, c, 11, 9);
        KOV_R3(c, d, a, b, 7, 11);
        KOV_R3(b, c, d, a, 15, 15);
#undef KOV_R1
#undef KOV_R2
#undef KOV_R3
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

Md4::Md4() : TBaseClass(className)
{
    Init();
}

int Md4::Init()
{
    std::memcpy(m_state, md4Initial, sizeof m_state);
    m_bitCount = 0;
    m_used = 0;
    return 0;
}

void Md4::Update(const unsigned char* data, unsigned long length)
{
    // Widened before the shift, so the top three bits survive where unsigned long has 32 bits.
    m_bitCount += std::uint64_t{length} << 3;
    FeedBlocks<64>(m_buffer, m_used, data, length,
                   [this](const unsigned char* p, std::size_t n) { Md4Blocks(m_state, p, n); });
}

void* Md4::Final()
{
    PadMessage<64, std::endian::little>(*this, m_used, m_bitCount);
    StoreWords<std::endian::little>(m_digest, m_state);
    // Must follow StoreWords, because this erases the words the digest is made from.
    Wipe(m_state, sizeof m_state);
    Wipe(m_buffer, sizeof m_buffer);
    m_bitCount = 0;
    m_used = 0;
    return HexText(m_digest, sizeof m_digest);
}

char* Md4::CalcChecksum(const unsigned char* data, unsigned long length)
{
    Init();
    Update(data, length);
    return static_cast<char*>(Final());
}

} // namespace KovLibrary
