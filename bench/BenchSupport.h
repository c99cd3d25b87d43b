#pragma once
// What every bench shares. A case runs ours beside a reference in the same program: the
// benchmarks are named "<case>/ours" and "<case>/<reference>" (arguments follow the name).
// Bench::Main runs them with repetitions in random interleaving, so drift in the machine hits
// both sides alike, and ends with a table of the medians and the ratio ours / reference:
// below 1 ours is faster. A counter named "cost" stands in for the time where the time is
// not the measure (the CPU share of an idle engine). Arguments given override the defaults:
//   build/bench/bench_DigestBench --benchmark_repetitions=9 --benchmark_filter=SHA

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Bench
{

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    // A case without a reference of its own is set beside that of another case.
    void Borrow(const std::string& key, const std::string& from) { m_borrowed[key] = from; }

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
            const auto cost = run.counters.find("cost");
            const T_Figure figure{cost != run.counters.end()
                                      ? cost->second.value
                                      : run.GetAdjustedRealTime() /
                                            benchmark::GetTimeUnitMultiplier(run.time_unit),
                                  cost != run.counters.end()};
            const std::string side = name.substr(slash + 1);
            if (side == "ours")
                m_cases[key].ours = figure;
            else
                m_cases[key].references[side] = figure;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nMedians; ratio = ours / reference (below 1: ours is faster)\n");
        std::printf("%-40s %12s %12s  %-22s %7s\n", "case", "ours", "reference", "(reference)", "ratio");
        for (const auto& [key, c] : m_cases)
        {
            auto references = c.references;
            if (references.empty())
                if (const auto from = m_borrowed.find(key); from != m_borrowed.end())
                    if (const auto other = m_cases.find(from->second); other != m_cases.end())
                        for (const auto& [name, figure] : other->second.references)
                            references[name + " of " + from->second] = figure;
            if (references.empty())
                references["(none)"] = T_Figure{};
            for (const auto& [name, reference] : references)
            {
                std::printf("%-40s %12s %12s  %-22s ", key.c_str(), Text(c.ours).c_str(),
                            Text(reference).c_str(), name.c_str());
                if (c.ours.value > 0 && reference.value > 0)
                    std::printf("%7.2f\n", c.ours.value / reference.value);
                else
                    std::printf("%7s\n", "-");
            }
        }
    }

private:
    // A time in seconds, or a cost counter as it stands; negative when missing.
    struct T_Figure
    {
        double value{-1};
        bool cost{false};
    };
    struct T_Case
    {
        T_Figure ours;
        std::map<std::string, T_Figure> references;
    };

    static std::string Text(const T_Figure& figure)
    {
        char text[32];
        const double v = figure.value;
        if (v < 0)
            return "-";
        if (figure.cost)
            std::snprintf(text, sizeof text, "%.3g", v);
        else if (v >= 1)
            std::snprintf(text, sizeof text, "%.3f s", v);
        else if (v >= 1e-3)
            std::snprintf(text, sizeof text, "%.3f ms", v * 1e3);
        else if (v >= 1e-6)
            std::snprintf(text, sizeof text, "%.3f us", v * 1e6);
        else
            std::snprintf(text, sizeof text, "%.1f ns", v * 1e9);
        return text;
    }

    std::map<std::string, T_Case> m_cases;
    std::map<std::string, std::string> m_borrowed;
};

// The CPU the whole process spends while this thread sleeps two seconds a repetition, in
// percent of a core, as the "cost"; for the benches of idle threads.
inline void MeasureIdleCpu(benchmark::State& state)
{
    auto cpuSeconds = []
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    double percent = 0;
    for (auto _ : state)
    {
        const double cpu = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = 100.0 * (cpuSeconds() - cpu) / wall;
    }
    state.counters["cost"] = percent;
}

// Runs the registered benchmarks with the defaults above, then the table; prepare may
// register cases or borrow references on the reporter first.
inline int Main(int argc, char** argv, void (*prepare)(TRatioReporter&) = nullptr)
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
    if (prepare)
        prepare(reporter);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// For the benches whose reference is OpenSSL. OpenSSL picks its code path (SHA extensions,
// AES-NI, SIMD, its big-number assembly) from OPENSSL_ia32cap once, when it starts, so each
// path needs a process of its own: the program runs with OpenSSL's own choice, then starts
// itself again with OPENSSL_ia32cap="0:0", the portable C path. With the variable given it
// runs once, with that value. Each run prints its own table.
inline int MainBesideOpenSsl(int argc, char** argv, void (*prepare)(TRatioReporter&) = nullptr)
{
    constexpr const char* again = "KOV_BENCH_PORTABLE_RUN";
    const bool given = std::getenv("OPENSSL_ia32cap") != nullptr;
    std::printf("\n== OpenSSL %s\n",
                given ? (std::string("OPENSSL_ia32cap=\"") + std::getenv("OPENSSL_ia32cap") + "\"").c_str()
                      : "with its own choice of code");
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);
    const int result = Main(argc, argv, prepare);
    if (given || std::getenv(again) || result != 0)
        return result;
    std::fflush(nullptr);
    setenv("OPENSSL_ia32cap", "0:0", 1);
    setenv(again, "1", 1);
    execv("/proc/self/exe", original.data());
    std::perror("starting again with OPENSSL_ia32cap=0:0");
    return 1;
}

} // namespace Bench
