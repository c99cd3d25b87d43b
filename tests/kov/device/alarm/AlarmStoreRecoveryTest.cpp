// The alarm store's start after damage, stale records and failed syncs: its records say which
// alarms are queued, and the flash is rebuilt from them.

#include "kov/device/alarm/PacAlarmDB.h"

#include "AlarmStoreFiles.h"
#include "AlarmTestSupport.h"
#include "kov/runtime/Clock.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

using namespace KovLibrary;
namespace files = AlarmStoreFiles;

namespace
{
std::vector<std::uint16_t> Queue(TPacAlarmDB& db, unsigned short path)
{
    std::vector<std::uint16_t> refs;
    if (TPacAlarmList* list = db.List(path))
        for (TPacAlarm* a = list->GetFirst(); a; a = a->Next())
            refs.push_back(a->entry.ref);
    return refs;
}

std::vector<std::uint16_t> Refs(std::uint16_t from, std::uint16_t to)
{
    std::vector<std::uint16_t> refs;
    for (std::uint16_t ref = from; ref <= to; ++ref)
        refs.push_back(ref);
    return refs;
}

bool Add(TPacAlarmDB& db, unsigned short path, std::uint16_t ref)
{
    T_AlarmEntry record = files::Alarm(ref);
    return db.AddAlarm(path, &record, true) != nullptr;
}

void Hand(TPacAlarmDB& db, unsigned short path, unsigned short dialer)
{
    TPacAlarm* alarm = db.GetPendingAlarm(path);
    ASSERT_NE(alarm, nullptr);
    alarm->status = TPacAlarm::transmitting;
    T_AlarmEntry copy = alarm->entry;
    EXPECT_TRUE(db.TransmittingAlarm(path, dialer, &copy));
}

void Deliver(TPacAlarmDB& db, unsigned short path, unsigned short dialer)
{
    Hand(db, path, dialer);
    const std::uint16_t ref = db.GetPendingAlarm(path)->entry.ref;
    std::unique_ptr<TPacAlarm> acked(db.AckAlarm(path, dialer, ref));
    EXPECT_NE(acked, nullptr) << ref;
}

void FlipByte(const std::string& file, std::size_t offset, unsigned char mask)
{
    std::string bytes = TAlarmFolder::Contents(file);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
    files::Write(file, bytes);
}

// Runs work on a thread of its own on which fsync and fdatasync of the given files fail with EIO.
bool WithFilesUnsynced(const std::vector<std::string>& paths, const std::function<void()>& work)
{
    std::vector<int> handles;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && std::find(paths.begin(), paths.end(), target.string()) != paths.end())
            handles.push_back(std::stoi(entry.path().filename().string()));
    }
    return !handles.empty() && WithRefusedSyscalls({SYS_fsync, SYS_fdatasync}, EIO, work, handles);
}

class AlarmStoreRecoveryTest : public ::testing::Test
{
protected:
    TFakeClock clock{T_TimeValue{0x60000000, 0x1234}, 0};
    TScopedClock installed{clock};
    TAlarmFolder folder;
};
} // namespace

// Whatever damage a partition took, the queue comes back whole, in order and as queued from the
// records, the store says what it did, and the next start finds nothing more to do.
TEST_F(AlarmStoreRecoveryTest, EveryKindOfDamageToAPartitionLosesNoQueuedAlarm)
{
    const std::size_t slot2 = files::SlotOffset(2);
    struct T_Case
    {
        const char* name;
        std::function<void(const std::string&)> damage;
        T_FlashAlarmEvent raised;
        // A flipped reference is taken for an alarm of its own until the records say otherwise:
        // the counter goes past it, which reuses no reference.
        unsigned short next = 6;
    };
    const T_Case cases[] = {
        {"tag of the first slot", [](const std::string& a) { FlipByte(a, 1, 0x21); },
         T_FlashAlarmEvent::PartitionSetAside},
        {"valid byte of slot 2", [&](const std::string& a) { FlipByte(a, slot2 + 2, 0x5A); },
         T_FlashAlarmEvent::PartitionSetAside},
        {"status byte of slot 2", [&](const std::string& a) { FlipByte(a, slot2 + 3, 0x21); },
         T_FlashAlarmEvent::PartitionSetAside},
        {"filler byte of slot 2", [&](const std::string& a) { FlipByte(a, slot2 + 4, 0x21); },
         T_FlashAlarmEvent::PartitionSetAside},
        {"tag of slot 3", [&](const std::string& a) { FlipByte(a, files::SlotOffset(3), 0x04); },
         T_FlashAlarmEvent::PartitionSetAside},
        {"reference of slot 1",
         [&](const std::string& a) { FlipByte(a, files::SlotOffset(1) + 3 + 4 + 24, 0x10); },
         T_FlashAlarmEvent::AlarmsRestored, (2 ^ 0x10) + 1},
        {"partition of no bytes", [](const std::string& a) { std::filesystem::resize_file(a, 0); },
         T_FlashAlarmEvent::AlarmsRestored},
        {"partition one byte short",
         [](const std::string& a) { std::filesystem::resize_file(a, files::partitionSize - 1); },
         T_FlashAlarmEvent::PartitionSetAside},
        {"partition gone", [](const std::string& a) { std::filesystem::remove(a); },
         T_FlashAlarmEvent::AlarmsRestored},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            for (std::uint16_t ref = 1; ref <= 5; ++ref)
                ASSERT_TRUE(Add(db, 1, ref));
        }
        c.damage(folder.FlashFiles()[0]);
        TRaised raised;
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            raised.Attach(db);
            EXPECT_EQ(Queue(db, 1), Refs(1, 5));
            for (TPacAlarm* a = db.List(1)->GetFirst(); a; a = a->Next())
                EXPECT_EQ(std::string(a->entry.text), files::Alarm(a->entry.ref).text);
            EXPECT_EQ(db.CurrentRef(1), c.next);
        }
        EXPECT_GE(raised.Count(c.raised), 1u);
        TRaised quiet;
        TPacAlarmDB again(folder.FlashFiles(), 10);
        quiet.Attach(again);
        EXPECT_EQ(Queue(again, 1), Refs(1, 5));
        EXPECT_TRUE(quiet.events.empty()) << quiet.events.front().second;
        // Every alarm holds its own queued entry again.
        for (TPacAlarm* a = again.List(1)->GetFirst(); a; a = a->Next())
            EXPECT_GE(a->flashSlot, 0) << a->entry.ref;
    }
}

// More alarms queued than the flash holds: those without a flash copy live on in the records.
TEST_F(AlarmStoreRecoveryTest, AlarmsBeyondWhatTheFlashHoldsComeBackAfterARestart)
{
    std::size_t queued = 0;
    {
        TPacAlarmDB db(folder.FlashFiles(), 255);
        for (unsigned short path = 1; path <= 5; ++path)
            for (std::uint16_t ref = 1; ref <= 255; ++ref, ++queued)
                ASSERT_TRUE(Add(db, path, ref));
    }
    ASSERT_GT(queued, 2u * files::slotsPerPartition);
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 255);
        for (unsigned short path = 1; path <= 5; ++path)
            EXPECT_EQ(Queue(again, path), Refs(1, 255)) << "path " << path << ", start " << start;
    }
}

// A record left in a dialer's transmitting file by a stop is dealt with at the next start and
// the file emptied: an alarm acknowledged after that and gone from the capped history is not
// queued again when a later start sets a partition aside.
TEST_F(AlarmStoreRecoveryTest, AStaleTransmittingRecordIsNotQueuedAgainAfterALaterSetAside)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 3);
        ASSERT_TRUE(Add(db, 1, 1));
        Hand(db, 1, 1);
    }
    {
        TPacAlarmDB db(folder.FlashFiles(), 3);
        EXPECT_EQ(Queue(db, 1), Refs(1, 1));
        Deliver(db, 1, 1);
        for (std::uint16_t ref = 2; ref <= 5; ++ref)
        {
            ASSERT_TRUE(Add(db, 1, ref));
            Deliver(db, 1, 1);
        }
        db.FlushHistory();
    }
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(1)), "");
    FlipByte(folder.FlashFiles()[0], 1, 0x21);
    TPacAlarmDB again(folder.FlashFiles(), 3);
    EXPECT_EQ(Queue(again, 1), std::vector<std::uint16_t>{});
}

// An alarm handed on while others wait keeps its synced pending record, so its copy being sent
// is appended unsynced: a power loss may bring that copy back as zeros, which is no alarm.
TEST_F(AlarmStoreRecoveryTest, AZeroedRecordOfAnAlarmBeingSentIsNoAlarm)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 8);
        for (std::uint16_t ref = 1; ref <= 3; ++ref)
            ASSERT_TRUE(Add(db, 1, ref));
        Hand(db, 1, 1);
    }
    const std::string sent = TPacAlarmDB::TransmittingFile(1);
    const std::size_t size = TAlarmFolder::Contents(sent).size();
    ASSERT_EQ(size, 8 + T_AlarmEntry::size + 4);
    files::Write(sent, std::string(size, '\0'));
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 8);
        EXPECT_EQ(Queue(again, 1), Refs(1, 3)) << "start " << start;
        EXPECT_EQ(TAlarmFolder::Contents(sent), "") << "start " << start;
    }
}

// A partition that cannot be synced after a recycle is raised, and the next start takes the
// queue from the records: neither the acknowledged alarm comes back nor the later one is lost.
TEST_F(AlarmStoreRecoveryTest, APartitionThatFailsToSyncIsRaisedAndRewindsNothing)
{
    files::RefillingPastAnInvalidatedFirstSlot(folder.FlashFiles(), 1);
    TRaised raised;
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        raised.Attach(db);
        ASSERT_EQ(Queue(db, 1), Refs(1, 3));
        // The add fills A and recycles B.
        if (!WithFilesUnsynced({folder.FlashFiles()[0], folder.FlashFiles()[1]}, [&] { Add(db, 1, 4); }))
            GTEST_SKIP() << "system call filters are not allowed here";
        Deliver(db, 1, 1);
        ASSERT_TRUE(Add(db, 1, 5));
    }
    EXPECT_GE(raised.Count(T_FlashAlarmEvent::PartitionNotSynced), 1u);
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), Refs(2, 5)) << "start " << start;
        EXPECT_EQ(again.CurrentRef(1), 6);
    }
}
