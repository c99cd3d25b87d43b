#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Byte packing and wiping shared by the checksum and cipher classes. The shift forms compile to a
// plain (byte-swapped) load or store, so they cost nothing in the compression loops.
namespace KovLibrary::Digest
{

inline std::uint32_t Load32LE(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::uint32_t Load32BE(const unsigned char* p)
{
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[0]) << 24;
}

inline std::uint64_t Load64LE(const unsigned char* p)
{
    return std::uint64_t(Load32LE(p)) | std::uint64_t(Load32LE(p + 4)) << 32;
}

inline std::uint64_t Load64BE(const unsigned char* p)
{
    return std::uint64_t(Load32BE(p)) << 32 | std::uint64_t(Load32BE(p + 4));
}

inline void Store32LE(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void Store32BE(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline void Store64LE(unsigned char* p, std::uint64_t v)
{
    Store32LE(p, static_cast<std::uint32_t>(v));
    Store32LE(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void Store64BE(unsigned char* p, std::uint64_t v)
{
    Store32BE(p, static_cast<std::uint32_t>(v >> 32));
    Store32BE(p + 4, static_cast<std::uint32_t>(v));
}

template <std::endian Order> inline void Store32(unsigned char* p, std::uint32_t v)
{
    if constexpr (Order == std::endian::big)
        Store32BE(p, v);
    else
        Store32LE(p, v);
}

template <std::endian Order> inline void Store64(unsigned char* p, std::uint64_t v)
{
    if constexpr (Order == std::endian::big)
        Store64BE(p, v);
    else
        Store64LE(p, v);
}

// Writes the words one after another, each in the given byte order.
template <std::endian Order, typename Word, std::size_t Count>
inline void StoreWords(unsigned char* out, const Word (&words)[Count])
{
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
    for (std::size_t i = 0; i < Count; ++i)
        if constexpr (sizeof(Word) == 4)
            Store32<Order>(out + 4 * i, words[i]);
        else
            Store64<Order>(out + 8 * i, words[i]);
}

// The length in bits of whole blocks plus the bytes held in the block buffer.
template <std::size_t BlockSize> constexpr std::uint64_t MessageBits(std::uint64_t blocks, std::uint32_t used)
{
    return blocks * (BlockSize * 8) + (std::uint64_t{used} << 3);
}

// Merkle-Damgard padding through the hash's own Update: the marker byte, zeros up to the
// length field at the end of a block, then the message length in bits. The field is an
// eighth of a block (64 or 128 bits); bitsHigh fills the upper half of a 128-bit one.
template <std::size_t BlockSize, std::endian Order, unsigned char Marker = 0x80, typename Hash>
inline void PadMessage(Hash& hash, std::uint32_t used, std::uint64_t bits, std::uint64_t bitsHigh = 0)
{
    constexpr std::uint32_t fieldSize = BlockSize / 8;
    constexpr std::uint32_t fieldStart = BlockSize - fieldSize;
    static_assert(fieldSize == 8 || fieldSize == 16);
    unsigned char length[fieldSize];
    if constexpr (fieldSize == 8)
        Store64<Order>(length, bits);
    else if constexpr (Order == std::endian::big)
    {
        Store64BE(length, bitsHigh);
        Store64BE(length + 8, bits);
    }
    else
    {
        Store64LE(length, bits);
        Store64LE(length + 8, bitsHigh);
    }
    static constexpr unsigned char padding[BlockSize] = {Marker};
    hash.Update(padding, used < fieldStart ? fieldStart - used : BlockSize + fieldStart - used);
    hash.Update(length, fieldSize);
}

// Buffers the input and hands whole blocks to compress(pointer, block count), straight from
// the caller's memory where it can; used counts the bytes held in the block buffer.
template <std::size_t BlockSize, typename Compress>
inline void FeedBlocks(unsigned char* buffer, std::uint32_t& used, const unsigned char* data,
                       unsigned long length, Compress&& compress)
{
    if (length == 0)
        return;
    if (used)
    {
        const std::size_t take = length < BlockSize - used ? length : BlockSize - used;
        std::memcpy(buffer + used, data, take);
        used += static_cast<std::uint32_t>(take);
        data += take;
        length -= take;
        if (used < BlockSize)
            return;
        compress(buffer, std::size_t{1});
        used = 0;
    }
    if (const std::size_t blocks = length / BlockSize)
    {
        compress(data, blocks);
        data += blocks * BlockSize;
        length -= blocks * BlockSize;
    }
    if (length)
    {
        std::memcpy(buffer, data, length);
        used = static_cast<std::uint32_t>(length);
    }
}

// FeedBlocks for the hashes that count whole blocks rather than bits: Compress(state,
// pointer, block count) is the block function.
template <auto Compress, typename Word, std::size_t BlockSize>
inline void FeedCounted(Word* state, std::uint64_t& blocks, unsigned char (&buffer)[BlockSize],
                        std::uint32_t& used, const unsigned char* data, unsigned long length)
{
    FeedBlocks<BlockSize>(buffer, used, data, length,
                          [state, &blocks](const unsigned char* p, std::size_t n)
                          {
                              Compress(state, p, n);
                              blocks += n;
                          });
}

// The running state of a hash that counts whole blocks, with room for its digest.
template <typename Word, std::size_t StateWords, std::size_t DigestSize, std::size_t BlockSize = 64>
struct BlockContext
{
    Word state[StateWords]{};
    std::uint64_t blocks{0};
    unsigned char buffer[BlockSize]{};
    std::uint32_t used{0};
    unsigned char digest[DigestSize]{};

    void Start(const Word* initial)
    {
        std::memcpy(state, initial, sizeof state);
        blocks = 0;
        used = 0;
    }
};

template <auto Compress, typename Context>
inline void FeedCounted(Context& c, const unsigned char* data, unsigned long length)
{
    FeedCounted<Compress>(c.state, c.blocks, c.buffer, c.used, data, length);
}

// The first chaining words of MD4, MD5 and RIPEMD-160; SHA-1 adds the fifth.
inline constexpr std::uint32_t md4Initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                                0xC3D2E1F0u};

// Overwrites working data in a way the optimiser may not drop.
inline void Wipe(void* p, std::size_t n)
{
    std::memset(p, 0, n);
    asm volatile("" : : "r"(p) : "memory");
}

} // namespace KovLibrary::Digest
