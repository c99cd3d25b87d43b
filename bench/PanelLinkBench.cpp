// Panel link speed: a full download and a full upload of a configuration at the largest
// panel family's limits, on an enciphered loopback link to panelsim (no pacing), each with
// its connection and login. Reports the bytes each way. Goal: each under 1 s.
#include "tests/winvyn/link/PanelConfigurations.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace LinkTest;
using namespace KovLibrary;

namespace
{
// Runs both benchmarks as sessions against one panel process, with a stand-alone window and
// message queue on the client's side. Session makes a new client, lets the window's login callback
// start the transfer and pumps until the caller's done condition holds or the link closes. Queue,
// window and settings are shared by the sessions, so each one clears the queue first and takes its
// client and callback out of the window at the end.
struct TBench
{
    TBench()
    {
        OpenFixtureLocation(window);
        BuildLinkConfiguration(configuration);
        path = std::filesystem::temp_directory_path() /
               ("panellink-bench-" + std::to_string(::getpid()) + ".xml");
        // The file must be complete before the panel process starts, which gets its path on the
        // command line.
        WritePanelConfigurationFile(configuration, path.string());
        panel = std::make_unique<TPanelProcess>(
            std::vector<std::string>{"--config", path.string(), "--product", FixtureModelName()});
        settings.encipheredPort = panel->encipheredPort;
        settings.plainPort = panel->plainPort;
    }
    ~TBench() { std::filesystem::remove(path); }

    // One session: connect, log in, the work, close; false when it did not end well.
    bool Session(const std::function<void()>& work, const std::function<bool()>& done,
                 benchmark::State& state)
    {
        // A close or done message left from the session before would end the waits below at once.
        queue.Clear();
        TVynXmlClient client(&queue, &window, LinkKey(), settings);
        window.client = &client;
        window.onLoggedIn = work;
        client.OpenLink("127.0.0.1", true);
        bool ok = window.Pump(
            [&] { return queue.Count(MSG_LINK_IDENTIFIED) > 0 || queue.Count(MSG_LINK_CLOSED) > 0; });
        if (ok && queue.Count(MSG_LINK_IDENTIFIED) > 0)
            client.SendPassword("5203");
        // The pump also returns on a close, so done() is asked once more: a link that closed early
        // gives false.
        ok = ok && window.Pump([&] { return done() || queue.Count(MSG_LINK_CLOSED) > 0; }) && done();
        client.CloseLink();
        const std::string closed = panel->WaitLine("closed ");
        unsigned long long sent = 0;
        unsigned long long received = 0;
        // A line "closed 1200 300" gives 1200 sent and 300 received, seen from the panel; without
        // a match both stay 0.
        std::sscanf(closed.c_str(), "closed %llu %llu", &sent, &received);
        state.counters["panel_sent_bytes"] = static_cast<double>(sent);
        state.counters["panel_received_bytes"] = static_cast<double>(received);
        state.counters["entities"] = static_cast<double>(EntityCount(configuration));
        // The client is a local of this call, so the window must not keep its address.
        window.client = nullptr;
        window.onLoggedIn = nullptr;
        return ok;
    }

    TMainQueue queue;
    TFakeMainWindow window;
    TVynDB configuration;
    std::filesystem::path path;
    std::unique_ptr<TPanelProcess> panel;
    T_LinkSettings settings;
};

TBench& Bench()
{
    // Built on the first call, before any timed loop, and then kept for both benchmarks.
    static TBench bench;
    return bench;
}

void FullDownload(benchmark::State& state)
{
    TBench& bench = Bench();
    for (auto _ : state)
    {
        // A new database each round, so entities of an earlier download cannot make the comparison
        // succeed.
        TVynDB downloaded;
        bench.window.configuration = &downloaded;
        const bool ok =
            bench.Session([&] { bench.window.client->StartDownload(); },
                          [&]
                          {
                              return bench.window.lastQueriedKind &&
                                     bench.queue.Count(MSG_QUERY_DONE, bench.window.lastQueriedKind) > 0;
                          },
                          state);
        if (!ok || !SameConfiguration(downloaded, bench.configuration))
            state.SkipWithError("the download did not give the panel's configuration");
        state.PauseTiming();
        // The window must let go of the database before it is destroyed at the end of the round.
        bench.window.configuration = nullptr;
        state.ResumeTiming();
    }
}

void FullUpload(benchmark::State& state)
{
    TBench& bench = Bench();
    for (auto _ : state)
    {
        bench.window.configuration = &bench.configuration;
        const bool ok = bench.Session([&] { bench.window.client->StartUpload(); },
                                      [&] { return bench.queue.Count(MSG_UPLOAD_DONE, 0) > 0; }, state);
        if (!ok)
            state.SkipWithError("the upload did not end well");
    }
}
} // namespace

BENCHMARK(FullDownload)->Unit(benchmark::kMillisecond);
BENCHMARK(FullUpload)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
