/*
 * Defines MD5 as a set of parameters for the shared block digest template: four 32-bit state
 * words, a 16-byte digest and Md5Blocks as the block function.
 */
#pragma once

#include "kov/crypto/BlockDigest.h"

#include <cstdint>

namespace KovLibrary
{

namespace Digest
{
void Md5Blocks(std::uint32_t* state, const unsigned char* p, std::size_t blocks);
} // namespace Digest

// MD5 (RFC 1321).
class Md5 final : public TBlockDigest<std::uint32_t, 4, 16, Digest::md4Initial, Digest::Md5Blocks,
                                      std::endian::little, std::endian::little>
{
public:
    static constexpr const char* className = "Md5";

    Md5();
};

} // namespace KovLibrary
