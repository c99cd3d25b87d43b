#pragma once
// What every bench shares. A case runs ours beside a reference in the same program: the
// benchmarks are named "<case>/ours" and "<case>/<reference>" (arguments follow the name).
// Bench::Main runs them with repetitions in random interleaving, so drift in the machine hits
// both sides alike, and ends with a table of the medians and the ratio ours / reference:
// below 1 ours is faster. A counter named "cost" stands in for the time where the time is
// not the measure (the CPU share of an idle engine). Arguments given override the defaults:
//   build/bench/bench_DigestBench --benchmark_repetitions=9 --benchmark_filter=SHA

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace Bench
{

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || (!median && !single))
                continue;
            const std::string& name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            std::string key = name.substr(0, slash);
            if (!run.run_name.args.empty())
                key += "/" + run.run_name.args;
            T_Case& c = m_cases[key];
            const auto cost = run.counters.find("cost");
            const double value =
                cost != run.counters.end()
                    ? cost->second.value
                    : run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (name.compare(slash + 1, std::string::npos, "ours") == 0)
                c.ours = value;
            else
            {
                c.reference = value;
                c.referenceName = name.substr(slash + 1);
            }
            c.byCost = cost != run.counters.end();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nMedians; ratio = ours / reference (below 1: ours is faster)\n");
        std::printf("%-30s %14s %14s %-16s %8s\n", "case", "ours", "reference", "(reference)", "ratio");
        for (const auto& [key, c] : m_cases)
        {
            std::printf("%-30s %14s %14s %-16s ", key.c_str(), Figure(c.ours, c.byCost).c_str(),
                        Figure(c.reference, c.byCost).c_str(), c.referenceName.c_str());
            if (c.ours > 0 && c.reference > 0)
                std::printf("%8.2f\n", c.ours / c.reference);
            else
                std::printf("%8s\n", "-");
        }
    }

private:
    struct T_Case
    {
        double ours{-1};
        double reference{-1};
        std::string referenceName{"(none)"};
        bool byCost{false};
    };

    // A time in its best unit, or a cost counter as it stands.
    static std::string Figure(double value, bool byCost)
    {
        char text[32];
        if (value < 0)
            return "-";
        if (byCost)
            std::snprintf(text, sizeof text, "%.3g", value);
        else if (value >= 1)
            std::snprintf(text, sizeof text, "%.3f s", value);
        else if (value >= 1e-3)
            std::snprintf(text, sizeof text, "%.3f ms", value * 1e3);
        else if (value >= 1e-6)
            std::snprintf(text, sizeof text, "%.3f us", value * 1e6);
        else
            std::snprintf(text, sizeof text, "%.1f ns", value * 1e9);
        return text;
    }

    std::map<std::string, T_Case> m_cases;
};

// OpenSSL picks its code path (SHA extensions, AES-NI, SIMD, its big-number assembly) from
// OPENSSL_ia32cap once, when it starts, so the portable path ("0:0") can be measured only in
// a process started with it: the program starts itself again with it set unless the variable
// is given (OPENSSL_ia32cap="" keeps OpenSSL's own choice). False when that failed.
inline bool UsePortableOpenSsl(char** argv)
{
    if (!std::getenv("OPENSSL_ia32cap"))
    {
        setenv("OPENSSL_ia32cap", "0:0", 1);
        execv("/proc/self/exe", argv);
        std::perror("starting again with OPENSSL_ia32cap set");
        return false;
    }
    std::printf("OPENSSL_ia32cap=\"%s\"\n", std::getenv("OPENSSL_ia32cap"));
    return true;
}

// Runs the registered benchmarks with the defaults above, then the table.
inline int Main(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    std::vector<char*> arguments{argv[0], repetitions, interleaving, aggregates};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace Bench
