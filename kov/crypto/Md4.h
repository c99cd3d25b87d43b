#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>

namespace KovLibrary
{

// MD4 (RFC 1320). Final leaves only the digest: state, count and buffer are wiped, so a
// new computation starts with Init.
class Md4 final : public TChecksum
{
public:
    static constexpr const char* className = "Md4";

    Md4();
    ~Md4() override = default;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A new checksum text of the digest; the digest also stays in the object.
    void* Final() override;

    const unsigned char* Digest() const { return m_digest; }

private:
    friend struct TChecksumTestAccess;

    std::uint32_t m_state[4]{};
    std::uint64_t m_bitCount{0};
    unsigned char m_buffer[64]{};
    std::uint32_t m_used{0};
    unsigned char m_digest[16]{};
};

} // namespace KovLibrary
