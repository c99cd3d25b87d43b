// Time of our ciphers beside OpenSSL's over the same ECB run of 16 KiB, OpenSSL with its own
// choice of code (AES-NI) and then on its portable path (see Bench::MainBesideOpenSsl).

#include "BenchSupport.h"

#include "kov/crypto/Encryption.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{

constexpr std::size_t runLength = 16 * 1024;

struct Cipher
{
    const char* name;
    std::uint8_t type;
    std::size_t keyLength;
    std::uint16_t keyBits;
    const char* openSsl;
};

// Each row drives both sides: type and keyBits fill our key record, openSsl is the name to fetch,
// and keyLength is the number of key bytes for both. A new row must not need more bytes than the
// record's Key array holds.
const Cipher ciphers[] = {
    {"DES", ENC_DES, 8, 0, "DES-ECB"},
    {"3DES", ENC_3DES_3KEYS, 24, 0, "DES-EDE3-ECB"},
    {"AES-128", ENC_AES, 16, 128, "AES-128-ECB"},
    {"AES-256", ENC_AES, 32, 256, "AES-256-ECB"},
};

std::vector<unsigned char> Random(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

void Ours(benchmark::State& state, const Cipher& c, bool encrypt)
{
    T_EncryptionKey key{};
    key.Type = c.type;
    key.KeyBits = c.keyBits;
    const auto keyBytes = Random(c.keyLength, 1);
    std::copy(keyBytes.begin(), keyBytes.end(), key.Key);
    TEncryption* cipher = TEncryption::Create(&key);
    // The OpenSSL side uses the same seeds, 1 for the key and 2 for the data, so both start from
    // equal input. Here the run is worked in place, each iteration taking the output of the last
    // as its input.
    auto data = Random(runLength, 2);
    for (auto _ : state)
    {
        const unsigned long n =
            encrypt ? cipher->Encrypt(data.data(), data.size()) : cipher->Decrypt(data.data(), data.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * runLength));
    delete cipher;
}

void OpenSsl(benchmark::State& state, const Cipher& c, bool encrypt)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.openSsl, nullptr);
    if (!cipher)
    {
        state.SkipWithError("OpenSSL has no such cipher here");
        for (auto _ : state)
        {
        }
        return;
    }
    const auto key = Random(c.keyLength, 1);
    auto data = Random(runLength, 2);
    std::vector<unsigned char> out(runLength + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr);
    // With padding on, decryption would hold back the last block for a final call that is not made
    // here. The run is a whole number of blocks (2,048 of 8 bytes or 1,024 of 16), so each update
    // gives all 16,384 bytes and the next can follow without a new init.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state)
    {
        int n = 0;
        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * runLength));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

void Register()
{
    // OpenSSL 3 keeps single DES in the legacy provider, and loading a provider by hand stops the
    // automatic loading of the default one, which has AES and 3DES. Both are therefore loaded
    // before the first fetch.
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    for (const Cipher& c : ciphers)
        for (bool encrypt : {true, false})
        {
            const std::string prefix = std::string(c.name) + (encrypt ? "/encrypt" : "/decrypt");
            benchmark::RegisterBenchmark((prefix + "/ours").c_str(), Ours, c, encrypt);
            benchmark::RegisterBenchmark((prefix + "/openssl").c_str(), OpenSsl, c, encrypt);
        }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    return Bench::MainBesideOpenSsl(argc, argv);
}
