/*
 * Makes and checks the stored form of a program user's password. HashPassword turns a typed
 * password and the salt drawn by MakeSalt into one line that carries its own iteration count, and
 * PasswordMatches hashes the typed text again with the count it reads from the stored line. A
 * stored value without the hash prefix is compared as plain text. The well-formedness checks and
 * IsWholePasswordRecord judge the shape of stored text and say nothing about whether a password is
 * right. No state is kept between calls.
 */
#include "winvyn/shell/PasswordHash.h"

#include "kov/runtime/Convert.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>

namespace
{
constexpr std::size_t hashBytes = 32;
constexpr std::size_t saltBytes = 32;
// Of a hash's 64 digits, a garbled 8-byte block leaves a run of 28 at least; a password a
// person types has no such run of lower-case hex digits.
constexpr std::size_t damagedHashDigits = 24;
// Upper bound on the count a stored line may ask for. PasswordMatches refuses a larger one before
// hashing, as the time spent grows with the count.
constexpr unsigned maxIterations = 10000000;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string Hex(const unsigned char* data, std::size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}
} // namespace

std::string MakeSalt()
{
    std::array<unsigned char, saltBytes> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        std::abort(); // a salt that is not random would be worse than stopping
    // The caller owns the array GetRadix64 returns, hence the delete[] once it is copied.
    char* text = KovLibrary::GetRadix64(bytes.data(), bytes.size());
    std::string salt(text ? text : "");
    delete[] text;
    return salt;
}

std::string HashPassword(std::string_view password, std::string_view salt, unsigned iterations)
{
    std::array<unsigned char, hashBytes> out{};
    // The salt goes in as the characters of its text, not as the bytes they encode. The count is
    // passed as an int and must fit one.
    PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()), int(iterations),
                      EVP_sha256(), int(out.size()), out.data());
    return std::string(passwordHashPrefix) + std::to_string(iterations) + "$" + Hex(out.data(), out.size());
}

bool IsHashedPassword(std::string_view stored)
{
    return stored.starts_with(passwordHashPrefix);
}

bool IsWellFormedHash(std::string_view stored)
{
    if (!IsHashedPassword(stored))
        return false;
    const std::string_view rest = stored.substr(passwordHashPrefix.size());
    const std::size_t dollar = rest.find('$');
    // The count has 1 to 8 digits and exactly 64 hex digits follow the dollar sign. With a count
    // of 100000, rest is 71 characters long, dollar is 6, and 71 - 6 - 1 = 64.
    if (dollar == 0 || dollar == std::string_view::npos || dollar > 8 ||
        rest.size() - dollar - 1 != 2 * hashBytes)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return std::all_of(rest.begin(), rest.begin() + dollar, digit) &&
           std::all_of(rest.begin() + dollar + 1, rest.end(), IsHexDigit);
}

bool IsWellFormedSalt(std::string_view key)
{
    // As MakeSalt writes one: the encoding of 32 bytes, which gives back the very text.
    const std::string text(key);
    unsigned char* decoded = nullptr;
    const unsigned short length = KovLibrary::Radix64ToByte(text.c_str(), &decoded);
    const std::unique_ptr<unsigned char[]> bytes(decoded);
    if (length != saltBytes)
        return false;
    // More than one text can decode to the same 32 bytes, so the bytes are encoded again and only
    // that spelling passes.
    const std::unique_ptr<char[]> again(KovLibrary::GetRadix64(bytes.get(), length));
    return again && key == again.get();
}

bool IsWholePasswordRecord(std::string_view stored, std::string_view key)
{
    if (!key.empty() && !IsWellFormedSalt(key))
        return false;
    if (IsHashedPassword(stored))
        return IsWellFormedHash(stored);
    // A hash whose start was garbled no longer reads as one, but a long run of its digits is
    // left.
    std::size_t run = 0;
    for (const char c : stored)
    {
        // Any other character, an upper-case digit included, starts the count afresh: the 24
        // digits must be unbroken.
        run = IsHexDigit(c) ? run + 1 : 0;
        if (run >= damagedHashDigits)
            return false;
    }
    return true;
}

bool PasswordMatches(std::string_view stored, std::string_view typed, std::string_view salt)
{
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides.
    if (!IsHashedPassword(stored))
        return stored.size() == typed.size() &&
               CRYPTO_memcmp(stored.data(), typed.data(), stored.size()) == 0;
    const std::string_view rest = stored.substr(passwordHashPrefix.size());
    unsigned iterations = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), iterations);
    // The test against the end comes before *end is read, so a line that stops after its count is
    // refused without reading past it.
    if (error != std::errc{} || iterations == 0 || iterations > maxIterations ||
        end == rest.data() + rest.size() || *end != '$')
        return false;
    // The whole line is rebuilt and compared, so a count spelled with a leading zero fails even
    // when its value is the same.
    const std::string expected = HashPassword(typed, salt, iterations);
    return expected.size() == stored.size() &&
           CRYPTO_memcmp(expected.data(), stored.data(), stored.size()) == 0;
}
