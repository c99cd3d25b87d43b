// Throughput of our ciphers beside OpenSSL's, in one run.
//
// OpenSSL chooses its code (AES-NI, SSSE3, plain tables) from OPENSSL_ia32cap once, when
// it initialises, so its portable path can only be measured in a process started with
// the variable set. This program therefore runs twice: first our ciphers and OpenSSL as
// it is, then it starts itself again with OPENSSL_ia32cap=0:0 and runs OpenSSL's
// benchmarks only, named OpenSsl[0:0]/... . Arguments (filters, --benchmark_min_time)
// go to both runs. Started with OPENSSL_ia32cap already set, it runs once, with that
// value in the OpenSSL names:
//   OPENSSL_ia32cap=0:0 build/bench/bench_CipherBench
// Figures are MB/s (bytes_per_second) over ECB runs of 16 KiB.

#include "kov/crypto/Encryption.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

namespace
{

constexpr std::size_t runLength = 16 * 1024;
constexpr const char* relaunchMark = "KOV_CIPHER_BENCH_RELAUNCHED";

struct Cipher
{
    const char* name;
    std::uint8_t type;
    std::size_t keyLength;
    std::uint16_t keyBits;
    const char* openSsl;
};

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

void Register(bool oursToo)
{
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    const char* cap = std::getenv("OPENSSL_ia32cap");
    const std::string openSsl = cap ? std::string("OpenSsl[") + cap + "]" : "OpenSsl";
    for (const Cipher& c : ciphers)
        for (bool encrypt : {true, false})
        {
            const std::string suffix = std::string("/") + c.name + (encrypt ? "/encrypt" : "/decrypt");
            if (oursToo)
                benchmark::RegisterBenchmark(("Ours" + suffix).c_str(), Ours, c, encrypt);
            benchmark::RegisterBenchmark((openSsl + suffix).c_str(), OpenSsl, c, encrypt);
        }
}

// Runs this program again with OpenSSL's portable path and the original arguments.
int RelaunchPortable(char** originalArgv)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0)
    {
        setenv("OPENSSL_ia32cap", "0:0", 1);
        setenv(relaunchMark, "1", 1);
        execv("/proc/self/exe", originalArgv);
        std::perror("execv");
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> originalArgv(argv, argv + argc);
    originalArgv.push_back(nullptr);

    const bool relaunched = std::getenv(relaunchMark) != nullptr;
    const bool relaunch = !relaunched && !std::getenv("OPENSSL_ia32cap");
    Register(!relaunched);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return relaunch ? RelaunchPortable(originalArgv.data()) : 0;
}
