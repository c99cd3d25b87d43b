#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>

namespace KovLibrary
{

// SHA-512 (FIPS 180-2). Final wipes the running state, so a new computation starts with Init.
class Sha512 : public TChecksum
{
public:
    static constexpr const char* className = "Sha512";

    Sha512();

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A pointer to the 64 digest bytes in the object, valid until the next Init, Update or Final.
    void* Final() override;

protected:
    void Start(const std::uint64_t* initial);
    // Pads, writes the 64-byte result and wipes the context.
    void Finish(unsigned char* result);

private:
    friend struct TChecksumTestAccess;
    struct Context
    {
        std::uint64_t state[8]{};
        std::uint64_t bitsLow{0};
        std::uint64_t bitsHigh{0};
        unsigned char buffer[128]{};
        std::uint32_t used{0};
    };

    unsigned char m_digest[64]{};
    Context m_context;
};

// SHA-384 (FIPS 180-2): SHA-512's rounds from other initial values, cut to 48 bytes. It
// works in the context of its Sha512 part.
class Sha384 final : public Sha512
{
public:
    static constexpr const char* className = "Sha384";

    Sha384();
    ~Sha384() override = default;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    // A pointer to the 48 digest bytes in the object, valid until the next Init, Update or Final.
    void* Final() override;

private:
    unsigned char m_digest[48]{};
};

} // namespace KovLibrary
