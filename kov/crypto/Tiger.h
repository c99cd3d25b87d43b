#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>
#include <memory>

namespace KovLibrary
{

// Tiger, 192 bits, 3 passes. The digest writes a, b and c each most significant byte first.
// The running state lives in a context allocated with the object.
class Tiger final : public TChecksum
{
public:
    static constexpr const char* className = "Tiger";

    Tiger();
    ~Tiger() override;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A pointer to the 24 digest bytes in the context, valid until the next Init, Update or Final.
    void* Final() override;

private:
    friend struct TChecksumTestAccess;
    struct Context
    {
        std::uint64_t state[3]{};
        std::uint64_t blocks{0};
        unsigned char buffer[64]{};
        std::uint32_t used{0};
        unsigned char digest[24]{};
    };

    std::unique_ptr<Context> m_context;
};

} // namespace KovLibrary
