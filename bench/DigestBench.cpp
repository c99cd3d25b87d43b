// Throughput of our MD5, SHA-1, SHA-256 and SHA-512 beside OpenSSL's on the same buffers.
//
// OpenSSL is measured on its portable code path (no SHA extensions, no SIMD), chosen with
// OPENSSL_ia32cap="0:0". OpenSSL reads that variable once, when it initialises, so the
// program re-executes itself with the variable set when it is missing; set it yourself to
// measure something else (OPENSSL_ia32cap="" keeps OpenSSL's own choice). At the end the
// program prints our speed as a share of OpenSSL's for each digest.
//
//   build/bench/bench_DigestBench --benchmark_repetitions=5   (medians go into the table)

#include "kov/crypto/Md5.h"
#include "kov/crypto/Sha1.h"
#include "kov/crypto/Sha256.h"
#include "kov/crypto/Sha512.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

namespace
{

constexpr std::size_t messageSize = 64 * 1024;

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
BENCHMARK_CAPTURE(OpenSsl, md5, EVP_md5())->Name("MD5/openssl");
BENCHMARK(Ours<Sha1>)->Name("SHA1/ours");
BENCHMARK_CAPTURE(OpenSsl, sha1, EVP_sha1())->Name("SHA1/openssl");
BENCHMARK(Ours<Sha256>)->Name("SHA256/ours");
BENCHMARK_CAPTURE(OpenSsl, sha256, EVP_sha256())->Name("SHA256/openssl");
BENCHMARK(Ours<Sha512>)->Name("SHA512/ours");
BENCHMARK_CAPTURE(OpenSsl, sha512, EVP_sha512())->Name("SHA512/openssl");

// The console output, plus a closing table of our speed against OpenSSL's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // With repetitions the median stands for the benchmark; else the one run.
            const auto counter = run.counters.find("bytes_per_second");
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (counter == run.counters.end() || (run.run_type != Run::RT_Iteration && !median))
                continue;
            const std::string name = run.run_name.function_name;
            const auto slash = name.find('/');
            auto& speed = m_speeds[name.substr(0, slash)][name.substr(slash + 1)];
            if (median || run.repetitions <= 1)
                speed = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-8s %12s %12s %10s\n", "digest", "ours MB/s", "OpenSSL MB/s", "OpenSSL/ours");
        for (const auto& [digest, speeds] : m_speeds)
        {
            const auto ours = speeds.find("ours"), theirs = speeds.find("openssl");
            if (ours == speeds.end() || theirs == speeds.end())
                continue;
            std::printf("%-8s %12.0f %12.0f %10.2f\n", digest.c_str(), ours->second / 1e6,
                        theirs->second / 1e6, theirs->second / ours->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> m_speeds;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("OPENSSL_ia32cap"))
    {
        setenv("OPENSSL_ia32cap", "0:0", 1);
        execv("/proc/self/exe", argv);
        std::perror("re-executing with OPENSSL_ia32cap set");
        return 1;
    }
    std::printf("OPENSSL_ia32cap=\"%s\"\n", std::getenv("OPENSSL_ia32cap"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
