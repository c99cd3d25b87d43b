#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/link/EventLogFiles.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynLogEntry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
// The open configuration's log entries; what the user was told.
class TLogHost final : public TEventLogHost
{
public:
    TVynList* LogEntries() const override { return db->GetList(VYN_CLASS_LOGENTRY); }
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override
    {
        if (TVynEntity* entity = db->FindEntity(cls, number); entity && number != 0)
            return entity;
        return TVynEntity::Create(cls, type, number);
    }
    void CommitEntity(TVynEntity* entity) override
    {
        committed.push_back(entity->Index());
        if (!entity->ClassList() && !db->GetOrCreateList(entity->Kind())->Add(entity))
            delete entity;
    }
    void Tell(const std::string& text) override { told.push_back(text); }

    // A new, empty configuration, as when a location opens.
    void Reopen()
    {
        db = std::make_unique<TVynDB>();
        committed.clear();
    }

    std::vector<std::uint32_t> Numbers() const
    {
        std::vector<std::uint32_t> numbers;
        if (const TVynList* list = LogEntries())
        {
            for (const TVynEntity* e = list->First(); e; e = e->Next())
                numbers.push_back(e->Index());
        }
        return numbers;
    }

    std::unique_ptr<TVynDB> db = std::make_unique<TVynDB>();
    std::vector<std::uint32_t> committed;
    std::vector<std::string> told;
};

TVynLogEntry* AddLogEntry(TVynDB& db, std::uint32_t number)
{
    auto* entry = static_cast<TVynLogEntry*>(TVynEntity::Create(VYN_CLASS_LOGENTRY, 0, number));
    entry->Datetime = {2026, 3, 14, 9, 26, static_cast<std::uint8_t>(number % 60), 0};
    entry->Event = static_cast<T_VynEvent>(number % 128);
    entry->Actor = VYN_CLASS_USER;
    entry->ActorNr = number * 3;
    entry->Victim = VYN_CLASS_AREA;
    entry->VictimNr = 70000 + number;
    entry->Text = "Gebeurtenis " + std::to_string(number);
    db.GetOrCreateList(VYN_CLASS_LOGENTRY)->Add(entry);
    return entry;
}

std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = from; n <= to; ++n)
        numbers.push_back(n);
    return numbers;
}

class EventLogFiles : public ::testing::Test
{
protected:
    // Opens the files as a location does and reads them into a fresh configuration.
    std::uint32_t Reload(TEventLogFiles& files)
    {
        files.CloseLogBuffers();
        host.Reopen();
        return files.LoadLogBuffers(true);
    }

    TTempFolder folder;
    TLogHost host;
};

TEST_F(EventLogFiles, RecordsKeepEveryFieldInBothSets)
{
    for (const bool current : {true, false})
    {
        host.Reopen();
        TEventLogFiles files(host, folder.Path());
        TVynLogEntry* entry = AddLogEntry(*host.db, 41);
        entry->Text = "Vijfentwintig tekens lang"; // 25 characters
        entry->LocalTime = true;
        AddLogEntry(*host.db, 42)->Text = "Twintig tekens exact";
        files.OpenLogBuffers(current);
        files.SaveLogBuffers(current);
        EXPECT_EQ(42u, files.LastLogNumber());

        host.Reopen();
        files.OpenLogBuffers(current);
        std::uint32_t count = 0;
        for (TFlashEntry* file : {files.LogBuffer1(), files.LogBuffer2()})
        {
            for (int n = file->FirstEntry(); n >= 0; n = file->NextEntry(), ++count)
                files.StoreLogEntry(file->CurrEntry(), current);
        }
        ASSERT_EQ(2u, count);
        const auto* read = dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, 41));
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(T_DateTime({2026, 3, 14, 9, 26, 41, 0}), read->Datetime);
        EXPECT_EQ(41, read->Event);
        EXPECT_EQ(VYN_CLASS_USER, read->Actor);
        EXPECT_EQ(123u, read->ActorNr);
        EXPECT_EQ(VYN_CLASS_AREA, read->Victim);
        EXPECT_EQ(70041u, read->VictimNr);
        EXPECT_EQ("Vijfentwintig tekens", read->Text);
        EXPECT_EQ(current, read->LocalTime);
        EXPECT_EQ(1, read->IsSynced());
        EXPECT_EQ("Twintig tekens exact",
                  dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, 42))->Text);
        EXPECT_EQ(42u, files.LastLogNumber());
    }
}

TEST_F(EventLogFiles, TheFilesAreMadePrivateToTheUserWhateverTheUmask)
{
    const mode_t old = ::umask(0);
    {
        TEventLogFiles files(host, folder.Path());
        AddLogEntry(*host.db, 1);
        files.OpenLogBuffers(true);
        files.SaveLogBuffers(true);
    }
    ::umask(old);
    for (const char* name : {currentLogFiles.name1, currentLogFiles.name2})
    {
        struct stat info
        {
        };
        ASSERT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
}

TEST_F(EventLogFiles, TinyFilesRollOverKeepingTheNewestFileful)
{
    constexpr unsigned slots = 5;
    TEventLogFiles files(host, folder.Path());
    files.SetFileSize(true, slots * (currentLogFiles.dataSize + 3));
    files.LoadLogBuffers(true);
    for (std::uint32_t n = 1; n <= 4 * slots + 2; ++n)
    {
        // The configuration grows by one entry, then the location closes and opens again.
        AddLogEntry(*host.db, n);
        files.SaveLogBuffers(true);
        ASSERT_EQ(n, files.LastLogNumber());
        const std::uint32_t read = Reload(files);
        const std::uint32_t expected = std::min<std::uint32_t>(n, slots);
        ASSERT_EQ(expected, read) << "after entry " << n;
        ASSERT_EQ(Range(n - expected + 1, n), host.Numbers()) << "after entry " << n;
        ASSERT_EQ(n, files.LastLogNumber());
    }
}

TEST_F(EventLogFiles, FullSizeFilesTakeTwoFilesfulInOrder)
{
    constexpr std::uint32_t total = 6664;
    const std::uint32_t slots = currentLogFiles.fileSize / (currentLogFiles.dataSize + 3);
    ASSERT_EQ(3332u, slots);
    TEventLogFiles files(host, folder.Path());
    files.LoadLogBuffers(true);
    for (std::uint32_t n = 1; n <= total; ++n)
    {
        AddLogEntry(*host.db, n);
        // Saved in a few runs, as several sessions would.
        if (n % 1000 == 0 || n == total)
            files.SaveLogBuffers(true);
    }
    EXPECT_EQ(slots, Reload(files));
    EXPECT_EQ(Range(total - slots + 1, total), host.Numbers());
    EXPECT_EQ(Range(total - slots + 1, total), host.committed);

    // The next one goes to the first file and retires the oldest of the second.
    AddLogEntry(*host.db, total + 1);
    files.SaveLogBuffers(true);
    EXPECT_EQ(slots, Reload(files));
    EXPECT_EQ(Range(total - slots + 2, total + 1), host.Numbers());
}

// Rolled-over full-size files hold the bytes they always had.
TEST_F(EventLogFiles, RolledOverFilesKeepTheirBytes)
{
    // The records carry local time: the digests are of one zone.
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    {
        TEventLogFiles files(host, folder.Path());
        files.LoadLogBuffers(true);
        for (std::uint32_t n = 1; n <= 4000; ++n)
        {
            AddLogEntry(*host.db, n);
            if (n % 1500 == 0 || n == 4000)
                files.SaveLogBuffers(true);
        }
    }
    const std::vector<unsigned char> one = ReadBytes(folder / currentLogFiles.name1);
    const std::vector<unsigned char> two = ReadBytes(folder / currentLogFiles.name2);
    EXPECT_EQ(currentLogFiles.fileSize, one.size());
    EXPECT_EQ(currentLogFiles.fileSize, two.size());
    EXPECT_EQ(5244659650890876856u, Digest(one));
    EXPECT_EQ(16497835271434693512u, Digest(two));
    if (zone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(EventLogFiles, SavingTwiceWritesNothingNew)
{
    TEventLogFiles files(host, folder.Path());
    files.LoadLogBuffers(true);
    for (std::uint32_t n = 1; n <= 3; ++n)
        AddLogEntry(*host.db, n);
    files.SaveLogBuffers(true);
    const auto one = ReadBytes(folder / currentLogFiles.name1);
    files.SaveLogBuffers(true);
    EXPECT_EQ(one, ReadBytes(folder / currentLogFiles.name1));
    EXPECT_EQ(3u, Reload(files));
}

TEST_F(EventLogFiles, OldFilesAreConvertedOnce)
{
    {
        TEventLogFiles old(host, folder.Path());
        for (std::uint32_t n = 10; n <= 14; ++n)
            AddLogEntry(*host.db, n)->LocalTime = true;
        old.OpenLogBuffers(false);
        old.SaveLogBuffers(false);
    }
    host.Reopen();
    TEventLogFiles files(host, folder.Path());
    EXPECT_EQ(0u, files.LoadLogBuffers(true));
    EXPECT_EQ(Range(10, 14), host.Numbers());
    // The old set has no local-time flag.
    EXPECT_FALSE(dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, 10))->LocalTime);
    EXPECT_EQ(14u, files.LastLogNumber());

    // The current files now hold them; the old files stay and are no longer read.
    EXPECT_EQ(5u, Reload(files));
    EXPECT_EQ(Range(10, 14), host.Numbers());
    const std::vector<std::string> names = {"logBuffer1.bin", "logBuffer1_new.bin", "logBuffer2.bin",
                                            "logBuffer2_new.bin"};
    EXPECT_EQ(names, folder.Names());
    EXPECT_TRUE(host.told.empty());
}

TEST_F(EventLogFiles, EmptyCurrentFilesWithoutOldOnesStayEmpty)
{
    TEventLogFiles files(host, folder.Path());
    EXPECT_EQ(0u, files.LoadLogBuffers(true));
    EXPECT_EQ(0u, Reload(files));
    EXPECT_TRUE(host.Numbers().empty());
    EXPECT_EQ((std::vector<std::string>{"logBuffer1_new.bin", "logBuffer2_new.bin"}), folder.Names());
    AddLogEntry(*host.db, 1);
    files.SaveLogBuffers(true);
    files.EraseLogBuffers();
    EXPECT_EQ(0u, files.LastLogNumber());
    EXPECT_EQ(0u, Reload(files));
}

TEST_F(EventLogFiles, FilesNotOfTheSetAreKeptAsideAndTheUserTold)
{
    struct T_Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> foreignTag(currentLogFiles.fileSize, 0xFF);
    foreignTag[0] = 0x34;
    foreignTag[1] = 0x12;
    foreignTag[2] = 0xFF;
    std::vector<unsigned char> oldTag(currentLogFiles.fileSize, 0xFF);
    oldTag[0] = oldLogFiles.tag & 0xFF;
    oldTag[1] = oldLogFiles.tag >> 8;
    const T_Case cases[] = {
        {"shorter", std::vector<unsigned char>(100, 0x5A)},
        {"longer", std::vector<unsigned char>(currentLogFiles.fileSize + 1, 0xFF)},
        {"foreign tag", foreignTag},
        {"old set's tag", oldTag},
    };
    unsigned kept = 0;
    for (const T_Case& c : cases)
    {
        WriteBytes(folder / currentLogFiles.name2, c.bytes);
        host.told.clear();
        TEventLogFiles files(host, folder.Path());
        files.LoadLogBuffers(true);
        ++kept;
        const std::string aside =
            folder / (std::string(currentLogFiles.name2) + ".kept" + std::to_string(kept));
        EXPECT_EQ(c.bytes, ReadBytes(aside)) << c.name;
        ASSERT_EQ(1u, host.told.size()) << c.name;
        EXPECT_NE(std::string::npos, host.told[0].find(aside)) << c.name;
        EXPECT_EQ(currentLogFiles.fileSize, ReadBytes(folder / currentLogFiles.name2).size()) << c.name;
    }
}
} // namespace
