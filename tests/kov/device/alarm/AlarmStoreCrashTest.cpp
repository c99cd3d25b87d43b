// The alarm store killed at every system call that changes one of its files, in scenarios that
// take it through queueing, handing on, acknowledging, recycling partitions and starting after
// damage: whatever the point, the store reopened (twice) holds every alarm queued and not yet
// acknowledged exactly once, in order, and its reference counter never goes back. Each of those
// calls failing instead (EIO) loses no alarm either; an acknowledgement whose failure the store
// raised may bring its alarm back.

#include "kov/device/alarm/PacAlarmDB.h"

#include "AlarmStoreFiles.h"
#include "AlarmTestSupport.h"
#include "tests/support/CrashPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;
namespace files = AlarmStoreFiles;

namespace
{
constexpr unsigned short path = 1;
// A backup of path 1 with an account of its own: what it sends is not the queued entry.
constexpr unsigned short backup = 2;
constexpr std::uint32_t backupAccount = 0x2222;
constexpr std::size_t most = 64;

// What the child got done, in memory it shares with the test: an alarm counts as queued once
// its AddAlarm returned, as acknowledged once its AckAlarm did; the one in between at the kill
// may go either way, and so may one whose acknowledgement raised a failure.
struct T_Progress
{
    std::uint16_t added[most];
    std::size_t addedCount;
    std::uint16_t adding;
    std::uint16_t acked[most];
    std::size_t ackedCount;
    std::uint16_t acking;
    std::uint16_t unsure[most];
    std::size_t unsureCount;
    std::size_t events;
};

class TSharedProgress
{
public:
    TSharedProgress()
        : m_progress(static_cast<T_Progress*>(
              ::mmap(nullptr, sizeof(T_Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~TSharedProgress() { ::munmap(m_progress, sizeof(T_Progress)); }
    T_Progress& operator*() const { return *m_progress; }
    T_Progress* operator->() const { return m_progress; }

private:
    T_Progress* m_progress;
};

// The store as the scenario drives it, noting its progress.
class TDriver
{
public:
    TDriver(TAlarmFolder& folder, T_Progress& progress, unsigned char capacity)
        : m_folder(folder), m_progress(progress), m_capacity(capacity)
    {
        Open();
    }

    void Open()
    {
        m_db = std::make_unique<TPacAlarmDB>(m_folder.FlashFiles(), m_capacity);
        m_db->SetEventHandler([this](T_FlashAlarmEvent, const std::string&) { ++m_progress.events; });
    }
    void Close() { m_db.reset(); }

    bool Add(std::uint16_t ref)
    {
        m_progress.adding = ref;
        T_AlarmEntry record = files::Alarm(ref);
        const bool added = m_db->AddAlarm(path, &record, true) != nullptr;
        if (added)
            m_progress.added[m_progress.addedCount++] = ref;
        m_progress.adding = 0;
        return added;
    }
    // The head of the queue handed to the dialer, as the manager hands it: a copy with the
    // dialer's account.
    bool Hand(unsigned short dialer = backup)
    {
        TPacAlarm* alarm = m_db->GetPendingAlarm(path);
        if (!alarm)
            return false;
        alarm->status = TPacAlarm::transmitting;
        T_AlarmEntry copy = alarm->entry;
        if (dialer == backup)
            copy.account = backupAccount;
        return m_db->TransmittingAlarm(path, dialer, &copy);
    }
    bool Ack(unsigned short dialer = backup)
    {
        TPacAlarm* alarm = m_db->GetPendingAlarm(path);
        if (!alarm)
            return false;
        const std::uint16_t ref = alarm->entry.ref;
        m_progress.acking = ref;
        const std::size_t events = m_progress.events;
        std::unique_ptr<TPacAlarm> acked(m_db->AckAlarm(path, dialer, ref));
        // The history goes out before anything else changes, so that every run makes its calls
        // in the same order.
        m_db->FlushHistory();
        if (acked)
            (m_progress.events != events ? m_progress.unsure[m_progress.unsureCount++]
                                         : m_progress.acked[m_progress.ackedCount++]) = ref;
        m_progress.acking = 0;
        return acked != nullptr;
    }
    bool PutBack(unsigned short dialer = backup) { return m_db->RemoveTransmittingAlarm(path, dialer); }
    // A test report through the backup, stored as sent.
    bool Report(std::uint16_t ref)
    {
        return m_db->StoreAckedAlarm(backup, "test", backupAccount, nullptr, ref);
    }

private:
    TAlarmFolder& m_folder;
    T_Progress& m_progress;
    unsigned char m_capacity;
    std::unique_ptr<TPacAlarmDB> m_db;
};

// Damage in one write, so that a kill leaves it whole or not at all.
void FlipByte(const std::string& file, std::size_t offset, unsigned char mask)
{
    const int handle = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    unsigned char byte = 0;
    if (handle >= 0 && ::pread(handle, &byte, 1, static_cast<off_t>(offset)) == 1)
    {
        byte = static_cast<unsigned char>(byte ^ mask);
        [[maybe_unused]] const ssize_t written = ::pwrite(handle, &byte, 1, static_cast<off_t>(offset));
    }
    if (handle >= 0)
        ::close(handle);
}

void Resize(const std::string& file, std::size_t size)
{
    [[maybe_unused]] const int done = ::truncate(file.c_str(), static_cast<off_t>(size));
}

std::string Show(const std::vector<std::uint16_t>& refs)
{
    std::ostringstream out;
    for (std::uint16_t ref : refs)
        out << ref << ' ';
    return out.str();
}

// What a stretch of a scenario starts from: the alarms queued, oldest first, and the newest
// reference counted out.
struct T_Start
{
    std::vector<std::uint16_t> queue;
    std::uint16_t newest;
};

// A stretch of a scenario: the damage done to the files while the store was stopped, then the
// steps of one run of the store, from its start on.
struct T_Stretch
{
    std::function<void()> damage;
    std::function<void(TDriver&)> steps;
};

// Every file of the folder, by name; a folder in it by its name and a slash.
using T_Files = std::map<std::string, std::string>;

class AlarmStoreCrashTest : public ::testing::Test
{
protected:
    T_Files Snapshot() const
    {
        T_Files files;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = TAlarmFolder::Contents(entry.path().string());
            else if (entry.is_directory())
                files[entry.path().filename().string() + "/"];
        return files;
    }

    // The folder as it was, and the progress of the last run forgotten.
    void Restore(const T_Files& files)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        for (const auto& [name, bytes] : files)
            if (name.ends_with('/'))
                std::filesystem::create_directory(folder.Path() + "/" + name);
            else
                files::Write(folder.Path() + "/" + name, bytes);
        *progress = T_Progress{};
    }

    // The queue the store must hold after the run: the alarms queued at the start and those
    // added, less those acknowledged, in order; the add and the acknowledgement under way at
    // the kill may have gone either way.
    void Check(const std::string& where, const T_Start& start)
    {
        std::set<std::uint16_t> must(start.queue.begin(), start.queue.end());
        std::set<std::uint16_t> may;
        for (std::size_t i = 0; i < progress->addedCount; ++i)
            must.insert(progress->added[i]);
        for (std::size_t i = 0; i < progress->ackedCount; ++i)
            must.erase(progress->acked[i]);
        if (progress->adding)
            may.insert(progress->adding);
        if (progress->acking)
        {
            must.erase(progress->acking);
            may.insert(progress->acking);
        }
        for (std::size_t i = 0; i < progress->unsureCount; ++i)
        {
            must.erase(progress->unsure[i]);
            may.insert(progress->unsure[i]);
        }
        std::uint16_t newest = start.newest;
        for (std::size_t i = 0; i < progress->addedCount; ++i)
            newest = std::max(newest, progress->added[i]);
        std::uint16_t counter = 0;
        for (int run = 1; run <= 2; ++run)
        {
            SCOPED_TRACE(where + ", start " + std::to_string(run));
            TPacAlarmDB db(folder.FlashFiles(), capacity);
            std::vector<std::uint16_t> queue;
            std::set<std::uint16_t> seen;
            if (TPacAlarmList* list = db.List(path))
                for (TPacAlarm* a = list->GetFirst(); a; a = a->Next())
                {
                    queue.push_back(a->entry.ref);
                    EXPECT_TRUE(seen.insert(a->entry.ref).second)
                        << "alarm " << a->entry.ref << " queued twice";
                    EXPECT_TRUE(must.count(a->entry.ref) || may.count(a->entry.ref))
                        << "alarm " << a->entry.ref << " is back though acknowledged or never queued";
                    EXPECT_EQ(a->entry.account, 1u)
                        << "alarm " << a->entry.ref << " requeued as the backup's copy";
                    EXPECT_EQ(std::string(a->entry.text), "alarm " + std::to_string(a->entry.ref));
                }
            for (std::uint16_t ref : must)
                EXPECT_TRUE(seen.count(ref)) << "alarm " << ref << " lost";
            EXPECT_TRUE(std::is_sorted(queue.begin(), queue.end())) << Show(queue);
            const std::uint16_t next = db.CurrentRef(path);
            EXPECT_GT(next, newest) << "the reference counter went back";
            EXPECT_GE(next, counter);
            counter = next;
            if (::testing::Test::HasFailure())
                return;
        }
    }

    // Each stretch killed at every call, and run with each call failing, from the files the
    // stretches before it left when run whole; the end of each is checked as well. A kill in a stretch leaves
    // what the same kill in the scenario run in one piece would, while the runs stay short: a run killed at
    // call n makes the n - 1 calls before it again. The newest reference counted out before is the newest of
    // those queued, unless given.
    void Run(const std::function<void()>& layOut, const std::vector<std::uint16_t>& before,
             const std::vector<T_Stretch>& stretches, std::uint16_t newest = 0)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        layOut();
        T_Files files = Snapshot();
        T_Start start{before,
                      std::max(newest, before.empty() ? std::uint16_t{0}
                                                      : *std::max_element(before.begin(), before.end()))};
        std::size_t points = 0;
        std::size_t failures = 0;
        for (std::size_t k = 0; k < stretches.size() && !::testing::Test::HasFailure(); ++k)
        {
            const std::string stretch = "stretch " + std::to_string(k + 1);
            if (stretches[k].damage)
            {
                Restore(files);
                stretches[k].damage();
                files = Snapshot();
            }
            const auto steps = [&]
            {
                TDriver driver(folder, *progress, capacity);
                stretches[k].steps(driver);
                return 0;
            };
            const std::size_t calls = ForEveryCrashPoint(
                folder.Path(), [&] { Restore(files); }, steps,
                [&](std::size_t n)
                {
                    if (!::testing::Test::HasFailure())
                        Check(stretch + ", killed at call " + std::to_string(n), start);
                });
            if (calls == 0)
                GTEST_SKIP() << "system calls cannot be traced here";
            points += calls;
            failures += ForEveryFailurePoint(
                folder.Path(), EIO, [&] { Restore(files); }, steps,
                [&](const TCrashPointRun& run)
                {
                    if (::testing::Test::HasFailure())
                        return;
                    EXPECT_EQ(run.exitCode, 0) << stretch;
                    Check(stretch + ", " + Described(run, EIO), start);
                });
            Restore(files);
            const TCrashPointRun whole = RunToCrashPoint(folder.Path(), 0, steps);
            ASSERT_EQ(whole.exitCode, 0) << stretch;
            files = Snapshot();
            for (std::size_t i = 0; i < progress->addedCount; ++i)
            {
                start.queue.push_back(progress->added[i]);
                start.newest = std::max(start.newest, progress->added[i]);
            }
            for (std::size_t i = 0; i < progress->ackedCount; ++i)
                std::erase(start.queue, progress->acked[i]);
            *progress = T_Progress{};
            Check(stretch + " run whole", start);
        }
        RecordProperty("crash points", static_cast<int>(points));
        RecordProperty("failure points", static_cast<int>(failures));
    }

    TAlarmFolder folder;
    TSharedProgress progress;
    // The most alarms queued, and so the length of a history.
    unsigned char capacity = 10;
};

// Both partitions full, alarms 1 and 2 queued in A, 3 in B past its invalidated first slot.
void BothFull(TAlarmFolder& folder)
{
    std::vector<files::T_Slot> a, b;
    for (int slot = 0; slot < files::slotsPerPartition; ++slot)
    {
        a.push_back(slot == 10 || slot == 20 ? files::Queued(slot == 10 ? 1 : 2)
                                             : files::Report(static_cast<std::uint16_t>(20000 + slot)));
        b.push_back(slot == 5
                        ? files::Queued(3)
                        : files::Report(static_cast<std::uint16_t>(10000 + slot), slot == 0 ? 0 : 0xFF));
    }
    files::WriteFlash(folder.FlashFiles(), a, b);
    files::WritePending(path, {1, 2, 3});
}
} // namespace

// After the add that fills A and recycles B (whose crash points are the test below's), an
// alarm is handed on, put back and handed on again, and the store starts with it handed on
// after a damaged valid byte (and acknowledges it), after a partition emptied to nothing, and
// after the set-aside with an alarm handed on.
TEST_F(AlarmStoreCrashTest, RefillRecycleDamageAndRestartsLoseNoAlarmAndSendNoneTwice)
{
    const char** flash = folder.FlashFiles();
    Run(
        [&]
        {
            files::RefillingPastAnInvalidatedFirstSlot(flash, 1);
            TDriver store(folder, *progress, capacity);
            store.Add(4);
        },
        {1, 2, 3, 4},
        {{nullptr,
          [](TDriver& store)
          {
              store.Hand();
              store.PutBack();
              store.Hand();
          }},
         // The valid byte of B's slot 2, which holds alarm 3 after the recycle.
         {[&] { FlipByte(flash[1], files::SlotOffset(2) + 2, 0x5A); },
          [](TDriver& store)
          {
              store.Hand();
              store.Ack();
          }},
         {[&] { Resize(flash[0], 0); }, [](TDriver& store) { store.Hand(); }},
         {nullptr, [](TDriver& store)
          {
              store.Hand();
              store.Ack();
              store.Add(5);
          }}});
}

// Both partitions full: the next add recycles both; then a queued entry that no longer matches
// its alarm and a partition one byte short.
TEST_F(AlarmStoreCrashTest, BothPartitionsRecycledAndDamagedLoseNoAlarmAndSendNoneTwice)
{
    const char** flash = folder.FlashFiles();
    Run([&] { BothFull(folder); }, {1, 2, 3},
        {{nullptr,
          [](TDriver& store)
          {
              store.Add(4);
              store.Hand();
              store.Ack();
              store.Add(5);
          }},
         // The queued time of alarm 2, queued in A's slot 1 after the recycle: the entry stands
         // for no alarm then, and the start writes alarm 2 back.
         {[&] { FlipByte(flash[0], files::SlotOffset(1) + 3 + 4 + 4, 0x10); },
          [](TDriver& store) { store.Hand(); }},
         {[&] { Resize(flash[0], files::partitionSize - 1); }, [](TDriver& store) { store.Add(6); }}});
}

// The first start after a damaged first slot sets A aside and rebuilds it: a stop anywhere in
// it loses nothing.
TEST_F(AlarmStoreCrashTest, AStopWhileADamagedPartitionIsSetAsideLosesNoAlarm)
{
    Run(
        [&]
        {
            std::vector<files::T_Slot> a;
            for (std::uint16_t ref = 1; ref <= 5; ++ref)
                a.push_back(files::Queued(ref));
            std::string bytes = files::Partition(a);
            bytes[1] = static_cast<char>(bytes[1] ^ 0x21);
            files::Write(folder.FlashFiles()[0], bytes);
            files::Write(folder.FlashFiles()[1], files::Partition({}));
            files::WritePending(path, {1, 2, 3, 4, 5});
        },
        {1, 2, 3, 4, 5}, {{nullptr, [](TDriver&) {}}});
}

// Alarms whose flash copies are their only records (their pending records never written), in
// a partition damaged in each way a start sets aside: that start, killed at each of its calls
// or failing at each, leaves them where the next start finds them. The new partition is made
// whole beside the old file before it takes its name; made in place, the copies lived only in
// the file set aside for a while, whose queued entries count only as twins of alarms being sent.
TEST_F(AlarmStoreCrashTest, AStartThatSetsAsideAPartitionHoldingTheOnlyCopiesLosesNoAlarm)
{
    struct T_Row
    {
        const char* damage;
        int partition;
        std::function<void(std::string&)> apply;
    };
    const std::vector<T_Row> rows = {
        {"a record that fails its check, A", 0,
         [](std::string& bytes) { bytes[files::SlotOffset(4) + 3 + 40] ^= 0x01; }},
        {"a record that fails its check, B", 1,
         [](std::string& bytes) { bytes[files::SlotOffset(4) + 3 + 40] ^= 0x01; }},
        {"a first slot of another tag", 0, [](std::string& bytes) { bytes[0] ^= 0x21; }},
        {"a file cut short in its last slot", 1,
         [](std::string& bytes) { bytes.resize(files::SlotOffset(4) + 50); }},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.damage);
        Run(
            [&]
            {
                std::string damaged = files::Partition({files::Report(7), files::Queued(1), files::Queued(2),
                                                        files::Queued(3), files::Report(9)});
                row.apply(damaged);
                files::Write(folder.FlashFiles()[row.partition], damaged);
                files::Write(folder.FlashFiles()[1 - row.partition], files::Partition({files::Report(8)}));
            },
            {1, 2, 3}, {{nullptr, [](TDriver&) {}}});
        if (HasFailure())
            return;
    }
}

// The add that fills A and recycles B, killed at each of its calls, after one that does not.
TEST_F(AlarmStoreCrashTest, TheAddThatFillsAPartitionLosesNoAlarmOfTheOther)
{
    Run([&] { files::RefillingPastAnInvalidatedFirstSlot(folder.FlashFiles(), 2); }, {1, 2, 3},
        {{nullptr, [](TDriver& store)
          {
              store.Add(4);
              store.Add(5);
          }}});
}

// Alarms handed on with others queued behind them keep their pending records, acknowledged or
// not: the starts find them in both files and with their acknowledgements; the stale ones go
// at a put-back, once as many as the queue holds have gathered, before a stored report, and
// when the last one is acknowledged.
TEST_F(AlarmStoreCrashTest, AlarmsHandedOnWithOthersBehindAndTheirStaleRecordsLoseNoneAndSendNoneTwice)
{
    capacity = 4;
    Run(
        [&]
        {
            files::WriteFlash(folder.FlashFiles(), {});
            TDriver store(folder, *progress, capacity);
            for (std::uint16_t ref = 1; ref <= 4; ++ref)
                store.Add(ref);
        },
        {1, 2, 3, 4},
        {{nullptr,
          [](TDriver& store)
          {
              store.Hand();
              store.Ack();
              store.Hand();
              store.Ack();
              store.Hand();
          }},
         // The start finds 1 and 2 acknowledged and 3 being sent, all still pending records.
         {nullptr,
          [](TDriver& store)
          {
              store.Add(5);
              store.Add(6);
              store.Hand();
              store.Ack();
              store.Hand();
              store.PutBack();
              store.Hand();
              store.Ack();
          }},
         {nullptr,
          [](TDriver& store)
          {
              store.Add(7);
              store.Add(8);
              store.Hand();
              store.Ack();
              store.Add(9);
              // The fourth stale record, with 9 behind it, takes them out.
              for (int n = 0; n < 3; ++n)
              {
                  store.Hand();
                  store.Ack();
              }
          }},
         {nullptr, [](TDriver& store)
          {
              store.Add(10);
              store.Hand();
              store.Ack();
              store.Report(100);
              while (store.Hand())
                  store.Ack();
          }}});
}

// A start that sets a damaged partition aside, killed at each of its calls, after an
// acknowledgement whose history write had not happened yet: the acknowledgement and the
// references of the file set aside count as the partition's did, so that neither the
// acknowledged alarm comes back nor the counter goes back.
TEST_F(AlarmStoreCrashTest, AStopWhileAPartitionIsSetAsideKeepsItsAcknowledgementsAndReferences)
{
    for (const bool both : {false, true})
    {
        SCOPED_TRACE(both ? "both acknowledged" : "one of two acknowledged");
        Run(
            [&]
            {
                {
                    TDriver store(folder, *progress, capacity);
                    store.Add(1);
                    store.Add(2);
                    store.Hand();
                    store.Ack();
                    if (both)
                    {
                        store.Hand();
                        store.Ack();
                    }
                }
                // The history write had not happened yet.
                std::filesystem::remove(TPacAlarmDB::HistoryFile(backup));
                // The status byte of the first queued entry: the start sets A aside.
                FlipByte(folder.FlashFiles()[0], files::SlotOffset(0) + 3, 0x21);
            },
            both ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>{2}, {{nullptr, [](TDriver&) {}}},
            2);
    }
}

// An alarm handed from its path's dialer to the backup and back again has one transmitting
// record, which each hand-over appends to the new holder's file and takes out of the old one's:
// an acknowledgement by either dialer, a put-back and a start in between lose no alarm and
// send none twice.
TEST_F(AlarmStoreCrashTest, AnAlarmHandedBetweenTheDialersLosesNoneAndSendsNoneTwice)
{
    Run(
        [&]
        {
            files::WriteFlash(folder.FlashFiles(), {});
            TDriver store(folder, *progress, capacity);
            for (std::uint16_t ref = 1; ref <= 3; ++ref)
                store.Add(ref);
        },
        {1, 2, 3},
        {{nullptr,
          [](TDriver& store)
          {
              store.Hand(path);
              store.Hand(backup);
              store.Hand(path);
              store.Ack(backup);
          }},
         {nullptr,
          [](TDriver& store)
          {
              store.Hand(backup);
              store.Hand(path);
              store.PutBack(path);
              store.Hand(backup);
              store.Hand(path);
              store.Ack(path);
          }},
         // The start finds alarm 3 with the backup.
         {nullptr,
          [](TDriver& store)
          {
              store.Hand(path);
              store.Hand(backup);
          }},
         {nullptr, [](TDriver& store)
          {
              store.Hand(path);
              store.Ack(backup);
              store.Add(4);
          }}});
}

// A start that could not open partition A, which alone holds alarm 1 (its pending record never
// written): the next call opens A and joins alarm 1 to the queue, writing its record, before
// the alarms are sent and a new one is queued. Killed at each call, and with each failing, no
// alarm is lost nor sent twice.
TEST_F(AlarmStoreCrashTest, APartitionOpenedAfterTheStartJoinsItsAlarmsAndLosesNone)
{
    Run(
        [&]
        {
            files::WriteFlash(folder.FlashFiles(), {files::Queued(1), files::Queued(2), files::Queued(3)});
            files::WritePending(path, {2, 3});
        },
        {1, 2, 3},
        {{nullptr, [this](TDriver& store)
          {
              store.Close();
              {
                  // Held by another while the store starts.
                  TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
                  store.Open();
              }
              store.Hand();
              store.Ack();
              store.Add(4);
              store.Hand();
              store.Ack();
          }}});
}

// A rescue file the start cannot read, whose one alarm the flash shows acknowledged: the add
// that fills A recycles B, reads the file then and removes it, as no alarm of it is left to
// save. Killed at each call, and with each failing, the alarm never comes back.
TEST_F(AlarmStoreCrashTest, ARescueFileReadOnlyAtARecycleThatHoldsNothingLeftGoesAndBringsNoAlarmBack)
{
    const std::string rescue = std::string(folder.FlashFiles()[0]) + ".queued";
    const std::string aside = rescue + ".aside";
    Run(
        [&]
        {
            const T_AlarmEntry acked = files::Alarm(1);
            std::vector<files::T_Slot> a{{0xFF, FLASH_ALARM_SUPERSEDED, path, acked},
                                         {0xFF, FLASH_ALARM_ACKED, path, acked},
                                         files::Queued(2)};
            while (static_cast<int>(a.size()) < files::slotsPerPartition - 1)
                a.push_back(files::Report(static_cast<std::uint16_t>(20000 + a.size())));
            files::WriteFlash(folder.FlashFiles(), a);
            files::WriteRescue(folder.FlashFiles(), {acked});
            files::WritePending(path, {2});
            // A folder in its place while the store starts.
            std::filesystem::rename(rescue, aside);
            std::filesystem::create_directory(rescue);
        },
        {2},
        {{nullptr,
          [&](TDriver& store)
          {
              if (::rmdir(rescue.c_str()) != 0 || ::rename(aside.c_str(), rescue.c_str()) != 0)
                  return;
              store.Add(3);
              store.Hand();
              store.Ack();
              store.Add(4);
          }}},
        1);
}

// A recycle of A whose one write was cut short in its erased part: past its entries lies the
// old queued copy of alarm 3, acknowledged since. The start erases it, and the adds after go
// where it was; killed at each call, and with each failing, alarm 3 never comes back.
TEST_F(AlarmStoreCrashTest, WhatAnEraseCutShortLeftPastTheEntriesNeverComesBack)
{
    Run(
        [&]
        {
            const T_AlarmEntry acked = files::Alarm(3);
            std::string a = files::Partition({files::Queued(1),
                                              files::Queued(2),
                                              {0xFF, FLASH_ALARM_SUPERSEDED, path, acked},
                                              {0xFF, FLASH_ALARM_ACKED, backup, acked}});
            const std::string old = files::Partition({files::Queued(3)});
            a.replace(files::SlotOffset(5), files::slotSize, old.substr(0, files::slotSize));
            files::Write(folder.FlashFiles()[0], a);
            files::Write(folder.FlashFiles()[1], files::Partition({}));
            files::WritePending(path, {1, 2});
        },
        {1, 2},
        {{nullptr,
          [](TDriver& store)
          {
              store.Add(4);
              store.Add(5);
              store.Hand();
              store.Ack();
          }}},
        3);
}
