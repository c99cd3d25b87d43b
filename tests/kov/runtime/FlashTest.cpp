#include "kov/runtime/Flash.h"
#include "SyscallRefusal.h"
#include "kov/console/Console.h"
#include "kov/console/Monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
class FlashPartition : public testing::Test, public TMonitorOutput
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "/kovflashXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = folder + "/logBuffer1_new.bin";
        TMonitor::AttachOutput(this);
    }
    void TearDown() override
    {
        TMonitor::DetachOutput(this);
        std::filesystem::remove_all(folder);
    }
    void TextOutA(const char*, const char* text) override
    {
        std::lock_guard guard(lock);
        trace += text;
    }
    std::string File() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<unsigned char> Record(int n, std::size_t length)
    {
        std::vector<unsigned char> r(length);
        for (std::size_t i = 0; i < length; ++i)
            r[i] = static_cast<unsigned char>(n * 7 + i);
        return r;
    }
    static std::vector<unsigned char> Current(TFlashEntry& flash)
    {
        return std::vector<unsigned char>(flash.CurrEntry(), flash.CurrEntry() + flash.RecordLength());
    }

    std::string folder;
    std::string path;
    std::mutex lock;
    std::string trace;
};
} // namespace

TEST_F(FlashPartition, SlotCountsOfTheSystemsPartitions)
{
    struct Case
    {
        std::uint16_t tag;
        std::uint8_t length;
        unsigned long size;
        int slots;
    };
    for (const Case& c :
         {Case{31313, 112, 0x10000, 569}, Case{21523, 44, 0x20000, 2788}, Case{21524, 56, 0x30000, 3332}})
    {
        std::filesystem::remove(path);
        TFlashEntry flash(path.c_str(), c.tag, c.length, c.size);
        EXPECT_EQ(flash.MaxEntries(), c.slots);
        EXPECT_EQ(flash.Size(), c.size);
        EXPECT_EQ(flash.EntriesLeft(), c.slots);
        EXPECT_EQ(flash.FirstEntry(), -1);
        EXPECT_EQ(flash.LastEntry(), -1);
        const std::string file = File();
        EXPECT_EQ(file, std::string(c.size, '\xFF'));
        EXPECT_STREQ(flash.ClassName(), "TFlashEntry");
        EXPECT_EQ(flash.InstanceName(), path);
    }
}

TEST_F(FlashPartition, EntriesAreFoundInOrderAndAfterReopening)
{
    {
        TFlashEntry flash(path.c_str(), 21524, 56, 0x30000);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(flash.AddEntry(Record(i, 56).data(), 56), i);
        EXPECT_EQ(flash.FirstEntry(), 0);
        EXPECT_EQ(Current(flash), Record(0, 56));
        EXPECT_EQ(flash.NextEntry(), 1);
        EXPECT_EQ(flash.NextEntry(), 2);
        EXPECT_EQ(Current(flash), Record(2, 56));
        EXPECT_EQ(flash.NextEntry(), -1);
        EXPECT_TRUE(flash.Invalidate(0));
        EXPECT_EQ(flash.FirstEntry(), 1);
        EXPECT_EQ(flash.EntriesLeft(), 3332 - 3);
    }
    const std::string file = File();
    EXPECT_EQ(file.substr(0, 3), std::string("\x14\x54\x00", 3)); // tag 21524 little-endian, invalidated
    EXPECT_EQ(file.substr(59, 3), std::string("\x14\x54\xFF", 3));

    TFlashEntry again(path.c_str(), 21524, 56, 0x30000);
    EXPECT_EQ(again.LastEntry(), 2);
    EXPECT_EQ(Current(again), Record(2, 56));
    EXPECT_EQ(again.FirstEntry(), 1);
    EXPECT_EQ(Current(again), Record(1, 56));
    EXPECT_EQ(again.AddEntry(Record(3, 56).data(), 56), 3);
}

TEST_F(FlashPartition, EventLogFileIsWrittenReopenedAndItsEndsFoundAgain)
{
    const int written = 1000;
    {
        TFlashEntry log(path.c_str(), 21524, 56, 0x30000);
        for (int i = 0; i < written; ++i)
            ASSERT_EQ(log.AddEntry(Record(i, 56).data(), 56), i);
    }
    TFlashEntry log(path.c_str(), 21524, 56, 0x30000);
    EXPECT_EQ(log.FirstEntry(), 0);
    EXPECT_EQ(Current(log), Record(0, 56));
    EXPECT_EQ(log.LastEntry(), written - 1);
    EXPECT_EQ(Current(log), Record(written - 1, 56));
    EXPECT_EQ(log.EntriesLeft(), 3332 - written);
    int count = 0;
    for (int e = log.FirstEntry(); e >= 0; e = log.NextEntry())
        ++count;
    EXPECT_EQ(count, written);
}

TEST_F(FlashPartition, AFullPartitionTakesNoMoreUntilErased)
{
    TFlashEntry flash(path.c_str(), 7, 10, 256); // 19 slots of 13 bytes
    ASSERT_EQ(flash.MaxEntries(), 19);
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(flash.AddEntry(Record(i, 10).data(), 10), i);
    EXPECT_EQ(flash.EntriesLeft(), 0);
    EXPECT_EQ(flash.AddEntry(Record(99, 10).data(), 10), -1);
    // Invalidating frees nothing: flash space comes back only by erasing.
    EXPECT_TRUE(flash.Invalidate(0));
    EXPECT_EQ(flash.AddEntry(Record(99, 10).data(), 10), -1);
    EXPECT_TRUE(flash.Invalidate(-1));
    EXPECT_EQ(flash.FirstEntry(), -1);
    EXPECT_EQ(flash.AddEntry(Record(99, 10).data(), 10), -1);
    EXPECT_EQ(flash.FirstDirtyEntry(), 0);
    flash.Erase();
    EXPECT_EQ(flash.EntriesLeft(), 19);
    EXPECT_EQ(flash.AddEntry(Record(99, 10).data(), 10), 0);
    EXPECT_EQ(File().size(), 256u);
}

TEST_F(FlashPartition, AnotherTagInTheFirstSlotSetsThePartitionAside)
{
    {
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
        EXPECT_GE(flash.AddEntry(Record(1, 112).data(), 112), 0);
    }
    {
        TFlashEntry same(path.c_str(), 31313, 112, 0x10000);
        EXPECT_EQ(same.FirstEntry(), 0);
    }
    TMonitor::CreateConsole("TFlash")->SetDebugLevel(1);
    TFlashEntry other(path.c_str(), 4242, 112, 0x10000);
    TMonitor::CreateConsole("TFlash")->SetDebugLevel(0);
    EXPECT_EQ(other.FirstEntry(), -1);
    EXPECT_EQ(File(), std::string(0x10000, '\xFF'));
    EXPECT_EQ(other.KeptAs(), path + ".kept1");
    EXPECT_NE(trace.find("first slot holds tag 31313, valid FF, not tag 4242: kept as " + path + ".kept1"),
              std::string::npos)
        << trace;
    std::ifstream kept(other.KeptAs(), std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(kept), {});
    ASSERT_EQ(before.size(), 0x10000u);
    EXPECT_EQ(before.substr(0, 3), std::string("\x51\x7A\xFF", 3));
}

TEST_F(FlashPartition, AFileOfTheWrongSizeIsSetAsideAndRecreatedErased)
{
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(1000, 'x');
    }
    TMonitor::CreateConsole("TFlash")->SetDebugLevel(1);
    TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
    TMonitor::CreateConsole("TFlash")->SetDebugLevel(0);
    EXPECT_EQ(flash.Size(), 0x10000u);
    EXPECT_EQ(File(), std::string(0x10000, '\xFF'));
    EXPECT_EQ(flash.EntriesLeft(), 569);
    EXPECT_NE(trace.find("has 1000 bytes instead of 65536: kept as " + path + ".kept1"), std::string::npos)
        << trace;
    std::ifstream kept(path + ".kept1", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), std::string(1000, 'x'));
}

TEST_F(FlashPartition, ASecondObjectOnTheSameFileFindsItNotOpen)
{
    TFlashEntry first(path.c_str(), 31313, 112, 0x10000);
    EXPECT_GE(first.AddEntry(Record(1, 112).data(), 112), 0);
    TMonitor::CreateConsole("TFlash")->SetDebugLevel(1);
    TFlashEntry second(path.c_str(), 31313, 112, 0x10000);
    TMonitor::CreateConsole("TFlash")->SetDebugLevel(0);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.Size(), 0u);
    EXPECT_EQ(second.FirstEntry(), -1);
    EXPECT_EQ(second.AddEntry(Record(2, 112).data(), 112), -1);
    EXPECT_EQ(second.EntriesLeft(), 0);
    EXPECT_EQ(second.Seek(0, SEEK_SET), -1);
    EXPECT_NE(trace.find("cannot be opened"), std::string::npos);
    EXPECT_EQ(first.FirstEntry(), 0);
}

TEST_F(FlashPartition, UpdateMustEndBeforeTheLastByte)
{
    TFlashEntry flash(path.c_str(), 9, 10, 256);
    EXPECT_GE(flash.AddEntry(Record(0, 10).data(), 10), 0);
    const unsigned char patch[2] = {0xAA, 0xBB};
    EXPECT_FALSE(flash.UpdateEntry(0, 8, patch, 2));
    EXPECT_TRUE(flash.UpdateEntry(0, 7, patch, 2));
    EXPECT_FALSE(flash.UpdateEntry(1, 0, patch, 2)); // not an entry
    EXPECT_EQ(flash.CurrEntry()[7], 0xAA);
    const unsigned char* record = flash.GetEntry(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[7], 0xAA);
    EXPECT_EQ(record[8], 0xBB);
    EXPECT_EQ(record[9], Record(0, 10)[9]);
    EXPECT_EQ(flash.GetEntry(1), nullptr);
    EXPECT_EQ(flash.GetEntry(-1), nullptr);
}

TEST_F(FlashPartition, ShortRecordsAndTheCursor)
{
    TFlashEntry flash(path.c_str(), 9, 10, 256);
    const unsigned char shortRecord[3] = {1, 2, 3};
    EXPECT_EQ(flash.AddEntry(shortRecord, 3), 0);
    const std::vector<unsigned char> expected = {1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Current(flash), expected);
    // The position is inside slot 0: the next slot is looked at, and it ends the entries.
    EXPECT_EQ(flash.NextEntry(), -1);
    EXPECT_EQ(flash.Seek(0, SEEK_CUR), 13);
    EXPECT_GE(flash.AddEntry(Record(1, 10).data(), 10), 0);
    EXPECT_GE(flash.AddEntry(Record(2, 10).data(), 10), 0);
    flash.Seek(13 + 5, SEEK_SET);
    EXPECT_EQ(flash.NextEntry(), 2);
    EXPECT_EQ(Current(flash), Record(2, 10));
    EXPECT_EQ(flash.GetEntry(0)[2], 3);
}

TEST_F(FlashPartition, InvalidatingTheLastEntryKeepsNewEntriesVisible)
{
    {
        TFlashEntry flash(path.c_str(), 9, 10, 256);
        for (int i = 0; i < 4; ++i)
            EXPECT_GE(flash.AddEntry(Record(i, 10).data(), 10), 0);
        EXPECT_TRUE(flash.Invalidate(3));
        EXPECT_EQ(flash.LastEntry(), 2);
        EXPECT_FALSE(flash.Invalidate(10)); // erased slot: no tag
        // The invalidated slot cannot take a record any more; the next erased one does.
        EXPECT_EQ(flash.AddEntry(Record(4, 10).data(), 10), 4);
    }
    TFlashEntry flash(path.c_str(), 9, 10, 256);
    EXPECT_EQ(flash.LastEntry(), 4);
    EXPECT_EQ(Current(flash), Record(4, 10));
}

TEST_F(FlashPartition, FlashFileKeepsOneStringInRecords)
{
    std::vector<unsigned char> text(250);
    for (int i = 0; i < 250; ++i)
        text[i] = static_cast<unsigned char>(i);
    TFlashFile file(path.c_str(), 31313, 112, 0x10000);
    EXPECT_STREQ(file.ClassName(), "TFlashFile");
    EXPECT_EQ(file.Write(text.data(), 250), 250);
    EXPECT_EQ(file.FirstEntry(), 0);
    EXPECT_EQ(file.LastEntry(), 2);
    EXPECT_EQ(file.CurrEntry()[25], 249);
    EXPECT_EQ(file.CurrEntry()[26], 0xFF);

    std::vector<unsigned char> back(250, 0);
    EXPECT_EQ(file.Read(back.data(), 250), 250);
    EXPECT_EQ(back, text);
    std::vector<unsigned char> part(250, 0xEE);
    EXPECT_EQ(file.Read(part.data(), 100), 100);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + 100, text.begin()));
    EXPECT_EQ(part[100], 0xEE);

    // A new string follows the old, invalidated one.
    const unsigned char second[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(file.Write(second, 5), 5);
    EXPECT_EQ(file.FirstEntry(), 3);
    unsigned char word[5] = {};
    file.Read(word, 5);
    EXPECT_EQ(0, std::memcmp(word, second, 5));
}

TEST_F(FlashPartition, FlashFileStartsAgainAtTheFirstSlotWhenSpaceRunsOut)
{
    std::vector<unsigned char> big(150, 0x11); // 15 records
    {
        TFlashFile file(path.c_str(), 5, 10, 256); // 19 slots
        EXPECT_EQ(file.Write(big.data(), 150), 150);
        std::vector<unsigned char> small(30, 0x22); // 3 records fit after the 15
        EXPECT_EQ(file.Write(small.data(), 30), 30);
        EXPECT_EQ(file.FirstEntry(), 15);
    }
    // Reopened, the old string's slots still count as used.
    std::vector<unsigned char> next(20, 0x33);
    {
        TFlashFile reopened(path.c_str(), 5, 10, 256);
        EXPECT_EQ(reopened.Write(next.data(), 20), 20); // 2 records, 1 slot left: erased first
        EXPECT_EQ(reopened.FirstEntry(), 0);
        EXPECT_EQ(reopened.LastEntry(), 1);
        EXPECT_EQ(reopened.EntriesLeft(), 17);
    }
    TFlashFile reopened(path.c_str(), 5, 10, 256);
    std::vector<unsigned char> back(20);
    reopened.Read(back.data(), 20);
    EXPECT_EQ(back, next);
    EXPECT_EQ(reopened.Write(big.data(), 150), 150);
    EXPECT_EQ(reopened.FirstEntry(), 2);
    // Larger than the whole partition: stored as far as it goes, and said so.
    std::vector<unsigned char> huge(300, 0x44);
    EXPECT_EQ(reopened.Write(huge.data(), 300), 190);
}

TEST_F(FlashPartition, AFileWhoseSizeCannotBeReadIsNeitherOpenedNorErased)
{
    const std::string content(4096, 'k');
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    bool opened = true;
    const bool filtered = WithRefusedSyscalls({SYS_fstat, SYS_newfstatat, SYS_statx}, EIO,
                                              [&]
                                              {
                                                  TFlash flash(path.c_str(), 8192);
                                                  opened = flash.IsOpen();
                                              });
    if (!filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_FALSE(opened);
    EXPECT_EQ(File(), content);
}

namespace
{
// Reads, writes and moves keep the file's own rules: reads stop at its end, a write past the
// end grows it with zeros between, a move before the start is refused, and every write is in
// the file at once.
TEST_F(FlashPartition, PositionsReadsAndWritesFollowTheFile)
{
    TFlash flash(path.c_str(), 64);
    ASSERT_TRUE(flash.IsOpen());
    EXPECT_EQ(std::string(64, '\xFF'), File());
    const unsigned char abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(3, flash.Write(abc, 3, 10, 0));
    EXPECT_EQ(13, flash.Seek(0, SEEK_CUR));
    EXPECT_EQ(std::string("abc"), File().substr(10, 3));
    unsigned char got[8]{};
    EXPECT_EQ(3, flash.Read(got, 3, 10, 0));
    EXPECT_EQ(0, std::memcmp(got, abc, 3));
    EXPECT_EQ(-1, flash.Seek(-14, SEEK_CUR));
    EXPECT_EQ(13, flash.Seek(0, SEEK_CUR));
    EXPECT_EQ(60, flash.Seek(-4, SEEK_END));
    EXPECT_EQ(4, flash.Read(got, 8, -1, 0));
    EXPECT_EQ(0, flash.Read(got, 8, -1, 0));
    EXPECT_EQ(2, flash.Write(abc, 2, 66, 0));
    EXPECT_EQ(std::string(2, '\0') + "ab", File().substr(64));
    EXPECT_EQ(4, flash.Read(got, 8, 64, 0));
    EXPECT_EQ(0, std::memcmp(got, "\0\0ab", 4));
    EXPECT_EQ(0, flash.Read(nullptr, 8, 0, 0));
    EXPECT_EQ(0, flash.Seek(0, SEEK_CUR));
}

// What a reopened partition reads is what the file holds, also after another program
// changed it while it was closed.
TEST_F(FlashPartition, ReopeningReadsTheFileAsItIsThen)
{
    {
        TFlashEntry flash(path.c_str(), 0x4C01, 8, 64);
        const std::vector<unsigned char> record = Record(1, 8);
        ASSERT_EQ(0, flash.AddEntry(record.data(), 8));
    }
    std::string bytes = File();
    bytes[3] = 'Z';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    TFlashEntry flash(path.c_str(), 0x4C01, 8, 64);
    ASSERT_EQ(0, flash.FirstEntry());
    EXPECT_EQ('Z', flash.CurrEntry()[0]);
}
} // namespace

// Writes gathered between BeginWrites and EndWrites reach the file only at the end, and then
// leave it byte for byte as the same writes made one by one; Close ends them too.
TEST_F(FlashPartition, GatheredWritesLeaveTheFileAsSingleWritesDo)
{
    const std::string single = folder + "/single.bin";
    const auto run = [](TFlashEntry& flash)
    {
        for (int i = 0; i < 25; ++i)
        {
            if (flash.EntriesLeft() == 0)
                flash.Erase();
            EXPECT_GE(flash.AddEntry(Record(i, 10).data(), 10), 0);
            if (i % 3 == 0)
            {
                EXPECT_TRUE(flash.Invalidate(flash.FirstEntry()));
            }
        }
        const unsigned char patch[2] = {0xAB, 0xCD};
        EXPECT_TRUE(flash.UpdateEntry(flash.LastEntry(), 2, patch, 2));
    };
    {
        TFlashEntry one(single.c_str(), 7, 10, 256);
        run(one);
    }
    std::ifstream in(single, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();

    TFlashEntry flash(path.c_str(), 7, 10, 256);
    const std::string before = File();
    flash.BeginWrites();
    run(flash);
    EXPECT_EQ(File(), before);
    EXPECT_TRUE(flash.EndWrites());
    EXPECT_EQ(File(), expected.str());

    flash.Erase();
    flash.BeginWrites();
    EXPECT_GE(flash.AddEntry(Record(1, 10).data(), 10), 0);
    flash.Close();
    TFlashEntry again(path.c_str(), 7, 10, 256);
    EXPECT_EQ(again.FirstEntry(), 0);
    EXPECT_EQ(Current(again), Record(1, 10));
}

// Gathered writes show what they would write, and can be dropped: the file and the entries found
// are then as before them.
TEST_F(FlashPartition, GatheredWritesShowWhatTheyWriteAndCanBeDropped)
{
    TFlashEntry flash(path.c_str(), 7, 10, 256);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(flash.AddEntry(Record(i, 10).data(), 10), 0);
    const std::string before = File();
    flash.BeginWrites();
    EXPECT_TRUE(flash.PendingBytes().empty());
    EXPECT_GE(flash.AddEntry(Record(3, 10).data(), 10), 0);
    EXPECT_GE(flash.AddEntry(Record(4, 10).data(), 10), 0);
    EXPECT_EQ(flash.PendingOffset(), 3u * 13);
    const std::span<const unsigned char> pending = flash.PendingBytes();
    ASSERT_EQ(pending.size(), 2u * 13);
    EXPECT_TRUE(std::equal(pending.begin() + 3, pending.begin() + 13, Record(3, 10).begin()));
    flash.DiscardWrites();
    EXPECT_TRUE(flash.PendingBytes().empty());
    EXPECT_EQ(File(), before);
    EXPECT_EQ(flash.LastEntry(), 2);
    EXPECT_EQ(Current(flash), Record(2, 10));
    EXPECT_EQ(flash.AddEntry(Record(5, 10).data(), 10), 3);
    const std::vector<unsigned char> added = Record(5, 10);
    EXPECT_EQ(File().substr(3 * 13 + 3, 10), std::string(added.begin(), added.end()));
}

// Gathered writes that cannot reach the file fail the sync that ends them, and only that one:
// the next sync, with nothing failed since, succeeds.
TEST_F(FlashPartition, GatheredWritesThatFailFailOneSyncOnly)
{
    TFlashEntry flash(path.c_str(), 7, 10, 256);
    flash.BeginWrites();
    EXPECT_GE(flash.AddEntry(Record(1, 10).data(), 10), 0);
    bool synced = true;
    if (!WithRefusedSyscalls({SYS_pwrite64, SYS_write}, EIO, [&] { synced = flash.Sync(); }))
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_FALSE(synced);
    EXPECT_EQ(File(), std::string(256, '\xFF'));
    EXPECT_TRUE(flash.Sync()) << "a failure told twice";
}

// One damaged byte or a file cut short is no reason to lose a partition: the file is set aside
// as it was, and the entries that still read are in the new partition, in their order.
TEST_F(FlashPartition, ADamagedPartitionIsSetAsideAndWhatStillReadsIsKept)
{
    struct T_Case
    {
        const char* name;
        long offset; // the byte damaged, or -1
        long size;   // the size the file is cut to, or -1
        std::vector<int> kept;
    };
    const T_Case cases[] = {
        {"tag of the first slot", 0, -1, {1, 2, 3, 4}},
        {"valid byte of the first slot", 2, -1, {1, 2, 3, 4}},
        {"one byte short", -1, 0x10000 - 1, {0, 1, 2, 3, 4}},
        {"cut inside the last entry", -1, 4 * 115 + 50, {0, 1, 2, 3}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        {
            TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(flash.AddEntry(Record(i, 112).data(), 112), i);
        }
        std::string damaged = File();
        if (c.offset >= 0)
            damaged[static_cast<std::size_t>(c.offset)] ^= 0x5A;
        if (c.size >= 0)
            damaged.resize(static_cast<std::size_t>(c.size));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << damaged;
        }
        trace.clear();
        TMonitor::CreateConsole("TFlash")->SetDebugLevel(1);
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
        TMonitor::CreateConsole("TFlash")->SetDebugLevel(0);
        ASSERT_TRUE(flash.IsOpen());
        ASSERT_FALSE(flash.KeptAs().empty());
        std::ifstream kept(flash.KeptAs(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
        EXPECT_NE(trace.find("kept as " + flash.KeptAs()), std::string::npos) << trace;
        EXPECT_EQ(File().size(), 0x10000u);
        const auto entries = [&]
        {
            std::vector<std::vector<unsigned char>> read;
            for (int e = flash.FirstEntry(); e >= 0; e = flash.NextEntry())
                read.push_back(Current(flash));
            return read;
        };
        std::vector<std::vector<unsigned char>> expected;
        for (int i : c.kept)
            expected.push_back(Record(i, 112));
        EXPECT_EQ(entries(), expected);
        EXPECT_EQ(flash.EntriesLeft(), 569 - static_cast<int>(c.kept.size()));
        // Opened again, the partition holds what it held: nothing is taken twice from the file kept.
        flash.Close();
        ASSERT_TRUE(flash.Reopen());
        EXPECT_EQ(entries(), expected);
    }
}

// Nothing is set aside where nothing was written: a new file, or one that is erased through.
TEST_F(FlashPartition, AFileWithoutEntriesIsErasedInPlace)
{
    for (const std::string& before : {std::string(), std::string(100, '\xFF')})
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        if (!before.empty())
        {
            std::ofstream out(path, std::ios::binary);
            out << before;
        }
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
        EXPECT_TRUE(flash.KeptAs().empty());
        EXPECT_EQ(File(), std::string(0x10000, '\xFF'));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    }
}

// A file far larger than the partition (here a sparse terabyte) is set aside unread: reading it
// whole first would take the memory of the machine.
TEST_F(FlashPartition, AHugeFileIsSetAsideWithoutBeingRead)
{
    {
        std::ofstream out(path, std::ios::binary);
    }
    std::error_code error;
    std::filesystem::resize_file(path, std::uintmax_t{1} << 40, error);
    if (error)
        GTEST_SKIP() << "no sparse terabyte here: " << error.message();
    TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
    ASSERT_TRUE(flash.IsOpen());
    EXPECT_EQ(flash.KeptAs(), path + ".kept1");
    EXPECT_EQ(File(), std::string(0x10000, '\xFF'));
    EXPECT_EQ(flash.EntriesLeft(), 569);
    EXPECT_EQ(std::filesystem::file_size(flash.KeptAs()), std::uintmax_t{1} << 40);
}

// Files set aside are numbered on, and only the newest few stay.
TEST_F(FlashPartition, OnlyTheLastFilesSetAsideAreKept)
{
    // Three more set aside than are kept.
    const std::size_t last = TFlash::keptBound + 3;
    for (std::size_t n = 1; n <= last; ++n)
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << std::string(100 + n, 'x');
        }
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
        ASSERT_EQ(flash.KeptAs(), path + ".kept" + std::to_string(n));
    }
    std::vector<std::string> expected;
    for (std::size_t n = last - TFlash::keptBound + 1; n <= last; ++n)
        expected.push_back(path + ".kept" + std::to_string(n));
    EXPECT_EQ(TFlash::KeptFiles(path), expected);
    EXPECT_EQ(TFlash::keptBound, 8u);
    std::ifstream newest(path + ".kept" + std::to_string(last), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(newest), {}), std::string(100 + last, 'x'));
}

// An erase whose one write was cut short leaves the old bytes past the part that reached the
// file. Where entries end at the first erased slot, they are erased as soon as they are found,
// when opened or read back after a failed write, so that no entry added later joins them to
// the partition; a rolling buffer's entries past an erased slot are kept.
TEST_F(FlashPartition, WrittenBytesPastTheLastEntryAreNeverJoinedToIt)
{
    using T_End = TFlashEntry::T_End;
    constexpr long slotSize = 115;
    // Entries 0-2, and where slot 3 is erased, old bytes: a valid entry of record 9 in slot 4,
    // or one invalidated, or only the end of slot 3.
    const auto withRemains = [&](int kind)
    {
        std::string bytes = File();
        std::string old(slotSize, '\0');
        old[0] = static_cast<char>(31313 & 0xFF);
        old[1] = static_cast<char>(31313 >> 8);
        old[2] = kind == 1 ? '\0' : '\xFF';
        const auto record = Record(9, 112);
        old.replace(3, 112, reinterpret_cast<const char*>(record.data()), 112);
        if (kind == 2)
            bytes.replace(3 * slotSize + 60, slotSize - 60, old.substr(60));
        else
            bytes.replace(4 * slotSize, slotSize, old);
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out << bytes;
    };
    const auto entries = [&](TFlashEntry& flash)
    {
        std::vector<int> read;
        for (int e = flash.FirstEntry(); e >= 0; e = flash.NextEntry())
            read.push_back(Current(flash) == Record(9, 112) ? 9 : Current(flash)[0] / 7);
        return read;
    };
    struct T_Case
    {
        const char* name;
        int remains;
        T_End end;
        // Whether they are laid out behind the partition's back and read back after a gathered
        // write fails, with the refused calls; else found when the file is opened.
        bool readBack;
        std::vector<T_Refusal> refused;
        bool closes;
        std::vector<int> expected;
    };
    const std::vector<T_Case> cases = {
        {"a valid entry, found when opened", 0, T_End::FirstErased, false, {}, false, {0, 1, 2, 5}},
        {"an invalidated entry, found when opened", 1, T_End::FirstErased, false, {}, false, {0, 1, 2, 5}},
        {"the end of the erased slot, found when opened",
         2,
         T_End::FirstErased,
         false,
         {},
         false,
         {0, 1, 2, 5}},
        {"a valid entry, read back",
         0,
         T_End::FirstErased,
         true,
         {{SYS_pwrite64, EIO, {}, slotSize}},
         false,
         {0, 1, 2, 5}},
        {"a valid entry, read back where it cannot be erased: closed, and erased when reopened",
         0,
         T_End::FirstErased,
         true,
         {{SYS_pwrite64, EIO}},
         true,
         {0, 1, 2, 5}},
        {"a rolling buffer's entry past an erased slot",
         0,
         T_End::Anywhere,
         false,
         {},
         false,
         {0, 1, 2, 5, 9}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        {
            TFlashEntry flash(path.c_str(), 31313, 112, 0x10000, c.end);
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(flash.AddEntry(Record(i, 112).data(), 112), i);
        }
        if (!c.readBack)
            withRemains(c.remains);
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000, c.end);
        ASSERT_TRUE(flash.IsOpen());
        if (c.readBack)
        {
            withRemains(c.remains);
            flash.BeginWrites();
            ASSERT_EQ(flash.AddEntry(Record(4, 112).data(), 112), 3);
            bool ended = true;
            if (!WithRefusals(c.refused, [&] { ended = flash.EndWrites(); }))
                GTEST_SKIP() << "system call filters are not allowed here";
            EXPECT_FALSE(ended);
            EXPECT_EQ(flash.IsOpen(), !c.closes);
            if (!flash.IsOpen())
            {
                ASSERT_TRUE(flash.Reopen());
            }
        }
        EXPECT_EQ(flash.KeptAs(), "") << "nothing is set aside for them";
        EXPECT_EQ(flash.AddEntry(Record(5, 112).data(), 112), 3);
        EXPECT_EQ(entries(flash), c.expected);
        if (c.end == T_End::FirstErased)
        {
            EXPECT_EQ(File().find_first_not_of('\xFF', 4 * slotSize), std::string::npos)
                << "bytes left past the entries";
        }
        flash.Close();
        ASSERT_TRUE(flash.Reopen());
        EXPECT_EQ(entries(flash), c.expected);
    }
}

// A stop between a set-aside's new file and its rename leaves the old file in place, which
// holds all the new one would: the next open removes what the set-aside left.
TEST_F(FlashPartition, WhatASetAsideStoppedBeforeItsRenameLeftGoesAtTheNextOpen)
{
    {
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
        ASSERT_EQ(flash.AddEntry(Record(1, 112).data(), 112), 0);
    }
    {
        std::ofstream out(path + ".new", std::ios::binary);
        out << std::string(0x10000, '\x5A');
    }
    TFlashEntry flash(path.c_str(), 31313, 112, 0x10000);
    ASSERT_TRUE(flash.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    ASSERT_EQ(flash.FirstEntry(), 0);
    EXPECT_EQ(Current(flash), Record(1, 112));
    EXPECT_EQ(flash.KeptAs(), "");
}

// A partition set aside for its damaged first slot begins the new one with the entries up to
// where they end: what an erase cut short left past them is not taken into it.
TEST_F(FlashPartition, APartitionSetAsideTakesNoneOfWhatAnEraseCutShortLeft)
{
    {
        TFlashEntry flash(path.c_str(), 31313, 112, 0x10000, TFlashEntry::T_End::FirstErased);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(flash.AddEntry(Record(i, 112).data(), 112), i);
    }
    std::string bytes = File();
    // Slot 4 as an old entry left it; the tag of slot 0 damaged.
    bytes.replace(4 * 115, 115, bytes.substr(115, 115));
    bytes[0] = static_cast<char>(bytes[0] ^ 0x21);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    TFlashEntry flash(path.c_str(), 31313, 112, 0x10000, TFlashEntry::T_End::FirstErased);
    ASSERT_TRUE(flash.IsOpen());
    EXPECT_FALSE(flash.KeptAs().empty());
    std::vector<std::vector<unsigned char>> read;
    for (int e = flash.FirstEntry(); e >= 0; e = flash.NextEntry())
        read.push_back(Current(flash));
    EXPECT_EQ(read, (std::vector<std::vector<unsigned char>>{Record(1, 112), Record(2, 112)}));
}
