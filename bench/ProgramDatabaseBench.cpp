// Program database speed: writing Customers.db (document and encipherment, file written,
// synced and renamed) and reading it back (deciphered and parsed) for 100 users and 2,000
// locations in 100 groups. Goal: each under 50 ms.
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/WinVynDB.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// Measures saving and loading a filled program database, first as a whole and then in parts: the
// document without the cipher, and the cipher over a finished document. Each benchmark builds its
// own TFixture before its timed loop, with a temporary folder, a cipher and a database that Fill
// gives the same contents, so the results can be compared and no files are shared.
std::string Numbered(const char* text, unsigned n)
{
    return std::string(text) + std::to_string(n);
}

// The texts hold quotes, ampersands and less-than signs, which XML has to escape, so the document
// benchmarks include that work.
void Fill(TWinVynDB& db)
{
    for (unsigned u = 1; u <= 100; ++u)
    {
        // The id is 0 in every call; the total of 100 users rests on each call adding a new one,
        // as do the groups and locations below.
        TCustomer* customer = db.Customers().GetOrCreateCustomer(0);
        customer->SetUserName(Numbered("gebruiker", u));
        customer->SetPassword(Numbered("&'(wachtwoord", u));
        customer->SetRights(0x7FF);
        customer->Naw().SetText(TNaw::NAW_COMPANY, "Kov & Zonen");
    }
    // Counts on across the groups, from 1 to 2,000, so location names differ: the first location
    // of group 3 gets 41.
    unsigned n = 0;
    for (unsigned g = 1; g <= 100; ++g)
    {
        TLocationDB* group = db.Groups().GetOrCreateGroup(0);
        group->SetName(Numbered("Klantgroep ", g));
        for (unsigned l = 0; l < 20; ++l)
        {
            TLocation* location = group->GetOrCreateLocation(0);
            ++n;
            location->SetName(Numbered("Locatie \"Caf\xE9\" ", n));
            // The remainder keeps the last part between 0 and 249, so addresses repeat: locations
            // 1 and 251 both get 10.1.0.1.
            location->SetIpAddress(Numbered("10.1.0.", n % 250));
            location->SetIsdnAddress(Numbered("020555", n));
            location->SetText(Numbered("opmerking <", n));
            location->SetProduct(55);
            location->SetVersion({0x02, 0x45, {}});
            // Location 41 gets 06410, 06411 and so on; the factor 10 leaves room for ten numbers
            // before they run into those of the next location.
            for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
                location->SetMsn(i, Numbered("06", n * 10 + i));
            location->Naw().SetText(TNaw::NAW_NAME, Numbered("Contact ", n).c_str());
            location->Naw().SetText(TNaw::NAW_EMAIL, "info@example.nl");
        }
    }
}

struct TFixture
{
    TFixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so the pattern must be writable.
        folder = ::mkdtemp(pattern.data());
        T_EncryptionKey key;
        DefaultKeyRecord(key);
        cipher.reset(TEncryption::Create(&key));
        db = std::make_unique<TWinVynDB>(folder);
        Fill(*db);
    }
    ~TFixture() { std::filesystem::remove_all(folder); }

    std::string folder;
    std::unique_ptr<TEncryption> cipher;
    std::unique_ptr<TWinVynDB> db;
};

void BM_WriteDatabase(benchmark::State& state)
{
    TFixture fixture;
    for (auto _ : state)
    {
        if (!SaveProgramDatabase(*fixture.db, *fixture.cipher))
            state.SkipWithError("write failed");
    }
    // Read after the loop, when the file has been written; this is the size on disk, after
    // encipherment.
    state.counters["bytes"] =
        static_cast<double>(std::filesystem::file_size(fixture.folder + "/Customers.db"));
}
BENCHMARK(BM_WriteDatabase)->Unit(benchmark::kMillisecond);

void BM_ReadDatabase(benchmark::State& state)
{
    TFixture fixture;
    // A bench on a database that is not there measures nothing.
    if (!SaveProgramDatabase(*fixture.db, *fixture.cipher))
        std::abort();
    for (auto _ : state)
    {
        // Declared inside the loop, so each load starts from an empty pointer, and destroying the
        // loaded database counts in the time.
        std::unique_ptr<TWinVynDB> read;
        if (LoadProgramDatabase(fixture.folder, *fixture.cipher, read) != T_FileRead::Read)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadDatabase)->Unit(benchmark::kMillisecond);

// The parts of the two: the document alone (written, parsed) and the cipher alone over it.
void BM_WriteDocument(benchmark::State& state)
{
    TFixture fixture;
    for (auto _ : state)
    {
        // A new buffer each round, so a document is never added behind the previous one.
        TBuffer buffer;
        fixture.db->WriteXml(&buffer);
        benchmark::DoNotOptimize(buffer.Total());
    }
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ParseDocument(benchmark::State& state)
{
    TFixture fixture;
    TBuffer document;
    fixture.db->WriteXml(&document);
    for (auto _ : state)
    {
        TBuffer buffer;
        // ParseBuffer takes a pointer it may write through, so it gets a buffer of its own and the
        // document stays whole for the next round. The assignment is part of the measured time.
        buffer = document;
        TWinVynDB read(fixture.folder);
        if (!read.ParseBuffer(&buffer))
            state.SkipWithError("parse failed");
    }
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_CipherOverDocument(benchmark::State& state)
{
    TFixture fixture;
    TBuffer document;
    fixture.db->WriteXml(&document);
    // Collect comes before Data and Len, because the next line reads the document as one
    // continuous stretch.
    document.Collect();
    std::vector<unsigned char> bytes(document.Data(), document.Data() + document.Len());
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.cipher->Encrypt(bytes.data(), bytes.size()));
    // Ten rounds over 500,000 bytes count as 5,000,000, from which the library reports bytes per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CipherOverDocument)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
