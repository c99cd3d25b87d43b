/*
 * Ties the SHA-1 block function to the shared block digest, with five 32-bit state words, a
 * 20-byte digest and big-endian order for both endian parameters.
 */
#pragma once

#include "kov/crypto/BlockDigest.h"

#include <cstdint>

namespace KovLibrary
{

namespace Digest
{
void Sha1Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks);
} // namespace Digest

// SHA-1 (FIPS 180-2).
class Sha1 final : public TBlockDigest<std::uint32_t, 5, 20, Digest::md4Initial, Digest::Sha1Blocks,
                                       std::endian::big, std::endian::big>
{
public:
    static constexpr const char* className = "Sha1";

    Sha1();
};

} // namespace KovLibrary
