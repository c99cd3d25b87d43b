#pragma once

#include "kov/crypto/Checksum.h"
#include "kov/crypto/DigestWords.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace KovLibrary
{

// The digests of 64-byte blocks that count whole blocks and leave their digest in their
// context (MD5, RIPEMD-160, SHA-1, Tiger): one running state in the object, fed to the
// digest's block function Blocks(state, blocks, count) and padded through Update. Initial
// holds the first StateWords chaining words; LengthOrder is the byte order of the bit count,
// WordOrder that of the digest's words, Marker the first padding byte.
template <typename Word, std::size_t StateWords, std::size_t DigestSize, const Word* Initial,
          void (*Blocks)(Word*, const unsigned char*, std::size_t), std::endian LengthOrder,
          std::endian WordOrder, unsigned char Marker = 0x80>
class TBlockDigest : public TChecksum
{
public:
    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override
    {
        return DigestText(data, length, m_context.digest, sizeof m_context.digest);
    }
    int Init() override
    {
        m_context.Start(Initial);
        return 0;
    }
    void Update(const unsigned char* data, unsigned long length) override
    {
        Digest::FeedCounted<Blocks>(m_context, data, length);
    }
    // A pointer to the digest bytes in the object, valid until the next Init, Update or Final.
    void* Final() override
    {
        Context& c = m_context;
        Digest::PadMessage<64, LengthOrder, Marker>(*this, c.used, Digest::MessageBits<64>(c.blocks, c.used));
        Digest::StoreWords<WordOrder>(c.digest, c.state);
        return c.digest;
    }

protected:
    // The most derived class names the TBaseClass part and calls Init.
    TBlockDigest() = default;

private:
    friend struct TChecksumTestAccess;
    using Context = Digest::BlockContext<Word, StateWords, DigestSize>;

    Context m_context;
};

} // namespace KovLibrary
