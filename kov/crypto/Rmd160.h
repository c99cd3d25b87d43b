/*
 * Ties the RIPEMD-160 block function to the shared block digest, with five 32-bit state words, a
 * 20-byte digest and little-endian order where Sha1 takes big-endian.
 */
#pragma once

#include "kov/crypto/BlockDigest.h"

#include <cstdint>

namespace KovLibrary
{

namespace Digest
{
void Rmd160Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks);
} // namespace Digest

// RIPEMD-160.
class Rmd160 final : public TBlockDigest<std::uint32_t, 5, 20, Digest::md4Initial, Digest::Rmd160Blocks,
                                         std::endian::little, std::endian::little>
{
public:
    static constexpr const char* className = "Rmd160";

    Rmd160();
};

} // namespace KovLibrary
