// The references of one group (primary path 1, backup path 2) across restarts: whatever the
// store could not read, write or trust, no reference leaves twice, the counter never goes back to
// one that may have left, and no two queued alarms share one.

#include "kov/device/alarm/PacAlarmDB.h"

#include "AlarmStoreFiles.h"
#include "AlarmTestSupport.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Flash.h"
#include "tests/kov/runtime/SyscallRefusal.h"
#include "tests/support/CrashPoints.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace KovLibrary;
namespace files = AlarmStoreFiles;

namespace
{
// How far past the newest reference that may have left the next one may lie: the store jumps
// ahead by a margin where it cannot know, but never by half the reference space.
constexpr unsigned farthest = 8192;

// The store as the manager uses it for one group, and every reference that left the device.
class TGroupRun
{
public:
    // Alarms are told apart by their accounts, from firstAccount on.
    TGroupRun(TAlarmFolder& folder, TFakeClock& clock, std::uint32_t firstAccount = 1000)
        : m_folder(folder), m_clock(clock), m_nextAccount(firstAccount)
    {
    }

    TPacAlarmDB& Db() { return *m_db; }
    const TRaised& Raised() const { return m_raised; }
    std::string FlashFile(int partition) const { return m_folder.FlashFiles()[partition]; }
    bool filtered{true};

    // The group's counter set as the manager sets it when it adds the primary, then the backup.
    void Start(const std::vector<T_Refusal>& refusals = {})
    {
        m_db.reset();
        Refusing(refusals,
                 [&]
                 {
                     m_db = std::make_unique<TPacAlarmDB>(m_folder.FlashFiles(), 255);
                     m_counter = m_db->GroupRef(1, m_db->CurrentRef(1), 2);
                 });
        if (m_db)
            m_raised.Attach(*m_db);
    }
    void Stop() { m_db.reset(); }
    void Refusing(const std::vector<T_Refusal>& refusals, const std::function<void()>& work)
    {
        if (refusals.empty())
            work();
        else
            filtered = WithRefusals(refusals, work) && filtered;
    }

    // References that left before the files the test laid out were written.
    void LeftBefore(std::uint16_t from, std::uint16_t to)
    {
        for (std::uint16_t ref = from;; ref = TPacAlarmDB::NextRef(ref))
        {
            Leaves(ref);
            if (ref == to)
                break;
        }
    }
    // An alarm queued on the primary as the manager queues it: its reference, 0 when refused.
    std::uint16_t Alarm()
    {
        const std::uint16_t ref = m_db->AlarmRef(1, m_counter);
        if (ref == 0)
            return 0;
        m_clock.AdvanceMicroseconds(1);
        T_AlarmEntry record = files::Alarm(ref, m_nextAccount);
        if (!m_db->AddAlarm(1, &record, true))
            return 0;
        m_queued[m_nextAccount++] = ref;
        Leaves(ref);
        m_counter = TPacAlarmDB::NextRef(ref);
        return ref;
    }
    // A report of the dialer as the dialer sends it, acknowledged (its history written) when
    // recorded; 0 when it may not leave now.
    std::uint16_t Report(unsigned short dialer, bool recorded)
    {
        const std::uint16_t ref = m_db->ReportRef(1, m_counter);
        if (ref == 0)
            return 0;
        Leaves(ref);
        m_counter = TPacAlarmDB::NextRef(ref);
        if (recorded)
            static_cast<void>(m_db->StoreAckedAlarm(dialer, "report", 1, nullptr, ref));
        return ref;
    }
    // The oldest queued alarm acknowledged by the dialer.
    void AckOldest(unsigned short dialer)
    {
        TPacAlarm* first = m_db->GetPendingAlarm(1);
        ASSERT_TRUE(first);
        first->status = TPacAlarm::transmitting;
        T_AlarmEntry record = first->entry;
        ASSERT_TRUE(m_db->TransmittingAlarm(1, dialer, &record));
        std::unique_ptr<TPacAlarm> acked(m_db->AckAlarm(1, dialer, record.ref));
        ASSERT_TRUE(acked);
        m_queued.erase(record.account);
    }
    // The store raised what lets ref leave once more: the next time it leaves is not judged.
    void MayLeaveAgain(std::uint16_t ref) { m_mayRepeat = ref; }
    // Alarms and the backup's reports in turn.
    void Traffic(int count)
    {
        for (int n = 0; n < count; ++n)
        {
            EXPECT_NE(Alarm(), 0) << "alarm " << n;
            EXPECT_NE(Report(2, true), 0) << "report " << n;
        }
        m_db->FlushHistory();
    }

    // Every alarm told queued is queued once, under a reference no other queued alarm has.
    void ExpectQueue(const std::string& when) const
    {
        SCOPED_TRACE(when);
        std::map<std::uint32_t, int> seen;
        std::set<std::uint16_t> refs;
        if (TPacAlarmList* list = m_db->List(1))
            for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            {
                ++seen[alarm->entry.account];
                EXPECT_TRUE(refs.insert(alarm->entry.ref).second)
                    << "reference " << alarm->entry.ref << " queued twice";
            }
        for (const auto& [account, ref] : m_queued)
            EXPECT_EQ(seen[account], 1) << "the alarm queued under " << ref;
    }

private:
    void Leaves(std::uint16_t ref)
    {
        if (m_mayRepeat == ref)
        {
            m_mayRepeat = 0;
            m_newest = ref;
            return;
        }
        EXPECT_TRUE(m_left.insert(ref).second) << "reference " << ref << " left twice";
        if (m_newest != 0)
        {
            const auto ahead = static_cast<std::uint16_t>(ref - m_newest);
            EXPECT_TRUE(ahead != 0 && ahead <= farthest)
                << "reference " << ref << " after " << m_newest << ": the counter went back";
        }
        m_newest = ref;
    }

    TAlarmFolder& m_folder;
    TFakeClock& m_clock;
    // Outlives the store, which may raise as it goes.
    TRaised m_raised;
    std::unique_ptr<TPacAlarmDB> m_db;
    std::uint16_t m_counter{0};
    std::uint16_t m_newest{0};
    std::uint16_t m_mayRepeat{0};
    std::set<std::uint16_t> m_left;
    std::map<std::uint32_t, std::uint16_t> m_queued;
    std::uint32_t m_nextAccount;
};

// Whether ref lies at or past mark, and not so far that it might lie behind it.
bool AtOrPast(std::uint16_t ref, std::uint16_t mark)
{
    return static_cast<std::uint16_t>(ref - mark) <= farthest;
}

// A history of acknowledged reports ref..to, newest first.
void WriteHistory(unsigned short dialer, std::uint16_t from, std::uint16_t to)
{
    std::vector<T_AlarmEntry> history;
    for (std::uint16_t ref = from;; ref = TPacAlarmDB::NextRef(ref))
    {
        T_AlarmEntry record;
        record.StampBoth();
        record.ref = ref;
        record.SetText("report");
        history.insert(history.begin(), record);
        if (ref == to)
            break;
    }
    ASSERT_TRUE(TPacAlarmDB::WriteHistory(TPacAlarmDB::HistoryFile(dialer), history));
}

// Flash entries of the dialer's acknowledgements from..to.
void WriteAcked(TAlarmFolder& folder, std::uint16_t dialer, std::uint16_t from, std::uint16_t to)
{
    std::vector<files::T_Slot> acked;
    for (std::uint16_t ref = from; ref != TPacAlarmDB::NextRef(to); ref = TPacAlarmDB::NextRef(ref))
        acked.push_back({0xFF, FLASH_ALARM_ACKED, dialer, files::Alarm(ref)});
    files::WriteFlash(folder.FlashFiles(), acked);
}

// A mark as the store wrote it before it kept two copies: the reference and its complement.
void WriteSingleMark(unsigned short path, std::uint16_t mark)
{
    const auto inverse = static_cast<std::uint16_t>(~mark);
    files::Write(TPacAlarmDB::RefMarkFile(path),
                 std::string{static_cast<char>(mark & 0xFF), static_cast<char>(mark >> 8),
                             static_cast<char>(inverse & 0xFF), static_cast<char>(inverse >> 8)});
}

// A folder in the place of a file (the primary's pending file unless named) opens but does not
// read, until the file is put back (at the latest when this goes).
class TUnreadableFile
{
public:
    explicit TUnreadableFile(std::string file = TPacAlarmDB::PendingFile(1)) : m_file(std::move(file))
    {
        std::filesystem::rename(m_file, m_file + ".aside");
        std::filesystem::create_directory(m_file);
    }
    ~TUnreadableFile() { PutBack(); }
    TUnreadableFile(const TUnreadableFile&) = delete;
    TUnreadableFile& operator=(const TUnreadableFile&) = delete;
    void PutBack()
    {
        if (m_back)
            return;
        m_back = true;
        std::filesystem::remove(m_file);
        std::filesystem::rename(m_file + ".aside", m_file);
    }

private:
    std::string m_file;
    bool m_back{false};
};

// Every file opened for reading alone is refused: the mark, the record files, the partitions'
// first look.
const std::vector<T_Refusal> unreadable{{SYS_openat, EIO, {}, O_RDONLY}};

// A run past its first 64 references, then an alarm whose mark move and pending record fail,
// so that its flash copy alone holds it; stopped.
void QueueFlashOnlyAlarm(TGroupRun& run)
{
    run.Start();
    run.Traffic(32);
    const int next = NextHandle();
    run.Refusing({{SYS_pwrite64, EIO, {next}}, {SYS_write, ENOSPC, {next}}},
                 [&] { EXPECT_NE(run.Alarm(), 0); });
    run.Stop();
}

// A start that cannot read the mark, which reads from the first call on.
void StartReadingTheMarkLate(TGroupRun& run)
{
    TUnreadableFile unreadable(TPacAlarmDB::RefMarkFile(1));
    run.Start();
}

// Where the only records of alarms that lie past the mark are kept.
enum class T_Only
{
    Pending,
    Partition,
    History
};

// Reports that run the mark a margin past the records, then a block of alarms whose mark moves
// fail, each recorded only where `only` says; then a start that reads neither the mark nor that
// file. The mark reads at the first call, the file two alarms later.
void AlarmsPastTheMarkIn(TGroupRun& run, T_Only only, const std::string& partition)
{
    run.Start();
    run.Traffic(4);
    for (unsigned n = 0; n < TPacAlarmDB::refMargin + 100u; ++n)
        EXPECT_NE(run.Report(1, false), 0);
    std::vector<T_Refusal> refusals{{SYS_openat, EACCES, {}, O_WRONLY | O_CLOEXEC}};
    if (only != T_Only::Partition)
        refusals.push_back({SYS_pwrite64, EIO, HandlesOf({run.FlashFile(0), run.FlashFile(1)})});
    // A folder in the pending file's place takes no record of them.
    std::optional<TUnreadableFile> noPending;
    if (only == T_Only::Partition)
        noPending.emplace();
    run.Refusing(refusals,
                 [&]
                 {
                     for (unsigned n = 0; n < TPacAlarmDB::refBlock + 6u; ++n)
                     {
                         EXPECT_NE(run.Alarm(), 0) << "alarm " << n;
                         if (only == T_Only::History)
                             run.AckOldest(1);
                     }
                     run.Db().FlushHistory();
                 });
    run.Stop();
    noPending.reset();
    std::unique_ptr<TUnreadableFile> records;
    std::unique_ptr<TFlash> holder;
    if (only == T_Only::Partition)
        holder = std::make_unique<TFlash>(partition.c_str(), TFlashAlarm::partitionSize);
    else
        records = std::make_unique<TUnreadableFile>(only == T_Only::Pending ? TPacAlarmDB::PendingFile(1)
                                                                            : TPacAlarmDB::HistoryFile(1));
    StartReadingTheMarkLate(run);
    run.Traffic(2);
    records.reset();
    holder.reset();
    run.Traffic(4);
}

// The path's queue by text, each text and each reference queued once; the references in refs.
std::map<std::string, std::uint16_t> QueueByText(TPacAlarmDB& db, std::set<std::uint16_t>& refs)
{
    std::map<std::string, std::uint16_t> byText;
    for (TPacAlarm* alarm = db.List(1) ? db.List(1)->GetFirst() : nullptr; alarm; alarm = alarm->Next())
    {
        EXPECT_TRUE(byText.emplace(alarm->entry.text, alarm->entry.ref).second)
            << alarm->entry.text << " queued twice";
        EXPECT_TRUE(refs.insert(alarm->entry.ref).second) << "reference " << alarm->entry.ref << " shared";
    }
    return byText;
}

// The scenario killed at every call that changes a file, then with each call failing (EIO, then
// ENOSPC) and run to its end, checked after each; false where the machine allows no tracing.
bool KilledOrFailingAtEveryCall(const std::string& folder, const std::function<void()>& layOut,
                                const std::function<int()>& scenario,
                                const std::function<void(const std::string&)>& check)
{
    const std::size_t calls = ForEveryCrashPoint(folder, layOut, scenario,
                                                 [&](std::size_t n)
                                                 {
                                                     if (!::testing::Test::HasFailure())
                                                         check("killed at call " + std::to_string(n));
                                                 });
    if (calls == 0)
        return false;
    for (const int error : {EIO, ENOSPC})
        ForEveryFailurePoint(folder, error, layOut, scenario,
                             [&](const TCrashPointRun& run)
                             {
                                 if (::testing::Test::HasFailure())
                                     return;
                                 EXPECT_EQ(run.exitCode, 0);
                                 check(Described(run, error));
                             });
    return true;
}

class AlarmReferenceTest : public ::testing::Test
{
protected:
    TFakeClock clock{T_TimeValue{0x60000000, 0x1234}, 0};
    TScopedClock installed{clock};
    TAlarmFolder folder;
};
} // namespace

TEST_F(AlarmReferenceTest, NoReferenceLeavesTwiceAndTheCounterNeverGoesBack)
{
    using enum T_FlashAlarmEvent;
    struct T_Row
    {
        const char* name;
        // Lays out the files, or runs the group up to the start under test (which it may make).
        std::function<void(TGroupRun&)> before;
        std::vector<T_FlashAlarmEvent> raised{};
    };
    const T_Row rows[] = {
        {"an idle backup, the primary past 32,769",
         [](TGroupRun& run)
         {
             WriteHistory(1, 32800, 32863);
             WriteSingleMark(1, 32864);
             run.LeftBefore(32800, 32863);
             run.Start();
         }},
        {"an idle backup, the primary at 65,535",
         [](TGroupRun& run)
         {
             WriteHistory(1, 65500, 65534);
             WriteSingleMark(1, 65535);
             run.LeftBefore(65500, 65534);
             run.Start();
         }},
        {"an idle backup, the primary's counter past the wrap",
         [](TGroupRun& run)
         {
             WriteHistory(1, 65500, 20);
             WriteSingleMark(1, 21);
             run.LeftBefore(65500, 20);
             run.Start();
         }},
        {"a backup whose newest report lags more than half the count behind",
         [](TGroupRun& run)
         {
             WriteHistory(2, 4990, 5000);
             WriteHistory(1, 40000, 40063);
             WriteSingleMark(1, 40064);
             run.LeftBefore(40000, 40063);
             run.Start();
         }},
        {"a backup whose newest report lags less than half the count behind",
         [](TGroupRun& run)
         {
             WriteHistory(2, 20000, 20010);
             WriteHistory(1, 40000, 40063);
             WriteSingleMark(1, 40064);
             run.LeftBefore(40000, 40063);
             run.Start();
         }},
        {"a backup whose reports are newer than the primary's records",
         [](TGroupRun& run)
         {
             WriteHistory(1, 100, 110);
             WriteHistory(2, 111, 150);
             WriteSingleMark(1, 175);
             run.LeftBefore(100, 150);
             run.Start();
         }},
        {"today's single-copy mark past every record",
         [](TGroupRun& run)
         {
             WriteSingleMark(1, 40000);
             run.LeftBefore(39000, 39999);
             run.Start();
         }},
        {"a start that cannot open the partition with an alarm's only copy",
         [this](TGroupRun& run)
         {
             QueueFlashOnlyAlarm(run);
             // Held by another: that partition does not open at this start.
             TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
             ASSERT_TRUE(holder.IsOpen());
             run.Start();
             run.Traffic(4);
         },
         {PartitionNotOpened}},
        {"a start that can read neither the mark nor the partition with an alarm's only copy",
         [this](TGroupRun& run)
         {
             QueueFlashOnlyAlarm(run);
             // The mark reads at the first call, the partition only once its holder lets go.
             {
                 TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
                 ASSERT_TRUE(holder.IsOpen());
                 run.Start(unreadable);
                 run.Traffic(1);
             }
             run.Traffic(4);
         },
         {PartitionNotOpened, ReferenceMarkDamaged}},
        {"a start that cannot read the pending file with an alarm's only record",
         [](TGroupRun& run)
         {
             run.Start();
             run.Traffic(32);
             // The mark's move and the flash copy fail: the pending record alone holds it.
             const std::vector<int> flash = HandlesOf({run.FlashFile(0), run.FlashFile(1)});
             run.Refusing({{SYS_pwrite64, EIO, {NextHandle()}}, {SYS_pwrite64, EIO, flash}},
                          [&] { EXPECT_NE(run.Alarm(), 0); });
             run.Stop();
             TUnreadableFile unreadable;
             run.Start();
             unreadable.PutBack();
             run.Traffic(4);
         },
         {RecordsNotRead}},
        {"a start that cannot read the mark, with reports past the records",
         [](TGroupRun& run)
         {
             run.Start();
             run.Traffic(4);
             for (int n = 0; n < 100; ++n)
                 EXPECT_NE(run.Report(1, false), 0);
             run.Start(unreadable);
             // Alarms are queued all the same; reports wait for the mark.
             run.Refusing(unreadable,
                          [&]
                          {
                              EXPECT_NE(run.Alarm(), 0) << "refused while the mark cannot be read";
                              EXPECT_EQ(run.Report(2, true), 0);
                          });
         },
         {ReferenceMarkDamaged}},
        {"queued alarms that jumps carried more than half the count behind a whole mark",
         [](TGroupRun& run)
         {
             files::WritePending(1, {18328, 20000, 28030, 57653, 59000, 60706});
             WriteSingleMark(1, 60834);
             run.LeftBefore(18328, 60833);
             run.Start();
         }},
        {"a queued alarm that jumps carried behind, less than the window ahead of a whole mark",
         [](TGroupRun& run)
         {
             files::WritePending(1, {150, 12000});
             WriteSingleMark(1, 200);
             run.LeftBefore(150, 199);
             run.Start();
         }},
        {"a queued alarm that jumps carried behind, less than the window ahead of a mark read late",
         [](TGroupRun& run)
         {
             files::WritePending(1, {150, 12000});
             WriteSingleMark(1, 200);
             run.LeftBefore(150, 199);
             StartReadingTheMarkLate(run);
             run.Traffic(4);
         },
         {ReferenceMarkDamaged}},
        {"a backup's acknowledged flash entries that jumps carried behind, less than the window ahead",
         [this](TGroupRun& run)
         {
             WriteAcked(folder, 2, 12000, 12009);
             WriteHistory(1, 150, 199);
             WriteSingleMark(1, 200);
             run.LeftBefore(150, 199);
             run.Start();
         }},
        {"queued alarms more than half the count apart, the mark unreadable while alarms are queued",
         [this](TGroupRun& run)
         {
             std::vector<files::T_Slot> queued;
             for (const std::uint16_t ref : {18328, 20000, 28030, 57653, 59000, 60706})
                 queued.push_back(files::Queued(ref));
             files::WriteFlash(folder.FlashFiles(), queued);
             WriteSingleMark(1, 60834);
             run.LeftBefore(18328, 60833);
             run.Start(unreadable);
             run.Refusing(unreadable, [&] { EXPECT_NE(run.Alarm(), 0); });
         },
         {ReferenceMarkDamaged}},
        {"queued alarms more than half the count apart, some just past a mark read late",
         [](TGroupRun& run)
         {
             // The alarm queued last lies far behind the others: the start counts on from it.
             files::WritePending(1, {20000, 20005, 40000, 100});
             WriteSingleMark(1, 20000);
             run.LeftBefore(20005, 20005);
             StartReadingTheMarkLate(run);
             run.Traffic(4);
         },
         {ReferenceMarkDamaged}},
        {"a pending file read late whose alarms jumps carried more than half the count apart",
         [](TGroupRun& run)
         {
             files::WritePending(1, {8045, 8046, 10687, 40798, 41332});
             WriteSingleMark(1, 41333);
             run.LeftBefore(8045, 41332);
             TUnreadableFile unreadable;
             run.Start();
             unreadable.PutBack();
             run.Traffic(4);
         },
         {RecordsNotRead}},
        {"acknowledged flash entries more than half the count behind a whole mark",
         [this](TGroupRun& run)
         {
             WriteAcked(folder, 1, 20000, 20039);
             WriteSingleMark(1, 60834);
             run.LeftBefore(20000, 60833);
             run.Start();
         }},
        {"a backup whose acknowledged flash entries lie more than half the count behind",
         [this](TGroupRun& run)
         {
             WriteAcked(folder, 2, 5000, 5009);
             WriteHistory(1, 40000, 40063);
             WriteSingleMark(1, 40064);
             run.LeftBefore(5000, 40063);
             run.Start();
         }},
        {"a mark read late behind alarms only a pending file still unread holds",
         [this](TGroupRun& run) { AlarmsPastTheMarkIn(run, T_Only::Pending, folder.FlashFiles()[0]); },
         {RecordsNotRead, ReferenceMarkDamaged}},
        {"a mark read late behind alarms only a partition still closed holds",
         [this](TGroupRun& run) { AlarmsPastTheMarkIn(run, T_Only::Partition, folder.FlashFiles()[0]); },
         {PartitionNotOpened, ReferenceMarkDamaged}},
        {"a mark read late behind acknowledged alarms, their history unread",
         [this](TGroupRun& run) { AlarmsPastTheMarkIn(run, T_Only::History, folder.FlashFiles()[0]); },
         {RecordsNotRead, ReferenceMarkDamaged}},
        {"a mark that cannot be written",
         [](TGroupRun& run)
         {
             run.Start();
             run.Traffic(4);
             // Every write of the mark fails: alarms are queued all the same, reports wait.
             run.Refusing({{SYS_openat, EACCES, {}, O_WRONLY | O_CLOEXEC}},
                          [&]
                          {
                              for (int n = 0; n < 70; ++n)
                                  EXPECT_NE(run.Alarm(), 0) << "alarm " << n;
                              EXPECT_EQ(run.Report(2, true), 0);
                          });
         },
         {ReferenceNotReserved}},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        TGroupRun run(folder, clock);
        row.before(run);
        if (!run.filtered)
            GTEST_SKIP() << "system call filters are not allowed here";
        if (HasFatalFailure())
            return;
        run.Traffic(35);
        for (int start = 1; start <= 2; ++start)
        {
            run.Start();
            run.ExpectQueue("start " + std::to_string(start));
            run.Traffic(35);
            run.ExpectQueue("after start " + std::to_string(start));
        }
        for (const T_FlashAlarmEvent event : row.raised)
            EXPECT_GE(run.Raised().Count(event), 1u) << "event " << static_cast<int>(event) << " not raised";
    }
}

// A mark damaged at any one bit, after reports that left no record: the counter goes on past
// every reference reserved, and the damage is raised.
TEST_F(AlarmReferenceTest, AMarkDamagedAtAnyBitNeverGivesAReferenceAgain)
{
    std::uint16_t newest = 0;
    {
        TGroupRun run(folder, clock);
        run.Start();
        run.Traffic(5);
        // Three blocks of reports sent and not acknowledged: only the mark knows them.
        for (unsigned n = 0; n < 3 * TPacAlarmDB::refBlock; ++n)
            ASSERT_NE(newest = run.Report(1, false), 0);
        run.Stop();
    }
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        before[entry.path().string()] = TAlarmFolder::Contents(entry.path().string());
    const std::string markFile = TPacAlarmDB::RefMarkFile(1);
    const std::size_t bits = before.at(markFile).size() * 8;
    for (std::size_t bit = 0; bit < bits; ++bit)
    {
        SCOPED_TRACE("bit " + std::to_string(bit));
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        for (const auto& [file, bytes] : before)
            files::Write(file, bytes);
        std::string mark = before.at(markFile);
        mark[bit / 8] = static_cast<char>(mark[bit / 8] ^ (1 << (bit % 8)));
        files::Write(markFile, mark);
        TGroupRun run(folder, clock, 2000);
        run.LeftBefore(1, newest);
        for (int start = 1; start <= 2; ++start)
        {
            run.Start();
            run.ExpectQueue("start " + std::to_string(start));
            run.Traffic(2);
        }
    }
}

// An alarm that only a file the start could not read holds joins the queue once the file reads;
// where a caller that counted from elsewhere queued another alarm under its reference meanwhile,
// it goes under a new one, past every reference handed out, and both are queued once.
TEST_F(AlarmReferenceTest, AJoinedAlarmWhoseReferenceAnotherHoldsGoesUnderANewOne)
{
    struct T_Row
    {
        const char* name;
        // Lays out alarm 1 and the alarm of reference 2 that only the unread file holds, and
        // starts the store with that file unread; what to do once the file may read.
        std::function<std::unique_ptr<TPacAlarmDB>()> start;
    };
    std::function<void(TPacAlarmDB&)> release;
    // Each holds alarm 2 under its old reference: the one read second must find it moved.
    const auto bothUnread = [&](bool pendingFirst)
    {
        return [&, pendingFirst]
        {
            files::WriteFlash(folder.FlashFiles(), {files::Queued(2)}, {files::Queued(1)});
            files::WritePending(1, {1, 2});
            auto holder = std::make_shared<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
            EXPECT_TRUE(holder->IsOpen());
            auto unreadable = std::make_shared<TUnreadableFile>();
            auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
            release = [holder, unreadable, pendingFirst](TPacAlarmDB& store) mutable
            {
                unreadable->PutBack();
                if (pendingFirst)
                {
                    EXPECT_NE(store.GetPendingAlarm(1), nullptr);
                }
                holder.reset();
            };
            return db;
        };
    };
    const T_Row rows[] = {
        {"a partition opened after the start",
         [&]
         {
             files::WriteFlash(folder.FlashFiles(), {files::Queued(1), files::Queued(2)});
             files::WritePending(1, {1});
             auto holder = std::make_shared<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
             EXPECT_TRUE(holder->IsOpen());
             auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
             release = [holder](TPacAlarmDB&) mutable { holder.reset(); };
             return db;
         }},
        {"a pending file read after the start",
         [&]
         {
             files::WriteFlash(folder.FlashFiles(), {files::Queued(1)});
             files::WritePending(1, {1, 2});
             auto unreadable = std::make_shared<TUnreadableFile>();
             auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
             release = [unreadable](TPacAlarmDB&) { unreadable->PutBack(); };
             return db;
         }},
        {"a partition and the pending file read after the start, the partition first", bothUnread(false)},
        {"a partition and the pending file read after the start, the pending file first", bothUnread(true)},
    };
    T_AlarmEntry other = files::Alarm(2, 77);
    other.firstMicroseconds = 1000;
    other.SetText("other");
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::unique_ptr<TPacAlarmDB> db = row.start();
        ASSERT_EQ(db->List(1)->Size(), 1u);
        // Counted on from a record of its own, a caller queues another alarm under 2.
        T_AlarmEntry record = other;
        ASSERT_NE(db->AddAlarm(1, &record, true), nullptr);
        release(*db);
        ASSERT_NE(db->GetPendingAlarm(1), nullptr);
        // The counter as a caller that counted on from `counted` finds it.
        const auto check = [&](TPacAlarmDB& store, const std::string& when, std::uint16_t counted)
        {
            SCOPED_TRACE(when);
            std::set<std::uint16_t> refs;
            std::map<std::string, std::uint16_t> byText;
            for (TPacAlarm* a = store.List(1)->GetFirst(); a; a = a->Next())
            {
                EXPECT_TRUE(refs.insert(a->entry.ref).second)
                    << "reference " << a->entry.ref << " queued twice";
                EXPECT_TRUE(byText.emplace(a->entry.text, a->entry.ref).second) << a->entry.text;
            }
            EXPECT_EQ(refs.size(), 3u);
            EXPECT_EQ(byText["alarm 1"], 1);
            EXPECT_EQ(byText["other"], 2) << "the alarm queued under 2 keeps it";
            EXPECT_TRUE(byText.count("alarm 2")) << "the alarm the file held is queued";
            const std::uint16_t next = store.FreeRef(1, counted);
            EXPECT_TRUE(std::none_of(refs.begin(), refs.end(), [&](std::uint16_t r) { return r == next; }))
                << "the counter hands out " << next << " again";
        };
        check(*db, "once it reads", 3);
        db.reset();
        for (int start = 1; start <= 2; ++start)
        {
            TPacAlarmDB again(folder.FlashFiles(), 10);
            check(again, "start " + std::to_string(start), again.CurrentRef(1));
        }
    }
}

// Jumps that add up carry a counter more than half the count past an alarm still queued: the
// alarm keeps its reference, which reads as behind the counter, never as newer; the counter
// hands out none of the queued ones.
TEST_F(AlarmReferenceTest, AnAlarmQueuedFarBehindItsCounterNeverReadsAsNew)
{
    const std::vector<std::uint16_t> refs{18328, 20000, 28030, 57653, 59000, 60706};
    const std::uint16_t mark = 60834;
    struct T_Row
    {
        const char* name;
        std::function<std::unique_ptr<TPacAlarmDB>()> start;
    };
    const T_Row rows[] = {
        {"at a start", [&] { return std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10); }},
        {"at the join of a pending file read late",
         [&]
         {
             auto db = [&]
             {
                 TUnreadableFile unreadable;
                 return std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
             }();
             // The next call reads it.
             EXPECT_NE(db->GetPendingAlarm(1), nullptr);
             return db;
         }},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        files::WritePending(1, refs);
        WriteSingleMark(1, mark);
        const auto check = [&](TPacAlarmDB& store)
        {
            std::map<std::string, std::uint16_t> byText;
            for (TPacAlarm* a = store.List(1)->GetFirst(); a; a = a->Next())
                EXPECT_TRUE(byText.emplace(a->entry.text, a->entry.ref).second) << a->entry.text;
            ASSERT_EQ(byText.size(), refs.size());
            for (const std::uint16_t ref : refs)
                EXPECT_EQ(byText["alarm " + std::to_string(ref)], ref);
            const std::uint16_t next = store.FreeRef(1, store.CurrentRef(1));
            EXPECT_TRUE(AtOrPast(next, mark)) << "the counter went back to " << next;
            EXPECT_TRUE(std::find(refs.begin(), refs.end(), next) == refs.end())
                << "the counter hands out " << next << " again";
        };
        std::unique_ptr<TPacAlarmDB> db = row.start();
        check(*db);
        db.reset();
        for (int start = 1; start <= 2; ++start)
        {
            SCOPED_TRACE("restart " + std::to_string(start));
            TPacAlarmDB again(folder.FlashFiles(), 10);
            check(again);
        }
    }
}

// A caller handed a reference before a file read late joins an alarm under a reference another
// holds: the joined alarm goes under a new one, and the caller's alarm is queued under its own.
TEST_F(AlarmReferenceTest, AReferenceHandedOutBeforeAJoinStaysTheCallers)
{
    files::WriteFlash(folder.FlashFiles(), {files::Queued(1)});
    files::WritePending(1, {1, 2});
    TUnreadableFile unreadable;
    TPacAlarmDB db(folder.FlashFiles(), 10);
    T_AlarmEntry other = files::Alarm(2, 77);
    other.firstMicroseconds = 1000;
    other.SetText("other");
    ASSERT_NE(db.AddAlarm(1, &other, true), nullptr);
    // Handed out while the file is still unread.
    const std::uint16_t ref = db.AlarmRef(1, 3);
    ASSERT_EQ(ref, 3);
    unreadable.PutBack();
    // Another thread's call joins the alarm the file held.
    ASSERT_NE(db.GetPendingAlarm(1), nullptr);
    T_AlarmEntry record = files::Alarm(ref, 78);
    record.firstMicroseconds = 2000;
    record.SetText("caller's");
    EXPECT_NE(db.AddAlarm(1, &record, true), nullptr) << "the caller's alarm is refused";
    std::set<std::uint16_t> held;
    std::size_t size = 0;
    for (TPacAlarm* a = db.List(1)->GetFirst(); a; a = a->Next(), ++size)
        EXPECT_TRUE(held.insert(a->entry.ref).second) << "reference " << a->entry.ref << " queued twice";
    EXPECT_EQ(size, 4u);
    const std::uint16_t next = db.FreeRef(1, 4);
    EXPECT_FALSE(held.count(next)) << "the counter hands out " << next << " again";
}

// A start that jumped could not move the mark past the alarm it queued, and the next start
// cannot read the one file holding that alarm: its jump may land on the same reference. That
// comes only after each cause was raised, and no two alarms stay queued under one reference.
TEST_F(AlarmReferenceTest, AReferenceTwoJumpsLandOnLeavesAgainOnlyAsRaisedAndIsNeverQueuedTwice)
{
    using enum T_FlashAlarmEvent;
    struct T_Row
    {
        const char* name;
        // The closed partition opens while the second alarm is queued, so that it joins.
        bool joined;
    };
    const T_Row rows[] = {
        {"a start that reads both", false},
        {"the partition opened while the second is queued", true},
    };
    for (const T_Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        TGroupRun run(folder, clock);
        run.Start();
        run.Traffic(32);
        std::uint16_t first = 0;
        {
            // The start jumps; the alarm's pending record and the mark's move fail, so that
            // its flash copy alone holds it.
            TUnreadableFile unreadable;
            run.Start();
            run.Refusing({{SYS_pwrite64, EIO, {NextHandle()}}}, [&] { first = run.Alarm(); });
            if (!run.filtered)
                GTEST_SKIP() << "system call filters are not allowed here";
            ASSERT_NE(first, 0);
            run.Stop();
        }
        ASSERT_GE(run.Raised().Count(RecordsNotRead), 1u);
        ASSERT_GE(run.Raised().Count(ReferenceNotReserved), 1u);
        {
            auto holder = std::make_unique<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
            ASSERT_TRUE(holder->IsOpen());
            run.Start();
            ASSERT_GE(run.Raised().Count(PartitionNotOpened), 1u);
            run.MayLeaveAgain(first);
            EXPECT_NE(run.Alarm(), 0);
            if (row.joined)
            {
                holder.reset();
                static_cast<void>(run.Db().GetPendingAlarm(1));
            }
            run.Stop();
        }
        for (int start = 1; start <= 2; ++start)
        {
            run.Start();
            run.ExpectQueue("start " + std::to_string(start));
            run.Traffic(35);
            run.ExpectQueue("after start " + std::to_string(start));
        }
        if (!row.joined)
        {
            EXPECT_GE(run.Raised().Count(ReferenceShared), 1u);
        }
    }
}

// The start that moves the later of two alarms sharing a reference, killed at every call that
// changes a file and failing at each, the later one's record there or not: every start after it
// queues both once, the one queued first under its reference, and the counter hands out none of
// theirs.
TEST_F(AlarmReferenceTest, AStartThatMovesASharedReferenceRecoversFromAKillOrAFailureAtAnyCall)
{
    constexpr std::uint16_t shared = 24374;
    // With the record of the later one, and with its flash copy alone.
    bool recorded = true;
    const auto layOut = [&]
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        T_AlarmEntry later = files::Alarm(shared, 2);
        later.firstMicroseconds = 99999;
        later.SetText("later");
        files::WriteFlash(folder.FlashFiles(), {{0xFF, FLASH_ALARM_QUEUED, 1, files::Alarm(shared)}},
                          {{0xFF, FLASH_ALARM_QUEUED, 1, later}});
        EXPECT_TRUE(
            TPacAlarmDB::WriteRecords(TPacAlarmDB::PendingFile(1), recorded ? std::vector<T_AlarmEntry>{later}
                                                                            : std::vector<T_AlarmEntry>{}));
    };
    const auto start = [this]
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        return 0;
    };
    const auto check = [&](const std::string& where)
    {
        for (int run = 1; run <= 2; ++run)
        {
            SCOPED_TRACE(where + ", start " + std::to_string(run));
            TPacAlarmDB db(folder.FlashFiles(), 10);
            std::set<std::uint16_t> refs;
            std::map<std::string, std::uint16_t> byText = QueueByText(db, refs);
            EXPECT_EQ(byText.size(), 2u);
            EXPECT_EQ(byText["alarm " + std::to_string(shared)], shared) << "the alarm queued first keeps it";
            EXPECT_TRUE(byText.count("later"));
            const std::uint16_t next = db.AlarmRef(1, db.CurrentRef(1));
            EXPECT_FALSE(refs.count(next)) << "the counter hands out " << next << " again";
            if (HasFailure())
                return;
        }
    };
    for (const bool withRecord : {true, false})
    {
        recorded = withRecord;
        SCOPED_TRACE(withRecord ? "its record and its copy" : "its copy alone");
        if (!KilledOrFailingAtEveryCall(folder.Path(), layOut, start, check))
            GTEST_SKIP() << "system calls cannot be traced here";
        layOut();
        check("run whole");
    }
}

// A partition a start could not open holds an alarm under a reference a caller queued another
// under meanwhile: the start after, which queues the other, and its calls that open the partition,
// move the alarm and take out its old copy, killed at every call that changes a file and failing
// at each; with the pending file read at the start, and read late holding the alarm's record.
// Every start after it queues the three once, under references of their own.
TEST_F(AlarmReferenceTest, AJoinThatMovesAnAlarmRecoversFromAKillOrAFailureAtAnyCall)
{
    // Where the pending file cannot be read at the start either, it holds alarm 2's record,
    // and it reads again before the partition opens.
    bool pendingUnread = false;
    const std::string pending = TPacAlarmDB::PendingFile(1);
    const auto readable = [&]
    {
        // A call of its own that fails leaves it unreadable for a while longer.
        std::error_code failed;
        if (std::filesystem::is_directory(pending, failed) && std::filesystem::remove(pending, failed))
            std::filesystem::rename(pending + ".aside", pending, failed);
    };
    const auto layOut = [&]
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        files::WriteFlash(folder.FlashFiles(), {files::Queued(2)}, {files::Queued(1)});
        files::WritePending(1, {1});
        TFlash holder(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
        TPacAlarmDB db(folder.FlashFiles(), 10);
        T_AlarmEntry other = files::Alarm(2, 77);
        other.firstMicroseconds = 1000;
        other.SetText("other");
        EXPECT_TRUE(holder.IsOpen());
        EXPECT_NE(db.AddAlarm(1, &other, true), nullptr);
        if (!pendingUnread)
            return;
        EXPECT_TRUE(TPacAlarmDB::AppendRecord(pending, files::Alarm(2)));
        std::filesystem::rename(pending, pending + ".aside");
        std::filesystem::create_directory(pending);
    };
    const auto start = [&]
    {
        auto holder = std::make_unique<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
        TPacAlarmDB db(folder.FlashFiles(), 10);
        readable();
        holder.reset();
        for (int call = 0; call < 2; ++call)
            static_cast<void>(db.GetPendingAlarm(1));
        return 0;
    };
    const auto check = [&](const std::string& where)
    {
        readable();
        for (int run = 1; run <= 2; ++run)
        {
            SCOPED_TRACE(where + ", start " + std::to_string(run));
            TPacAlarmDB db(folder.FlashFiles(), 10);
            std::set<std::uint16_t> refs;
            std::map<std::string, std::uint16_t> byText = QueueByText(db, refs);
            EXPECT_EQ(byText.size(), 3u);
            EXPECT_EQ(byText["alarm 1"], 1);
            EXPECT_TRUE(byText.count("alarm 2") && byText.count("other"))
                << "alarm 2: " << byText.count("alarm 2") << ", other: " << byText.count("other");
            // Which keeps 2 is the start's to decide where the move had not reached the disk.
            EXPECT_TRUE(refs.count(2));
            const std::uint16_t next = db.AlarmRef(1, db.CurrentRef(1));
            EXPECT_FALSE(refs.count(next)) << "the counter hands out " << next << " again";
            if (HasFailure())
                return;
        }
    };
    for (const bool unread : {false, true})
    {
        pendingUnread = unread;
        SCOPED_TRACE(unread ? "the pending file unread at the start" : "the pending file read at the start");
        if (!KilledOrFailingAtEveryCall(folder.Path(), layOut, start, check))
            GTEST_SKIP() << "system calls cannot be traced here";
    }
}

// An alarm that a join moved is acknowledged under its new reference while the flash takes no
// write, so that its old queued copy is still there when the store stops: no start queues it
// again. The flash fails from the move on, or only once the move is on the disk.
TEST_F(AlarmReferenceTest, AMovedAlarmAcknowledgedBeforeItsOldCopyWentNeverComesBack)
{
    for (const bool fromTheMove : {true, false})
    {
        SCOPED_TRACE(fromTheMove ? "from the move on" : "once the move is on the disk");
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        files::WriteFlash(folder.FlashFiles(), {files::Queued(2)}, {files::Queued(1)});
        files::WritePending(1, {1});
        bool filtered = true;
        {
            auto holder = std::make_unique<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
            ASSERT_TRUE(holder->IsOpen());
            auto store = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
            TPacAlarmDB& db = *store;
            T_AlarmEntry other = files::Alarm(2, 77);
            other.firstMicroseconds = 1000;
            other.SetText("other");
            ASSERT_NE(db.AddAlarm(1, &other, true), nullptr);
            holder.reset();
            // The partition opens and alarm 2 goes under a new reference.
            const auto join = [&]
            {
                ASSERT_NE(db.GetPendingAlarm(1), nullptr);
                ASSERT_EQ(db.List(1)->Size(), 3u);
            };
            std::vector<T_Refusal> refusals{{SYS_pwrite64, EIO}};
            if (fromTheMove)
                filtered = WithRefusals(refusals, join);
            else
            {
                join();
                refusals = {{SYS_pwrite64, EIO, HandlesOf({folder.FlashFiles()[0], folder.FlashFiles()[1]})}};
            }
            filtered = filtered &&
                       WithRefusals(refusals,
                                    [&]
                                    {
                                        for (int n = 0; n < 3; ++n)
                                        {
                                            TPacAlarm* first = db.GetPendingAlarm(1);
                                            ASSERT_TRUE(first);
                                            first->status = TPacAlarm::transmitting;
                                            T_AlarmEntry record = first->entry;
                                            ASSERT_TRUE(db.TransmittingAlarm(1, 1, &record));
                                            std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 1, record.ref));
                                            ASSERT_TRUE(acked);
                                        }
                                        db.FlushHistory();
                                        // Stopped while the flash still takes no write.
                                        store.reset();
                                    });
        }
        if (!filtered)
            GTEST_SKIP() << "system call filters are not allowed here";
        if (HasFatalFailure())
            return;
        for (int start = 1; start <= 2; ++start)
        {
            SCOPED_TRACE("start " + std::to_string(start));
            TPacAlarmDB db(folder.FlashFiles(), 10);
            for (TPacAlarm* alarm = db.List(1) ? db.List(1)->GetFirst() : nullptr; alarm;
                 alarm = alarm->Next())
                ADD_FAILURE() << alarm->entry.text << ", ref = " << alarm->entry.ref << " was acknowledged";
        }
    }
}

// An alarm moved to reference 40 in an earlier run left its old copy under 2 in a partition that
// this start cannot open: once it opens, the copy is the moved alarm's, whether still queued or
// acknowledged since, never another alarm; also where the calls that open it and mark the copy
// are killed or fail at any of their calls.
TEST_F(AlarmReferenceTest, AnOldCopyOfAMovedAlarmAPartitionReadLateHoldsIsNeverJoined)
{
    T_AlarmEntry moved = files::Alarm(2);
    moved.ref = 40;
    T_AlarmEntry acked = moved;
    acked.secondMicroseconds += 5;
    const struct
    {
        const char* name;
        std::vector<files::T_Slot> b;
        std::vector<T_AlarmEntry> pending;
        std::vector<T_AlarmEntry> history;
        bool gone;
    } rows[] = {
        {"still queued",
         {files::Queued(1), {0xFF, FLASH_ALARM_QUEUED, 1, moved}},
         {files::Alarm(1), moved},
         {},
         false},
        {"acknowledged since, the flash showing it",
         {files::Queued(1), {0xFF, FLASH_ALARM_ACKED, 1, acked}},
         {files::Alarm(1)},
         {},
         true},
        {"acknowledged since, a history showing it", {files::Queued(1)}, {files::Alarm(1)}, {acked}, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto layOut = [&]
        {
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                std::filesystem::remove_all(entry.path());
            files::WriteFlash(folder.FlashFiles(), {files::Queued(2)}, row.b);
            EXPECT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::PendingFile(1), row.pending));
            if (!row.history.empty())
            {
                EXPECT_TRUE(TPacAlarmDB::WriteHistory(TPacAlarmDB::HistoryFile(1), row.history));
            }
        };
        const auto expect = [&](TPacAlarmDB& store, const std::string& when)
        {
            SCOPED_TRACE(when);
            std::set<std::uint16_t> refs;
            const std::map<std::string, std::uint16_t> byText = QueueByText(store, refs);
            EXPECT_EQ(byText.size(), row.gone ? 1u : 2u);
            if (!row.gone)
            {
                EXPECT_EQ(byText.at("alarm 2"), 40);
            }
            else
            {
                EXPECT_FALSE(byText.count("alarm 2")) << "it was acknowledged";
            }
        };
        const auto starts = [&](const std::string& where)
        {
            for (int start = 1; start <= 2; ++start)
            {
                TPacAlarmDB again(folder.FlashFiles(), 10);
                expect(again, where + ", start " + std::to_string(start));
            }
        };
        // The partition opens at the first call, and the copy is marked at the next.
        const auto scenario = [&](bool judged)
        {
            auto holder = std::make_unique<TFlash>(folder.FlashFiles()[0], TFlashAlarm::partitionSize);
            auto db = std::make_unique<TPacAlarmDB>(folder.FlashFiles(), 10);
            holder.reset();
            for (int call = 0; call < 2; ++call)
                static_cast<void>(db->GetPendingAlarm(1));
            if (judged)
                expect(*db, "once it opens");
            return 0;
        };
        layOut();
        scenario(true);
        starts("run whole");
        if (!KilledOrFailingAtEveryCall(
                folder.Path(), layOut, [&] { return scenario(false); }, starts))
            GTEST_SKIP() << "system calls cannot be traced here";
    }
}

// A start finds an alarm moved to 40 in an earlier run, its record and new copy, and its old copy
// under 2 that a kill kept from going. The alarm is acknowledged, and reports then carry its
// acknowledgement out of the flash and the history: the old copy, which no queued alarm took, is
// gone by then and never brings the alarm back.
TEST_F(AlarmReferenceTest, AnOldCopyAStartLeavesGoesBeforeTheAcknowledgementFades)
{
    T_AlarmEntry moved = files::Alarm(2);
    moved.ref = 40;
    files::WriteFlash(folder.FlashFiles(), {files::Queued(2), {0xFF, FLASH_ALARM_QUEUED, 1, moved}});
    ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::PendingFile(1), {moved}));
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        std::set<std::uint16_t> refs;
        ASSERT_EQ(QueueByText(db, refs), (std::map<std::string, std::uint16_t>{{"alarm 2", 40}}));
        TPacAlarm* alarm = db.GetPendingAlarm(1);
        ASSERT_TRUE(alarm);
        alarm->status = TPacAlarm::transmitting;
        T_AlarmEntry record = alarm->entry;
        ASSERT_TRUE(db.TransmittingAlarm(1, 1, &record));
        std::unique_ptr<TPacAlarm> acked(db.AckAlarm(1, 1, record.ref));
        ASSERT_TRUE(acked);
        const int reports = 3 * db.Flash()->EntriesPerPartition();
        for (int n = 0; n < reports; ++n)
            ASSERT_TRUE(db.StoreAckedAlarm(1, "report", 1, nullptr, static_cast<std::uint16_t>(1000 + n)));
        db.FlushHistory();
    }
    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        TPacAlarmDB db(folder.FlashFiles(), 10);
        for (TPacAlarm* alarm = db.List(1) ? db.List(1)->GetFirst() : nullptr; alarm; alarm = alarm->Next())
            ADD_FAILURE() << alarm->entry.text << ", ref = " << alarm->entry.ref << " was acknowledged";
    }
}
