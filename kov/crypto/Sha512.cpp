/*
 * Hashes a message in 128-byte blocks and yields either a 64-byte result or, for Sha384, the first
 * 48 bytes of one. Update counts the bits and feeds whole blocks to Sha512Blocks, which folds them
 * into eight state words; Finish pads, writes the words out big-endian and wipes the context.
 * Sha384 shares that context and path, and differs in its start values, its own shorter result
 * array and the cut in Final. As finishing wipes the state, Init has to come before the next
 * message.
 */
#include "kov/crypto/Sha512.h"

#include "kov/crypto/DigestWords.h"

namespace KovLibrary
{

namespace
{

using namespace Digest;

// Folds whole 128-byte blocks into state; with blocks at 0 the state stays as it is. The message
// schedule lives in a ring of 16 words instead of an array of 80, so the rounds must run in
// ascending order, each once.
void Sha512Blocks(std::uint64_t* state, const unsigned char* p, std::size_t blocks)
{
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t w[16];
    for (; blocks; --blocks, p += 128)
    {
        // bc carries b ^ c between rounds: the next round's b and c are this round's a and b, so
        // this round's ab becomes its bc. It is seeded anew for each block because the additions
        // at a block's end change b and c.
        std::uint64_t ab, bc = b ^ c;
// One round without moving eight variables: d and h change in place and the calls rotate the
// names. d takes h before the second sum goes in, as it needs the first part alone. b ^ (ab & bc)
// is the bitwise majority: bits a=1, b=0, c=1 give 0 ^ (1 & 1) = 1. x must appear just once,
// because KOV_NEXT changes the ring whenever it is evaluated.
#define KOV_STEP(a, b, c, d, e, f, g, h, x, k)                                                               \
    h += (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) + (g ^ (e & (f ^ g))) + k + x;             \
    d += h;                                                                                                  \
    ab = a ^ b;                                                                                              \
    h += (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + (b ^ (ab & bc));                         \
    bc = ab
#define KOV_LOAD(t) (w[t] = Load64BE(p + 8 * (t)))
// Slot t & 15 still holds word t-16, so += includes it. For t = 16, slot 0 gains terms from slots
// 14, 9 and 1, and word 0 is gone afterwards.
#define KOV_NEXT(t)                                                                                          \
    (w[(t)&15] +=                                                                                            \
     (std::rotr(w[((t)-2) & 15], 19) ^ std::rotr(w[((t)-2) & 15], 61) ^ (w[((t)-2) & 15] >> 6)) +            \
     w[((t)-7) & 15] +                                                                                       \
     (std::rotr(w[((t)-15) & 15], 1) ^ std::rotr(w[((t)-15) & 15], 8) ^ (w[((t)-15) & 15] >> 7)))
#define KOV_L(a, b, c, d, e, f, g, h, t, k) KOV_STEP(a, b, c, d, e, f, g, h, KOV_LOAD(t), k)
#define KOV_X(a, b, c, d, e, f, g, h, t, k) KOV_STEP(a, b, c, d, e, f, g, h, KOV_NEXT(t), k)
        // The names shift by one place per round: round 0 leaves the new first word in h, so round
        // 1 names h first. After eight rounds they are back in place, and 80 is a multiple of
        // eight.
        KOV_L(a, b, c, d, e, f, g, h, 0, 0x428A2F98D728AE22ull);
        KOV_L(h, a, b, c, d, e, f, g, 1, 0x7137449123EF65CDull);
        KOV_L(g, h, a, b, c, d, e, f, 2, 0xB5C0FBCFEC4D3B2Full);
        KOV_L(f, g, h, a, b, c, d, e, 3, 0xE9B5DBA58189DBBCull);
        KOV_L(e, f, g, h, a, b, c, d, 4, 0x3956C25BF348B538ull);
        KOV_L(d, e, f, g, h, a, b, c, 5, 0x59F111F1B605D019ull);
        KOV_L(c, d, e, f, g, h, a, b, 6, 0x923F82A4AF194F9Bull);
        KOV_L(b, c, d, e, f, g, h, a, 7, 0xAB1C5ED5DA6D8118ull);
        KOV_L(a, b, c, d, e, f, g, h, 8, 0xD807AA98A3030242ull);
        KOV_L(h, a, b, c, d, e, f, g, 9, 0x12835B0145706FBEull);
        KOV_L(g, h, a, b, c, d, e, f, 10, 0x243185BE4EE4B28Cull);
        KOV_L(f, g, h, a, b, c, d, e, 11, 0x550C7DC3D5FFB4E2ull);
        KOV_L(e, f, g, h, a, b, c, d, 12, 0x72BE5D74F27B896Full);
        KOV_L(d, e, f, g, h, a, b, c, 13, 0x80DEB1FE3B1696B1ull);
        KOV_L(c, d, e, f, g, h, a, b, 14, 0x9BDC06A725C71235ull);
        KOV_L(b, c, d, e, f, g, h, a, 15, 0xC19BF174CF692694ull);
        KOV_X(a, b, c, d, e, f, g, h, 16, 0xE49B69C19EF14AD2ull);
        KOV_X(h, a, b, c, d, e, f, g, 17, 0xEFBE4786384F25E3ull);
        KOV_X(g, h, a, b, c, d, e, f, 18, 0x0FC19DC68B8CD5B5ull);
        KOV_X(f, g, h, a, b, c, d, e, 19, 0x240CA1CC77AC9C65ull);
        KOV_X(e, f, g, h, a, b, c, d, 20, 0x2DE92C6F592B0275ull);
        KOV_X(d, e, f, g, h, a, b, c, 21, 0x4A7484AA6EA6E483ull);
        KOV_X(c, d, e, f, g, h, a, b, 22, 0x5CB0A9DCBD41FBD4ull);
        KOV_X(b, c, d, e, f, g, h, a, 23, 0x76F988DA831153B5ull);
        KOV_X(a, b, c, d, e, f, g, h, 24, 0x983E5152EE66DFABull);
        KOV_X(h, a, b, c, d, e, f, g, 25, 0xA831C66D2DB43210ull);
        KOV_X(g, h, a, b, c, d, e, f, 26, 0xB00327C898FB213Full);
        KOV_X(f, g, h, a, b, c, d, e, 27, 0xBF597FC7BEEF0EE4ull);
        KOV_X(e, f, g, h, a, b, c, d, 28, 0xC6E00BF33DA88FC2ull);
        KOV_X(d, e, f, g, h, a, b, c, 29, 0xD5A79147930AA725ull);
        KOV_X(c, d, e, f, g, h, a, b, 30, 0x06CA6351E003826Full);
        KOV_X(b, c, d, e, f, g, h, a, 31, 0x142929670A0E6E70ull);
        KOV_X(a, b, c, d, e, f, g, h, 32, 0x27B70A8546D22FFCull);
        KOV_X(h, a, b, c, d, e, f, g, 33, 0x2E1B21385C26C926ull);
        KOV_X(g, h, a, b, c, d, e, f, 34, 0x4D2C6DFC5AC42AEDull);
        KOV_X(f, g, h, a, b, c, d, e, 35, 0x53380D139D95B3DFull);
        KOV_X(e, f, g, h, a, b, c, d, 36, 0x650A73548BAF63DEull);
        KOV_X(d, e, f, g, h, a, b, c, 37, 0x766A0ABB3C77B2A8ull);
        KOV_X(c, d, e, f, g, h, a, b, 38, 0x81C2C92E47EDAEE6ull);
        KOV_X(b, c, d, e, f, g, h, a, 39, 0x92722C851482353Bull);
        KOV_X(a, b, c, d, e, f, g, h, 40, 0xA2BFE8A14CF10364ull);
        KOV_X(h, a, b, c, d, e, f, g, 41, 0xA81A664BBC423001ull);
        KOV_X(g, h, a, b, c, d, e, f, 42, 0xC24B8B70D0F89791ull);
        KOV_X(f, g, h, a, b, c, d, e, 43, 0xC76C51A30654BE30ull);
        KOV_X(e, f, g, h, a, b, c, d, 44, 0xD192E819D6EF5218ull);
        KOV_X(d, e, f, g, h, a, b, c, 45, 0xD69906245565A910ull);
        KOV_X(c, d, e, f, g, h, a, b, 46, 0xF40E35855771202Aull);
        KOV_X(b, c, d, e, f, g, h, a, 47, 0x106AA07032BBD1B8ull);
        KOV_X(a, b, c, d, e, f, g, h, 48, 0x19A4C116B8D2D0C8ull);
        KOV_X(h, a, b, c, d, e, f, g, 49, 0x1E376C085141AB53ull);
        KOV_X(g, h, a, b, c, d, e, f, 50, 0x2748774CDF8EEB99ull);
        KOV_X(f, g, h, a, b, c, d, e, 51, 0x34B0BCB5E19B48A8ull);
        KOV_X(e, f, g, h, a, b, c, d, 52, 0x391C0CB3C5C95A63ull);
        KOV_X(d, e, f, g, h, a, b, c, 53, 0x4ED8AA4AE3418ACBull);
        KOV_X(c, d, e, f, g, h, a, b, 54, 0x5B9CCA4F7763E373ull);
        KOV_X(b, c, d, e, f, g, h, a, 55, 0x682E6FF3D6B2B8A3ull);
        KOV_X(a, b, c, d, e, f, g, h, 56, 0x748F82EE5DEFB2FCull);
        KOV_X(h, a, b, c, d, e, f, g, 57, 0x78A5636F43172F60ull);
        KOV_X(g, h, a, b, c, d, e, f, 58, 0x84C87814A1F0AB72ull);
        KOV_X(f, g, h, a, b, c, d, e, 59, 0x8CC702081A6439ECull);
        KOV_X(e, f, g, h, a, b, c, d, 60, 0x90BEFFFA23631E28ull);
        KOV_X(d, e, f, g, h, a, b, c, 61, 0xA4506CEBDE82BDE9ull);
        KOV_X(c, d, e, f, g, h, a, b, 62, 0xBEF9A3F7B2C67915ull);
        KOV_X(b, c, d, e, f, g, h, a, 63, 0xC67178F2E372532Bull);
        KOV_X(a, b, c, d, e, f, g, h, 64, 0xCA273ECEEA26619Cull);
        KOV_X(h, a, b, c, d, e, f, g, 65, 0xD186B8C721C0C207ull);
        KOV_X(g, h, a, b, c, d, e, f, 66, 0xEADA7DD6CDE0EB1Eull);
        KOV_X(f, g, h, a, b, c, d, e, 67, 0xF57D4F7FEE6ED178ull);
        KOV_X(e, f, g, h, a, b, c, d, 68, 0x06F067AA72176FBAull);
        KOV_X(d, e, f, g, h, a, b, c, 69, 0x0A637DC5A2C898A6ull);
        KOV_X(c, d, e, f, g, h, a, b, 70, 0x113F9804BEF90DAEull);
        KOV_X(b, c, d, e, f, g, h, a, 71, 0x1B710B35131C471Bull);
        KOV_X(a, b, c, d, e, f, g, h, 72, 0x28DB77F523047D84ull);
        KOV_X(h, a, b, c, d, e, f, g, 73, 0x32CAAB7B40C72493ull);
        KOV_X(g, h, a, b, c, d, e, f, 74, 0x3C9EBE0A15C9BEBCull);
        KOV_X(f, g, h, a, b, c, d, e, 75, 0x431D67C49C100D4Cull);
        KOV_X(e, f, g, h, a, b, c, d, 76, 0x4CC5D4BECB3E42B6ull);
        KOV_X(d, e, f, g, h, a, b, c, 77, 0x597F299CFC657E2Aull);
        KOV_X(c, d, e, f, g, h, a, b, 78, 0x5FCB6FAB3AD6FAECull);
        KOV_X(b, c, d, e, f, g, h, a, 79, 0x6C44198C4A475817ull);
#undef KOV_STEP
#undef KOV_LOAD
#undef KOV_NEXT
#undef KOV_L
#undef KOV_X
        // The sum goes to the state and to the working variable alike, so the next block goes on
        // from a to h without reloading.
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

constexpr std::uint64_t sha512Initial[8] = {
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull};
// Because these differ from the SHA-512 values, a SHA-384 result is not the start of the SHA-512
// result for the same message.
constexpr std::uint64_t sha384Initial[8] = {
    0xCBBB9D5DC1059ED8ull, 0x629A292A367CD507ull, 0x9159015A3070DD17ull, 0x152FECD8F70E5939ull,
    0x67332667FFC00B31ull, 0x8EB44A8768581511ull, 0xDB0C2E0D64F98FA7ull, 0x47B5481DBEFA4FA4ull};

} // namespace

Sha512::Sha512() : TBaseClass(className)
{
    Start(sha512Initial);
}

// Needs eight words at initial. Clearing the count and the fill level along with the state drops
// an unfinished message.
void Sha512::Start(const std::uint64_t* initial)
{
    Context& c = m_context;
    std::memcpy(c.state, initial, sizeof c.state);
    c.bitsLow = 0;
    c.bitsHigh = 0;
    std::memset(c.buffer, 0, sizeof c.buffer);
    c.used = 0;
}

int Sha512::Init()
{
    Start(sha512Initial);
    return 0;
}

void Sha512::Update(const unsigned char* data, unsigned long length)
{
    Context& c = m_context;
    const std::uint64_t bits = std::uint64_t{length} << 3;
    c.bitsLow += bits;
    // The low word has wrapped when it ends below what was added: 2^64 - 8 plus 16 gives 8, and 8
    // < 16 carries 1. The shift by 61 recovers the top three bits that the shift by 3 pushes out.
    c.bitsHigh += (std::uint64_t{length} >> 61) + (c.bitsLow < bits ? 1 : 0);
    FeedBlocks<128>(c.buffer, c.used, data, length,
                    [&c](const unsigned char* p, std::size_t n) { Sha512Blocks(c.state, p, n); });
}

// The order is fixed: the padding must reach the state before the words are stored, and the wipe
// then takes the state and the message bytes left in the buffer.
void Sha512::Finish(unsigned char* result)
{
    Context& c = m_context;
    PadMessage<128, std::endian::big>(*this, c.used, c.bitsLow, c.bitsHigh);
    StoreWords<std::endian::big>(result, c.state);
    Wipe(&c, sizeof c);
}

void* Sha512::Final()
{
    Finish(m_digest);
    return m_digest;
}

char* Sha512::CalcChecksum(const unsigned char* data, unsigned long length)
{
    return DigestText(data, length, m_digest, sizeof m_digest);
}

Sha384::Sha384() : TBaseClass(className)
{
    // The Sha512 constructor has already started with its own values; this replaces them.
    Init();
}

int Sha384::Init()
{
    Start(sha384Initial);
    return 0;
}

void* Sha384::Final()
{
    // Finish writes 64 bytes, 16 more than m_digest holds in this class, hence the detour. The
    // later wipe clears the uncut words from the stack.
    unsigned char scratch[64];
    Finish(scratch);
    std::memcpy(m_digest, scratch, sizeof m_digest);
    Wipe(scratch, sizeof scratch);
    return m_digest;
}

// Needs its own override although the body looks the same: m_digest here is the 48-byte array,
// while the inherited method would pass Sha512's 64-byte one, which Final above does not fill.
char* Sha384::CalcChecksum(const unsigned char* data, unsigned long length)
{
    return DigestText(data, length, m_digest, sizeof m_digest);
}

} // namespace KovLibrary
