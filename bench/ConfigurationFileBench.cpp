// Opening and saving a location: the full configuration of the tests (largest family, newer
// generation) as an enciphered configuration file, read through the link client's answer
// grammar into an empty configuration, and the event-log files with one file's worth of
// entries (3,332) read into log entries and written afresh. Goal: open + save under 100 ms.
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/link/LinkTestSupport.h"

#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/ProgramKey.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace KovLibrary;

namespace
{
// Stands in for the user and the shell: questions are answered with no or cancelled, so that
// nothing waits for input. Entities and log entries go through window, which must be set before
// the client uses this host.
class THosts final : public TConfigurationFileHost, public TEventLogHost
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, T_MsgDlgButtons) override { return MR_NO; }
    bool PasswordQuery(const std::string&, const std::string&, std::string&) override { return false; }
    std::string DataPassword() const override { return "bench"; }
    void SetDataPassword(const std::string&) override {}
    void KeyRecord(std::string_view text, T_EncryptionKey& key) const override { DeriveKeyRecord(key, text); }
    T_SiteData SiteData(const TVynLocation&) const override { return {"key", {"0301234567"}, {}}; }

    // The list belongs to the configuration the window points at now, so Save and Open decide by
    // that pointer whether the log is taken from the site or read into the new configuration.
    TVynList* LogEntries() const override { return window->configuration->GetList(VYN_CLASS_LOGENTRY); }
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override
    {
        return window->GetOrCreateEntity(cls, type, number);
    }
    void CommitEntity(TVynEntity* entity) override { window->CommitEntity(entity); }
    void Tell(const std::string&) override {}

    LinkTest::TFakeMainWindow* window{nullptr};
};

struct TBench
{
    // The window and the site are given the same product, version and range before the
    // configuration is built. The hosts get their window before the client is made, and the client
    // is tied to both before the log buffers are opened.
    TBench()
    {
        window.productCode = FullConfiguration::largestModel;
        window.firmware = {2, 0x41};
        window.versionRange = 2;
        site.SetProduct(FullConfiguration::largestModel);
        site.SetVersion(T_VynProductVersion{2, 0x41, {}});
        site.SetVersionRange(2);
        window.configuration = site.Configuration();
        entities = FullConfiguration::BuildFullConfiguration(*site.Configuration()).entities;
        TVynList* log = site.Configuration()->GetOrCreateList(VYN_CLASS_LOGENTRY);
        // The number in the text makes each entry distinct, while the time and event values
        // repeat: entry 125 gets 5 and 45. The numbers run from 1 without a gap, so the last one
        // equals the count that Save and Open check.
        for (std::uint32_t n = 1; n <= logEntries; ++n)
        {
            auto* entry = static_cast<TVynLogEntry*>(TVynEntity::Create(VYN_CLASS_LOGENTRY, 0, n));
            entry->Datetime = {2026, 12, 14, 18, static_cast<std::uint8_t>(n % 60), 0, 0};
            entry->Event = static_cast<T_VynEvent>(n % 80);
            entry->Text = "Gebeurtenis " + std::to_string(n);
            log->Add(entry);
        }
        // The process id in the name keeps two runs at the same time out of each other's files.
        folder = std::filesystem::temp_directory_path() / ("configfile-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "site.dat").string();
        hosts.window = &window;
        client = std::make_unique<TVynXmlClient>(&queue, &window, LinkTest::LinkKey());
        window.client = client.get();
        client->SetFileHosts(&hosts, &hosts);
        client->LogBuffers()->SetFolder(folder.string());
        client->LogBuffers()->OpenLogBuffers(true);
        // Writes the files once, so that Open has something to read even when it is the only
        // benchmark chosen.
        Save();
    }
    ~TBench()
    {
        // The window's plain pointer is cleared before the client it points to is destroyed, and
        // the client goes before the folder with its files.
        window.client = nullptr;
        client.reset();
        std::filesystem::remove_all(folder);
    }

    bool Save()
    {
        // An earlier Open leaves the window on the configuration it read, so it is turned back to
        // the site's first. The log is erased before it is saved, so that each round writes all
        // entries, and the last number must then be 3,332.
        window.configuration = site.Configuration();
        if (!client->SaveConfigurationFile(path, &site, true, "bench"))
            return false;
        return client->LogBuffers()->EraseLogBuffers() && client->LogBuffers()->SaveLogBuffers(true) &&
               client->LogBuffers()->LastLogNumber() == logEntries;
    }

    // Into a new configuration, which the caller frees.
    bool Open(std::unique_ptr<TVynDB>& read)
    {
        // The window keeps a plain pointer to the new configuration, so the caller must point it
        // elsewhere before freeing read. The log buffers are closed first, and the load counts as
        // good just when it returns all 3,332 entries.
        read = std::make_unique<TVynDB>();
        window.configuration = read.get();
        client->LogBuffers()->CloseLogBuffers();
        return client->LoadConfigurationFile(path, "key", true) &&
               client->LogBuffers()->LoadLogBuffers(true) == logEntries;
    }

    static constexpr std::uint32_t logEntries = 3332;
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    TLocation site;
    THosts hosts;
    std::unique_ptr<TVynXmlClient> client;
    std::filesystem::path folder;
    std::string path;
    std::size_t entities{0};
};

TBench& Fixture()
{
    static TBench bench;
    return bench;
}

void Report(benchmark::State& state)
{
    TBench& bench = Fixture();
    state.counters["entities"] = static_cast<double>(bench.entities);
    state.counters["log_entries"] = TBench::logEntries;
    // This is the size of the configuration file alone, without the event-log files.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(bench.path));
}

void Open(benchmark::State& state)
{
    TBench& bench = Fixture();
    for (auto _ : state)
    {
        std::unique_ptr<TVynDB> read;
        if (!bench.Open(read))
            state.SkipWithError("not read");
        // Freeing the configuration is not part of opening a file, so it is left out of the time.
        // The window is turned back to the site's configuration first, since it would otherwise
        // point to freed memory.
        state.PauseTiming();
        bench.window.configuration = bench.site.Configuration();
        read.reset();
        state.ResumeTiming();
    }
    Report(state);
}

void Save(benchmark::State& state)
{
    TBench& bench = Fixture();
    for (auto _ : state)
    {
        if (!bench.Save())
            state.SkipWithError("not saved");
    }
    Report(state);
}

void OpenAndSave(benchmark::State& state)
{
    TBench& bench = Fixture();
    for (auto _ : state)
    {
        std::unique_ptr<TVynDB> read;
        if (!bench.Open(read) || !bench.Save())
            state.SkipWithError("not read or saved");
        // No need to turn the window back here, as Save has already done so before read is freed.
        state.PauseTiming();
        read.reset();
        state.ResumeTiming();
    }
    Report(state);
}
} // namespace

BENCHMARK(Open)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
