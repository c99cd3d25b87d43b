#pragma once

#include "kov/crypto/Checksum.h"
#include "kov/crypto/DigestWords.h"

#include <cstdint>

namespace KovLibrary
{

// SHA-256 (FIPS 180-2), with the processor's SHA instructions where it has them.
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

    const std::uint32_t* State() const { return m_context.state; }

    // Whether this processor has the SHA instructions, which every object then uses.
    static bool HasExtensions();

private:
    friend struct TChecksumTestAccess;

    Digest::BlockContext<std::uint32_t, 8, 32> m_context;
    bool m_extensions{HasExtensions()};
};

} // namespace KovLibrary
