// The program's start with a large database: Customers.db of 100 groups with 20 locations
// each is read and deciphered, and the location tree built with its folders. Goal: under
// 300 ms.

#include "MainWindowBench.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ProgramKey.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
using Bench::TOneAdapter;
using Bench::TQuietPrompter;

// Builds the database on disk and returns its folder, which the caller has to remove. mkdtemp
// writes the generated name over the X's, so the pattern is a mutable string.
std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-startup-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    TWinVynDB db(folder);
    TCustomer* user = db.Customers().GetOrCreateCustomer(0);
    user->SetUserName("admin");
    user->SetRights(511);
    // Group numbers run down while g runs up: g = 0 gives "Groep 1000" and g = 99 gives "Groep
    // 901".
    for (int g = 0; g < 100; ++g)
    {
        TLocationDB* group = db.Groups().GetOrCreateGroup(0);
        group->SetName("Groep " + std::to_string(1000 - g));
        for (int l = 0; l < 20; ++l)
        {
            TLocation* location = group->GetOrCreateLocation(0);
            location->SetName("Locatie " + std::to_string(g) + "-" + std::to_string(l));
            // Both counters stay within one address byte; the last location gets 10.1.99.19.
            location->SetIpAddress("10.1." + std::to_string(g) + "." + std::to_string(l));
            location->SetProduct(9100);
            location->Naw().SetText(TNaw::NAW_COMPANY, "Bedrijf");
            location->Naw().SetText(TNaw::NAW_ADDRESS, "Straat 1");
        }
    }
    KovLibrary::T_EncryptionKey key{};
    // The key record has to be filled before the cipher is created from it.
    DefaultKeyRecord(key);
    std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    // A bench on a database that is not there measures nothing.
    if (!SaveProgramDatabase(db, *cipher))
        std::abort();
    return folder;
}

void BM_StartWith2000Locations(benchmark::State& state)
{
    // The database is written once, outside the timed loop, so only reading it counts.
    const std::string folder = MakeFolder();
    TQuietPrompter prompter;
    TOneAdapter adapters;
    const T_MainOptions options = Bench::QuietOptions(folder, prompter, adapters);
    int nodes = 0;
    for (auto _ : state)
    {
        // A new window for every iteration makes each one start from the file again. Its
        // destruction at the end of the body is timed too.
        TMainFM main(options);
        main.BuildLocationTree();
        // The count also goes out as the "groups" counter, where a tree that stayed empty would
        // show.
        nodes = main.LocationTreeView()->topLevelItemCount();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["groups"] = nodes;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StartWith2000Locations)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    return Bench::RunOffscreen(argc, argv);
}
