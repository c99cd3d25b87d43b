/*
 * Holds the part of MD5 that is its own: the arithmetic that folds 64-byte blocks into four state
 * words. Updating and finishing are left to the base template, which receives Md5Blocks as a
 * parameter. Each of the four rounds reads all 16 message words once, in an order of its own, and
 * every step has its own additive constant.
 */
#include "kov/crypto/Md5.h"

namespace KovLibrary
{

// Reads blocks * 64 bytes from p and leaves the state as it is when blocks is 0. The state stays
// in locals across blocks and is written back once at the end.
void Digest::Md5Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, p += 64)
    {
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
// b is added after the rotation, so it reaches the new a twice, the other time through f.
#define KOV_STEP(f, a, b, c, d, k, s, t) a = b + std::rotl(a + (f) + Load32LE(p + 4 * (k)) + t, s)
#define KOV_F(a, b, c, d, k, s, t) KOV_STEP(d ^ (b & (c ^ d)), a, b, c, d, k, s, t)
// Here d chooses: b where its bit is 1, c where it is 0. In KOV_F it is b that chooses, between c
// and d.
#define KOV_G(a, b, c, d, k, s, t) KOV_STEP(c ^ (d & (b ^ c)), a, b, c, d, k, s, t)
#define KOV_H(a, b, c, d, k, s, t) KOV_STEP(b ^ c ^ d, a, b, c, d, k, s, t)
#define KOV_I(a, b, c, d, k, s, t) KOV_STEP(c ^ (b | ~d), a, b, c, d, k, s, t)
        KOV_F(a, b, c, d, 0, 7, 0xD76AA478u);
        KOV_F(d, a, b, c, 1, 12, 0xE8C7B756u);
        KOV_F(c, d, a, b, 2, 17, 0x242070DBu);
        KOV_F(b, c, d, a, 3, 22, 0xC1BDCEEEu);
        KOV_F(a, b, c, d, 4, 7, 0xF57C0FAFu);
        KOV_F(d, a, b, c, 5, 12, 0x4787C62Au);
        KOV_F(c, d, a, b, 6, 17, 0xA8304613u);
        KOV_F(b, c, d, a, 7, 22, 0xFD469501u);
        KOV_F(a, b, c, d, 8, 7, 0x698098D8u);
        KOV_F(d, a, b, c, 9, 12, 0x8B44F7AFu);
        KOV_F(c, d, a, b, 10, 17, 0xFFFF5BB1u);
        KOV_F(b, c, d, a, 11, 22, 0x895CD7BEu);
        KOV_F(a, b, c, d, 12, 7, 0x6B901122u);
        KOV_F(d, a, b, c, 13, 12, 0xFD987193u);
        KOV_F(c, d, a, b, 14, 17, 0xA679438Eu);
        KOV_F(b, c, d, a, 15, 22, 0x49B40821u);

        // Step i of this round reads word (5 * i + 1) mod 16: step 3 gives 16 mod 16 = 0.
        KOV_G(a, b, c, d, 1, 5, 0xF61E2562u);
        KOV_G(d, a, b, c, 6, 9, 0xC040B340u);
        KOV_G(c, d, a, b, 11, 14, 0x265E5A51u);
        KOV_G(b, c, d, a, 0, 20, 0xE9B6C7AAu);
        KOV_G(a, b, c, d, 5, 5, 0xD62F105Du);
        KOV_G(d, a, b, c, 10, 9, 0x02441453u);
        KOV_G(c, d, a, b, 15, 14, 0xD8A1E681u);
        KOV_G(b, c, d, a, 4, 20, 0xE7D3FBC8u);
        KOV_G(a, b, c, d, 9, 5, 0x21E1CDE6u);
        KOV_G(d, a, b, c, 14, 9, 0xC33707D6u);
        KOV_G(c, d, a, b, 3, 14, 0xF4D50D87u);
        KOV_G(b, c, d, a, 8, 20, 0x455A14EDu);
        KOV_G(a, b, c, d, 13, 5, 0xA9E3E905u);
        KOV_G(d, a, b, c, 2, 9, 0xFCEFA3F8u);
        KOV_G(c, d, a, b, 7, 14, 0x676F02D9u);
        KOV_G(b, c, d, a, 12, 20, 0x8D2A4C8Au);

        // Step i reads word (3 * i + 5) mod 16: step 4 gives 17 mod 16 = 1.
        KOV_H(a, b, c, d, 5, 4, 0xFFFA3942u);
        KOV_H(d, a, b, c, 8, 11, 0x8771F681u);
        KOV_H(c, d, a, b, 11, 16, 0x6D9D6122u);
        KOV_H(b, c, d, a, 14, 23, 0xFDE5380Cu);
        KOV_H(a, b, c, d, 1, 4, 0xA4BEEA44u);
        KOV_H(d, a, b, c, 4, 11, 0x4BDECFA9u);
        KOV_H(c, d, a, b, 7, 16, 0xF6BB4B60u);
        KOV_H(b, c, d, a, 10, 23, 0xBEBFBC70u);
        KOV_H(a, b, c, d, 13, 4, 0x289B7EC6u);
        KOV_H(d, a, b, c, 0, 11, 0xEAA127FAu);
        KOV_H(c, d, a, b, 3, 16, 0xD4EF3085u);
        KOV_H(b, c, d, a, 6, 23, 0x04881D05u);
        KOV_H(a, b, c, d, 9, 4, 0xD9D4D039u);
        KOV_H(d, a, b, c, 12, 11, 0xE6DB99E5u);
        KOV_H(c, d, a, b, 15, 16, 0x1FA27CF8u);
        KOV_H(b, c, d, a, 2, 23, 0xC4AC5665u);

        // Step i reads word 7 * i mod 16: step 3 gives 21 mod 16 = 5.
        KOV_I(a, b, c, d, 0, 6, 0xF4292244u);
        KOV_I(d, a, b, c, 7, 10, 0x432AFF97u);
        KOV_I(c, d, a, b, 14, 15, 0xAB9423A7u);
        KOV_I(b, c, d, a, 5, 21, 0xFC93A039u);
        KOV_I(a, b, c, d, 12, 6, 0x655B59C3u);
        KOV_I(d, a, b, c, 3, 10, 0x8F0CCC92u);
        KOV_I(c, d, a, b, 10, 15, 0xFFEFF47Du);
        KOV_I(b, c, d, a, 1, 21, 0x85845DD1u);
        KOV_I(a, b, c, d, 8, 6, 0x6FA87E4Fu);
        KOV_I(d, a, b, c, 15, 10, 0xFE2CE6E0u);
        KOV_I(c, d, a, b, 6, 15, 0xA3014314u);
        KOV_I(b, c, d, a, 13, 21, 0x4E0811A1u);
        KOV_I(a, b, c, d, 4, 6, 0xF7537E82u);
        KOV_I(d, a, b, c, 11, 10, 0xBD3AF235u);
        KOV_I(c, d, a, b, 2, 15, 0x2AD7D2BBu);
        KOV_I(b, c, d, a, 9, 21, 0xEB86D391u);
#undef KOV_STEP
#undef KOV_F
#undef KOV_G
#undef KOV_H
#undef KOV_I
        // Adds the state from before the block. Without this the steps could be run backwards from
        // the result, since each is invertible for a known message.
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

Md5::Md5() : TBaseClass(className)
{
    Init();
}

} // namespace KovLibrary
