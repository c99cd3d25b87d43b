#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>

namespace KovLibrary
{

// SHA-256 (FIPS 180-2).
class Sha256 final : public TChecksum
{
public:
    static constexpr const char* className = "Sha256";

    Sha256();
    ~Sha256() override = default;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // Null: the result stays in the eight state words.
    void* Final() override;

    const std::uint32_t* State() const { return m_state; }

private:
    friend struct TChecksumTestAccess;

    std::uint32_t m_state[8]{};
    std::uint64_t m_blocks{0};
    unsigned char m_buffer[64]{};
    std::uint32_t m_index{0};
    unsigned char m_digest[32]{};
};

} // namespace KovLibrary
