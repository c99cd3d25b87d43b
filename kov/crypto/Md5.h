#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>

namespace KovLibrary
{

// MD5 (RFC 1321).
class Md5 final : public TChecksum
{
public:
    static constexpr const char* className = "Md5";

    Md5();
    ~Md5() override = default;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A pointer to the 16 digest bytes in the object, valid until the next Init, Update or Final.
    void* Final() override;

private:
    friend struct TChecksumTestAccess;

    std::uint32_t m_state[4]{};
    std::uint64_t m_blocks{0};
    unsigned char m_buffer[64]{};
    std::uint32_t m_used{0};
    unsigned char m_digest[16]{};
};

} // namespace KovLibrary
