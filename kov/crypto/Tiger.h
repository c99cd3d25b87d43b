#pragma once

#include "kov/crypto/BlockDigest.h"

#include <cstdint>

namespace KovLibrary
{

namespace Digest
{
inline constexpr std::uint64_t tigerInitial[3] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull,
                                                  0xF096A5B4C3B2E187ull};
void TigerBlocks(std::uint64_t* state, const unsigned char* p, std::size_t blocks);
} // namespace Digest

// Tiger, 192 bits, 3 passes. The digest writes a, b and c each most significant byte first.
class Tiger final : public TBlockDigest<std::uint64_t, 3, 24, Digest::tigerInitial, Digest::TigerBlocks,
                                        std::endian::little, std::endian::big, 0x01>
{
public:
    static constexpr const char* className = "Tiger";

    Tiger();
};

} // namespace KovLibrary
