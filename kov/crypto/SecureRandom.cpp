/*
 * Draws random bytes from OpenSSL and hands them out as words or filled buffers, with zero bytes
 * on failure.
 */
#include "kov/crypto/SecureRandom.h"

#include <openssl/rand.h>

#include <cstring>

namespace KovLibrary
{

void TSecureRandom::Randomize(std::uint32_t seed)
{
    // The entropy estimate of 0.0 mixes the seed in without counting it as randomness.
    RAND_add(&seed, sizeof seed, 0.0);
}

std::uint32_t TSecureRandom::GenRand()
{
    std::uint32_t value = 0;
    Fill(&value, sizeof value);
    return value;
}

bool TSecureRandom::Fill(void* bytes, std::size_t length)
{
    if (length == 0)
        return true;
    if (RAND_bytes(static_cast<unsigned char*>(bytes), static_cast<int>(length)) == 1)
        return true;
    std::memset(bytes, 0, length);
    return false;
}

TRandomSource& TSecureRandom::Default()
{
    static TSecureRandom instance;
    return instance;
}

} // namespace KovLibrary
