#include "kov/device/alarm/PacAlarmDB.h"

#include "kov/runtime/Clock.h"
#include "kov/runtime/Flash.h"

#include "AlarmTestSupport.h"
#include "tests/kov/console/ConsoleCapture.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
const unsigned char receiver[4] = {10, 1, 2, 3};

std::vector<std::uint16_t> Refs(const std::vector<T_AlarmEntry>& records)
{
    std::vector<std::uint16_t> refs;
    for (const auto& r : records)
        refs.push_back(r.ref);
    return refs;
}

std::vector<std::uint16_t> Queue(TPacAlarmDB& db, unsigned short path)
{
    std::vector<std::uint16_t> refs;
    if (TPacAlarmList* list = db.List(path))
        for (TPacAlarm* a = list->GetFirst(); a; a = a->Next())
            refs.push_back(a->entry.ref);
    return refs;
}

// Hands the first queued alarm of the path to the dialer, as the manager does.
void Hand(TPacAlarmDB& db, unsigned short path, unsigned short dialer)
{
    TPacAlarm* alarm = db.GetPendingAlarm(path);
    ASSERT_NE(alarm, nullptr);
    alarm->status = TPacAlarm::transmitting;
    T_AlarmEntry copy = alarm->entry;
    EXPECT_TRUE(db.TransmittingAlarm(path, dialer, &copy));
}

class PacAlarmDBTest : public ::testing::Test
{
protected:
    TFakeClock clock{T_TimeValue{0x60000000, 0x1234}, 0};
    TScopedClock installed{clock};
    TAlarmFolder folder;
};
} // namespace

TEST_F(PacAlarmDBTest, TheRecordAndTheFlashEntryAreByteExact)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    ASSERT_NE(db.AddAlarm(2, "S000[#1234|NBA01]", 0x1234, receiver, 0x0102, true), nullptr);

    std::string expected;
    const unsigned char head[] = {0x34, 0x12, 0,    0,  0, 0, 0, 0x60, 0x34, 0x12, 0, 0,    0,
                                  0,    0,    0x60, 10, 1, 2, 3, 0x34, 0x12, 0,    0, 0x02, 0x01};
    expected.assign(reinterpret_cast<const char*>(head), sizeof head);
    std::string text = "S000[#1234|NBA01]";
    text.resize(80, '\0');
    expected += text + std::string(2, '\0');
    // Both stamps from the installed clock: seconds first, then microseconds, little-endian.
    expected[0] = 0, expected[1] = 0, expected[2] = 0, expected[3] = 0x60;
    expected[4] = 0x34, expected[5] = 0x12, expected[6] = 0, expected[7] = 0;
    expected[8] = 0, expected[9] = 0, expected[10] = 0, expected[11] = 0x60;
    expected[12] = 0x34, expected[13] = 0x12, expected[14] = 0, expected[15] = 0;
    ASSERT_EQ(expected.size(), 108u);
    // The pending file's header, then the record and its CRC-32 (IEEE 802.3), little-endian.
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::PendingFile(2)),
              std::string("KOVAREC\x01", 8) + expected + "\x8F\xD1\x92\x5A");

    // Slot 0 of partition A: tag 31313, valid byte, then status 255, the filler of a checked
    // entry, path 2 and the record, whose last two bytes hold the CRC-16 (ARC) of the filler, the
    // path and the rest of the record, little-endian.
    const std::string flash = TAlarmFolder::Contents(folder.Path() + "/flashA");
    const std::string entry =
        std::string("\x51\x7A\xFF\xFF\xC5\x02\x00", 7) + expected.substr(0, 106) + "\xE0\xEA";
    ASSERT_GE(flash.size(), entry.size());
    EXPECT_EQ(flash.substr(0, 3 + 112), entry);
}

TEST_F(PacAlarmDBTest, AFullQueueRefusesTheEleventhAlarm)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    for (int i = 1; i <= 10; ++i)
        ASSERT_NE(db.AddAlarm(1, "alarm", 1, receiver, static_cast<unsigned short>(i), true), nullptr);
    EXPECT_EQ(db.AddAlarm(1, "alarm", 1, receiver, 11, true), nullptr);
    EXPECT_NE(db.AddAlarm(3, "other path", 1, receiver, 11, true), nullptr);
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::PendingFile(1)).size(), 8 + 10 * 112u);
    EXPECT_EQ(db.CurrentRef(7), 1);
}

TEST_F(PacAlarmDBTest, PendingAlarmsComeBackInOrderAfterARestartAndTheAcknowledgedOneIsHistory)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        for (unsigned short ref : {5, 6, 7})
            ASSERT_NE(db.AddAlarm(1, ("alarm " + std::to_string(ref)).c_str(), 0x99, receiver, ref, true),
                      nullptr);
        Hand(db, 1, 2);
        EXPECT_EQ(Refs(
                      [&]
                      {
                          std::vector<T_AlarmEntry> r;
                          TPacAlarmDB::ReadRecords(TPacAlarmDB::TransmittingFile(2), r);
                          return r;
                      }()),
                  (std::vector<std::uint16_t>{5}));
        // A stale reference acknowledges nothing.
        EXPECT_EQ(db.AckAlarm(1, 2, 6), nullptr);
        clock.Advance(1500);
        std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 2, 5));
        ASSERT_NE(acked, nullptr);
        EXPECT_EQ(Queue(db, 1), (std::vector<std::uint16_t>{6, 7}));
        EXPECT_TRUE(db.StoreAckedAlarm(2, "test", 0x99, receiver, 9));
    }
    std::vector<T_AlarmEntry> history;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(2), history));
    EXPECT_EQ(Refs(history), (std::vector<std::uint16_t>{9, 5}));
    EXPECT_EQ(history[1].secondSeconds, 0x60000001u);

    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{6, 7}));
    EXPECT_STREQ(again.GetPendingAlarm(1)->entry.text, "alarm 6");
    EXPECT_GE(again.GetPendingAlarm(1)->flashSlot, 0);
    EXPECT_EQ(again.CurrentRef(1), 8);
    std::vector<T_AlarmEntry> pending;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), pending));
    EXPECT_EQ(Refs(pending), (std::vector<std::uint16_t>{6, 7}));
}

TEST_F(PacAlarmDBTest, AnAlarmPutBackGoesToTheHeadOfTheQueueAndItsFileAgain)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    EXPECT_NE(db.AddAlarm(1, "a", 1, receiver, 1, true), nullptr);
    EXPECT_NE(db.AddAlarm(1, "b", 1, receiver, 2, true), nullptr);
    Hand(db, 1, 1);
    EXPECT_TRUE(db.RemoveTransmittingAlarm(1, 1));
    EXPECT_EQ(db.GetPendingAlarm(1)->status, TPacAlarm::pending);
    std::vector<T_AlarmEntry> records;
    TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), records);
    EXPECT_EQ(Refs(records), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(1)), "");
}

TEST_F(PacAlarmDBTest, TheHistoryAtStartIsSortedByReferenceAndHoldsCapacityRecords)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 3);
        for (unsigned short ref : {65533, 65534, 65535, 1, 2})
            EXPECT_TRUE(db.StoreAckedAlarm(4, "report", 1, receiver, ref));
    }
    TPacAlarmDB again(folder.FlashFiles(), 3);
    std::vector<T_AlarmEntry> history;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(4), history));
    // Newest first, counted across the wrap: the oldest are the ones cut.
    EXPECT_EQ(Refs(history), (std::vector<std::uint16_t>{2, 1, 65535}));
}

// A start rewrites a history only when it changes: every rewrite is a rename and three syncs.
TEST_F(PacAlarmDBTest, AStartLeavesAHistoryThatAlreadyHoldsWhatTheFlashShows)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 3);
        for (unsigned short ref : {1, 2})
            EXPECT_TRUE(db.StoreAckedAlarm(4, "report", 1, receiver, ref));
    }
    const std::string history = TPacAlarmDB::HistoryFile(4);
    const std::string before = folder.Path() + "/history-before";
    const std::string bytes = TAlarmFolder::Contents(history);
    ASSERT_EQ(::link(history.c_str(), before.c_str()), 0);
    TPacAlarmDB again(folder.FlashFiles(), 3);
    struct stat now
    {
    }, then{};
    ASSERT_EQ(::stat(history.c_str(), &now), 0);
    ASSERT_EQ(::stat(before.c_str(), &then), 0);
    EXPECT_EQ(now.st_ino, then.st_ino) << "the history was written again";
    EXPECT_EQ(TAlarmFolder::Contents(history), bytes);
}

TEST_F(PacAlarmDBTest, QueuedEntriesOutliveTheFlashPartitionsFillingUp)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        EXPECT_NE(db.AddAlarm(1, "still queued", 1, receiver, 77, true), nullptr);
        const int per = db.Flash()->EntriesPerPartition();
        ASSERT_EQ(per, 569);
        for (int i = 0; i < 3 * per; ++i)
            EXPECT_TRUE(db.StoreAckedAlarm(2, "report", 1, receiver, static_cast<unsigned short>(i + 1)));
        // Its slot followed it.
        const int slot = db.GetPendingAlarm(1)->flashSlot;
        const TFlashEntry* partition = db.Flash()->Partition(slot / per);
        ASSERT_NE(partition, nullptr);
    }
    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{77}));
}

TEST_F(PacAlarmDBTest, ClearForgetsEverythingAndRemovesTheFilesOfPathsOneToFour)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        EXPECT_NE(db.AddAlarm(1, "a", 1, receiver, 1, true), nullptr);
        EXPECT_NE(db.AddAlarm(5, "b", 1, receiver, 1, true), nullptr);
        db.Clear();
        EXPECT_EQ(db.GetPendingAlarm(1), nullptr);
        EXPECT_FALSE(std::filesystem::exists(TPacAlarmDB::PendingFile(1)));
        EXPECT_TRUE(std::filesystem::exists(TPacAlarmDB::PendingFile(5)));
    }
    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_EQ(again.GetPendingAlarm(5), nullptr);
}

TEST_F(PacAlarmDBTest, AnAddedOrTransmittedRecordGoesAfterTheWholeRecordsOfItsFile)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    ASSERT_NE(db.AddAlarm(1, "first", 1, receiver, 1, false), nullptr);
    ASSERT_NE(db.AddAlarm(1, "second", 1, receiver, 2, false), nullptr);
    std::vector<T_AlarmEntry> records;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), records));
    EXPECT_EQ(Refs(records), (std::vector<std::uint16_t>{1, 2}));

    // A record left half-written (by a run that ended in the middle) goes: the file (here one
    // of the older, plain kind) is rewritten whole, with checks, the new record after the whole
    // ones.
    {
        std::ofstream torn(TPacAlarmDB::TransmittingFile(1), std::ios::binary);
        torn << std::string(T_AlarmEntry::size + 40, 'x');
    }
    Hand(db, 1, 1);
    const std::string transmitting = TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(1));
    ASSERT_EQ(transmitting.size(), 8 + 2 * (T_AlarmEntry::size + 4));
    EXPECT_EQ(transmitting.substr(8, 16), std::string(16, 'x'));
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::TransmittingFile(1), records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].ref, 1);
    // The alarm handed on keeps its pending record while others are queued behind it.
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), records));
    EXPECT_EQ(Refs(records), (std::vector<std::uint16_t>{1, 2}));

    ASSERT_NE(db.AddAlarm(1, "third", 1, receiver, 3, false), nullptr);
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), records));
    EXPECT_EQ(Refs(records), (std::vector<std::uint16_t>{1, 2, 3}));
}

namespace
{
// The history a file should hold: these records, newest first, as the record files store them.
std::string HistoryBytes(const std::vector<T_AlarmEntry>& newestFirst)
{
    std::string bytes;
    unsigned char record[T_AlarmEntry::size];
    for (const T_AlarmEntry& entry : newestFirst)
    {
        entry.ToBytes(record);
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    return bytes;
}

// Queues, hands on and acknowledges one alarm through the dialer; the acknowledged record.
T_AlarmEntry Deliver(TPacAlarmDB& db, TFakeClock& clock, unsigned short dialer, unsigned short ref)
{
    EXPECT_NE(db.AddAlarm(1, ("alarm " + std::to_string(ref)).c_str(), 0x99, receiver, ref, true), nullptr);
    Hand(db, 1, dialer);
    clock.Advance(1000);
    std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, dialer, ref));
    EXPECT_NE(acked, nullptr);
    T_AlarmEntry record = acked ? acked->entry : T_AlarmEntry{};
    record.StampSecond();
    return record;
}
} // namespace

TEST_F(PacAlarmDBTest, AHistoryAtItsLimitDropsItsOldestRecordAndStaysByteExact)
{
    TPacAlarmDB db(folder.FlashFiles(), 3);
    std::vector<T_AlarmEntry> delivered;
    for (unsigned short ref = 1; ref <= 5; ++ref)
    {
        delivered.insert(delivered.begin(), Deliver(db, clock, 2, ref));
        db.FlushHistory();
        const std::size_t kept = std::min<std::size_t>(delivered.size(), 3);
        EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(2)),
                  HistoryBytes({delivered.begin(), delivered.begin() + static_cast<std::ptrdiff_t>(kept)}))
            << "after " << ref;
        EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(2)), "");
        EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::PendingFile(1)), "");
    }
    // A report stored on the side goes before them, written at once.
    EXPECT_TRUE(db.StoreAckedAlarm(2, "test", 0x99, receiver, 9));
    std::vector<T_AlarmEntry> history;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(2), history));
    EXPECT_EQ(Refs(history), (std::vector<std::uint16_t>{9, 5, 4}));
}

// A history copy that cannot take the history's name (the system refuses the rename, as an
// immutable folder or a full disk would) leaves the history as it was, whole, whether the
// history writer wrote it or the acknowledgement itself; the store writes it again at its next
// call, and what goes through holds every record since.
TEST_F(PacAlarmDBTest, AHistoryWriteThatFailsLeavesTheOldHistoryAndTheNextOneCatchesUp)
{
    std::vector<T_AlarmEntry> earlier(1);
    earlier[0].ref = 1;
    earlier[0].SetText("earlier 1");
    ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::HistoryFile(2), earlier));
    const std::string before = TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(2));
    const std::initializer_list<long> renames = {SYS_rename, SYS_renameat, SYS_renameat2};
    // Made, and its first alarm delivered, where renames fail: the history writer's thread
    // begins with the first acknowledgement it is given, so every write of it fails as well.
    std::unique_ptr<TPacAlarmDB> db;
    T_AlarmEntry second;
    if (!WithRefusedSyscalls(renames, EPERM,
                             [&]
                             {
                                 db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
                                 second = Deliver(*db, clock, 2, 2);
                             }))
        GTEST_SKIP() << "system call filters are not allowed here";
    ASSERT_NE(db, nullptr);
    WithRefusedSyscalls(renames, EPERM, [&] { db->FlushHistory(); });
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(2)), before);
    bool stored = true;
    WithRefusedSyscalls(renames, EPERM, [&] { stored = db->StoreAckedAlarm(2, "test", 0x99, receiver, 3); });
    EXPECT_FALSE(stored);
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(2)), before);

    // The store's next call writes what failed, with no new acknowledgement to carry it.
    db->FlushHistory();
    std::vector<T_AlarmEntry> history;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(2), history));
    EXPECT_EQ(Refs(history), (std::vector<std::uint16_t>{3, 2, 1}));
    ASSERT_TRUE(db->StoreAckedAlarm(2, "test", 0x99, receiver, 4));
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(2), history));
    EXPECT_EQ(Refs(history), (std::vector<std::uint16_t>{4, 3, 2, 1}));
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(2)).substr(2 * T_AlarmEntry::size),
              HistoryBytes({second, earlier[0]}));
}

TEST_F(PacAlarmDBTest, ACopyLeftHalfWrittenByAnEarlierRunDoesNotTouchTheHistory)
{
    std::vector<T_AlarmEntry> earlier(2);
    earlier[0].ref = 8;
    earlier[0].SetText("earlier 8");
    earlier[1].ref = 7;
    earlier[1].SetText("earlier 7");
    ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::HistoryFile(2), earlier));
    {
        std::ofstream torn(TPacAlarmDB::HistoryFile(2) + ".tmp", std::ios::binary);
        torn << std::string(T_AlarmEntry::size + 40, 'x');
    }
    TPacAlarmDB db(folder.FlashFiles(), 10);
    const T_AlarmEntry acked = Deliver(db, clock, 2, 1);
    db.FlushHistory();
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(2)),
              HistoryBytes({acked, earlier[0], earlier[1]}));
    EXPECT_FALSE(std::filesystem::exists(TPacAlarmDB::HistoryFile(2) + ".tmp"));
}

namespace
{
// Fills the flash store with acknowledged reports (straight into the store: the history files
// are not what is looked at) until the partition that holds the queued alarms of path 1 is
// erased; queues more alarms on the way, in the other partition.
void FillUntilRecycled(TPacAlarmDB& db, const std::vector<unsigned short>& later)
{
    const int per = db.Flash()->EntriesPerPartition();
    T_AlarmEntry report;
    report.SetText("report");
    for (int i = 0; i < 2 * per - 3; ++i)
    {
        if (i == per + 10)
        {
            for (unsigned short ref : later)
                ASSERT_NE(db.AddAlarm(1, "later", 1, receiver, ref, true), nullptr);
        }
        report.ref = static_cast<std::uint16_t>(1000 + i);
        EXPECT_GE(db.Flash()->AddEntry(2, report, FLASH_ALARM_ACKED), 0);
    }
}
} // namespace

// A stop between erasing a partition and writing its queued alarms back, and a write-back
// that ends normally: either way the queue comes back whole and in the order it was queued.
TEST_F(PacAlarmDBTest, QueuedAlarmsSurviveAStopBetweenEraseAndWriteBackInTheirOrder)
{
    const std::string stopped = folder.Path() + "/stopped";
    std::filesystem::create_directory(stopped);
    const std::string stoppedA = stopped + "/flashA";
    const std::string stoppedB = stopped + "/flashB";
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        for (unsigned short ref : {1, 2, 3})
            ASSERT_NE(db.AddAlarm(1, ("alarm " + std::to_string(ref)).c_str(), 1, receiver, ref, true),
                      nullptr);
        int erases = 0;
        // What the disk holds when the erase reached it and the write-back did not is what a
        // restart after a power cut in the middle of that write would find.
        db.Flash()->SetAfterErase(
            [&](unsigned partitions)
            {
                if (++erases != 2)
                    return;
                for (const auto& [from, to] : {std::pair{std::string(folder.FlashFiles()[0]), stoppedA},
                                               std::pair{std::string(folder.FlashFiles()[1]), stoppedB},
                                               std::pair{db.Flash()->RescueFile(), stoppedA + ".queued"}})
                    if (std::filesystem::exists(from))
                        std::filesystem::copy_file(from, to);
                for (int p = 0; p < 2; ++p)
                    if (partitions & (1u << p))
                    {
                        std::ofstream erased(p == 0 ? stoppedA : stoppedB,
                                             std::ios::binary | std::ios::trunc);
                        erased << std::string(TFlashAlarm::partitionSize, '\xFF');
                    }
            });
        FillUntilRecycled(db, {4, 5});
        ASSERT_EQ(erases, 2);
        EXPECT_FALSE(std::filesystem::exists(db.Flash()->RescueFile()));
    }
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
        EXPECT_STREQ(again.GetPendingAlarm(1)->entry.text, "alarm 1");
    }
    const char* files[2] = {stoppedA.c_str(), stoppedB.c_str()};
    {
        TPacAlarmDB afterStop(files, 10);
        EXPECT_EQ(Queue(afterStop, 1), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(afterStop.Flash()->Recovered(), 3u);
        EXPECT_FALSE(std::filesystem::exists(afterStop.Flash()->RescueFile()));
    }
    // Written back once: a second start finds the same queue.
    TPacAlarmDB second(files, 10);
    EXPECT_EQ(Queue(second, 1), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
}

// When the store holds nothing but queued alarms there is no room for one more: that alarm is
// reported, every queued one keeps its own slot, and they all come back after a restart.
TEST_F(PacAlarmDBTest, AnAlarmWithoutRoomInFlashIsReportedAndTheQueuedOnesKeepTheirSlots)
{
    std::size_t queued = 0;
    {
        TPacAlarmDB db(folder.FlashFiles(), 255);
        const auto all = static_cast<std::size_t>(2 * db.Flash()->EntriesPerPartition());
        for (unsigned short path = 1; queued < all; ++path)
            for (unsigned short ref = 1; ref <= 255 && queued < all; ++ref, ++queued)
                ASSERT_NE(db.AddAlarm(path, "queued", 1, receiver, ref, true), nullptr);
        TConsoleCapture capture;
        TPacAlarm* last = db.AddAlarm(9, "no room", 1, receiver, 1, true);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->flashSlot, -1);
        EXPECT_NE(capture.Text().find("Alarm PAC9, ref = 1 has no flash copy"), std::string::npos);
        std::set<int> slots;
        for (unsigned short path = 1; path <= 5; ++path)
            for (TPacAlarm* a = db.List(path)->GetFirst(); a; a = a->Next())
                EXPECT_TRUE(slots.insert(a->flashSlot).second && a->flashSlot >= 0) << a->flashSlot;
    }
    // The one without room as well: its record kept it.
    TPacAlarmDB again(folder.FlashFiles(), 255);
    std::size_t back = 0;
    for (unsigned short path = 1; path <= 9; ++path)
        back += again.List(path) ? again.List(path)->Size() : 0;
    EXPECT_EQ(back, queued + 1);
}

// The next reference after a restart follows the newest stored one, across the wrap, and is
// never 0.
TEST_F(PacAlarmDBTest, TheNextReferenceAfterARestartSkipsZeroAcrossTheWrap)
{
    struct T_Case
    {
        std::vector<unsigned short> acked;
        std::vector<unsigned short> queued;
        unsigned short next;
    };
    const T_Case cases[] = {
        {{}, {65535}, 1},
        {{65535}, {}, 1},
        {{65534, 65535, 1, 2}, {}, 3},
        {{65533}, {65534, 65535, 1}, 2},
        {{5, 9}, {6, 7}, 10},
    };
    for (const T_Case& c : cases)
    {
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            db.Clear();
            for (unsigned short ref : c.acked)
                EXPECT_TRUE(db.StoreAckedAlarm(1, "report", 1, receiver, ref));
            for (unsigned short ref : c.queued)
                EXPECT_NE(db.AddAlarm(1, "alarm", 1, receiver, ref, true), nullptr);
        }
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(again.CurrentRef(1), c.next)
            << c.acked.size() << " acked, " << c.queued.size() << " queued";
        EXPECT_EQ(Queue(again, 1), std::vector<std::uint16_t>(c.queued.begin(), c.queued.end()));
    }
}

namespace
{
struct T_Placed
{
    int partition;
    int slot;
    unsigned short ref;
};

// Both partitions of the store filled to the last slot with acknowledged reports, but for the
// queued alarms of path 1 at the slots given.
void FillBothWithQueuedAt(TAlarmFolder& folder, const std::vector<T_Placed>& queued)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    const int per = db.Flash()->EntriesPerPartition();
    unsigned char bytes[TFlashAlarm::entrySize];
    for (int p = 0; p < 2; ++p)
        for (int slot = 0; slot < per; ++slot)
        {
            T_AlarmEntry record;
            record.ref = static_cast<std::uint16_t>(30000 + p * per + slot);
            record.SetText("report");
            std::uint16_t path = 2;
            std::uint8_t status = FLASH_ALARM_ACKED;
            for (const T_Placed& q : queued)
                if (q.partition == p && q.slot == slot)
                {
                    record.ref = q.ref;
                    record.SetText(("alarm " + std::to_string(q.ref)).c_str());
                    path = 1;
                    status = FLASH_ALARM_QUEUED;
                }
            TFlashAlarm::Pack(path, record, status, bytes);
            ASSERT_EQ(db.Flash()->Partition(p)->AddEntry(bytes, TFlashAlarm::entrySize), slot);
        }
}

// The path and reference of the queued entry at a global slot; {0, 0} when it holds none.
std::pair<std::uint16_t, std::uint16_t> QueuedAt(TPacAlarmDB& db, int slot)
{
    const int per = db.Flash()->EntriesPerPartition();
    if (slot < 0 || slot >= 2 * per)
        return {0, 0};
    const unsigned char* entry = db.Flash()->Partition(slot / per)->GetEntry(slot % per);
    if (!entry || entry[0] != FLASH_ALARM_QUEUED)
        return {0, 0};
    return {static_cast<std::uint16_t>(entry[2] | entry[3] << 8),
            static_cast<std::uint16_t>(entry[28] | entry[29] << 8)};
}
} // namespace

// A new alarm that finds both partitions full has them erased and the queued ones written back
// before it: each alarm then holds the slot of its own entry, and acknowledging the new one
// leaves exactly the older ones queued.
TEST_F(PacAlarmDBTest, AlarmsKeepTheirOwnSlotsWhenBothPartitionsAreRecycled)
{
    struct T_Case
    {
        const char* name;
        std::vector<T_Placed> queued;
    };
    const T_Case cases[] = {
        {"three queued in the first partition", {{0, 3, 3}, {0, 4, 4}, {0, 5, 5}}},
        {"queued in both partitions", {{0, 3, 3}, {0, 4, 4}, {1, 0, 5}, {1, 7, 6}}},
        {"one queued at the first slot", {{0, 0, 9}}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The records are the store as much as the flash is.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        FillBothWithQueuedAt(folder, c.queued);
        std::vector<std::uint16_t> before;
        for (const T_Placed& q : c.queued)
            before.push_back(q.ref);
        const auto fresh = static_cast<unsigned short>(before.back() + 1);
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            ASSERT_EQ(Queue(db, 1), before);
            TPacAlarm* added = db.AddAlarm(1, "new", 1, receiver, fresh, true);
            ASSERT_NE(added, nullptr);
            std::set<int> slots;
            for (TPacAlarm* a = db.List(1)->GetFirst(); a; a = a->Next())
            {
                EXPECT_TRUE(slots.insert(a->flashSlot).second) << "slot " << a->flashSlot << " twice";
                EXPECT_EQ(QueuedAt(db, a->flashSlot), std::make_pair(std::uint16_t{1}, a->entry.ref))
                    << "alarm " << a->entry.ref << " at slot " << a->flashSlot;
            }
            added->status = TPacAlarm::transmitting;
            std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 1, fresh));
            ASSERT_NE(acked, nullptr);
        }
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), before);
    }
}

namespace
{
// The mask of the process while it lives.
class TScopedUmask
{
public:
    explicit TScopedUmask(mode_t mask) : m_before(::umask(mask)) {}
    ~TScopedUmask() { ::umask(m_before); }

private:
    mode_t m_before;
};

mode_t Mode(const std::string& file)
{
    struct stat info
    {
    };
    return ::lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void QueueOneToThree(TPacAlarmDB& db)
{
    for (unsigned short ref : {1, 2, 3})
        ASSERT_NE(db.AddAlarm(1, "alarm", 1, receiver, ref, true), nullptr);
}

} // namespace

// Whatever the mask, the record files and the rescue file are the user's alone, and none is
// written through a name fixed in advance: what lies there is never written through.
TEST_F(PacAlarmDBTest, RecordFilesAndTheRescueFileArePrivateAndWrittenUnderNamesOfTheirOwn)
{
    TScopedUmask mask(022);
    const std::string victim = folder.Path() + "/victim";
    {
        std::ofstream out(victim);
        out << "untouched";
    }
    TPacAlarmDB db(folder.FlashFiles(), 10);
    for (const std::string& file : {TPacAlarmDB::PendingFile(1), TPacAlarmDB::TransmittingFile(1),
                                    TPacAlarmDB::HistoryFile(1), db.Flash()->RescueFile()})
        std::filesystem::create_symlink(victim, file + ".tmp");
    QueueOneToThree(db);
    Hand(db, 1, 1);
    std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 1, 1));
    ASSERT_NE(acked, nullptr);
    db.FlushHistory();
    // A put-back replaces the pending file without the acknowledged record.
    Hand(db, 1, 1);
    EXPECT_TRUE(db.RemoveTransmittingAlarm(1, 1));
    mode_t rescueMode = 0;
    db.Flash()->SetAfterErase([&](unsigned) { rescueMode = Mode(db.Flash()->RescueFile()); });
    FillUntilRecycled(db, {});
    EXPECT_EQ(rescueMode, 0600u);
    for (const std::string& file :
         {TPacAlarmDB::PendingFile(1), TPacAlarmDB::TransmittingFile(1), TPacAlarmDB::HistoryFile(1)})
        EXPECT_EQ(Mode(file), 0600u) << file;
    std::vector<T_AlarmEntry> pending;
    ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), pending));
    EXPECT_EQ(Refs(pending), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(TAlarmFolder::Contents(victim), "untouched");
}

// An acknowledgement marks the entry at the alarm's slot only when that entry is the alarm's
// own; a backup path acknowledges the alarm of its primary.
TEST_F(PacAlarmDBTest, AnAcknowledgementSupersedesOnlyTheEntryOfItsAlarm)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    TFlashAlarm& flash = *db.Flash();
    T_AlarmEntry five;
    five.ref = 5;
    T_AlarmEntry six;
    six.ref = 6;
    EXPECT_GE(flash.AddEntry(1, five, FLASH_ALARM_QUEUED), 0);
    const int slot = flash.AddEntry(2, six, FLASH_ALARM_QUEUED);
    // Alarm 5's own entry is found elsewhere and marked; the slot's entry stays queued.
    struct T_Case
    {
        std::uint16_t path;
        std::uint16_t ref;
        bool found;
        bool marked;
    };
    for (const T_Case& c : {T_Case{1, 5, true, false}, T_Case{1, 6, false, false}, T_Case{2, 6, true, true}})
    {
        T_AlarmEntry record;
        record.ref = c.ref;
        EXPECT_EQ(flash.AckEntry(c.path, record, slot, c.path), c.found) << c.path << "/" << c.ref;
        const std::pair<std::uint16_t, std::uint16_t> left = c.marked ? std::pair(0, 0) : std::pair(2, 6);
        EXPECT_EQ(QueuedAt(db, slot), left);
    }
    {
        TPacAlarmDB backup(folder.FlashFiles(), 10);
        backup.Clear();
        ASSERT_NE(backup.AddAlarm(1, "alarm", 1, receiver, 7, true), nullptr);
        Hand(backup, 1, 2);
        std::unique_ptr<TPacAlarm> acked(backup.AckAlarm(1, 2, 7));
        ASSERT_NE(acked, nullptr);
    }
    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_TRUE(Queue(again, 1).empty());
}

// An acknowledgement whose writes do not reach the partition is no acknowledgement in the flash,
// nor is a mark that does not: the caller then keeps it elsewhere.
TEST_F(PacAlarmDBTest, AnAcknowledgementOrAMarkThatIsNotWrittenIsNotTakenForDone)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    TFlashAlarm& flash = *db.Flash();
    T_AlarmEntry five;
    five.ref = 5;
    const int slot = flash.AddEntry(1, five, FLASH_ALARM_QUEUED);
    ASSERT_GE(slot, 0);
    bool acked = true;
    bool superseded = true;
    if (!WithRefusedSyscalls({SYS_pwrite64, SYS_write}, EIO,
                             [&]
                             {
                                 T_AlarmEntry record = five;
                                 acked = flash.AckEntry(1, record, slot, 1);
                                 superseded = flash.Supersede(1, five);
                             }))
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_FALSE(acked);
    EXPECT_FALSE(superseded);
    EXPECT_FALSE(flash.Sync());
    EXPECT_EQ(QueuedAt(db, slot), (std::pair<std::uint16_t, std::uint16_t>(1, 5)));
    T_AlarmEntry record = five;
    EXPECT_TRUE(flash.AckEntry(1, record, slot, 1));
    EXPECT_EQ(QueuedAt(db, slot), (std::pair<std::uint16_t, std::uint16_t>(0, 0)));
}

// A rescue file that outlives its write-back would have the next start erase what came after
// it: when it cannot be removed it is emptied, and the store says so.
TEST_F(PacAlarmDBTest, ARescueFileThatCannotBeRemovedIsNotWrittenBackAtTheNextStart)
{
    TRaised raised;
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        raised.Attach(db);
        QueueOneToThree(db);
        const bool filtered = WithRefusedSyscalls({SYS_unlink, SYS_unlinkat}, EACCES,
                                                  [&] {
                                                      FillUntilRecycled(db, {4, 5});
                                                  });
        if (!filtered)
            GTEST_SKIP() << "system call filters are not allowed here";
        Hand(db, 1, 1);
        std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 1, 1));
        ASSERT_NE(acked, nullptr);
    }
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RescueNotRemoved), 1u);
    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{2, 3, 4, 5}));
    EXPECT_EQ(again.Flash()->Recovered(), 0u);
}

// A rescue file removed but not synced with its folder may come back after a stop: the store
// says so.
TEST_F(PacAlarmDBTest, ARescueFileWhoseRemovalCannotBeSyncedIsRaised)
{
    TFlashAlarm flash(folder.FlashFiles());
    std::vector<T_FlashAlarmEvent> raised;
    flash.SetEventHandler([&](T_FlashAlarmEvent event, const std::string&) { raised.push_back(event); });
    std::ofstream(flash.RescueFile()) << "";
    bool removed = true;
    if (!WithRefusedSyscalls({SYS_fsync, SYS_fdatasync}, EIO, [&] { removed = flash.RemoveRescue(); }))
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_FALSE(removed) << "a removal a stop may undo is no removal";
    EXPECT_FALSE(std::filesystem::exists(flash.RescueFile()));
    EXPECT_EQ(raised, std::vector<T_FlashAlarmEvent>{T_FlashAlarmEvent::RescueRemovalNotSynced});
}

// An alarm handed on keeps its pending record, so that the next alarm's way has no renamed copy
// on it; the records acknowledged meanwhile leave the file together, off the alarms' way: all at
// once in place when nothing queued is left in it, through a synced copy once as many as a
// queue holds have gathered behind queued ones, at a put-back, before a stored report pushes a
// history record out, and at once for an alarm acknowledged without a transmitting record (no
// history shows it). A start queues none of them again.
TEST_F(PacAlarmDBTest, StaleRecordsLeaveThePendingFileTogetherAndNeverComeBack)
{
    using T_Refs = std::vector<std::uint16_t>;
    struct T_Case
    {
        const char* what;
        // Works on a store holding 1, 2 and 3 (capacity 3) whose 1 is acknowledged.
        std::function<void(TPacAlarmDB&)> then;
        T_Refs pending;
        T_Refs queue;
    };
    const auto deliver = [](TPacAlarmDB& db, unsigned short dialer, unsigned short ackedBy)
    {
        const std::uint16_t ref = db.GetPendingAlarm(1)->entry.ref;
        Hand(db, 1, dialer);
        std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, ackedBy, ref));
        EXPECT_NE(acked, nullptr) << ref;
    };
    const T_Case cases[] = {
        {"nothing more", [](TPacAlarmDB&) {}, {1, 2, 3}, {2, 3}},
        {"a second acknowledged", [&](TPacAlarmDB& db) { deliver(db, 1, 1); }, {1, 2, 3}, {3}},
        {"the last one handed on",
         [&](TPacAlarmDB& db) { deliver(db, 1, 1), Hand(db, 1, 1); },
         {1, 2, 3},
         {3}},
        {"three stale behind a queued one",
         [&](TPacAlarmDB& db)
         {
             EXPECT_NE(db.AddAlarm(1, "d", 1, receiver, 4, true), nullptr);
             deliver(db, 1, 1);
             deliver(db, 1, 1);
         },
         {4},
         {4}},
        {"a put-back",
         [&](TPacAlarmDB& db)
         {
             Hand(db, 1, 1);
             EXPECT_TRUE(db.RemoveTransmittingAlarm(1, 1));
         },
         {2, 3},
         {2, 3}},
        {"a stored report",
         [](TPacAlarmDB& db) { EXPECT_TRUE(db.StoreAckedAlarm(1, "test", 1, receiver, 9)); },
         {2, 3},
         {2, 3}},
        {"an acknowledgement by a dialer it was not handed to",
         [&](TPacAlarmDB& db) { deliver(db, 1, 2); },
         {1, 2, 3},
         {3}},
        {"an acknowledgement without its transmitting record",
         [&](TPacAlarmDB& db)
         {
             TPacAlarm* alarm = db.GetPendingAlarm(1);
             alarm->status = TPacAlarm::transmitting;
             std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 2, alarm->entry.ref));
             EXPECT_NE(acked, nullptr);
         },
         {3},
         {3}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            TPacAlarmDB db(folder.FlashFiles(), 3);
            db.Clear();
            for (unsigned short ref = 1; ref <= 3; ++ref)
                ASSERT_NE(db.AddAlarm(1, "alarm", 1, receiver, ref, true), nullptr);
            deliver(db, 1, 1);
            c.then(db);
            std::vector<T_AlarmEntry> pending;
            ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), pending));
            EXPECT_EQ(Refs(pending), c.pending);
        }
        TPacAlarmDB again(folder.FlashFiles(), 3);
        EXPECT_EQ(Queue(again, 1), c.queue);
        std::vector<T_AlarmEntry> pending;
        ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), pending));
        EXPECT_EQ(Refs(pending), c.queue);
    }
}

// The store's events reach the handler once its lock is let go, so that a handler may take
// locks of its own (or call the store) without ever waiting under it: those held since the
// start when the handler is set, and those raised in a call.
TEST_F(PacAlarmDBTest, EventsReachTheHandlerOnceTheStoresLockIsLetGo)
{
    struct T_Case
    {
        const char* what;
        // Lays out the files before the start.
        std::function<void()> layOut;
        // Makes the store raise the event, after the handler is set.
        std::function<void(TPacAlarmDB&)> raise;
        T_FlashAlarmEvent event;
    };
    const T_Case cases[] = {
        {"a partition set aside at the start",
         [&]
         {
             {
                 TPacAlarmDB db(folder.FlashFiles(), 10);
                 QueueOneToThree(db);
             }
             std::string bytes = TAlarmFolder::Contents(folder.FlashFiles()[0]);
             bytes[1] = static_cast<char>(bytes[1] ^ 0x21);
             std::ofstream(folder.FlashFiles()[0], std::ios::binary | std::ios::trunc) << bytes;
         },
         [](TPacAlarmDB&) {}, T_FlashAlarmEvent::PartitionSetAside},
        {"a queued alarm the flash lost written back at the start",
         [&]
         {
             T_AlarmEntry record;
             record.ref = 7;
             record.SetText("queued");
             ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::PendingFile(1), {record}));
         },
         [](TPacAlarmDB&) {}, T_FlashAlarmEvent::AlarmsRestored},
        {"an alarm that neither its record nor the flash could take", [] {},
         [&](TPacAlarmDB& db)
         {
             // A folder in the pending file's place, and no flash copy asked for.
             std::filesystem::create_directories(TPacAlarmDB::PendingFile(1) + "/inside");
             EXPECT_EQ(db.AddAlarm(1, "not stored", 1, receiver, 1, false), nullptr);
         },
         T_FlashAlarmEvent::AlarmNotStored},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        c.layOut();
        TPacAlarmDB db(folder.FlashFiles(), 10);
        std::vector<std::pair<T_FlashAlarmEvent, bool>> heard;
        db.SetEventHandler(
            [&](T_FlashAlarmEvent event, const std::string&)
            {
                bool free = false;
                std::thread(
                    [&]
                    {
                        free = db.TryLock();
                        if (free)
                            db.Unlock();
                    })
                    .join();
                heard.emplace_back(event, free);
            });
        c.raise(db);
        ASSERT_TRUE(
            std::any_of(heard.begin(), heard.end(), [&](const auto& h) { return h.first == c.event; }));
        for (const auto& [event, free] : heard)
            EXPECT_TRUE(free) << "event " << static_cast<int>(event) << " raised under the store's lock";
    }
}

// An erase whose queued alarms could not be saved first goes ahead, but not unseen.
TEST_F(PacAlarmDBTest, AnEraseWhoseQueuedAlarmsCannotBeSavedIsRaised)
{
    TRaised raised;
    TPacAlarmDB db(folder.FlashFiles(), 10);
    raised.Attach(db);
    QueueOneToThree(db);
    // A folder in its place takes no file.
    std::filesystem::create_directories(db.Flash()->RescueFile() + "/inside");
    FillUntilRecycled(db, {4});
    ASSERT_EQ(raised.Count(T_FlashAlarmEvent::RescueNotSaved), 1u);
    EXPECT_NE(raised.events.front().second.find(db.Flash()->RescueFile()), std::string::npos);
    EXPECT_EQ(Queue(db, 1), (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

// Events raised while nobody listens wait for a handler, but only so many: a store that keeps
// failing with no handler set does not keep growing.
TEST_F(PacAlarmDBTest, EventsRaisedBeforeAHandlerIsSetAreHeldUpToALimit)
{
    TPacAlarmDB db(folder.FlashFiles(), 10);
    QueueOneToThree(db);
    // A folder in its place takes no file: every erase with queued alarms in it is raised.
    std::filesystem::create_directories(db.Flash()->RescueFile() + "/inside");
    T_AlarmEntry report;
    report.SetText("report");
    const auto fillUntil = [&](const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 * db.Flash()->EntriesPerPartition() && !done(); ++i)
        {
            report.ref = static_cast<std::uint16_t>(1000 + i % 1000);
            EXPECT_GE(db.Flash()->AddEntry(2, report, FLASH_ALARM_ACKED), 0);
        }
        return done();
    };
    ASSERT_TRUE(fillUntil([&] { return db.Flash()->DroppedEvents() == 4; }));
    TRaised raised;
    raised.Attach(db);
    EXPECT_EQ(raised.events.size(), TFlashAlarm::heldEvents);
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RescueNotSaved), TFlashAlarm::heldEvents);
    // Once set, the handler hears of each event at once.
    ASSERT_TRUE(fillUntil([&] { return raised.events.size() == TFlashAlarm::heldEvents + 1; }));
    EXPECT_EQ(db.Flash()->DroppedEvents(), 4u);
    EXPECT_EQ(Queue(db, 1), (std::vector<std::uint16_t>{1, 2, 3}));
}

// One damaged byte in a partition, or a partition cut short, loses no queued alarm: the file is
// set aside, what still reads is taken, the rest of the queue comes from the pending records,
// and the store says what it did.
TEST_F(PacAlarmDBTest, QueuedAlarmsOutliveADamagedPartition)
{
    struct T_Case
    {
        const char* name;
        long offset;
        long size;
    };
    const T_Case cases[] = {
        {"tag of the first slot", 1, -1},
        {"valid byte of the first slot", 2, -1},
        {"partition one byte short", -1, 65535},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The records are the store as much as the flash is.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            ASSERT_TRUE(Queue(db, 1).empty());
            for (unsigned short ref = 1; ref <= 5; ++ref)
                ASSERT_NE(db.AddAlarm(1, ("alarm " + std::to_string(ref)).c_str(), 1, receiver, ref, true),
                          nullptr);
        }
        std::string bytes = TAlarmFolder::Contents(folder.FlashFiles()[0]);
        if (c.offset >= 0)
            bytes[static_cast<std::size_t>(c.offset)] ^= 0x21;
        if (c.size >= 0)
            bytes.resize(static_cast<std::size_t>(c.size));
        {
            std::ofstream out(folder.FlashFiles()[0], std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        TRaised raised;
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            raised.Attach(db);
            EXPECT_EQ(Queue(db, 1), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
            EXPECT_STREQ(db.GetPendingAlarm(1)->entry.text, "alarm 1");
            EXPECT_EQ(db.CurrentRef(1), 6);
        }
        ASSERT_EQ(raised.Count(T_FlashAlarmEvent::PartitionSetAside), 1u);
        const std::string kept = std::string(folder.FlashFiles()[0]) + ".kept1";
        EXPECT_NE(raised.events.front().second.find(kept), std::string::npos) << raised.events.front().second;
        EXPECT_EQ(TAlarmFolder::Contents(kept), bytes);
        std::filesystem::remove(kept);
        TRaised quiet;
        TPacAlarmDB again(folder.FlashFiles(), 10);
        quiet.Attach(again);
        EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
        EXPECT_TRUE(quiet.events.empty());
    }
}

// An acknowledgement whose history cannot be written lives on in the flash alone, beside the
// stale pending record it proves: however many entries come after it, the flash keeps it, and a
// restart does not queue the alarm again.
TEST_F(PacAlarmDBTest, AnAcknowledgementTheHistoryCouldNotTakeKeepsItsFlashEntry)
{
    // Every replacement fails: the history, and the pending file without its stale record.
    const std::vector<T_Refusal> noRename{{SYS_rename, EIO}, {SYS_renameat, EIO}, {SYS_renameat2, EIO}};
    auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
    const int per = db->Flash()->EntriesPerPartition();
    TRaised raised;
    raised.Attach(*db);
    const bool filtered =
        WithRefusals(noRename,
                     [&]
                     {
                         ASSERT_NE(db->AddAlarm(1, "alarm 5", 0x99, receiver, 5, true), nullptr);
                         clock.Advance(1000);
                         ASSERT_NE(db->AddAlarm(1, "alarm 6", 0x99, receiver, 6, true), nullptr);
                         Hand(*db, 1, 2);
                         std::unique_ptr<TPacAlarm> acked(db->AckAlarm(1, 2, 5));
                         ASSERT_NE(acked, nullptr);
                         db->FlushHistory();
                         // Reports acknowledged meanwhile write both partitions over more than once.
                         for (int i = 0; i < 3 * per; ++i)
                             static_cast<void>(db->StoreAckedAlarm(2, "report", 0x99, receiver,
                                                                   static_cast<unsigned short>(1000 + i)));
                         db.reset();
                     });
    if (!filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_GE(raised.Count(T_FlashAlarmEvent::HistoryNotWritten), 1u);
    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{6}));
}

// Proofs the store asks the flash to keep never take all its room: past half a partition the
// oldest go, each raised, and alarms still find a slot.
TEST_F(PacAlarmDBTest, TheProofsTheFlashKeepsLeaveRoomForAlarms)
{
    TFlashAlarm flash(folder.FlashFiles());
    std::size_t dropped = 0;
    flash.SetEventHandler([&](T_FlashAlarmEvent event, const std::string&)
                          { dropped += event == T_FlashAlarmEvent::AcknowledgementNotStored; });
    flash.SetKeep([](std::uint16_t, const T_AlarmEntry&) { return true; });
    const int per = flash.EntriesPerPartition();
    T_AlarmEntry record;
    record.SetText("acknowledged");
    for (int i = 0; i < 4 * per; ++i)
    {
        record.ref = static_cast<std::uint16_t>(i + 1);
        ASSERT_GE(flash.AddEntry(1, record, FLASH_ALARM_ACKED), 0) << "entry " << i;
    }
    record.SetText("queued");
    record.ref = 60000;
    EXPECT_GE(flash.AddEntry(1, record, FLASH_ALARM_QUEUED), 0);
    EXPECT_GE(dropped, 1u);
    // The newest proofs are the ones kept.
    const std::vector<TFlashAlarm::T_Found> entries = flash.Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [&](const TFlashAlarm::T_Found& found) { return found.record.ref == 4 * per; }));
    EXPECT_FALSE(std::any_of(entries.begin(), entries.end(),
                             [](const TFlashAlarm::T_Found& found) { return found.record.ref == 1; }));
}

// As above, with the partition that holds the queued copies closed: the acknowledgement can only
// go to the other one, and no history took it. Restarts with that partition still closed keep
// it too, and a start that reads both does not queue the alarm again.
TEST_F(PacAlarmDBTest, AnAcknowledgementOfAnAlarmWhosePartitionIsClosedKeepsItsFlashEntry)
{
    const std::vector<T_Refusal> noRename{{SYS_rename, EIO}, {SYS_renameat, EIO}, {SYS_renameat2, EIO}};
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        ASSERT_NE(db.AddAlarm(1, "alarm 5", 0x99, receiver, 5, true), nullptr);
        clock.Advance(1000);
        ASSERT_NE(db.AddAlarm(1, "alarm 6", 0x99, receiver, 6, true), nullptr);
        ASSERT_EQ(db.Flash()->Entries().front().slot, 0) << "the copies are in the first partition";
    }
    TRaised raised;
    bool filtered = true;
    {
        auto holder = std::make_unique<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
        ASSERT_TRUE(holder->IsOpen());
        for (int run = 0; run < 3; ++run)
            filtered = WithRefusals(noRename,
                                    [&]
                                    {
                                        auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
                                        raised.Attach(*db);
                                        const int per = db->Flash()->EntriesPerPartition();
                                        if (run == 0)
                                        {
                                            Hand(*db, 1, 2);
                                            std::unique_ptr<TPacAlarm> acked(db->AckAlarm(1, 2, 5));
                                            ASSERT_NE(acked, nullptr);
                                            db->FlushHistory();
                                        }
                                        // Reports write the open partition over more than once.
                                        for (int i = 0; i < 3 * per; ++i)
                                            static_cast<void>(db->StoreAckedAlarm(
                                                2, "report", 0x99, receiver,
                                                static_cast<unsigned short>(1000 + run * 3 * per + i)));
                                        db.reset();
                                    }) &&
                       filtered;
    }
    if (!filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_GE(raised.Count(T_FlashAlarmEvent::HistoryNotWritten), 1u);
    EXPECT_GE(raised.Count(T_FlashAlarmEvent::PartitionNotOpened), 1u);
    TPacAlarmDB again(folder.FlashFiles(), 10);
    EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{6}));
}
