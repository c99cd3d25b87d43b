// Time of our digests beside OpenSSL's over the same 64 KiB buffer, OpenSSL with its own
// choice of code and then on its portable path (see Bench::MainBesideOpenSsl). Tiger has no
// reference there and stands alone.

#include "BenchSupport.h"

#include "kov/crypto/Md5.h"
#include "kov/crypto/Rmd160.h"
#include "kov/crypto/Sha1.h"
#include "kov/crypto/Sha256.h"
#include "kov/crypto/Sha512.h"
#include "kov/crypto/Tiger.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

using namespace KovLibrary;

namespace
{

constexpr std::size_t messageSize = 64 * 1024;

// Built once, on the first call, and shared by all digests, so that both sides hash equal bytes.
// The values start 17, 148, 23 (279 less 256) and repeat after 256 bytes.
const std::vector<unsigned char>& Message()
{
    static const std::vector<unsigned char> message = []
    {
        std::vector<unsigned char> m(messageSize);
        for (std::size_t i = 0; i < m.size(); ++i)
            m[i] = static_cast<unsigned char>(i * 131 + 17);
        return m;
    }();
    return message;
}

// Digest needs Init, Update and Final. One object serves the whole run, so Init must bring it back
// to its start state after each Final, and its cost is part of the time, as it is on the OpenSSL
// side.
template <typename Digest> void Ours(benchmark::State& state)
{
    Digest digest;
    const auto& m = Message();
    for (auto _ : state)
    {
        digest.Init();
        digest.Update(m.data(), m.size());
        benchmark::DoNotOptimize(digest.Final());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
}

void OpenSsl(benchmark::State& state, const EVP_MD* md)
{
    const auto& m = Message();
    // The context is made once and freed by the pointer's deleter. Each init below starts a new
    // digest in it, so the allocation stays out of the time.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
    {
        EVP_DigestInit_ex(context.get(), md, nullptr);
        EVP_DigestUpdate(context.get(), m.data(), m.size());
        EVP_DigestFinal_ex(context.get(), out, &length);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
}

BENCHMARK(Ours<Md5>)->Name("MD5/ours");
// The EVP_MD objects from these calls belong to OpenSSL and are not freed. Both rows of a digest
// share the part of the name before the slash, so keep the two alike when renaming.
BENCHMARK_CAPTURE(OpenSsl, md5, EVP_md5())->Name("MD5/openssl");
BENCHMARK(Ours<Sha1>)->Name("SHA1/ours");
BENCHMARK_CAPTURE(OpenSsl, sha1, EVP_sha1())->Name("SHA1/openssl");
BENCHMARK(Ours<Rmd160>)->Name("RMD160/ours");
BENCHMARK_CAPTURE(OpenSsl, ripemd160, EVP_ripemd160())->Name("RMD160/openssl");
BENCHMARK(Ours<Tiger>)->Name("Tiger/ours");
BENCHMARK(Ours<Sha256>)->Name("SHA256/ours");
BENCHMARK_CAPTURE(OpenSsl, sha256, EVP_sha256())->Name("SHA256/openssl");
BENCHMARK(Ours<Sha512>)->Name("SHA512/ours");
BENCHMARK_CAPTURE(OpenSsl, sha512, EVP_sha512())->Name("SHA512/openssl");

} // namespace

int main(int argc, char** argv)
{
    return Bench::MainBesideOpenSsl(argc, argv);
}
