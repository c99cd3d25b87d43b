// Failures that combine: each row runs the alarm store with calls failing where a full or a
// failing disk makes them fail, one after another, and then checks the store after a restart
// against what its caller was told: every alarm told queued and not told acknowledged is queued
// once, none told acknowledged or refused is, no two queued alarms share a reference, and the
// failure was raised.

#include "kov/device/alarm/PacAlarmDB.h"

#include "AlarmStoreFiles.h"
#include "AlarmTestSupport.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Flash.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace KovLibrary;
namespace files = AlarmStoreFiles;

namespace
{
enum class T_Told
{
    Queued,
    Acknowledged,
    Refused
};

void PrintTo(T_Told told, std::ostream* out)
{
    *out << (told == T_Told::Queued ? "queued" : told == T_Told::Refused ? "refused" : "acknowledged");
}

// One store through its restarts, and what its caller was told of each alarm (known by its
// account, which no two alarms share).
class TStoreRun
{
public:
    TStoreRun(TAlarmFolder& folder, TFakeClock& clock, unsigned char capacity)
        : m_folder(folder), m_clock(clock), m_capacity(capacity)
    {
    }

    TPacAlarmDB& Db() { return *m_db; }
    // Every event since the run began, and those since the last start.
    const TRaised& Raised() const { return m_raised; }
    std::vector<std::pair<T_FlashAlarmEvent, std::string>> SinceStart() const
    {
        return {m_raised.events.begin() + static_cast<std::ptrdiff_t>(m_started), m_raised.events.end()};
    }
    std::string FlashFile(int partition) const { return m_folder.FlashFiles()[partition]; }
    bool filtered{true};

    void Restart()
    {
        m_db.reset();
        m_started = m_raised.events.size();
        m_db = std::make_unique<TPacAlarmDB>(m_folder.FlashFiles(), m_capacity);
        m_raised.Attach(*m_db);
    }
    void Stop() { m_db.reset(); }
    // The start itself under the refusals.
    void RestartRefusing(const std::vector<T_Refusal>& refusals)
    {
        m_db.reset();
        m_started = m_raised.events.size();
        Refusing(refusals, [&] { m_db = std::make_unique<TPacAlarmDB>(m_folder.FlashFiles(), m_capacity); });
        if (m_db)
            m_raised.Attach(*m_db);
    }
    void Refusing(const std::vector<T_Refusal>& refusals, const std::function<void()>& work)
    {
        filtered = WithRefusals(refusals, work) && filtered;
    }

    bool Add(unsigned short path, std::uint16_t ref)
    {
        m_clock.AdvanceMicroseconds(1);
        const std::uint32_t account = m_nextAccount++;
        T_AlarmEntry record = files::Alarm(ref, account);
        const bool queued = m_db->AddAlarm(path, &record, true) != nullptr;
        m_told[account] = {path, ref, queued ? T_Told::Queued : T_Told::Refused};
        return queued;
    }
    // Alarms with the references from..to queued on the path, each reserved first as the
    // program reserves it.
    void AddReserved(unsigned short path, std::uint16_t from, std::uint16_t to)
    {
        for (std::uint16_t ref = from; ref <= to; ++ref)
        {
            ASSERT_TRUE(m_db->ReserveRef(path, ref));
            ASSERT_TRUE(Add(path, ref));
        }
    }
    // References from..to reserved as reports reserve theirs: they leave no record before
    // their acknowledgement.
    void Reserve(unsigned short path, std::uint16_t from, std::uint16_t to)
    {
        for (std::uint16_t ref = from; ref <= to; ++ref)
            ASSERT_TRUE(m_db->ReserveRef(path, ref));
    }
    // An alarm the records hold before the store starts.
    T_AlarmEntry Known(unsigned short path, std::uint16_t ref, T_Told told)
    {
        const std::uint32_t account = m_nextAccount++;
        m_told[account] = {path, ref, told};
        return files::Alarm(ref, account);
    }
    // The head of the path's queue handed to the dialer and acknowledged.
    bool Deliver(unsigned short path, unsigned short dialer)
    {
        TPacAlarm* alarm = m_db->GetPendingAlarm(path);
        if (!alarm)
            return false;
        alarm->status = TPacAlarm::transmitting;
        T_AlarmEntry copy = alarm->entry;
        // Refused under some rows: the pending record holds the alarm then.
        static_cast<void>(m_db->TransmittingAlarm(path, dialer, &copy));
        std::unique_ptr<TPacAlarm> acked(m_db->AckAlarm(path, dialer, copy.ref));
        if (acked)
            m_told[acked->entry.account].told = T_Told::Acknowledged;
        return acked != nullptr;
    }

    // The alarm being sent acknowledged, as the receiver says.
    void Ack(unsigned short path, unsigned short dialer, std::uint16_t ref)
    {
        std::unique_ptr<TPacAlarm> acked(m_db->AckAlarm(path, dialer, ref));
        ASSERT_NE(acked, nullptr);
        m_told[acked->entry.account].told = T_Told::Acknowledged;
    }

    void ExpectAsTold(const std::string& when) const
    {
        SCOPED_TRACE(when);
        std::map<std::uint32_t, int> seen;
        for (auto* list = static_cast<TPacAlarmList*>(m_db->GetFirst()); list; list = list->Next())
        {
            std::set<std::uint16_t> refs;
            for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            {
                const std::uint32_t account = alarm->entry.account;
                ++seen[account];
                EXPECT_TRUE(refs.insert(alarm->entry.ref).second)
                    << "reference " << alarm->entry.ref << " of PAC" << list->Index() << " queued twice";
                const auto told = m_told.find(account);
                if (told == m_told.end())
                {
                    ADD_FAILURE() << "an alarm of no add queued: ref " << alarm->entry.ref;
                    continue;
                }
                EXPECT_EQ(told->second.path, list->Index()) << "account " << account;
                EXPECT_EQ(told->second.told, T_Told::Queued)
                    << "ref " << alarm->entry.ref << " of PAC" << list->Index() << " was "
                    << (told->second.told == T_Told::Refused ? "refused" : "acknowledged");
            }
        }
        for (const auto& [account, told] : m_told)
            if (told.told == T_Told::Queued)
            {
                EXPECT_EQ(seen[account], 1) << "ref " << told.ref << " of PAC" << told.path << " told queued";
            }
    }
    // The queue of the path, by reference.
    std::vector<std::uint16_t> Queue(unsigned short path) const
    {
        std::vector<std::uint16_t> refs;
        if (TPacAlarmList* list = m_db->List(path))
            for (TPacAlarm* a = list->GetFirst(); a; a = a->Next())
                refs.push_back(a->entry.ref);
        return refs;
    }

private:
    struct T_Alarm
    {
        unsigned short path;
        std::uint16_t ref;
        T_Told told;
    };

    TAlarmFolder& m_folder;
    TFakeClock& m_clock;
    unsigned char m_capacity;
    // Outlives the store, which may raise as it goes.
    TRaised m_raised;
    std::unique_ptr<TPacAlarmDB> m_db;
    std::size_t m_started{0};
    std::map<std::uint32_t, T_Alarm> m_told;
    std::uint32_t m_nextAccount{1000};
};

// Adds and delivers alarms on the path until the flash has recycled what it held before.
void RunOn(TStoreRun& run, unsigned short path, std::uint16_t from, int count)
{
    for (int n = 0; n < count; ++n)
    {
        ASSERT_TRUE(run.Add(path, static_cast<std::uint16_t>(from + n)));
        ASSERT_TRUE(run.Deliver(path, path));
    }
}

// The other dialer's reports 2000 on: they fill its history and, where a partition is open,
// the flash.
void BackupReports(TStoreRun& run, int count)
{
    for (int n = 0; n < count; ++n)
        static_cast<void>(
            run.Db().StoreAckedAlarm(2, "report", 1, nullptr, static_cast<std::uint16_t>(2000 + n)));
}

// A start that cannot read the rescue file (a folder is in its place), which reads again
// once it has started: a recycle then reads it.
void StartWithTheRescueFileUnread(TStoreRun& run, TAlarmFolder& folder)
{
    const std::string rescue = std::string(folder.FlashFiles()[0]) + ".queued";
    std::filesystem::rename(rescue, rescue + ".aside");
    std::filesystem::create_directory(rescue);
    run.Restart();
    std::filesystem::remove(rescue);
    std::filesystem::rename(rescue + ".aside", rescue);
}

// Alarm 1 queued with its copy in A, then acknowledged by the backup at a start that opened
// neither partition: the backup's history alone shows that. The partitions stay held while
// the holders live.
std::vector<std::unique_ptr<TFlash>> AcknowledgedWhileClosed(TStoreRun& run, TAlarmFolder& folder)
{
    run.Restart();
    EXPECT_TRUE(run.Add(1, 1));
    run.Stop();
    std::vector<std::unique_ptr<TFlash>> holders;
    for (int p = 0; p < 2; ++p)
    {
        holders.push_back(std::make_unique<TFlash>(folder.FlashFiles()[p], TFlashAlarm::partitionSize));
        EXPECT_TRUE(holders.back()->IsOpen());
    }
    run.Restart();
    EXPECT_TRUE(run.Deliver(1, 2));
    run.Db().FlushHistory();
    run.Stop();
    return holders;
}

// Alarm 1 queued, then alarm 2 refused under what `refusals` makes of the flash's handles and
// the pending file's; the store stopped still under them when `stopped`.
void RefuseSecond(
    TStoreRun& run,
    const std::function<std::vector<T_Refusal>(const std::vector<int>& flash, int pending)>& refusals,
    bool stopped = false)
{
    run.Restart();
    ASSERT_TRUE(run.Add(1, 1));
    const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
    run.Refusing(refusals(flash, NextHandle()),
                 [&]
                 {
                     EXPECT_FALSE(run.Add(1, 2));
                     if (stopped)
                         run.Stop();
                 });
    run.Stop();
}

// Where an acknowledged alarm is shown: its history, the flash, a stale record in the pending file.
struct T_Placed
{
    bool history;
    bool flash;
    bool stale;
};

// Acknowledged alarms from..before `end`, each shown where `where` says (the history written to
// `historyFile`), and with `queued`, an alarm of that reference queued after the stale records.
void PlaceAcknowledged(TStoreRun& run, TAlarmFolder& folder, std::uint16_t from, std::uint16_t end,
                       std::uint16_t queued, const std::function<T_Placed(std::uint16_t)>& where,
                       const std::string& historyFile = TPacAlarmDB::HistoryFile(1))
{
    std::vector<T_AlarmEntry> history;
    std::vector<files::T_Slot> flash;
    std::vector<T_AlarmEntry> pending;
    for (std::uint16_t ref = from; ref != end; ref = TPacAlarmDB::NextRef(ref))
    {
        const T_AlarmEntry acked = run.Known(1, ref, T_Told::Acknowledged);
        const T_Placed placed = where(ref);
        if (placed.history)
            history.insert(history.begin(), acked);
        if (placed.flash)
            flash.push_back({0xFF, FLASH_ALARM_ACKED, 1, acked});
        if (placed.stale)
            pending.push_back(acked);
    }
    if (queued != 0)
        pending.push_back(run.Known(1, queued, T_Told::Queued));
    files::Write(folder.FlashFiles()[0], files::Partition(flash));
    ASSERT_TRUE(TPacAlarmDB::WriteHistory(historyFile, history));
    ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::PendingFile(1), pending));
}

// As PlaceAcknowledged, with the store started with the pending file's rewrite down to the
// queued alarm refused: a header, and a checked record with one.
void StartWithStaleRecords(TStoreRun& run, TAlarmFolder& folder, std::uint16_t from, std::uint16_t end,
                           std::uint16_t queued, const std::function<T_Placed(std::uint16_t)>& where)
{
    PlaceAcknowledged(run, folder, from, end, queued, where);
    if (::testing::Test::HasFatalFailure())
        return;
    run.RestartRefusing(
        {{SYS_write, EIO, {}, 8 + (queued != 0 ? static_cast<long>(T_AlarmEntry::size) + 4 : 0)}});
    run.ExpectAsTold("the start that failed");
}

std::vector<files::T_Slot> Reports(int count, std::uint16_t from)
{
    std::vector<files::T_Slot> slots;
    for (int n = 0; n < count; ++n)
        slots.push_back(files::Report(static_cast<std::uint16_t>(from + n)));
    return slots;
}

// A full A and a B with two free slots; alarm 1 queued with its pending record refused, so that
// its flash copy in B alone holds it.
void FlashOnlyInB(TStoreRun& run, TAlarmFolder& folder)
{
    files::WriteFlash(folder.FlashFiles(), Reports(files::slotsPerPartition, 20000),
                      Reports(files::slotsPerPartition - 2, 10000));
    run.Restart();
    run.Refusing({{SYS_write, ENOSPC, {NextHandle()}}}, [&] { EXPECT_TRUE(run.Add(1, 1)); });
}

class AlarmStoreFailureTest : public ::testing::Test
{
protected:
    TFakeClock clock{T_TimeValue{0x60000000, 0x1234}, 0};
    TScopedClock installed{clock};
    TAlarmFolder folder;
};
} // namespace

TEST_F(AlarmStoreFailureTest, FailuresThatCombineLoseNoQueuedAlarmAndBringNoneBack)
{
    using enum T_FlashAlarmEvent;
    struct T_Row
    {
        const char* name;
        unsigned char capacity;
        std::function<void(TStoreRun&)> run;
        std::vector<T_FlashAlarmEvent> raised;
        std::vector<T_FlashAlarmEvent> notRaised{};
    };
    const T_Row rows[] = {
        {"a failed recycle of one partition, then of both, keeps a flash-only alarm",
         10,
         [this](TStoreRun& run)
         {
             FlashOnlyInB(run, folder);
             const std::vector<int> a = HandlesOf({run.FlashFile(0)});
             // B fills, and A's erase does not reach its file; then both are full, and so on.
             run.Refusing({{SYS_pwrite64, EIO, a}}, [&] { run.Add(2, 1); });
             run.Refusing({{SYS_pwrite64, EIO, a}}, [&] { run.Add(2, 2); });
             ASSERT_TRUE(run.Deliver(2, 2));
             ASSERT_TRUE(run.Deliver(2, 2));
             RunOn(run, 2, 3, 300);
         },
         {PartitionNotSynced}},
        {"a failed recycle whose partitions cannot be read back keeps a flash-only alarm",
         10,
         [this](TStoreRun& run)
         {
             FlashOnlyInB(run, folder);
             const std::vector<int> a = HandlesOf({run.FlashFile(0)});
             const std::vector<int> both = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             // The erases do not reach the files, nor can the files be read back after.
             run.Refusing({{SYS_pwrite64, EIO, a}, {SYS_pread64, EIO, a}}, [&] { run.Add(2, 1); });
             run.Refusing({{SYS_pwrite64, EIO, a}, {SYS_pread64, EIO, both}}, [&] { run.Add(2, 2); });
             ASSERT_TRUE(run.Deliver(2, 2));
             ASSERT_TRUE(run.Deliver(2, 2));
             RunOn(run, 2, 3, 300);
         },
         {PartitionNotSynced}},
        {"a partition closed while the store runs brings back none of the alarms acknowledged meanwhile",
         10,
         [this](TStoreRun& run)
         {
             files::WriteFlash(folder.FlashFiles(), Reports(files::slotsPerPartition - 2, 20000),
                               Reports(files::slotsPerPartition, 10000));
             run.Restart();
             // Their copies fill A, and B is recycled.
             ASSERT_TRUE(run.Add(1, 1));
             ASSERT_TRUE(run.Add(1, 2));
             const std::vector<int> a = HandlesOf({run.FlashFile(0)});
             // A's recycle, once B is full, does not reach its file, nor can A be read back or
             // opened again (each read of a whole partition refused) while both are acknowledged
             // and many more after them.
             run.Refusing({{SYS_pwrite64, EIO, a},
                           {SYS_pread64, EIO, {}, static_cast<long>(TFlashAlarm::partitionSize)}},
                          [&]
                          {
                              RunOn(run, 2, 1, files::slotsPerPartition);
                              EXPECT_FALSE(run.Db().Flash()->Partition(0)->IsOpen());
                              ASSERT_TRUE(run.Deliver(1, 1));
                              ASSERT_TRUE(run.Deliver(1, 1));
                              RunOn(run, 1, 3, 2 * files::slotsPerPartition);
                          });
             // Opened again at the next call, which must not queue them again.
             EXPECT_EQ(run.Db().GetPendingAlarm(1), nullptr);
         },
         {PartitionNotOpened}},
        {"an acknowledgement whose history write failed outlives the flash's recycle",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             // Still queued, it keeps the pending file from being emptied.
             ASSERT_TRUE(run.Add(1, 2));
             // A folder in the history's place takes no rename.
             std::filesystem::create_directory(TPacAlarmDB::HistoryFile(1));
             ASSERT_TRUE(run.Deliver(1, 1));
             run.Db().FlushHistory();
             std::filesystem::remove(TPacAlarmDB::HistoryFile(1));
             RunOn(run, 2, 1, 300);
         },
         {HistoryNotWritten}},
        {"a start whose pending rewrite fails keeps the history's acknowledgements",
         10,
         [this](TStoreRun& run)
         {
             // The flash has recycled all but the newest acknowledgement; the empty pending
             // file, a header alone, is refused.
             StartWithStaleRecords(run, folder, 1, 7, 0,
                                   [](std::uint16_t ref) -> T_Placed {
                                       return {true, ref == 6, true};
                                   });
         },
         {RecordNotWritten}},
        {"an alarm refused after its flash copy's drop failed does not come back",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             // Pending record refused, flash sync refused, and the one-byte drop refused: the
             // entry itself reaches the partition.
             run.Refusing({{SYS_write, ENOSPC, {NextHandle()}},
                           {SYS_fdatasync, EIO, flash},
                           {SYS_fsync, EIO, flash},
                           {SYS_pwrite64, EIO, flash, 1}},
                          [&] { EXPECT_FALSE(run.Add(1, 2)); });
             // Its superseded entry not synced either, the next alarm takes the reference after.
             EXPECT_FALSE(run.Db().ReserveRef(1, 2));
             const std::uint16_t next = run.Db().FreeRef(1, 2);
             EXPECT_EQ(next, 3);
             ASSERT_TRUE(run.Db().ReserveRef(1, next));
             ASSERT_TRUE(run.Add(1, next));
         },
         {AlarmNotStored}},
        {"older plain pending files of 26 and 54 records, whose lengths fit the checked kind",
         60,
         [](TStoreRun& run)
         {
             for (const auto& [path, count] : {std::pair<std::uint16_t, std::uint16_t>{1, 26}, {2, 54}})
             {
                 std::vector<T_AlarmEntry> records;
                 for (std::uint16_t ref = 1; ref <= count; ++ref)
                     records.push_back(run.Known(path, ref, T_Told::Queued));
                 ASSERT_TRUE(TPacAlarmDB::WriteHistory(TPacAlarmDB::PendingFile(path), records));
             }
             run.Restart();
             run.ExpectAsTold("the start that upgraded them");
         },
         {},
         {RecordNotWritten}},
        {"a reference mark with one bit flipped",
         10,
         [](TStoreRun& run)
         {
             std::size_t bits = 0;
             for (std::size_t bit = 0; bit == 0 || bit < bits; ++bit)
             {
                 SCOPED_TRACE("bit " + std::to_string(bit));
                 for (const auto& entry : std::filesystem::directory_iterator(TPacAlarmDB::DataRoot()))
                     std::filesystem::remove_all(entry.path());
                 run.Restart();
                 for (std::uint16_t ref = 1; ref <= 10; ++ref)
                 {
                     ASSERT_TRUE(run.Db().ReserveRef(1, ref));
                     ASSERT_TRUE(run.Add(1, ref));
                     ASSERT_TRUE(run.Deliver(1, 1));
                 }
                 // Test reports leave no record before their acknowledgement.
                 run.Reserve(1, 11, 20);
                 run.Db().FlushHistory();
                 std::string mark = TAlarmFolder::Contents(TPacAlarmDB::RefMarkFile(1));
                 bits = mark.size() * 8;
                 ASSERT_GE(bits, 32u);
                 mark[bit / 8] = static_cast<char>(mark[bit / 8] ^ (1 << (bit % 8)));
                 files::Write(TPacAlarmDB::RefMarkFile(1), mark);
                 run.Restart();
                 const std::uint16_t next = run.Db().CurrentRef(1);
                 EXPECT_TRUE(next != 20 && TPacAlarmDB::LaterRef(20, next) == next) << next;
                 bool said = false;
                 for (const auto& [event, detail] : run.SinceStart())
                     said = said || event == ReferenceMarkDamaged;
                 EXPECT_TRUE(said);
             }
         },
         {ReferenceMarkDamaged}},
        {"a flash-only alarm while its partition cannot be opened",
         10,
         [this](TStoreRun& run)
         {
             run.Restart();
             for (std::uint16_t ref = 1; ref <= 2; ++ref)
             {
                 ASSERT_TRUE(run.Db().ReserveRef(1, ref));
                 const std::vector<T_Refusal> refused{{SYS_write, ENOSPC, {NextHandle()}}};
                 run.Refusing(ref == 2 ? refused : std::vector<T_Refusal>{},
                              [&] { ASSERT_TRUE(run.Add(1, ref)); });
             }
             run.Stop();
             {
                 // Held by another: not opened at this start.
                 TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
                 ASSERT_TRUE(holder.IsOpen());
                 run.Restart();
                 bool said = false;
                 for (const auto& [event, detail] : run.SinceStart())
                     if (event == PartitionNotOpened)
                     {
                         said = true;
                         EXPECT_EQ(detail.find("records"), std::string::npos) << detail;
                     }
                 EXPECT_TRUE(said);
                 const std::uint16_t ref = run.Db().CurrentRef(1);
                 ASSERT_TRUE(run.Db().ReserveRef(1, ref));
                 ASSERT_TRUE(run.Add(1, ref));
             }
             run.Restart();
             const std::vector<std::uint16_t> queue = run.Queue(1);
             ASSERT_EQ(queue.size(), 3u);
             EXPECT_EQ(queue[0], 1);
             EXPECT_EQ(queue[1], 2) << "the flash-only alarm goes back to its place";
         },
         {}},
        {"a start that cannot list the data folder",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 4);
             ASSERT_TRUE(run.Deliver(1, 1));
             run.Reserve(1, 5, 100);
             run.RestartRefusing({{SYS_openat, EIO, {}, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY}});
             run.ExpectAsTold("the start that could not list");
             const std::uint16_t next = run.Db().CurrentRef(1);
             EXPECT_TRUE(next != 100 && TPacAlarmDB::LaterRef(100, next) == next) << next;
         },
         {RecordNotWritten}},
        {"an alarm refused after its pending record's sync and cut failed does not come back",
         10,
         [](TStoreRun& run)
         {
             // The start comes before any later write to the file.
             RefuseSecond(run,
                          [](const std::vector<int>& flash, int pending) -> std::vector<T_Refusal> {
                              return {{SYS_fdatasync, EIO, {pending}},
                                      {SYS_ftruncate, EIO, {pending}},
                                      {SYS_pwrite64, EIO, flash}};
                          });
         },
         {AlarmNotStored}},
        {"an alarm refused whose record cannot be taken out of the pending file does not come back",
         10,
         [](TStoreRun& run)
         {
             // The record stays in the file, its flash copy is neither synced nor dropped, and
             // the file cannot be opened to take the record out; stopped before a later call can.
             RefuseSecond(
                 run,
                 [](const std::vector<int>& flash, int pending) -> std::vector<T_Refusal>
                 {
                     return {{SYS_fdatasync, EIO, {pending}}, {SYS_ftruncate, EIO, {pending}},
                             {SYS_fdatasync, EIO, flash},     {SYS_fsync, EIO, flash},
                             {SYS_pwrite64, EIO, flash, 1},   {SYS_openat, EIO, {}, O_RDONLY}};
                 },
                 true);
         },
         {AlarmNotStored}},
        {"an alarm being sent whose only record is in a partition that cannot be opened",
         10,
         [this](TStoreRun& run)
         {
             run.Restart();
             run.Refusing({{SYS_write, ENOSPC, {NextHandle()}}}, [&] { EXPECT_TRUE(run.Add(1, 1)); });
             TPacAlarm* alarm = run.Db().GetPendingAlarm(1);
             ASSERT_NE(alarm, nullptr);
             alarm->status = TPacAlarm::transmitting;
             T_AlarmEntry copy = alarm->entry;
             ASSERT_TRUE(run.Db().TransmittingAlarm(1, 1, &copy));
             run.Stop();
             {
                 TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
                 ASSERT_TRUE(holder.IsOpen());
                 run.Restart();
             }
         },
         {PartitionNotOpened}},
        {"reports that push an acknowledgement out of the history while its stale record stays",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             // Still queued, it keeps the pending file from being emptied.
             ASSERT_TRUE(run.Add(1, 2));
             ASSERT_TRUE(run.Deliver(1, 1));
             run.Db().FlushHistory();
             // The pending file's rewrite down to the one queued alarm is refused at every
             // report, while the reports fill the history and the flash recycles twice over.
             const long pendingOfOne = 8 + static_cast<long>(T_AlarmEntry::size) + 4;
             run.Refusing({{SYS_write, ENOSPC, {}, pendingOfOne}},
                          [&]
                          {
                              for (int n = 0; n < 2 * files::slotsPerPartition + 8; ++n)
                                  static_cast<void>(run.Db().StoreAckedAlarm(
                                      1, "report", 1, nullptr, static_cast<std::uint16_t>(3 + n)));
                          });
         },
         {RecordNotWritten}},
        {"a pending record that a start could not read is not taken for a stale one",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             // Its pending record alone holds it: the flash refuses its copy.
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             run.Refusing({{SYS_pwrite64, EIO, flash}}, [&] { EXPECT_TRUE(run.Add(1, 1)); });
             // Every file opened for reading alone is refused at the start: the pending file
             // among them.
             run.RestartRefusing({{SYS_openat, EIO, {}, O_RDONLY}});
             const std::uint16_t ref = run.Db().FreeRef(1, 2);
             ASSERT_NE(ref, 0);
             // Its pending record refused, the next add writes the pending file whole.
             run.Refusing({{SYS_write, ENOSPC, {NextHandle()}}}, [&] { EXPECT_TRUE(run.Add(1, ref)); });
             ASSERT_TRUE(run.Add(1, static_cast<std::uint16_t>(ref + 1)));
             ASSERT_TRUE(run.Deliver(1, 1));
             // A report takes the stale records out of the pending files, which now read.
             EXPECT_TRUE(
                 run.Db().StoreAckedAlarm(1, "report", 1, nullptr, static_cast<std::uint16_t>(ref + 2)));
         },
         {RecordsNotRead}},
        {"a start that cannot open the reference mark",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 4);
             run.Reserve(1, 5, 40);
             // Every file opened for reading alone is refused: the mark among them.
             run.RestartRefusing({{SYS_openat, EIO, {}, O_RDONLY}});
             const std::uint16_t next = run.Db().CurrentRef(1);
             EXPECT_TRUE(next != 40 && TPacAlarmDB::LaterRef(40, next) == next) << next;
         },
         {ReferenceMarkDamaged}},
        {"a start that can read neither the reference mark nor the records past its block",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 4);
             // Reports, which leave no record here, take the counter far past the alarms.
             run.Reserve(1, 5, 100);
             const std::vector<T_Refusal> unreadable{{SYS_openat, EIO, {}, O_RDONLY}};
             run.RestartRefusing(unreadable);
             std::uint16_t guess = 0;
             run.Refusing(unreadable,
                          [&]
                          {
                              guess = run.Db().CurrentRef(1);
                              EXPECT_EQ(run.Db().FreeRef(1, guess), 0);
                              EXPECT_FALSE(run.Db().ReserveRef(1, guess));
                              // An alarm is queued all the same, past what may have left.
                              EXPECT_TRUE(guess != 100 && TPacAlarmDB::LaterRef(100, guess) == guess)
                                  << guess;
                              EXPECT_TRUE(run.Add(1, guess));
                          });
             // Read at last, the mark holds back whoever counted on from the guess.
             if (guess != 0 && TPacAlarmDB::LaterRef(guess, 100) == 100)
             {
                 EXPECT_FALSE(run.Db().ReserveRef(1, guess));
             }
             const std::uint16_t next = run.Db().FreeRef(1, guess);
             EXPECT_TRUE(next != 100 && TPacAlarmDB::LaterRef(100, next) == next) << next;
             ASSERT_TRUE(run.Db().ReserveRef(1, next));
             EXPECT_TRUE(run.Add(1, next));
             const std::uint16_t after = run.Db().CurrentRef(1);
             EXPECT_TRUE(after != 100 && TPacAlarmDB::LaterRef(100, after) == after) << after;
         },
         {ReferenceMarkDamaged, ReferenceNotReserved},
         {AlarmNotStored}},
        {"a history that a start could not read is not written over once it reads",
         10,
         [this](TStoreRun& run)
         {
             // The history holds six acknowledgements whose stale records the pending file still
             // holds; the flash has recycled all but the newest.
             const std::string history = TPacAlarmDB::HistoryFile(1);
             const std::string aside = history + ".aside";
             PlaceAcknowledged(
                 run, folder, 1, 7, 7,
                 [](std::uint16_t ref) -> T_Placed {
                     return {true, ref == 6, true};
                 },
                 aside);
             // A folder in its place opens but does not read.
             std::filesystem::create_directory(history);
             run.Restart();
             std::filesystem::remove(history);
             std::filesystem::rename(aside, history);
             // The start queued them again. One is acknowledged again once the history reads:
             // the history is written with what it held.
             ASSERT_TRUE(run.Deliver(1, 1));
             run.Db().FlushHistory();
         },
         {RecordsNotRead}},
        {"an acknowledgement the flash refuses while the transmitting file cannot be read",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 3);
             // The history is read and written before.
             ASSERT_TRUE(run.Deliver(1, 1));
             TPacAlarm* alarm = run.Db().GetPendingAlarm(1);
             ASSERT_NE(alarm, nullptr);
             alarm->status = TPacAlarm::transmitting;
             T_AlarmEntry copy = alarm->entry;
             ASSERT_TRUE(run.Db().TransmittingAlarm(1, 1, &copy));
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             // Every file opened for reading alone is refused, and so is every flash write: the
             // history is all that can take the acknowledgement.
             run.Refusing({{SYS_openat, EIO, {}, O_RDONLY}, {SYS_pwrite64, EIO, flash}},
                          [&]
                          {
                              run.Ack(1, 1, copy.ref);
                              run.Db().FlushHistory();
                              run.Stop();
                          });
         },
         {},
         {AcknowledgementNotStored}},
        {"an acknowledgement that neither its history nor the pending file took while the flash recycles",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 2);
             TPacAlarm* alarm = run.Db().GetPendingAlarm(1);
             ASSERT_NE(alarm, nullptr);
             alarm->status = TPacAlarm::transmitting;
             T_AlarmEntry copy = alarm->entry;
             ASSERT_TRUE(run.Db().TransmittingAlarm(1, 1, &copy));
             // A folder in the history's place neither reads nor takes a rename; the pending
             // file's rewrite down to alarm 2 is refused throughout, so the stale record of
             // alarm 1 stays.
             std::filesystem::create_directory(TPacAlarmDB::HistoryFile(1));
             const long pendingOfOne = 8 + static_cast<long>(T_AlarmEntry::size) + 4;
             run.Refusing({{SYS_write, ENOSPC, {}, pendingOfOne}},
                          [&]
                          {
                              run.Ack(1, 1, copy.ref);
                              run.Db().FlushHistory();
                              // The history could take it now; the other dialer's reports
                              // recycle the flash's proof twice over.
                              std::filesystem::remove(TPacAlarmDB::HistoryFile(1));
                              for (int n = 0; n < 2 * files::slotsPerPartition + 8; ++n)
                                  static_cast<void>(run.Db().StoreAckedAlarm(
                                      2, "report", 1, nullptr, static_cast<std::uint16_t>(3 + n)));
                              run.Stop();
                          });
         },
         {HistoryNotWritten}},
        {"a rescue file that could not be removed after its write-back, its alarm acknowledged since",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 1);
             // The other dialer's reports fill A behind alarm 1, then B, which recycles A: the
             // rescue file that held alarm 1 can be neither removed nor emptied.
             run.Refusing({{SYS_unlink, EIO}, {SYS_openat, EIO, {}, O_WRONLY | O_TRUNC | O_CLOEXEC}},
                          [&]
                          {
                              for (int n = 0; n < 2 * files::slotsPerPartition; ++n)
                                  static_cast<void>(run.Db().StoreAckedAlarm(
                                      2, "report", 1, nullptr, static_cast<std::uint16_t>(100 + n)));
                          });
             ASSERT_TRUE(std::filesystem::exists(run.FlashFile(0) + ".queued"));
             // Alarm 1 acknowledged; ten more push it out of its history, and the reports out of
             // the flash.
             ASSERT_TRUE(run.Deliver(1, 1));
             RunOn(run, 1, 2, 12);
             BackupReports(run, 2 * files::slotsPerPartition + 8);
         },
         {RescueNotRemoved}},
        {"an alarm acknowledged while the partition with its queued copy cannot be opened",
         10,
         [this](TStoreRun& run)
         {
             run.Restart();
             run.AddReserved(1, 1, 2);
             run.Stop();
             {
                 // Held by another: A, with both alarms' copies, is not opened at this start.
                 TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
                 ASSERT_TRUE(holder.IsOpen());
                 run.Restart();
                 // Alarm 1 acknowledged; more push it out of its history, the other dialer's
                 // reports out of B.
                 ASSERT_TRUE(run.Deliver(1, 1));
                 RunOn(run, 1, 3, 12);
                 BackupReports(run, 2 * files::slotsPerPartition + 8);
                 run.Stop();
             }
         },
         {PartitionNotOpened}},
        {"a start that cannot rewrite the pending file, the flash still holding an acknowledged alarm queued",
         10,
         [this](TStoreRun& run)
         {
             // Alarm 1 acknowledged by its history, its stale record and queued flash copy left;
             // the start's rewrite of the pending file down to alarm 2 is refused.
             const T_AlarmEntry acked = run.Known(1, 1, T_Told::Acknowledged);
             files::Write(folder.FlashFiles()[0], files::Partition({{0xFF, FLASH_ALARM_QUEUED, 1, acked}}));
             ASSERT_TRUE(TPacAlarmDB::WriteHistory(TPacAlarmDB::HistoryFile(1), {acked}));
             ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::PendingFile(1),
                                                   {acked, run.Known(1, 2, T_Told::Queued)}));
             run.RestartRefusing({{SYS_write, EIO, {}, 8 + T_AlarmEntry::size + 4}});
             // Later acknowledgements push it out of its history, the other dialer's reports out
             // of the flash, whose recycles carry on whatever is queued.
             RunOn(run, 1, 3, 12);
             BackupReports(run, 2 * files::slotsPerPartition + 8);
         },
         {RecordNotWritten}},
        {"an acknowledgement that neither the flash nor the history takes",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             // Alarm 1 without a flash copy, and handed on without a transmitting record.
             run.Refusing({{SYS_pwrite64, EIO, flash}}, [&] { run.AddReserved(1, 1, 1); });
             run.AddReserved(1, 2, 2);
             TPacAlarm* alarm = run.Db().GetPendingAlarm(1);
             ASSERT_NE(alarm, nullptr);
             alarm->status = TPacAlarm::transmitting;
             T_AlarmEntry copy = alarm->entry;
             run.Refusing({{SYS_write, ENOSPC, {NextHandle()}}},
                          [&] { EXPECT_FALSE(run.Db().TransmittingAlarm(1, 1, &copy)); });
             // Stopped before a later call can write anything more.
             run.Refusing({{SYS_pwrite64, EIO, flash}},
                          [&]
                          {
                              run.Ack(1, 1, copy.ref);
                              run.Stop();
                          });
         },
         {AcknowledgementNotStored}},
        {"a start that reads no reference, its mark read only later",
         10,
         [](TStoreRun& run)
         {
             // Reports took the counter to 40000 and left no record here; the mark says so.
             files::Write(TPacAlarmDB::RefMarkFile(1), std::string{'\x40', '\x9c', '\xbf', '\x63'});
             const std::vector<T_Refusal> unreadable{{SYS_openat, EIO, {}, O_RDONLY}};
             run.RestartRefusing(unreadable);
             // What a caller counted on from while the mark could not be read is a guess.
             std::uint16_t guess = 0;
             run.Refusing(unreadable, [&] { guess = run.Db().CurrentRef(1); });
             EXPECT_EQ(run.Db().CurrentRef(1), 40000);
             EXPECT_EQ(run.Db().FreeRef(1, guess), 40000) << "counted on from " << guess;
         },
         {ReferenceMarkDamaged}},
        {"a start that cannot rewrite the pending file, with newer acknowledgements in the flash",
         10,
         [this](TStoreRun& run)
         {
             // The history holds the acknowledgements 1 to 10, whose stale records the pending
             // file still holds; the flash the ten after them, newer than the whole history.
             StartWithStaleRecords(run, folder, 1, 21, 21,
                                   [](std::uint16_t ref) -> T_Placed {
                                       return {ref <= 10, ref > 10, ref <= 10};
                                   });
         },
         {RecordNotWritten}},
        {"a start that cannot rewrite the pending file, with the history across the wrap",
         10,
         [this](TStoreRun& run)
         {
             // The history holds the newest ten acknowledgements, 65531 to 5; the flash the ten
             // before them; the pending file the stale records of the newest five and alarm 6.
             StartWithStaleRecords(run, folder, 65521, 6, 6,
                                   [](std::uint16_t ref) -> T_Placed
                                   {
                                       const bool newest = ref <= 5 || ref >= 65531;
                                       return {newest, !newest, ref <= 5};
                                   });
         },
         {RecordNotWritten}},
        {"an acknowledgement in a history that a start could read only later, the partition with the "
         "queued copy closed",
         10,
         [this](TStoreRun& run)
         {
             const auto holders = AcknowledgedWhileClosed(run, folder);
             // The backup's history cannot be read at the next start, but at its first report;
             // its reports would push the acknowledgement out of it.
             run.RestartRefusing({{SYS_openat, EIO, {}, O_RDONLY}});
             BackupReports(run, 20);
             run.Db().FlushHistory();
             run.Stop();
         },
         {PartitionNotOpened, RecordsNotRead}},
        {"an alarm queued again for want of a history that reads only later",
         10,
         [this](TStoreRun& run)
         {
             static_cast<void>(AcknowledgedWhileClosed(run, folder));
             // A start that cannot read that history queues the alarm again, as it says; the
             // history reads at the first report, and the reports would push it out.
             run.RestartRefusing({{SYS_openat, EIO, {}, O_RDONLY}});
             EXPECT_EQ(run.Queue(1), std::vector<std::uint16_t>{1});
             BackupReports(run, 20);
             run.Db().FlushHistory();
             run.Stop();
         },
         {PartitionNotOpened, RecordsNotRead}},
        {"a rescue file that a start cannot read, with the only copy of a queued alarm",
         10,
         [this](TStoreRun& run)
         {
             // A stop in a recycle left alarm 1 nowhere else: its record was never written.
             files::WriteFlash(folder.FlashFiles(), {});
             files::WriteRescue(folder.FlashFiles(), {run.Known(1, 1, T_Told::Queued)});
             // The start cannot open it; the reports recycle the partitions after it.
             run.RestartRefusing({{SYS_openat, EIO, {}, O_RDONLY}});
             BackupReports(run, 2 * files::slotsPerPartition + 8);
             run.Stop();
         },
         {RecordsNotRead}},
        {"an acknowledgement without its transmitting record, the partition with the queued copy closed",
         10,
         [this](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             run.Stop();
             TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
             ASSERT_TRUE(holder.IsOpen());
             run.Restart();
             // A folder in the transmitting file's place takes no record: B alone shows the
             // acknowledgement, until the reports push it out.
             std::filesystem::create_directory(TPacAlarmDB::TransmittingFile(1));
             TPacAlarm* alarm = run.Db().GetPendingAlarm(1);
             ASSERT_NE(alarm, nullptr);
             alarm->status = TPacAlarm::transmitting;
             T_AlarmEntry copy = alarm->entry;
             EXPECT_FALSE(run.Db().TransmittingAlarm(1, 1, &copy));
             std::filesystem::remove(TPacAlarmDB::TransmittingFile(1));
             run.Ack(1, 1, 1);
             run.Db().FlushHistory();
             BackupReports(run, 2 * files::slotsPerPartition + 8);
             run.Stop();
         },
         {PartitionNotOpened, RecordNotWritten}},
        {"an acknowledgement while the partition holding the alarm's copy is closed outlives the open one's "
         "recycle",
         3,
         [this](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             ASSERT_TRUE(run.Add(1, 2));
             // A, with both copies, closes after the start read it, and another holds it: the
             // acknowledgement goes to B, which the adds after it fill and recycle.
             run.Db().Flash()->Partition(0)->Close();
             TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
             ASSERT_TRUE(holder.IsOpen());
             ASSERT_TRUE(run.Deliver(1, 1));
             RunOn(run, 1, 3, files::slotsPerPartition);
             run.Db().FlushHistory();
             run.Stop();
         },
         {}},
        {"an alarm of a rescue file read only at a recycle stays acknowledged once the recycle erases its "
         "proof",
         3,
         [this](TStoreRun& run)
         {
             // Acknowledged: A shows its copy superseded and the dialer's acknowledgement, no
             // history does, and the rescue file of an earlier recycle still holds it queued.
             const T_AlarmEntry alarm = run.Known(1, 1, T_Told::Acknowledged);
             files::WriteFlash(folder.FlashFiles(), {{0xFF, FLASH_ALARM_SUPERSEDED, 1, alarm},
                                                     {0xFF, FLASH_ALARM_ACKED, 1, alarm}});
             files::WriteRescue(folder.FlashFiles(), {alarm});
             StartWithTheRescueFileUnread(run, folder);
             RunOn(run, 1, 2, files::slotsPerPartition);
             run.Db().FlushHistory();
             run.Stop();
         },
         {RecordsNotRead}},
        {"an alarm of a rescue file a start left stays acknowledged once the flash has dropped its proof",
         3,
         [this](TStoreRun& run)
         {
             // Acknowledged before the stop, its copy marked in A, which is full: the adds go to B
             // and drop A's oldest entries. The rescue file of an earlier recycle still holds it.
             const T_AlarmEntry alarm = run.Known(1, 1, T_Told::Acknowledged);
             std::vector<files::T_Slot> a{{0xFF, FLASH_ALARM_SUPERSEDED, 1, alarm}};
             for (int n = 1; n < files::slotsPerPartition; ++n)
                 a.push_back(files::Report(static_cast<std::uint16_t>(100 + n)));
             files::WriteFlash(folder.FlashFiles(), a);
             files::WriteRescue(folder.FlashFiles(), {alarm});
             {
                 // B does not open at the start, which leaves the rescue file for a later one.
                 TFlash holder(folder.FlashFiles()[1], TFlashAlarm::partitionSize);
                 ASSERT_TRUE(holder.IsOpen());
                 run.Restart();
             }
             RunOn(run, 1, 2, 8);
             run.Db().FlushHistory();
             run.Stop();
         },
         {PartitionNotOpened}},
        {"an alarm of a rescue file read only at a recycle stays acknowledged when only a history shows that",
         3,
         [this](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             const T_AlarmEntry queued = files::RecordIn(folder.FlashFiles()[0], 0);
             ASSERT_TRUE(run.Deliver(1, 1));
             run.Stop();
             // The history holds the acknowledgement, the flash no longer does, and the rescue file
             // of an earlier recycle still holds the alarm queued; the start cannot read it, the
             // recycle then can, and the adds after it push the acknowledgement out of the history.
             files::WriteFlash(folder.FlashFiles(), {});
             files::WriteRescue(folder.FlashFiles(), {queued});
             StartWithTheRescueFileUnread(run, folder);
             RunOn(run, 1, 2, files::slotsPerPartition / 2 + 10);
             run.Db().FlushHistory();
             run.Stop();
         },
         {RecordsNotRead}},
        {"an alarm of a rescue file read only at a recycle that could not save its own stays acknowledged "
         "once its other proofs are gone",
         3,
         [this](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             ASSERT_TRUE(run.Add(1, 2));
             run.Stop();
             files::WriteRescue(folder.FlashFiles(), {files::RecordIn(folder.FlashFiles()[0], 0),
                                                      files::RecordIn(folder.FlashFiles()[0], 1)});
             StartWithTheRescueFileUnread(run, folder);
             ASSERT_TRUE(run.Deliver(1, 2));
             // The report that fills A recycles B, which reads the rescue file and cannot replace
             // it (its save of alarm 2, 113 bytes, fails); the reports after it drop A's oldest
             // entries and push the acknowledgement out of the history, before B fills.
             run.Refusing({{SYS_write, EIO, {}, 1 + TFlashAlarm::entrySize}},
                          [&] { BackupReports(run, files::slotsPerPartition + 20); });
             run.Db().FlushHistory();
             run.Stop();
         },
         {RecordsNotRead, RescueNotSaved}},
        {"an alarm of a rescue file that stays because its recycle could not be synced stays acknowledged "
         "once its other proofs are gone",
         3,
         [](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             // The report that fills B recycles A, whose rescue file, with alarm 1, stays: the
             // partitions' sync fails. The alarm is acknowledged after it, and the reports then
             // push that out of the history and the flash.
             BackupReports(run, 2 * files::slotsPerPartition - 4);
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             run.Refusing({{SYS_fsync, EIO, flash}}, [&] { BackupReports(run, 8); });
             ASSERT_TRUE(run.Deliver(1, 2));
             BackupReports(run, files::slotsPerPartition + 20);
             run.Db().FlushHistory();
             run.Stop();
         },
         {PartitionNotSynced}},
        {"an alarm of a rescue file that can be neither removed nor emptied stays acknowledged once its "
         "other proofs are gone",
         3,
         [this](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(2, 1));
             // The recycle of A saves alarm 1 in a rescue file that stays, whole, to the stop;
             // the alarm is acknowledged after it, and the reports then push that out of the
             // history and the flash.
             run.Refusing({{SYS_unlink, EIO},
                           {SYS_unlinkat, EIO},
                           {SYS_openat, EIO, {}, O_WRONLY | O_TRUNC | O_CLOEXEC}},
                          [&]
                          {
                              RunOn(run, 1, 2, files::slotsPerPartition + 10);
                              ASSERT_TRUE(run.Deliver(2, 2));
                              BackupReports(run, files::slotsPerPartition + 10);
                              run.Db().FlushHistory();
                              run.Stop();
                          });
             ASSERT_TRUE(std::filesystem::exists(std::string(folder.FlashFiles()[0]) + ".queued"));
         },
         {RescueNotRemoved}},
        {"an erase cut short past its write-back leaves an acknowledged alarm's old queued copy, which no "
         "entry written after brings back",
         3,
         [this](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             ASSERT_TRUE(run.Deliver(1, 1));
             run.Stop();
             // A holds the superseded copy and the acknowledgement; past the erased slot after
             // them lies the copy as it was queued, which the erase before had to clear.
             std::string a = TAlarmFolder::Contents(folder.FlashFiles()[0]);
             std::string old = a.substr(files::SlotOffset(0), files::slotSize);
             old[3] = static_cast<char>(FLASH_ALARM_QUEUED);
             a.replace(files::SlotOffset(3), files::slotSize, old);
             files::Write(folder.FlashFiles()[0], a);
             // The adds fill A, and those in B then drop the oldest acknowledgements of A; the
             // history holds the newest three.
             run.Restart();
             RunOn(run, 1, 2, files::slotsPerPartition / 2 + 10);
             run.Stop();
         },
         {}},
        {"an acknowledgement whose history alone proves it outlives the history's cut while the flash owes "
         "its mark",
         10,
         [](TStoreRun& run)
         {
             run.Restart();
             ASSERT_TRUE(run.Add(1, 1));
             // Still queued, it has the pending file rewritten rather than emptied.
             ASSERT_TRUE(run.Add(1, 2));
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             // Its queued copy is not marked, nor is its transmitting record emptied out: the
             // history is the one proof, and the flash still owes the mark when the store stops.
             run.Refusing({{SYS_pwrite64, EIO, flash}, {SYS_ftruncate, EIO}},
                          [&] { ASSERT_TRUE(run.Deliver(1, 1)); });
             run.Refusing({{SYS_pwrite64, EIO, flash}},
                          [&]
                          {
                              RunOn(run, 1, 3, 12);
                              run.Db().FlushHistory();
                              run.Stop();
                          });
         },
         {RecordNotWritten},
         {AcknowledgementNotStored}},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        TStoreRun run(folder, clock, row.capacity);
        row.run(run);
        if (!run.filtered)
            GTEST_SKIP() << "system call filters are not allowed here";
        if (HasFatalFailure())
            return;
        for (int start = 1; start <= 2; ++start)
        {
            run.Restart();
            run.ExpectAsTold("start " + std::to_string(start));
        }
        for (const T_FlashAlarmEvent event : row.raised)
            EXPECT_GE(run.Raised().Count(event), 1u) << "event " << static_cast<int>(event) << " not raised";
        for (const T_FlashAlarmEvent event : row.notRaised)
            for (const auto& [raised, detail] : run.Raised().events)
                EXPECT_NE(raised, event) << detail;
    }
}

// With every write refused, an acknowledgement has no proof on the disk: it is raised as such,
// and kept until the disk takes it.
TEST_F(AlarmStoreFailureTest, AnAcknowledgementNothingTookIsRaisedAndKeptUntilTheDiskTakesIt)
{
    TStoreRun run(folder, clock, 10);
    run.Restart();
    ASSERT_TRUE(run.Add(1, 1));
    ASSERT_TRUE(run.Add(1, 2));
    TPacAlarm* alarm = run.Db().GetPendingAlarm(1);
    ASSERT_NE(alarm, nullptr);
    alarm->status = TPacAlarm::transmitting;
    T_AlarmEntry copy = alarm->entry;
    ASSERT_TRUE(run.Db().TransmittingAlarm(1, 1, &copy));
    std::unique_ptr<TPacAlarm> acked;
    run.Refusing({{SYS_write, EIO}, {SYS_pwrite64, EIO}, {SYS_fsync, EIO}, {SYS_fdatasync, EIO}},
                 [&] { acked.reset(run.Db().AckAlarm(1, 1, copy.ref)); });
    if (!run.filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    ASSERT_NE(acked, nullptr) << "the receiver's acknowledgement stands";
    run.Db().FlushHistory();
    EXPECT_EQ(run.Raised().Count(T_FlashAlarmEvent::AcknowledgementNotStored), 1u);
    run.Restart();
    EXPECT_EQ(run.Queue(1), (std::vector<std::uint16_t>{2}));
}

// While a partition stays closed and the other takes no write, the marks the flash owes (its
// copies may lie in the closed one) stay within its entries, and each one given up is told.
TEST_F(AlarmStoreFailureTest, MarksOwedPastTheFlashEntriesWhileAPartitionIsClosedAreToldWhenGivenUp)
{
    TStoreRun run(folder, clock, 10);
    run.Restart();
    run.Db().Flash()->Partition(0)->Close();
    TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
    ASSERT_TRUE(holder.IsOpen());
    const std::vector<int> flash = HandlesOf({run.FlashFile(1)});
    constexpr int cycles = 2 * files::slotsPerPartition + 40;
    std::size_t most = 0;
    run.Refusing({{SYS_pwrite64, EIO, flash}, {SYS_fdatasync, EIO, flash}},
                 [&]
                 {
                     for (int n = 0; n < cycles; ++n)
                     {
                         ASSERT_TRUE(run.Add(1, static_cast<std::uint16_t>(n + 1))) << n;
                         ASSERT_TRUE(run.Deliver(1, 1)) << n;
                         most = std::max(most, run.Db().MarksLeft());
                     }
                 });
    if (!run.filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    // The one acknowledged since the last call's look, at most, past them.
    EXPECT_GE(most, 2u * files::slotsPerPartition);
    EXPECT_LE(most, 2u * files::slotsPerPartition + 1);
    EXPECT_GE(run.Raised().Count(T_FlashAlarmEvent::AcknowledgementNotStored), 39u);
}

// While the flash takes no write for thousands of cycles, the marks it still owes stay within
// what it can hold, and once it takes writes again no acknowledged or refused alarm comes back.
TEST_F(AlarmStoreFailureTest, MarksTheFlashOwesStayWithinItsEntriesWhileItTakesNoWrite)
{
    TStoreRun run(folder, clock, 10);
    run.Restart();
    ASSERT_TRUE(run.Add(1, 1));
    ASSERT_TRUE(run.Deliver(1, 1));
    const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
    std::size_t most = 0;
    run.Refusing({{SYS_pwrite64, EIO, flash},
                  {SYS_write, EIO, flash},
                  {SYS_fsync, EIO, flash},
                  {SYS_fdatasync, EIO, flash}},
                 [&]
                 {
                     for (std::uint16_t ref = 2; ref < 3002; ++ref)
                     {
                         ASSERT_TRUE(run.Add(1, ref)) << ref;
                         ASSERT_TRUE(run.Deliver(1, 1)) << ref;
                         most = std::max(most, run.Db().MarksLeft());
                     }
                 });
    if (!run.filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_LE(most, 2u * files::slotsPerPartition);
    ASSERT_TRUE(run.Add(1, 3002));
    ASSERT_TRUE(run.Deliver(1, 1));
    EXPECT_EQ(run.Db().MarksLeft(), 0u);
    run.Restart();
    EXPECT_EQ(run.Queue(1), std::vector<std::uint16_t>{});
}

// A rescue file that could be neither removed nor emptied is tried again at each call, also
// after a later recycle could not save its own in its place: left, a later start would take it.
TEST_F(AlarmStoreFailureTest, ARescueFileLeftIsRemovedOnceItCanBeEvenAfterASaveThatFailed)
{
    TStoreRun run(folder, clock, 3);
    run.Restart();
    ASSERT_TRUE(run.Add(2, 1));
    const std::vector<T_Refusal> unremovable = {
        {SYS_unlink, EIO}, {SYS_unlinkat, EIO}, {SYS_openat, EIO, {}, O_WRONLY | O_TRUNC | O_CLOEXEC}};
    std::vector<T_Refusal> unsaved = unremovable;
    unsaved.push_back({SYS_rename, EIO});
    run.Refusing(unremovable, [&] { RunOn(run, 1, 2, files::slotsPerPartition + 10); });
    if (!run.filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    const std::string rescue = std::string(folder.FlashFiles()[0]) + ".queued";
    ASSERT_TRUE(std::filesystem::exists(rescue));
    ASSERT_EQ(run.Raised().Count(T_FlashAlarmEvent::RescueNotSaved), 0u);
    run.Refusing(unsaved, [&] { RunOn(run, 1, 1000, files::slotsPerPartition + 10); });
    ASSERT_GE(run.Raised().Count(T_FlashAlarmEvent::RescueNotSaved), 1u);
    ASSERT_TRUE(run.Add(1, 3000));
    EXPECT_FALSE(std::filesystem::exists(rescue));
    run.Stop();
    run.Restart();
    run.ExpectAsTold("the start after");
}
