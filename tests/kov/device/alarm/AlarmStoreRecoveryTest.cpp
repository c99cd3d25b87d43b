// The alarm store's start after damage, stale records and failed syncs: its records say which
// alarms are queued, and the flash is rebuilt from them.

#include "kov/device/alarm/PacAlarmDB.h"

#include "AlarmStoreFiles.h"
#include "AlarmTestSupport.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Flash.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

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

// A store started with every read of its record files refused; null where system call filters
// are not allowed.
std::unique_ptr<TPacAlarmDB> StartUnread(TAlarmFolder& folder)
{
    std::unique_ptr<TPacAlarmDB> db;
    if (!WithRefusedSyscalls({SYS_read}, EIO,
                             [&] { db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10); }))
        return nullptr;
    return db;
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
    const std::vector<int> handles = HandlesOf(paths);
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
        // Its copy fails its check: never taken for an alarm of its own.
        {"reference of slot 1",
         [&](const std::string& a) { FlipByte(a, files::SlotOffset(1) + 3 + 4 + 24, 0x10); },
         T_FlashAlarmEvent::PartitionSetAside},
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

// A partition set aside is followed by one made from its sound entries, which goes on: alarm 1,
// acknowledged since, is gone from it and from the capped history, its transmitting record left
// by an emptying that failed. The queued copy the file set aside still shows brings it back no
// more than alarm 2's, still queued, is taken twice.
TEST_F(AlarmStoreRecoveryTest, AQueuedCopyInAFileSetAsideBringsNoAcknowledgedAlarmBack)
{
    files::WriteFlash(folder.FlashFiles(), {files::Report(8), files::Queued(2)}, {files::Report(9)});
    files::Write(std::string(folder.FlashFiles()[0]) + ".kept1",
                 files::Partition({files::Queued(1), files::Queued(2)}));
    files::WritePending(1, {2});
    ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::TransmittingFile(1), {files::Alarm(1)}));
    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        TPacAlarmDB db(folder.FlashFiles(), 3);
        EXPECT_EQ(Queue(db, 1), std::vector<std::uint16_t>{2});
        EXPECT_EQ(db.CurrentRef(1), 3);
    }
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

// A write or sync that fails with a full disk or an I/O error, on each file an add, a hand-off
// and an acknowledgement write: it is raised, and the store reopened (twice) holds every alarm
// whose add returned and whose acknowledgement did not, exactly once.
TEST_F(AlarmStoreRecoveryTest, AFailedWriteOfAnyFileIsRaisedAndLosesNoQueuedAlarm)
{
    enum class T_Step
    {
        Add,
        Hand,
        Ack
    };
    enum class T_Target
    {
        // The files the step opens: pending, transmitting, history.
        Records,
        Flash
    };
    struct T_Case
    {
        const char* name;
        T_Step step;
        T_Target target;
        std::vector<long> calls;
        T_FlashAlarmEvent raised;
    };
    const std::vector<long> writes{SYS_write, SYS_pwrite64, SYS_ftruncate};
    const std::vector<long> syncs{SYS_fsync, SYS_fdatasync};
    using enum T_FlashAlarmEvent;
    const T_Case cases[] = {
        {"add, pending written", T_Step::Add, T_Target::Records, writes, RecordNotWritten},
        {"add, pending synced", T_Step::Add, T_Target::Records, syncs, RecordNotWritten},
        {"add, flash written", T_Step::Add, T_Target::Flash, writes, PartitionNotSynced},
        {"hand-off, transmitting written", T_Step::Hand, T_Target::Records, writes, RecordNotWritten},
        // The history's write fails too, raised as HistoryNotWritten.
        {"acknowledgement, records written", T_Step::Ack, T_Target::Records, writes, RecordNotWritten},
        {"acknowledgement, records synced", T_Step::Ack, T_Target::Records, syncs, HistoryNotWritten},
        {"acknowledgement, flash written", T_Step::Ack, T_Target::Flash, writes, PartitionNotSynced},
        {"acknowledgement, flash synced", T_Step::Ack, T_Target::Flash, syncs, PartitionNotSynced},
    };
    for (const T_Case& c : cases)
        for (const int error : {ENOSPC, EIO})
        {
            SCOPED_TRACE(std::string(c.name) + (error == EIO ? ", EIO" : ", ENOSPC"));
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                std::filesystem::remove_all(entry.path());
            TRaised raised;
            std::vector<std::uint16_t> queued{1, 2};
            {
                TPacAlarmDB db(folder.FlashFiles(), 10);
                raised.Attach(db);
                ASSERT_TRUE(Add(db, 1, 1));
                ASSERT_TRUE(Add(db, 1, 2));
                if (c.step == T_Step::Ack)
                    Hand(db, 1, 1);
                std::vector<int> handles;
                if (c.target == T_Target::Flash)
                    handles = HandlesOf({folder.FlashFiles()[0], folder.FlashFiles()[1]});
                else
                    for (int next = NextHandle(), n = 0; n < 3; ++n)
                        handles.push_back(next + n);
                ASSERT_FALSE(handles.empty());
                std::vector<std::uint16_t> result;
                const auto step = [&]
                {
                    switch (c.step)
                    {
                    case T_Step::Add:
                        if (Add(db, 1, 3))
                            result.push_back(3);
                        break;
                    case T_Step::Hand:
                    {
                        // Refused, as it says.
                        TPacAlarm* alarm = db.GetPendingAlarm(1);
                        alarm->status = TPacAlarm::transmitting;
                        T_AlarmEntry copy = alarm->entry;
                        EXPECT_FALSE(db.TransmittingAlarm(1, 1, &copy));
                        break;
                    }
                    case T_Step::Ack:
                        if (std::unique_ptr<TPacAlarm> acked{db.AckAlarm(1, 1, 1)})
                            result.push_back(1);
                        db.FlushHistory();
                        break;
                    }
                };
                // The calls in a list the filter takes.
                bool filtered = false;
                switch (c.calls.size())
                {
                case 2:
                    filtered = WithRefusedSyscalls({c.calls[0], c.calls[1]}, error, step, handles);
                    break;
                default:
                    filtered =
                        WithRefusedSyscalls({c.calls[0], c.calls[1], c.calls[2]}, error, step, handles);
                }
                if (!filtered)
                    GTEST_SKIP() << "system call filters are not allowed here";
                if (c.step == T_Step::Add)
                {
                    EXPECT_EQ(result, std::vector<std::uint16_t>{3})
                        << "an add refused though a copy took it";
                }
                else if (c.step == T_Step::Ack)
                {
                    EXPECT_EQ(result, std::vector<std::uint16_t>{1});
                }
                for (std::uint16_t ref : result)
                    if (c.step == T_Step::Add)
                        queued.push_back(ref);
                    else
                        std::erase(queued, ref);
            }
            EXPECT_GE(raised.Count(c.raised), 1u) << "the failure was not raised as such";
            for (int start = 1; start <= 2; ++start)
            {
                TPacAlarmDB again(folder.FlashFiles(), 10);
                EXPECT_EQ(Queue(again, 1), queued) << "start " << start;
                EXPECT_EQ(again.CurrentRef(1), c.step == T_Step::Add ? 4 : 3) << "start " << start;
            }
        }
}

// Each record of the pending and transmitting files cut, or zeroed before or after every
// 4-byte boundary, or with one bit of a field flipped: the start takes no part of it for an
// alarm, and queues every alarm whose flash copy is whole, once, as it was queued.
TEST_F(AlarmStoreRecoveryTest, ATornOrDamagedRecordMakesNoPhantomNoDuplicateAndLosesNoAlarm)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        for (std::uint16_t ref = 1; ref <= 3; ++ref)
            ASSERT_TRUE(Add(db, 1, ref));
        Hand(db, 1, 1);
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files[entry.path().string()] = TAlarmFolder::Contents(entry.path().string());
    // Three records and a header in one file, one and the same header in the other.
    const std::string pending = TPacAlarmDB::PendingFile(1), sent = TPacAlarmDB::TransmittingFile(1);
    const std::size_t record = (files[pending].size() - files[sent].size()) / 2;
    const std::size_t header = files[sent].size() - record;
    ASSERT_GE(record, T_AlarmEntry::size);

    struct T_Damage
    {
        std::string name;
        std::function<void(std::string&, std::size_t)> apply;
    };
    std::vector<T_Damage> damages;
    for (std::size_t at = 0; at < record; at += 4)
    {
        damages.push_back({"cut at " + std::to_string(at),
                           [at](std::string& f, std::size_t from) { f.resize(from + at); }});
        damages.push_back({"zeros from " + std::to_string(at), [at, record](std::string& f, std::size_t from)
                           {
                               std::fill(f.begin() + static_cast<long>(from + at),
                                         f.begin() + static_cast<long>(from + record), '\0');
                           }});
        damages.push_back({"zeros before " + std::to_string(at + 4), [at](std::string& f, std::size_t from) {
                               std::fill(f.begin() + static_cast<long>(from),
                                         f.begin() + static_cast<long>(from + at + 4), '\0');
                           }});
    }
    // A bit of each field: both stamps' seconds and microseconds, address, account, both bytes
    // of the reference, the text and its end, and the check.
    for (const std::size_t at : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 25u, 26u, 33u, 108u})
        for (const unsigned char bit : {0x01, 0x80})
            damages.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at),
                               [at, bit](std::string& f, std::size_t from)
                               {
                                   if (from + at < f.size())
                                       f[from + at] = static_cast<char>(f[from + at] ^ bit);
                               }});
    struct T_Target
    {
        std::string file;
        std::size_t index;
    };
    const T_Target targets[] = {{pending, 0}, {pending, 1}, {pending, 2}, {sent, 0}};
    for (const T_Target& target : targets)
        for (const T_Damage& damage : damages)
        {
            SCOPED_TRACE(target.file + " record " + std::to_string(target.index) + ", " + damage.name);
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                std::filesystem::remove_all(entry.path());
            for (const auto& [name, bytes] : files)
                files::Write(name, bytes);
            std::string bytes = files.at(target.file);
            damage.apply(bytes, header + target.index * record);
            files::Write(target.file, bytes);
            for (int start = 1; start <= 2; ++start)
            {
                TPacAlarmDB db(folder.FlashFiles(), 10);
                ASSERT_EQ(Queue(db, 1), Refs(1, 3)) << "start " << start;
                for (TPacAlarm* a = db.List(1)->GetFirst(); a; a = a->Next())
                {
                    EXPECT_EQ(std::string(a->entry.text), files::Alarm(a->entry.ref).text);
                    EXPECT_EQ(a->entry.account, 1u);
                }
                EXPECT_EQ(db.CurrentRef(1), 4) << "start " << start;
            }
        }
}

// Under a frozen clock two paths' alarms of the same reference tell apart only by their path:
// path 1's acknowledgement is no acknowledgement of path 3's alarm, nor is its backup's (2).
TEST_F(AlarmStoreRecoveryTest, AnAcknowledgementCountsForItsOwnPathAndTheBackupsOfIt)
{
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        ASSERT_TRUE(Add(db, 1, 1));
        ASSERT_TRUE(Add(db, 1, 2));
        ASSERT_TRUE(Add(db, 3, 1));
        ASSERT_TRUE(Add(db, 3, 2));
        Deliver(db, 1, 1);
        // Alarm 2 of path 1 acknowledged through its backup, 2.
        Deliver(db, 1, 2);
        db.FlushHistory();
    }
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), std::vector<std::uint16_t>{}) << "start " << start;
        EXPECT_EQ(Queue(again, 3), Refs(1, 2)) << "start " << start;
    }
}

// A history file stays plain records whatever its length, also one of a length that a file of
// checked records could have (26 records: the header and 25 checked ones): its
// acknowledgements count.
TEST_F(AlarmStoreRecoveryTest, AHistoryOfAnyLengthIsReadAsPlainRecords)
{
    std::vector<T_AlarmEntry> history;
    for (std::uint16_t ref = 26; ref >= 1; --ref)
        history.push_back(files::Alarm(ref));
    ASSERT_EQ(history.size() * T_AlarmEntry::size, 8 + 25 * (T_AlarmEntry::size + 4));
    ASSERT_TRUE(TPacAlarmDB::WriteHistory(TPacAlarmDB::HistoryFile(1), history));
    files::WritePending(1, {5, 27});
    TPacAlarmDB db(folder.FlashFiles(), 30);
    EXPECT_EQ(Queue(db, 1), std::vector<std::uint16_t>{27});
}

// An alarm handed to a backup and then to its primary (a reconnect poll that clears the
// primary's FTC), back and forth and retried, has one transmitting record, whichever dialer
// holds it, and its acknowledgement takes that out: after more alarms than the flash holds, its
// acknowledgement long recycled and gone from the histories, a start does not queue it again,
// and no transmitting file held more records than the queue's capacity on the way.
TEST_F(AlarmStoreRecoveryTest, AnAlarmHandedToTheBackupAndThenToItsPrimaryIsNotSentAgainAfterALongRun)
{
    constexpr unsigned char capacity = 4;
    const auto held = [](unsigned short dialer)
    {
        std::vector<T_AlarmEntry> records;
        TPacAlarmDB::ReadRecords(TPacAlarmDB::TransmittingFile(dialer), records);
        return records.size();
    };
    std::size_t most = 0;
    const auto note = [&] { most = std::max({most, held(1), held(2)}); };
    const auto last = static_cast<std::uint16_t>(2 * files::slotsPerPartition + 20);
    {
        TPacAlarmDB db(folder.FlashFiles(), capacity);
        for (std::uint16_t ref = 1; ref <= 3; ++ref)
            ASSERT_TRUE(Add(db, 1, ref));
        for (const unsigned short dialer : {2, 2, 1, 1, 2, 1, 2, 2, 1, 1, 1, 2, 1})
        {
            Hand(db, 1, dialer);
            note();
            EXPECT_EQ(held(1) + held(2), 1u) << "handed to " << dialer;
        }
        std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 1, 1));
        ASSERT_NE(acked, nullptr);
        EXPECT_EQ(held(1) + held(2), 0u);
        for (std::uint16_t ref = 4; ref <= last; ++ref)
        {
            ASSERT_TRUE(Add(db, 1, ref));
            Deliver(db, 1, ref % 2 ? 1 : 2);
            note();
        }
        db.FlushHistory();
    }
    EXPECT_LE(most, capacity);
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), capacity);
        EXPECT_EQ(Queue(again, 1), Refs(last - 1, last)) << "start " << start;
    }
}

// An alarm handed from one dialer to another leaves the first one's transmitting file; when that
// file cannot be rewritten, the hand-over goes on (the new record is written) and says so.
TEST_F(AlarmStoreRecoveryTest, ATransmittingFileThatCannotLetGoOfAnAlarmHandedOnIsRaised)
{
    TRaised raised;
    TPacAlarmDB db(folder.FlashFiles(), 10);
    raised.Attach(db);
    ASSERT_TRUE(Add(db, 1, 1));
    Hand(db, 1, 2);
    T_AlarmEntry copy = db.GetPendingAlarm(1)->entry;
    bool handed = false;
    // Its one record out, the file is emptied in place.
    if (!WithRefusedSyscalls({SYS_ftruncate}, EIO, [&] { handed = db.TransmittingAlarm(1, 1, &copy); }))
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_TRUE(handed);
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RecordNotWritten), 1u);
}

// A start empties the transmitting files only once the pending files and the flash hold what
// they held: a flash that cannot be synced keeps them, and a file that cannot be emptied is
// raised. Either way the next start finds the queue as it was.
TEST_F(AlarmStoreRecoveryTest, AStartEmptiesTheTransmittingFilesOnlyOnceTheFlashIsSyncedAndSaysWhenItCannot)
{
    struct T_Case
    {
        const char* name;
        long call;
        T_FlashAlarmEvent raised;
    };
    const T_Case cases[] = {
        {"flash not synced", SYS_fsync, T_FlashAlarmEvent::PartitionNotSynced},
        {"file not emptied", SYS_ftruncate, T_FlashAlarmEvent::RecordNotWritten},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            ASSERT_TRUE(Add(db, 1, 1));
            ASSERT_TRUE(Add(db, 1, 2));
            Hand(db, 1, 1);
        }
        // The next start writes the queue to the flash again. Not where ftruncate fails: new
        // partitions are made with it, and a start that cannot open one empties nothing.
        if (c.call != SYS_ftruncate)
        {
            std::filesystem::remove(folder.FlashFiles()[0]);
            std::filesystem::remove(folder.FlashFiles()[1]);
        }
        const std::string sent = TPacAlarmDB::TransmittingFile(1);
        const std::string before = TAlarmFolder::Contents(sent);
        ASSERT_FALSE(before.empty());
        std::unique_ptr<TPacAlarmDB> db;
        if (!WithRefusedSyscalls({c.call}, EIO,
                                 [&] { db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10); }))
            GTEST_SKIP() << "system call filters are not allowed here";
        TRaised raised;
        raised.Attach(*db);
        EXPECT_EQ(Queue(*db, 1), Refs(1, 2));
        EXPECT_GE(raised.Count(c.raised), 1u);
        EXPECT_EQ(TAlarmFolder::Contents(sent), before);
        db.reset();
        for (int start = 1; start <= 2; ++start)
        {
            TPacAlarmDB again(folder.FlashFiles(), 10);
            EXPECT_EQ(Queue(again, 1), Refs(1, 2)) << "start " << start;
            EXPECT_EQ(TAlarmFolder::Contents(sent), "") << "start " << start;
        }
    }
}

// An alarm put back goes to the head of its pending file, rewritten without the stale records:
// a file that cannot be read is left as it is rather than rewritten with the alarm alone, and a
// rewrite that fails is raised. The queue stays as it was, also for the next start.
TEST_F(AlarmStoreRecoveryTest, APendingFileThatCannotTakeAnAlarmPutBackIsLeftAsItIsAndRaised)
{
    struct T_Case
    {
        const char* name;
        std::function<bool(const std::function<void()>&)> refused;
    };
    const T_Case cases[] = {
        {"not read", [](const std::function<void()>& work)
         { return WithRefusedSyscalls({SYS_read}, EIO, work, {NextHandle()}); }},
        {"not replaced",
         [](const std::function<void()>& work) {
             return WithRefusedSyscalls({SYS_rename, SYS_renameat, SYS_renameat2}, EIO, work);
         }},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        const std::string pending = TPacAlarmDB::PendingFile(1);
        {
            TRaised raised;
            TPacAlarmDB db(folder.FlashFiles(), 10);
            raised.Attach(db);
            for (std::uint16_t ref = 1; ref <= 3; ++ref)
                ASSERT_TRUE(Add(db, 1, ref));
            // Its record stays in the pending file, stale, behind the queued ones.
            Deliver(db, 1, 1);
            Hand(db, 1, 1);
            // The history's own thread would otherwise race for the handle the refusal names.
            db.FlushHistory();
            const std::string before = TAlarmFolder::Contents(pending);
            if (!c.refused([&] { EXPECT_FALSE(db.RemoveTransmittingAlarm(1, 1)); }))
                GTEST_SKIP() << "system call filters are not allowed here";
            EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RecordNotWritten), 1u);
            EXPECT_EQ(TAlarmFolder::Contents(pending), before);
            EXPECT_EQ(Queue(db, 1), Refs(2, 3));
            EXPECT_EQ(db.GetPendingAlarm(1)->status, TPacAlarm::pending);
        }
        for (int start = 1; start <= 2; ++start)
        {
            TPacAlarmDB again(folder.FlashFiles(), 10);
            EXPECT_EQ(Queue(again, 1), Refs(2, 3)) << "start " << start;
        }
    }
}

// A pending file that does not end on a whole record takes the next alarm by a rewrite: when it
// cannot be read that rewrite would hold the new alarm alone, so the file is left as it is and the
// alarm kept by its flash copy, as for any record not written.
TEST_F(AlarmStoreRecoveryTest, APendingFileCutShortThatCannotBeReadIsNotRewrittenWithTheNextAlarmAlone)
{
    const std::string pending = TPacAlarmDB::PendingFile(1);
    TRaised raised;
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        raised.Attach(db);
        ASSERT_TRUE(Add(db, 1, 1));
        ASSERT_TRUE(Add(db, 1, 2));
        const std::string before = TAlarmFolder::Contents(pending) + "torn";
        files::Write(pending, before);
        bool added = false;
        if (!WithRefusedSyscalls({SYS_read}, EIO, [&] { added = Add(db, 1, 3); }, {NextHandle()}))
            GTEST_SKIP() << "system call filters are not allowed here";
        EXPECT_TRUE(added);
        EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RecordNotWritten), 1u);
        EXPECT_EQ(TAlarmFolder::Contents(pending), before);
    }
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), Refs(1, 3)) << "start " << start;
    }
}

// A pending file that a start could not read is read again at each call: once it reads, the
// alarms only it holds join the queue in reference order, but for one acknowledged meanwhile, and
// the file holds the queue again.
TEST_F(AlarmStoreRecoveryTest, APendingFileAStartCouldNotReadJoinsItsAlarmsToTheQueueOnceItReads)
{
    files::WriteFlash(folder.FlashFiles(), {files::Queued(2), files::Queued(4)});
    files::WritePending(1, {1, 2, 3, 4});
    std::unique_ptr<TPacAlarmDB> db = StartUnread(folder);
    if (!db)
        GTEST_SKIP() << "system call filters are not allowed here";
    TRaised raised;
    raised.Attach(*db);
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RecordsNotRead), 1u);
    EXPECT_EQ(Queue(*db, 1), (std::vector<std::uint16_t>{2, 4}));
    ASSERT_TRUE(WithRefusedSyscalls({SYS_read}, EIO,
                                    [&]
                                    {
                                        Deliver(*db, 1, 1);
                                        EXPECT_TRUE(Add(*db, 1, 5));
                                    }));
    db->FlushHistory();
    EXPECT_EQ(Queue(*db, 1), (std::vector<std::uint16_t>{4, 5})) << "still unread";
    ASSERT_NE(db->GetPendingAlarm(1), nullptr);
    EXPECT_EQ(Queue(*db, 1), (std::vector<std::uint16_t>{1, 3, 4, 5}));
    EXPECT_EQ(db->GetPendingAlarm(1)->entry.ref, 1u) << "the oldest goes first";
    db.reset();
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{1, 3, 4, 5})) << "start " << start;
    }
}

// A partition that a start could not open is tried again at each call: once it opens, the
// alarm only its copy held joins the queue in reference order, and the copy of one acknowledged
// meanwhile is marked so.
TEST_F(AlarmStoreRecoveryTest, APartitionAStartCouldNotOpenJoinsItsAlarmsToTheQueueOnceItOpens)
{
    files::WriteFlash(folder.FlashFiles(), {files::Queued(1), files::Queued(2), files::Queued(3)});
    files::WritePending(1, {2, 3});
    std::unique_ptr<TPacAlarmDB> db;
    TRaised raised;
    {
        // Held by another: not opened at the start, nor while held.
        TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
        ASSERT_TRUE(holder.IsOpen());
        db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
        raised.Attach(*db);
        EXPECT_EQ(raised.Count(T_FlashAlarmEvent::PartitionNotOpened), 1u);
        EXPECT_EQ(Queue(*db, 1), Refs(2, 3));
        Deliver(*db, 1, 1);
        EXPECT_EQ(Queue(*db, 1), Refs(3, 3));
    }
    ASSERT_NE(db->GetPendingAlarm(1), nullptr);
    EXPECT_EQ(Queue(*db, 1), (std::vector<std::uint16_t>{1, 3}));
    EXPECT_EQ(db->GetPendingAlarm(1)->entry.ref, 1u) << "the oldest goes first";
    db.reset();
    {
        // Its copy in A is marked acknowledged, not left queued for a recycle to carry on.
        TFlashAlarm flash(folder.FlashFiles());
        const std::vector<TFlashAlarm::T_Found> entries = flash.Entries();
        EXPECT_FALSE(std::any_of(entries.begin(), entries.end(),
                                 [](const TFlashAlarm::T_Found& found)
                                 { return found.status == FLASH_ALARM_QUEUED && found.record.ref == 2; }));
    }
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{1, 3})) << "start " << start;
    }
}

// A start rewrites a pending file that differs from the queue it rebuilt: one it cannot read is
// left as it is rather than rewritten without the alarms it holds, and nothing that only it
// holds goes; the next start that reads it queues them all.
TEST_F(AlarmStoreRecoveryTest, APendingFileAStartCannotReadIsNotRewrittenWithoutItsAlarms)
{
    files::WriteFlash(folder.FlashFiles(), {files::Queued(4)});
    files::WritePending(1, {1, 2, 3});
    const std::string pending = TPacAlarmDB::PendingFile(1);
    const std::string before = TAlarmFolder::Contents(pending);
    std::unique_ptr<TPacAlarmDB> db = StartUnread(folder);
    if (!db)
        GTEST_SKIP() << "system call filters are not allowed here";
    TRaised raised;
    raised.Attach(*db);
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::RecordsNotRead), 1u);
    EXPECT_EQ(TAlarmFolder::Contents(pending), before);
    db.reset();
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), Refs(1, 4)) << "start " << start;
    }
}

namespace
{
// Holds a record file unreadable (a folder in its place) until let go, then puts it back as it was.
class TUnreadable
{
public:
    explicit TUnreadable(std::string file) : m_file(std::move(file)), m_bytes(TAlarmFolder::Contents(m_file))
    {
        std::filesystem::remove(m_file);
        std::filesystem::create_directory(m_file);
    }
    ~TUnreadable() { LetGo(); }
    void LetGo()
    {
        if (!std::filesystem::is_directory(m_file))
            return;
        std::filesystem::remove(m_file);
        files::Write(m_file, m_bytes);
    }

private:
    std::string m_file;
    std::string m_bytes;
};

std::vector<std::string> QueuedBytes(TPacAlarmDB& db, unsigned short path)
{
    std::vector<std::string> queued;
    if (TPacAlarmList* list = db.List(path))
        for (TPacAlarm* a = list->GetFirst(); a; a = a->Next())
        {
            unsigned char bytes[T_AlarmEntry::size];
            a->entry.ToBytes(bytes);
            queued.emplace_back(reinterpret_cast<const char*>(bytes), sizeof bytes);
        }
    return queued;
}
} // namespace

// A flash copy with one bit flipped anywhere is never queued nor sent: it fails its check, its
// partition is set aside and raised, and the alarm comes from its record, at once or, where the
// pending file cannot be read at the start, once it reads; the store's entries stay whole after.
TEST_F(AlarmStoreRecoveryTest, AFlashCopyWithOneBitFlippedIsNeverQueuedAndItsRecordJoinsAsItself)
{
    struct T_Field
    {
        const char* name;
        std::size_t offset; // in the entry: status, filler, path, then the record
        unsigned char mask;
    };
    const T_Field fields[] = {
        {"status", 0, 0x02},
        {"filler", 1, 0x40},
        {"path", 2, 0x02},
        {"first seconds", 4 + 0, 0x01},
        {"first microseconds", 4 + 4, 0x08},
        {"second seconds", 4 + 8, 0x10},
        {"second microseconds", 4 + 12, 0x04},
        {"address", 4 + 16, 0x01},
        {"account", 4 + 20, 0x80},
        {"reference", 4 + 24, 0x10},
        // "alarm 2" read as "alarm 3".
        {"text", 4 + 26 + 6, 0x01},
        {"text past its end", 4 + 26 + 40, 0x20},
        {"check", TFlashAlarm::entrySize - 1, 0x01},
    };
    for (const bool pendingReads : {true, false})
        for (const T_Field& field : fields)
        {
            SCOPED_TRACE(std::string(field.name) +
                         (pendingReads ? ", pending file read" : ", pending file unread"));
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                std::filesystem::remove_all(entry.path());
            std::vector<std::string> queued;
            {
                TPacAlarmDB db(folder.FlashFiles(), 10);
                for (std::uint16_t ref = 1; ref <= 3; ++ref)
                    ASSERT_TRUE(Add(db, 1, ref));
                queued = QueuedBytes(db, 1);
            }
            // Alarm 2's copy is slot 1 of partition A.
            FlipByte(folder.FlashFiles()[0], files::SlotOffset(1) + 3 + field.offset, field.mask);
            TUnreadable unread(TPacAlarmDB::PendingFile(1));
            if (pendingReads)
                unread.LetGo();
            TRaised raised;
            {
                TPacAlarmDB db(folder.FlashFiles(), 10);
                raised.Attach(db);
                EXPECT_GE(raised.Count(T_FlashAlarmEvent::PartitionSetAside), 1u);
                for (auto* list = static_cast<TPacAlarmList*>(db.GetFirst()); list; list = list->Next())
                    EXPECT_TRUE(list->Index() == 1 || list->Size() == 0) << "PAC" << list->Index();
                if (!pendingReads)
                {
                    const std::vector<std::string> whole = {queued[0], queued[2]};
                    EXPECT_EQ(QueuedBytes(db, 1), whole) << "only the copies that prove themselves";
                    unread.LetGo();
                }
                ASSERT_NE(db.GetPendingAlarm(1), nullptr);
                EXPECT_EQ(QueuedBytes(db, 1), queued) << "each as queued";
            }
            for (int start = 1; start <= 2; ++start)
            {
                TPacAlarmDB again(folder.FlashFiles(), 10);
                EXPECT_EQ(QueuedBytes(again, 1), queued) << "start " << start;
                for (TPacAlarm* a = again.List(1)->GetFirst(); a; a = a->Next())
                    EXPECT_GE(a->flashSlot, 0) << a->entry.ref;
            }
        }
}

// Partitions an earlier version wrote, whose entries carry no check, are read as they are.
TEST_F(AlarmStoreRecoveryTest, APartitionOfEntriesWithoutTheirCheckIsReadAsItIs)
{
    std::string a = files::Partition({files::Queued(1), files::Report(7), files::Queued(2)});
    for (int slot = 0; slot < 3; ++slot)
    {
        const std::size_t entry = files::SlotOffset(slot) + 3;
        a[entry + 1] = 0;
        a[entry + TFlashAlarm::entrySize - 2] = a[entry + TFlashAlarm::entrySize - 1] = 0;
    }
    files::Write(folder.FlashFiles()[0], a);
    files::Write(folder.FlashFiles()[1], files::Partition({}));
    TRaised raised;
    TPacAlarmDB db(folder.FlashFiles(), 10);
    raised.Attach(db);
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::PartitionSetAside), 0u);
    EXPECT_EQ(Queue(db, 1), Refs(1, 2));
    EXPECT_EQ(std::string(db.List(1)->GetFirst()->entry.text), files::Alarm(1).text);
    EXPECT_EQ(db.CurrentRef(9), 8u);
}

// While a pending file stays unread (from the start on, or from a moment in the run), alarm after
// alarm is queued and acknowledged: the history stays within its bound, and once the file reads no
// acknowledged alarm comes back, then or at a restart.
TEST_F(AlarmStoreRecoveryTest, AHistoryStaysWithinItsBoundWhileAPendingFileStaysUnread)
{
    constexpr unsigned char capacity = 10;
    // One path with queued alarms, one dialer with a history.
    constexpr std::size_t bound = capacity * (1 + 1 + 1);
    for (const bool fromTheStart : {true, false})
    {
        SCOPED_TRACE(fromTheStart ? "unread from the start" : "unread from a moment in the run");
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        {
            TPacAlarmDB db(folder.FlashFiles(), capacity);
            for (std::uint16_t ref = 1; ref <= 3; ++ref)
                ASSERT_TRUE(Add(db, 1, ref));
            Deliver(db, 1, 1);
            Deliver(db, 1, 1);
        }
        {
            std::optional<TUnreadable> unread;
            if (fromTheStart)
                unread.emplace(TPacAlarmDB::PendingFile(1));
            TPacAlarmDB db(folder.FlashFiles(), capacity);
            if (!fromTheStart)
                unread.emplace(TPacAlarmDB::PendingFile(1));
            std::uint16_t ref = 4;
            for (int cycle = 0; cycle < 300; ++cycle, ++ref)
            {
                ASSERT_TRUE(Add(db, 1, ref)) << ref;
                Deliver(db, 1, 1);
            }
            Deliver(db, 1, 1);
            db.FlushHistory();
            EXPECT_LE(TAlarmFolder::Contents(TPacAlarmDB::HistoryFile(1)).size(), bound * T_AlarmEntry::size);
            unread->LetGo();
            EXPECT_EQ(db.GetPendingAlarm(1), nullptr) << "none of them back";
        }
        for (int start = 1; start <= 2; ++start)
        {
            TPacAlarmDB again(folder.FlashFiles(), capacity);
            EXPECT_EQ(Queue(again, 1), std::vector<std::uint16_t>{}) << "start " << start;
        }
    }
}

// A start that cannot open the partition proving an acknowledgement queues the alarm again, as
// it says. Once the partition opens, reports that write the flash over do not drop that proof:
// the next start that reads everything does not queue the alarm.
TEST_F(AlarmStoreRecoveryTest, AProofAPartitionOpenedLateShowsOutlivesTheRun)
{
    files::WriteFlash(folder.FlashFiles(), {},
                      {{0xFF, FLASH_ALARM_SUPERSEDED, 1, files::Alarm(5)},
                       {0xFF, FLASH_ALARM_ACKED, 1, files::Alarm(5)},
                       files::Queued(6)});
    files::WritePending(1, {5, 6});
    auto holder = std::make_unique<TFlash>(folder.FlashFiles()[1], TFlashAlarm::partitionSize);
    ASSERT_TRUE(holder->IsOpen());
    auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
    TRaised raised;
    raised.Attach(*db);
    EXPECT_EQ(raised.Count(T_FlashAlarmEvent::PartitionNotOpened), 1u);
    EXPECT_EQ(Queue(*db, 1), (std::vector<std::uint16_t>{5, 6})) << "queued again, as said";
    holder.reset();
    ASSERT_NE(db->GetPendingAlarm(1), nullptr);
    const int per = db->Flash()->EntriesPerPartition();
    for (int i = 0; i < 3 * per; ++i)
        static_cast<void>(
            db->StoreAckedAlarm(2, "report", 0x99, nullptr, static_cast<unsigned short>(1000 + i)));
    db->FlushHistory();
    db.reset();
    for (int start = 1; start <= 2; ++start)
    {
        TPacAlarmDB again(folder.FlashFiles(), 10);
        EXPECT_EQ(Queue(again, 1), (std::vector<std::uint16_t>{6})) << "start " << start;
    }
}
