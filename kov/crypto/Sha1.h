#pragma once

#include "kov/crypto/Checksum.h"
#include "kov/crypto/DigestWords.h"

#include <cstdint>
#include <memory>

namespace KovLibrary
{

// SHA-1 (FIPS 180-2). The running state lives in a context allocated with the object.
class Sha1 final : public TChecksum
{
public:
    static constexpr const char* className = "Sha1";

    Sha1();
    ~Sha1() override;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A pointer to the 20 digest bytes in the context, valid until the next Init, Update or Final.
    void* Final() override;

private:
    friend struct TChecksumTestAccess;
    using Context = Digest::BlockContext<std::uint32_t, 5, 20>;

    std::unique_ptr<Context> m_context;
};

} // namespace KovLibrary
