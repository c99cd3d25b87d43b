#include "tests/kov/console/ConsoleCapture.h"
#include "tests/kov/runtime/SyscallRefusal.h"
#include "tests/support/ScopedZone.h"
#include "tests/winvyn/link/EventLogTestSupport.h"
#include "tests/winvyn/link/FileTestSupport.h"

#include "kov/console/Console.h"
#include "winvyn/link/EventLogFiles.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynLogEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace KovLibrary;
using namespace EventLogTest;
using namespace FileTest;

namespace
{
// One record of the file layout, byte by byte: the fields little-endian at their offsets.
struct T_GoldenRecord
{
    std::uint32_t number;
    std::uint32_t seconds;
    std::uint8_t event;
    std::uint32_t actorNr;
    std::uint8_t actor;
    std::uint8_t victim;
    std::uint32_t victimNr;
    std::string text;
    std::uint8_t flags;
};

void PutLittle(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A whole file of the set: every slot erased but the records' slots, each tag, valid mark, data.
std::vector<unsigned char> GoldenFile(bool current, const std::vector<T_GoldenRecord>& records)
{
    const std::size_t dataSize = current ? 56 : 44;
    std::vector<unsigned char> file(current ? 0x30000 : 0x20000, 0xFF);
    std::size_t slot = 0;
    for (const T_GoldenRecord& r : records)
    {
        std::vector<unsigned char> data(dataSize, 0);
        PutLittle(data, 0, r.number);
        PutLittle(data, 4, r.seconds);
        data[8] = r.event;
        PutLittle(data, 12, r.actorNr);
        data[16] = r.actor;
        data[17] = r.victim;
        PutLittle(data, 20, r.victimNr);
        for (std::size_t i = 0; i < r.text.size() && i < 20; ++i)
            data[24 + i] = static_cast<unsigned char>(r.text[i]);
        if (current)
            data[44] = r.flags;
        const std::size_t at = slot++ * (dataSize + 3);
        file[at] = current ? 0x14 : 0x13; // tag 21524 / 21523
        file[at + 1] = 0x54;
        file[at + 2] = 0xFF;
        std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 3));
    }
    return file;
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

    // Opens the files as a location does, adds the records 1 to count and saves them.
    void SaveFirstRecords(TEventLogFiles& files, std::uint32_t count)
    {
        files.LoadLogBuffers(true);
        for (std::uint32_t n = 1; n <= count; ++n)
            AddLogEntry(*host.db, n);
        EXPECT_TRUE(files.SaveLogBuffers(true));
    }

    // Every valid record of both open files into the configuration; how many there were.
    std::uint32_t StoreRecords(TEventLogFiles& files, bool current)
    {
        std::uint32_t count = 0;
        for (TFlashEntry* file : {files.LogBuffer1(), files.LogBuffer2()})
        {
            for (int n = file->FirstEntry(); n >= 0; n = file->NextEntry(), ++count)
                files.StoreLogEntry(file->CurrEntry(), current);
        }
        return count;
    }

    // A log entry read back, of a user as actor and an area as victim.
    void ExpectEntry(std::uint32_t number, const T_DateTime& when, int event, std::uint32_t actorNr,
                     std::uint32_t victimNr, const std::string& text, bool localTime)
    {
        SCOPED_TRACE("log entry " + std::to_string(number));
        const auto* read = dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, number));
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(when, read->Datetime);
        EXPECT_EQ(event, read->Event);
        EXPECT_EQ(VYN_CLASS_USER, read->Actor);
        EXPECT_EQ(actorNr, read->ActorNr);
        EXPECT_EQ(VYN_CLASS_AREA, read->Victim);
        EXPECT_EQ(victimNr, read->VictimNr);
        EXPECT_EQ(text, read->Text);
        EXPECT_EQ(localTime, read->LocalTime);
        EXPECT_EQ(1, read->IsSynced());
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
        EXPECT_TRUE(files.SaveLogBuffers(current));
        EXPECT_EQ(42u, files.LastLogNumber());

        host.Reopen();
        files.OpenLogBuffers(current);
        ASSERT_EQ(2u, StoreRecords(files, current));
        ExpectEntry(41, {2026, 3, 14, 9, 26, 41, 0}, 41, 123, 70041, "Vijfentwintig tekens", current);
        EXPECT_EQ("Twintig tekens exact",
                  dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, 42))->Text);
        EXPECT_EQ(42u, files.LastLogNumber());
    }
}

// The files' bytes are those of the record table, written out by hand here; and hand-made files
// read back into the same entries.
TEST_F(EventLogFiles, FilesHoldTheRecordLayoutOfTheTable)
{
    TScopedZone utc;
    constexpr std::uint32_t at0926 = 0x69B529D1 - 41; // 2026-03-14 09:26:00 UTC
    for (const bool current : {true, false})
    {
        SCOPED_TRACE(current ? "current set" : "old set");
        const std::string name1 = current ? "logBuffer1_new.bin" : "logBuffer1.bin";
        const std::string name2 = current ? "logBuffer2_new.bin" : "logBuffer2.bin";
        host.Reopen();
        {
            TEventLogFiles files(host, folder.Path());
            TVynLogEntry* entry = AddLogEntry(*host.db, 41);
            entry->Text = "Vijfentwintig tekens lang";
            entry->LocalTime = true;
            AddLogEntry(*host.db, 300)->Text = "kort";
            files.OpenLogBuffers(current);
            EXPECT_TRUE(files.SaveLogBuffers(current));
            files.CloseLogBuffers();
        }
        const std::vector<T_GoldenRecord> written = {
            {41, at0926 + 41, 41, 123, 4, 3, 70041, "Vijfentwintig tekens", 1},
            {300, at0926, 300 % 128, 900, 4, 3, 70300, "kort", 0},
        };
        EXPECT_TRUE(ReadBytes(folder / name1) == GoldenFile(current, written));
        EXPECT_TRUE(ReadBytes(folder / name2) == GoldenFile(current, {}));

        // Read back from a file made by hand: the second file's record follows the first's.
        WriteBytes(folder / name1, GoldenFile(current, {{7, at0926 + 5, 200, 65536 + 2, 4, 3, 9,
                                                         "Twintig tekens exact", 1}}));
        WriteBytes(folder / name2, GoldenFile(current, {{8, 0x7FFFFFFF, 3, 0, 0, 0, 0, "", 0}}));
        host.Reopen();
        TEventLogFiles files(host, folder.Path());
        files.OpenLogBuffers(current);
        ASSERT_EQ(2u, StoreRecords(files, current));
        ExpectEntry(7, {2026, 3, 14, 9, 26, 5, 0}, 200, 65538, 9, "Twintig tekens exact", current);
        const auto* last = dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, 8));
        ASSERT_NE(nullptr, last);
        EXPECT_EQ(T_DateTime({2038, 1, 19, 3, 14, 7, 0}), last->Datetime);
        EXPECT_EQ("", last->Text);
        EXPECT_FALSE(last->LocalTime);
        EXPECT_EQ(8u, files.LastLogNumber());
    }
}

TEST_F(EventLogFiles, TheFilesAreMadePrivateToTheUserWhateverTheUmask)
{
    const mode_t old = ::umask(0);
    {
        TEventLogFiles files(host, folder.Path());
        AddLogEntry(*host.db, 1);
        files.OpenLogBuffers(true);
        EXPECT_TRUE(files.SaveLogBuffers(true));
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
        EXPECT_TRUE(files.SaveLogBuffers(true));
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
        {
            EXPECT_TRUE(files.SaveLogBuffers(true));
        }
    }
    EXPECT_EQ(slots, Reload(files));
    EXPECT_EQ(Range(total - slots + 1, total), host.Numbers());
    EXPECT_EQ(Range(total - slots + 1, total), host.committed);

    // The next one goes to the first file and retires the oldest of the second.
    AddLogEntry(*host.db, total + 1);
    EXPECT_TRUE(files.SaveLogBuffers(true));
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
            {
                EXPECT_TRUE(files.SaveLogBuffers(true));
            }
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
    SaveFirstRecords(files, 3);
    const auto one = ReadBytes(folder / currentLogFiles.name1);
    EXPECT_TRUE(files.SaveLogBuffers(true));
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
        EXPECT_TRUE(old.SaveLogBuffers(false));
    }
    host.Reopen();
    TEventLogFiles files(host, folder.Path());
    EXPECT_EQ(0u, files.LoadLogBuffers(true));
    EXPECT_EQ(Range(10, 14), host.Numbers());
    // The old set has no local-time flag.
    EXPECT_FALSE(dynamic_cast<TVynLogEntry*>(host.db->FindEntity(VYN_CLASS_LOGENTRY, 10))->LocalTime);
    EXPECT_EQ(14u, files.LastLogNumber());

    // The current files now hold them; the old files are retired aside and no longer read.
    EXPECT_EQ(5u, Reload(files));
    EXPECT_EQ(Range(10, 14), host.Numbers());
    const std::vector<std::string> names = {"logBuffer1.bin.converted", "logBuffer1_new.bin",
                                            "logBuffer2.bin.converted", "logBuffer2_new.bin"};
    EXPECT_EQ(names, folder.Names());
    EXPECT_TRUE(host.told.empty());

    // An erase is not undone by the old files at the next open.
    EXPECT_TRUE(files.EraseLogBuffers());
    EXPECT_EQ(0u, Reload(files));
    EXPECT_TRUE(host.Numbers().empty());
    EXPECT_EQ(names, folder.Names());
}

TEST_F(EventLogFiles, EmptyCurrentFilesWithoutOldOnesStayEmpty)
{
    TEventLogFiles files(host, folder.Path());
    EXPECT_EQ(0u, files.LoadLogBuffers(true));
    EXPECT_EQ(0u, Reload(files));
    EXPECT_TRUE(host.Numbers().empty());
    EXPECT_EQ((std::vector<std::string>{"logBuffer1_new.bin", "logBuffer2_new.bin"}), folder.Names());
    AddLogEntry(*host.db, 1);
    EXPECT_TRUE(files.SaveLogBuffers(true));
    EXPECT_TRUE(files.EraseLogBuffers());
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
// A record whose number lost its meaning (one bit flipped) is set aside and the user told;
// entries that come later are written whatever number the damaged record carried. The newest
// record's number is held against the record before it, since the order alone lets any rise pass.
TEST_F(EventLogFiles, ADamagedRecordNumberIsSetAsideAndHoldsNothingBack)
{
    const std::size_t slotSize = currentLogFiles.dataSize + 3;
    // The damaged record's number, which becomes number + 2^30.
    for (const std::uint32_t flipped : {11u, 1u, 20u})
    {
        SCOPED_TRACE(flipped);
        host.Reopen();
        host.told.clear();
        std::filesystem::remove(folder / currentLogFiles.name1);
        std::filesystem::remove(folder / currentLogFiles.name2);
        TEventLogFiles files(host, folder.Path());
        SaveFirstRecords(files, 20);
        files.CloseLogBuffers();

        std::vector<unsigned char> bytes = ReadBytes(folder / currentLogFiles.name1);
        bytes[(flipped - 1) * slotSize + 3 + 3] ^= 0x40;
        WriteBytes(folder / currentLogFiles.name1, bytes);

        std::vector<std::uint32_t> expected = Range(1, 20);
        expected.erase(expected.begin() + (flipped - 1));
        host.Reopen();
        EXPECT_EQ(expected.size(), files.LoadLogBuffers(true));
        EXPECT_EQ(expected, host.Numbers());
        ASSERT_EQ(1u, host.told.size());
        EXPECT_EQ(expected.back(), files.LastLogNumber());
        EXPECT_NE(std::string::npos, host.told[0].find("1 beschadigde")) << host.told[0];

        // New entries from the panel: all of them reach the files.
        for (std::uint32_t n = 21; n <= 25; ++n)
            AddLogEntry(*host.db, n);
        EXPECT_TRUE(files.SaveLogBuffers(true));
        host.told.clear();
        Reload(files);
        for (std::uint32_t n = 21; n <= 25; ++n)
            expected.push_back(n);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, host.Numbers());
        // The damaged record stays in its file until the files are written anew.
        ASSERT_EQ(1u, host.told.size());
        EXPECT_NE(std::string::npos, host.told[0].find("1 beschadigde")) << host.told[0];
    }
}

// Slots full of noise behind a valid header are no records of ours: none is taken in, the user
// is told, and the files take new entries as before.
TEST_F(EventLogFiles, NoiseBehindValidSlotHeadersIsNotTakenIn)
{
    const std::size_t slotSize = currentLogFiles.dataSize + 3;
    std::vector<unsigned char> noise(currentLogFiles.fileSize, 0xFF);
    std::uint32_t state = 12345;
    for (std::size_t at = 0; at + slotSize <= noise.size(); at += slotSize)
    {
        noise[at] = currentLogFiles.tag & 0xFF;
        noise[at + 1] = currentLogFiles.tag >> 8;
        noise[at + 2] = 0xFF;
        for (std::size_t i = 3; i < slotSize; ++i)
        {
            state = state * 1103515245u + 12345u;
            noise[at + i] = static_cast<unsigned char>(state >> 16);
        }
    }
    WriteBytes(folder / currentLogFiles.name1, noise);
    TEventLogFiles files(host, folder.Path());
    EXPECT_EQ(0u, files.LoadLogBuffers(true));
    EXPECT_TRUE(host.Numbers().empty());
    ASSERT_EQ(1u, host.told.size());
    EXPECT_NE(std::string::npos, host.told[0].find("3332 beschadigde")) << host.told[0];
    EXPECT_EQ(0u, files.LastLogNumber());

    AddLogEntry(*host.db, 7);
    AddLogEntry(*host.db, 8);
    EXPECT_TRUE(files.SaveLogBuffers(true));
    host.told.clear();
    EXPECT_EQ(2u, Reload(files));
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), host.Numbers());
    // Reading changed nothing: the noise is retired only as new records roll in.
    ASSERT_EQ(1u, host.told.size());
    EXPECT_NE(std::string::npos, host.told[0].find("3330 beschadigde")) << host.told[0];
}

// A save that writes the files anew leaves the old records on disk until the new ones go in
// one write: a stop half-way keeps the stored history.
TEST_F(EventLogFiles, WritingTheFilesAnewKeepsTheOldRecordsOnDiskUntilTheOneWrite)
{
    TConsole console("EventLogFilesTest");
    console.SetDebugLevel(1);
    TConsoleCapture capture;
    TEventLogFiles files(host, folder.Path(), &console);
    files.LoadLogBuffers(true);
    for (const std::uint32_t n : {1u, 2u, 3u, 6u, 7u})
        AddLogEntry(*host.db, n);
    EXPECT_TRUE(files.SaveLogBuffers(true));
    const std::string one = folder / currentLogFiles.name1;
    const std::string two = folder / currentLogFiles.name2;
    const std::vector<unsigned char> before1 = ReadBytes(one);
    const std::vector<unsigned char> before2 = ReadBytes(two);

    // Entries between numbers the files hold: the files are written anew. The first record
    // written is the barrier at which the disk is read.
    AddLogEntry(*host.db, 4);
    AddLogEntry(*host.db, 5);
    std::vector<std::vector<unsigned char>> duringWrite;
    capture.onText = [&](const char* text)
    {
        if (duringWrite.empty() && std::strstr(text, "Logentry"))
            duringWrite = {ReadBytes(one), ReadBytes(two)};
    };
    EXPECT_TRUE(files.SaveLogBuffers(true));
    capture.onText = nullptr;
    ASSERT_EQ(2u, duringWrite.size());
    EXPECT_TRUE(before1 == duringWrite[0]);
    EXPECT_TRUE(before2 == duringWrite[1]);
    EXPECT_EQ(7u, Reload(files));
    EXPECT_EQ(Range(1, 7), host.Numbers());
}

// A save or an erase whose journal cannot be put in place changes neither file and takes
// nothing as written: the next one writes it all.
TEST_F(EventLogFiles, AChangeThatCannotBeginLeavesTheFilesAndIsMadeLater)
{
    TEventLogFiles files(host, folder.Path());
    SaveFirstRecords(files, 3);
    const std::vector<unsigned char> one = ReadBytes(folder / currentLogFiles.name1);
    const std::vector<unsigned char> two = ReadBytes(folder / currentLogFiles.name2);
    // A folder in the journal's place takes no rename over it.
    const std::string journal = folder / currentLogFiles.journal;
    ASSERT_TRUE(std::filesystem::create_directories(journal + "/in"));

    AddLogEntry(*host.db, 4);
    AddLogEntry(*host.db, 5);
    EXPECT_FALSE(files.SaveLogBuffers(true));
    EXPECT_EQ(3u, files.LastLogNumber());
    EXPECT_FALSE(files.EraseLogBuffers());
    EXPECT_EQ(3u, files.LastLogNumber());
    EXPECT_TRUE(one == ReadBytes(folder / currentLogFiles.name1));
    EXPECT_TRUE(two == ReadBytes(folder / currentLogFiles.name2));

    std::filesystem::remove_all(journal);
    EXPECT_TRUE(files.SaveLogBuffers(true));
    EXPECT_EQ(5u, Reload(files));
    EXPECT_EQ(Range(1, 5), host.Numbers());
    EXPECT_TRUE(host.told.empty());
}

// A save whose writes to the files fail once its journal is in place is left to the journal;
// with the disk sound again, the next save of the same files makes it whole and saves the
// entries that came since, without the location being opened again.
TEST_F(EventLogFiles, AfterASaveLeftToItsJournalTheNextSaveSucceeds)
{
    TEventLogFiles files(host, folder.Path());
    SaveFirstRecords(files, 3);
    AddLogEntry(*host.db, 4);
    bool saved = true;
    ASSERT_TRUE(WithRefusedSyscalls({SYS_pwrite64, SYS_pwritev, SYS_pwritev2}, EIO,
                                    [&] { saved = files.SaveLogBuffers(true); }));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(std::filesystem::exists(folder / currentLogFiles.journal));

    AddLogEntry(*host.db, 5);
    EXPECT_TRUE(files.SaveLogBuffers(true));
    EXPECT_EQ(5u, files.LastLogNumber());
    EXPECT_FALSE(std::filesystem::exists(folder / currentLogFiles.journal));
    AddLogEntry(*host.db, 6);
    EXPECT_TRUE(files.SaveLogBuffers(true));
    EXPECT_EQ(6u, Reload(files));
    EXPECT_EQ(Range(1, 6), host.Numbers());
    EXPECT_TRUE(host.told.empty());
}

class EventLogFilesWithTen : public EventLogFiles
{
protected:
    static constexpr std::size_t slotSize = currentLogFiles.dataSize + 3;

    // Fresh files holding the records 1 to 10, closed; the first file's bytes.
    std::vector<unsigned char> WriteTen(TEventLogFiles& files)
    {
        std::filesystem::remove(folder / currentLogFiles.name1);
        std::filesystem::remove(folder / currentLogFiles.name2);
        host.Reopen();
        host.told.clear();
        SaveFirstRecords(files, 10);
        files.CloseLogBuffers();
        return ReadBytes(folder / currentLogFiles.name1);
    }

    static std::vector<std::uint32_t> AllBut(std::uint32_t missing)
    {
        std::vector<std::uint32_t> numbers = Range(1, 10);
        numbers.erase(std::find(numbers.begin(), numbers.end(), missing));
        return numbers;
    }
};

// A record that fails the checks may be another version's (a flag or reserved byte it uses):
// reading leaves it in its file and tells the user; only writing the files anew drops it.
TEST_F(EventLogFilesWithTen, RecordsThatFailTheChecksStayInTheirFileUntilItIsWrittenAnew)
{
    const struct
    {
        const char* name;
        std::size_t offset; // in record 5
        unsigned char value;
    } cases[] = {
        {"a flag", 44, 0x02}, {"a reserved byte", 10, 0x01}, {"a reserved byte after the flags", 50, 0x80}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TEventLogFiles files(host, folder.Path());
        std::vector<unsigned char> bytes = WriteTen(files);
        bytes[4 * slotSize + 3 + c.offset] = c.value;
        WriteBytes(folder / currentLogFiles.name1, bytes);

        host.Reopen();
        EXPECT_EQ(9u, files.LoadLogBuffers(true));
        EXPECT_EQ(AllBut(5), host.Numbers());
        ASSERT_EQ(1u, host.told.size());
        EXPECT_NE(std::string::npos, host.told[0].find("1 beschadigde")) << host.told[0];
        EXPECT_TRUE(bytes == ReadBytes(folder / currentLogFiles.name1));

        // Appending leaves it as it is.
        AddLogEntry(*host.db, 11);
        EXPECT_TRUE(files.SaveLogBuffers(true));
        const std::vector<unsigned char> appended = ReadBytes(folder / currentLogFiles.name1);
        ASSERT_EQ(bytes.size(), appended.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 10 * slotSize, appended.begin()));

        // Entry 5 again, between numbers the files hold: the files are written anew without it.
        AddLogEntry(*host.db, 5);
        EXPECT_TRUE(files.SaveLogBuffers(true));
        host.told.clear();
        EXPECT_EQ(11u, Reload(files));
        EXPECT_EQ(Range(1, 11), host.Numbers());
        EXPECT_TRUE(host.told.empty());
    }
}

// The walk over a file passes over every slot without a valid record: a retired one is the
// rolling buffer's own, one whose header is noise is damage and is counted.
TEST_F(EventLogFilesWithTen, NoisySlotHeadersBetweenRecordsAreCounted)
{
    const unsigned char tagLow = currentLogFiles.tag & 0xFF;
    const unsigned char tagHigh = currentLogFiles.tag >> 8;
    const struct
    {
        const char* name;
        unsigned char header[3];
        bool counted;
    } cases[] = {
        {"another tag", {0x34, 0x12, 0xFF}, true},
        {"a valid mark of noise", {tagLow, tagHigh, 0x5A}, true},
        {"retired", {tagLow, tagHigh, 0x00}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TEventLogFiles files(host, folder.Path());
        std::vector<unsigned char> bytes = WriteTen(files);
        std::copy(std::begin(c.header), std::end(c.header), bytes.begin() + 4 * slotSize);
        WriteBytes(folder / currentLogFiles.name1, bytes);

        host.Reopen();
        EXPECT_EQ(9u, files.LoadLogBuffers(true));
        EXPECT_EQ(AllBut(5), host.Numbers());
        ASSERT_EQ(c.counted ? 1u : 0u, host.told.size());
        if (c.counted)
        {
            EXPECT_NE(std::string::npos, host.told[0].find("1 beschadigde")) << host.told[0];
        }
        EXPECT_TRUE(bytes == ReadBytes(folder / currentLogFiles.name1));
    }
}
} // namespace

// A file set aside, damaged in its first slot or of another size, costs none of its records that
// still read: the file is kept aside as it was, those records come back, and the user is told.
TEST_F(EventLogFiles, AFileSetAsideGivesWhatStillReadsAndTheUserIsTold)
{
    constexpr std::size_t slotSize = currentLogFiles.dataSize + 3;
    const struct
    {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
        std::vector<std::uint32_t> read;
    } cases[] = {
        {"the first slot's valid byte", [](auto& bytes) { bytes[2] = 0x7F; }, Range(2, 20)},
        {"the first slot's tag", [](auto& bytes) { bytes[0] ^= 0x01; }, Range(2, 20)},
        {"cut short", [](auto& bytes) { bytes.resize(12 * slotSize + 5); }, Range(1, 12)},
        {"bytes appended", [](auto& bytes) { bytes.insert(bytes.end(), 8, 0x00); }, Range(1, 20)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& name : folder.Names())
            std::filesystem::remove(folder / name);
        host.Reopen();
        {
            TEventLogFiles files(host, folder.Path());
            SaveFirstRecords(files, 20);
            files.CloseLogBuffers();
        }
        std::vector<unsigned char> bytes = ReadBytes(folder / currentLogFiles.name1);
        c.damage(bytes);
        WriteBytes(folder / currentLogFiles.name1, bytes);

        host.Reopen();
        host.told.clear();
        TEventLogFiles files(host, folder.Path());
        EXPECT_EQ(c.read.size(), files.LoadLogBuffers(true));
        EXPECT_EQ(c.read, host.Numbers());
        const std::string aside = folder / (std::string(currentLogFiles.name1) + ".kept1");
        EXPECT_EQ(bytes, ReadBytes(aside));
        ASSERT_EQ(1u, host.told.size());
        EXPECT_NE(std::string::npos, host.told[0].find(aside)) << host.told[0];
        EXPECT_NE(std::string::npos, host.told[0].find("beschadigd")) << host.told[0];

        // The records taken are in the new file: they read again without the one set aside.
        host.told.clear();
        EXPECT_EQ(c.read.size(), Reload(files));
        EXPECT_EQ(c.read, host.Numbers());
        EXPECT_TRUE(host.told.empty());
    }
}
