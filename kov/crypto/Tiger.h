#pragma once

#include "kov/crypto/Checksum.h"
#include "kov/crypto/DigestWords.h"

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
    using Context = Digest::BlockContext<std::uint64_t, 3, 24>;

    std::unique_ptr<Context> m_context;
};

} // namespace KovLibrary
