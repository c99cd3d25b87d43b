/*
 * Helpers for the cipher tests: hex conversion, repeatable random bytes, key records, and an
 * OpenSSL reference. OpenSslEcb loads the providers on first use, fetches the cipher by name and
 * runs it without padding; a failure at any step gives an empty result.
 */
#include "CipherTestSupport.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>

namespace CipherTest
{

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    // An odd digit at the end is dropped: "abc" gives the single byte ab.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes)
    {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

Bytes RandomBytes(std::mt19937_64& random, std::size_t n)
{
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

KovLibrary::T_EncryptionKey MakeKey(std::uint8_t type, const Bytes& key, std::uint16_t keyBits)
{
    // The record starts out zeroed, so a short key is followed by zeros; a longer one is cut to
    // the field.
    KovLibrary::T_EncryptionKey record{};
    record.Type = type;
    std::memcpy(record.Key, key.data(), std::min(key.size(), sizeof record.Key));
    record.KeyBits = keyBits;
    return record;
}

CipherPtr Create(const KovLibrary::T_EncryptionKey& key)
{
    return CipherPtr(KovLibrary::TEncryption::Create(&key));
}

namespace
{
// Loaded once for the test process and unloaded at its end, so leak checkers stay quiet.
class TProviders
{
public:
    // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself, so
    // both are named.
    TProviders()
        : m_default(OSSL_PROVIDER_load(nullptr, "default")), m_legacy(OSSL_PROVIDER_load(nullptr, "legacy"))
    {
    }
    ~TProviders()
    {
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
    }

private:
    OSSL_PROVIDER* m_default;
    OSSL_PROVIDER* m_legacy;
};

void LoadProviders()
{
    static TProviders providers;
}
} // namespace

Bytes OpenSslEcb(const char* name, const Bytes& key, const Bytes& input, bool encrypt, bool* ok)
{
    LoadProviders();
    if (ok)
        *ok = false;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher)
        return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes output(input.size() + 64);
    int n = 0, tail = 0;
    // Padding can be turned off only after the cipher is set. Without it, input that is not whole
    // blocks fails in the final call. The chain stops at the first failure, and both objects are
    // freed either way.
    bool good = EVP_CipherInit_ex2(ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                EVP_CipherUpdate(ctx, output.data(), &n, input.data(), static_cast<int>(input.size())) == 1 &&
                EVP_CipherFinal_ex(ctx, output.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!good)
        return {};
    // Cuts off the spare room, leaving what was written.
    output.resize(static_cast<std::size_t>(n + tail));
    if (ok)
        *ok = true;
    return output;
}

} // namespace CipherTest
