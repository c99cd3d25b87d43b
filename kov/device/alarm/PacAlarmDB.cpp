#include "kov/device/alarm/PacAlarmDB.h"

#include "kov/console/Console.h"
#include "kov/crypto/Crc.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TPacAlarmDB::className);
// The highest path index of a record file.
constexpr unsigned short maxPath = 255;
std::mutex rootLock;
std::string dataRoot = "/var/log";

// How many of the fields of two records differ.
int FieldsApart(const T_AlarmEntry& a, const T_AlarmEntry& b)
{
    return (a.firstSeconds != b.firstSeconds) + (a.firstMicroseconds != b.firstMicroseconds) +
           (a.secondSeconds != b.secondSeconds) + (a.secondMicroseconds != b.secondMicroseconds) +
           (std::memcmp(a.ip, b.ip, sizeof a.ip) != 0) + (a.account != b.account) + (a.ref != b.ref) +
           (std::strncmp(a.text, b.text, T_AlarmEntry::textSize) != 0);
}

// Whether an acknowledgement is of the alarm a queued copy holds under another reference: one
// that went under a new reference and was acknowledged under it before its old copy could go.
// It differs from the copy in the reference and the time it left alone; another alarm queued in
// the same microsecond with the same text, account and address could not be told from it anyway.
bool AckOfMovedCopy(const T_AlarmEntry& copy, const T_AlarmEntry& acked)
{
    return acked.ref != copy.ref && acked.firstSeconds == copy.firstSeconds &&
           acked.firstMicroseconds == copy.firstMicroseconds && acked.account == copy.account &&
           std::memcmp(acked.ip, copy.ip, sizeof acked.ip) == 0 &&
           std::strncmp(acked.text, copy.text, T_AlarmEntry::textSize) == 0;
}

std::string FileName(const char* pattern, unsigned path)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, path);
    return TPacAlarmDB::DataRoot() + "/" + name;
}

// The paths that have a record file of any kind under the data root: looked up by name rather
// than tried one by one, unless the folder cannot be listed (listed false).
std::set<unsigned short> RecordPaths(bool& listed)
{
    std::set<unsigned short> paths;
    DIR* folder = ::opendir(TPacAlarmDB::DataRoot().c_str());
    listed = folder != nullptr;
    if (!folder)
    {
        // An empty set would have the start take no record, history or mark at all.
        for (unsigned short path = 1; path <= maxPath; ++path)
            for (const std::string& file :
                 {TPacAlarmDB::PendingFile(path), TPacAlarmDB::TransmittingFile(path),
                  TPacAlarmDB::HistoryFile(path), TPacAlarmDB::RefMarkFile(path)})
                if (::access(file.c_str(), F_OK) == 0 || errno != ENOENT)
                    paths.insert(path);
        return paths;
    }
    while (const dirent* entry = ::readdir(folder))
        for (const char* prefix :
             {"pending_alarmbuffer_", "transmitting_alarmbuffer_", "alarmbuffer_", "nextref_alarmbuffer_"})
        {
            const std::size_t length = std::strlen(prefix);
            if (std::strncmp(entry->d_name, prefix, length) != 0)
                continue;
            const char* digits = entry->d_name + length;
            char* end = nullptr;
            const unsigned long path = std::strtoul(digits, &end, 10);
            if (*digits >= '0' && *digits <= '9' && *end == 0 && path >= 1 && path <= maxPath)
                paths.insert(static_cast<unsigned short>(path));
        }
    ::closedir(folder);
    return paths;
}
bool Sound(const T_AlarmEntry& record)
{
    // A record appended without a sync may read back as zeros after a power loss.
    unsigned char bytes[T_AlarmEntry::size];
    record.ToBytes(bytes);
    return std::memchr(record.text, 0, T_AlarmEntry::textSize) != nullptr &&
           std::any_of(std::begin(bytes), std::end(bytes), [](unsigned char byte) { return byte != 0; });
}

// In the order they were counted out across the wrap, or the reverse: by the plain reference, a
// history's cut would drop the newest.
void SortByRef(std::vector<T_AlarmEntry>& records, bool newestFirst = false)
{
    std::vector<unsigned short> refs;
    for (const T_AlarmEntry& record : records)
        refs.push_back(record.ref);
    const unsigned short first = TPacAlarmDB::FirstRef(refs);
    std::stable_sort(records.begin(), records.end(),
                     [first, newestFirst](const T_AlarmEntry& a, const T_AlarmEntry& b)
                     {
                         const auto x = static_cast<std::uint16_t>(a.ref - first);
                         const auto y = static_cast<std::uint16_t>(b.ref - first);
                         return newestFirst ? x > y : x < y;
                     });
}
} // namespace

TPacAlarmList::TPacAlarmList(std::uint16_t path, std::uint8_t capacity)
    : TBaseClass(className), history(capacity)
{
    SetIndex(path);
}

TPacAlarmDB::TPacAlarmDB(const char** flashFiles, unsigned char capacity)
    : TBaseClass(className), TMutex(true), m_capacity(capacity),
      m_flash(std::make_unique<TFlashAlarm>(flashFiles)),
      m_historyWriter(std::make_unique<TAlarmHistoryWriter>(&TPacAlarmDB::WriteHistory))
{
    statics.Enter();
    // Called under the store's lock, as every call of the flash is.
    m_flash->SetKeep([this](std::uint16_t, const T_AlarmEntry& record) { return ProofNeeded(record); });
    m_flash->SetDone([this](std::uint16_t path, const T_AlarmEntry& record)
                     { return ShownAcked(path, KeyOf(record)); });
    ReadAlarms();
}

bool TPacAlarmDB::ProofNeeded(const T_AlarmEntry& record) const
{
    const T_AlarmKey key = KeyOf(record);
    return m_lateProofs.count(key) != 0 || m_rescueProofs.count(key) != 0 || MarkOwed(key) ||
           ((!m_historiesBehind.empty() || !m_historiesUnread.empty()) &&
            (m_staleProofs.count(key) != 0 || (!m_flash->BothOpen() && m_closedCopies.count(key) != 0)));
}

TPacAlarmDB::~TPacAlarmDB()
{
    {
        TStoreLock guard(*this);
        SupersedeLeft();
    }
    m_historyWriter.reset();
    TElementList::Clear();
    m_flash.reset();
    statics.Leave();
}

TPacAlarmDB::TStoreLock::TStoreLock(TPacAlarmDB& db) : m_db(db)
{
    m_db.Lock();
    if (m_db.m_depth++ == 0)
        m_db.m_holder = std::this_thread::get_id();
}

TPacAlarmDB::TStoreLock::~TStoreLock()
{
    std::vector<std::pair<T_FlashAlarmEvent, std::string>> raised;
    T_FlashAlarmEventHandler handler;
    if (--m_db.m_depth == 0)
    {
        m_db.m_holder = std::thread::id();
        raised = std::exchange(m_db.m_raised, {});
        if (!raised.empty())
            handler = m_db.m_eventHandler;
    }
    m_db.Unlock();
    for (const auto& [event, detail] : raised)
        handler(event, detail);
}

void TPacAlarmDB::Raised(T_FlashAlarmEvent event, const std::string& detail)
{
    // The flash store is called under the lock but for a test's direct calls.
    if (m_holder.load() == std::this_thread::get_id())
        m_raised.emplace_back(event, detail);
    else if (m_eventHandler)
        m_eventHandler(event, detail);
}

void TPacAlarmDB::SetEventHandler(T_FlashAlarmEventHandler handler)
{
    TStoreLock guard(*this);
    m_eventHandler = std::move(handler);
    if (!m_eventHandler)
    {
        m_flash->SetEventHandler(nullptr);
        return;
    }
    // The events held since the start come at once, and so go out with the lock.
    m_flash->SetEventHandler([this](T_FlashAlarmEvent event, const std::string& detail)
                             { Raised(event, detail); });
}

void TPacAlarmDB::SetDataRoot(const std::string& folder)
{
    std::lock_guard guard(rootLock);
    dataRoot = folder;
}

std::string TPacAlarmDB::DataRoot()
{
    std::lock_guard guard(rootLock);
    return dataRoot;
}

std::string TPacAlarmDB::PendingFile(unsigned path)
{
    return FileName("pending_alarmbuffer_%u", path);
}

std::string TPacAlarmDB::TransmittingFile(unsigned path)
{
    return FileName("transmitting_alarmbuffer_%u", path);
}

std::string TPacAlarmDB::HistoryFile(unsigned path)
{
    return FileName("alarmbuffer_%u", path);
}

std::string TPacAlarmDB::RefMarkFile(unsigned path)
{
    return FileName("nextref_alarmbuffer_%u", path);
}

namespace
{
// A pending or transmitting file begins with this; its bytes 4-7 read as a queued time's
// microseconds above a second, so that no plain file of records begins with it.
constexpr unsigned char recordsHeader[8] = {'K', 'O', 'V', 'A', 'R', 'E', 'C', 1};
constexpr std::size_t checkedSize = T_AlarmEntry::size + 4;

std::uint32_t CheckOf(const unsigned char* bytes)
{
    return Crc32().CalcCrc(bytes, T_AlarmEntry::size);
}

void PutChecked(const T_AlarmEntry& record, unsigned char* bytes)
{
    record.ToBytes(bytes);
    const std::uint32_t check = CheckOf(bytes);
    for (int i = 0; i < 4; ++i)
        bytes[T_AlarmEntry::size + i] = static_cast<unsigned char>(check >> (8 * i));
}

bool Checked(const unsigned char* bytes)
{
    std::uint32_t check = 0;
    for (int i = 3; i >= 0; --i)
        check = check << 8 | bytes[T_AlarmEntry::size + i];
    return check == CheckOf(bytes);
}

bool HasHeader(const std::vector<unsigned char>& bytes)
{
    return bytes.size() >= sizeof recordsHeader &&
           std::memcmp(bytes.data(), recordsHeader, sizeof recordsHeader) == 0;
}
} // namespace

TPacAlarmDB::T_RecordFile TPacAlarmDB::ReadRecordFile(const std::string& file, bool history)
{
    T_RecordFile read;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
    {
        // One that is not there holds nothing, whatever kept it from opening.
        read.unreadable = errno != ENOENT && !(::access(file.c_str(), F_OK) != 0 && errno == ENOENT);
        return read;
    }
    read.found = true;
    std::vector<unsigned char> bytes;
    unsigned char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    read.unreadable = std::ferror(f) != 0;
    std::fclose(f);
    // A file of the checked kind's length whose header is damaged is still read by its checks:
    // read as plain records, its bytes would make alarms of no record.
    read.checked = HasHeader(bytes) || (!history && bytes.size() > sizeof recordsHeader &&
                                        (bytes.size() - sizeof recordsHeader) % checkedSize == 0);
    if (read.checked)
    {
        std::size_t at = sizeof recordsHeader;
        for (; at + checkedSize <= bytes.size(); at += checkedSize)
            if (Checked(bytes.data() + at))
                read.records.push_back(T_AlarmEntry::FromBytes(bytes.data() + at));
            else
                ++read.refused;
        // A record cut short, as an append that a power loss interrupted leaves it.
        if (at < bytes.size())
            ++read.refused;
        // An older plain file whose length happens to fit the checked kind's fails every check,
        // where a damaged header alone would leave the records' checks whole.
        if (!read.records.empty() || HasHeader(bytes) || bytes.size() % T_AlarmEntry::size != 0)
            return read;
        read.checked = false;
        read.refused = 0;
    }
    for (std::size_t at = 0; at + T_AlarmEntry::size <= bytes.size(); at += T_AlarmEntry::size)
        read.records.push_back(T_AlarmEntry::FromBytes(bytes.data() + at));
    return read;
}

bool TPacAlarmDB::ReadRecords(const std::string& file, std::vector<T_AlarmEntry>& records)
{
    T_RecordFile read = ReadRecordFile(file);
    records = std::move(read.records);
    return read.found && !read.unreadable;
}

TPacAlarmDB::T_RecordFile TPacAlarmDB::ReadHistory(const std::string& file)
{
    return ReadRecordFile(file, true);
}

namespace
{
bool Replace(const std::string& file, const std::vector<unsigned char>& bytes)
{
    // What an earlier version left under its fixed temporary name is only in the way.
    ::unlink((file + ".tmp").c_str());
    TFileReplacement replacement(file);
    return replacement.Write(bytes.data(), bytes.size()) && replacement.Commit();
}
} // namespace

bool TPacAlarmDB::WriteRecords(const std::string& file, const std::vector<T_AlarmEntry>& records)
{
    std::vector<unsigned char> bytes(std::begin(recordsHeader), std::end(recordsHeader));
    bytes.resize(sizeof recordsHeader + records.size() * checkedSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        PutChecked(records[i], bytes.data() + sizeof recordsHeader + i * checkedSize);
    return Replace(file, bytes);
}

bool TPacAlarmDB::WriteHistory(const std::string& file, const std::vector<T_AlarmEntry>& records)
{
    std::vector<unsigned char> bytes(records.size() * T_AlarmEntry::size);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].ToBytes(bytes.data() + i * T_AlarmEntry::size);
    return Replace(file, bytes);
}

bool TPacAlarmDB::AppendRecord(const std::string& file, const T_AlarmEntry& record, bool sync)
{
    // Appending spares the rename, which costs a flush of the new file on most file systems;
    // the length grows only once the whole record is in, so a reader sees it whole or not at all.
    int handle = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    const bool created = handle < 0 && errno == ENOENT;
    if (created)
        handle = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0)
        return false;
    const off_t end = ::lseek(handle, 0, SEEK_END);
    std::vector<unsigned char> header(sizeof recordsHeader);
    const bool whole =
        end == 0 ||
        (end > 0 && (end - static_cast<off_t>(sizeof recordsHeader)) % static_cast<off_t>(checkedSize) == 0 &&
         ::pread(handle, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
         HasHeader(header));
    if (!whole)
    {
        // An older plain file, or one that does not end on a whole record.
        ::close(handle);
        // Rewritten from what could not be read, it would lose the records it holds.
        std::vector<T_AlarmEntry> records;
        if (!ReadRecords(file, records))
            return false;
        records.push_back(record);
        return WriteRecords(file, records);
    }
    std::vector<unsigned char> bytes;
    if (end == 0)
        bytes.assign(std::begin(recordsHeader), std::end(recordsHeader));
    bytes.resize(bytes.size() + checkedSize);
    PutChecked(record, bytes.data() + bytes.size() - checkedSize);
    const ssize_t written = ::write(handle, bytes.data(), bytes.size());
    bool ok = written == static_cast<ssize_t>(bytes.size()) && (!sync || ::fdatasync(handle) == 0);
    // A record cut short would shift every later one: it goes back out.
    if (!ok && written > 0 && ::ftruncate(handle, end) != 0)
        statics.Print(1, "Cannot cut %s back\n", file.c_str());
    ok = ::close(handle) == 0 && ok;
    // A new file's name is on the disk with its record.
    if (ok && sync && created)
        ok = TFileReplacement::SyncFolder(TFileReplacement::FolderOf(file));
    return ok;
}

bool TPacAlarmDB::EmptyRecords(const std::string& file)
{
    // Through a handle that is closed again: a file truncated to nothing by name would have
    // its next append written out at once when closed, as if it were rewritten whole.
    const int handle = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool ok = ::ftruncate(handle, 0) == 0;
    return ::close(handle) == 0 && ok;
}

bool TPacAlarmDB::RewriteRecords(const std::string& file, const std::vector<T_AlarmEntry>& records)
{
    return records.empty() ? EmptyRecords(file) : WriteRecords(file, records);
}

TPacAlarmList* TPacAlarmDB::FindOrCreate(unsigned short path)
{
    if (TPacAlarmList* list = List(path))
        return list;
    auto* list = new TPacAlarmList(path, m_capacity);
    Add(list);
    return list;
}

void TPacAlarmDB::NoteRescueRead()
{
    // The file read now is all a start will find: what an earlier one needed goes with it.
    if (const std::vector<TFlashAlarm::T_Found> read = m_flash->TakeRescueRead(); !read.empty())
    {
        m_rescueProofs.clear();
        for (const TFlashAlarm::T_Found& found : read)
            m_rescueProofs.insert(KeyOf(found.record));
    }
}

void TPacAlarmDB::ApplyMoves()
{
    // A recycle may have read the rescue file: its proofs count from the next entry on.
    NoteRescueRead();
    std::set<TPacAlarmList*> lost;
    for (const auto& [from, to] : m_flash->TakeMoves())
        for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
            for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
                if (alarm->flashSlot == from)
                {
                    alarm->flashSlot = to;
                    if (to < 0)
                        statics.Print(0, "Alarm PAC%u, ref = %u has lost its flash copy\n", alarm->path,
                                      alarm->entry.ref);
                    if (to < 0 && m_pendingBehind.count(alarm->path))
                        lost.insert(list);
                }
    // A copy that was an alarm's only record: its pending file holds the queue again, or it is
    // said that nothing does.
    for (TPacAlarmList* list : lost)
    {
        const auto path = static_cast<unsigned short>(list->Index());
        if (WriteQueue(list))
            m_pendingBehind.erase(path);
        else
            m_flash->Raise(
                T_FlashAlarmEvent::AlarmNotStored,
                "Alarms of PAC%u lost their flash copy and %s cannot be written: a stop loses them", path,
                PendingFile(path).c_str());
    }
}

unsigned short TPacAlarmDB::NextRef(unsigned short ref)
{
    return ref == 65535 ? 1 : static_cast<unsigned short>(ref + 1);
}

unsigned short TPacAlarmDB::LaterRef(unsigned short a, unsigned short b)
{
    const auto ahead = static_cast<std::uint16_t>(b - a);
    return ahead != 0 && ahead < 0x8000 ? b : a;
}

bool TPacAlarmDB::AheadWithin(unsigned short ref, unsigned short anchor)
{
    return static_cast<std::uint16_t>(ref - anchor) < refWindow;
}

unsigned short TPacAlarmDB::FirstRef(std::vector<unsigned short> refs)
{
    if (refs.empty())
        return 1;
    std::sort(refs.begin(), refs.end());
    unsigned short first = refs.front();
    unsigned widest = refs.front() + 0x10000u - refs.back();
    for (std::size_t i = 1; i < refs.size(); ++i)
        if (const unsigned gap = static_cast<unsigned>(refs[i] - refs[i - 1]); gap > widest)
        {
            widest = gap;
            first = refs[i];
        }
    return first;
}

TPacAlarm* TPacAlarmDB::AddAlarm(unsigned short path, const char* text, unsigned long account,
                                 const unsigned char* ip, unsigned short ref, bool flash)
{
    T_AlarmEntry entry;
    if (ip)
        std::memcpy(entry.ip, ip, 4);
    entry.account = static_cast<std::uint32_t>(account);
    entry.ref = ref;
    entry.SetText(text);
    return AddAlarm(path, &entry, flash);
}

TPacAlarm* TPacAlarmDB::AddAlarm(unsigned short path, T_AlarmEntry* entry, bool flash)
{
    TStoreLock guard(*this);
    statics.Print(2, "Add new alarm PAC%u, ref = %u\n", path, entry->ref);
    SupersedeLeft();
    NoteHistoryFailures();
    TPacAlarmList* list = FindOrCreate(path);
    if (list->Size() >= m_capacity)
        return nullptr;
    // Queued under a reference that may have left, it would be taken for that one's repeat.
    if (!RefFree(path, entry->ref))
    {
        m_flash->Raise(T_FlashAlarmEvent::AlarmNotStored,
                       "Alarm PAC%u, ref = %u cannot be stored: its reference may have left already", path,
                       entry->ref);
        return nullptr;
    }
    auto* alarm = new TPacAlarm();
    alarm->entry = *entry;
    alarm->entry.text[T_AlarmEntry::textSize - 1] = 0;
    alarm->entry.StampBoth();
    alarm->path = path;
    list->Append(alarm);
    NoteOut(path, alarm->entry.ref);
    // A file that missed an alarm before is written whole, so that it holds the queue again.
    const bool recorded =
        m_pendingBehind.count(path) ? WriteQueue(list) : AppendRecord(PendingFile(path), alarm->entry);
    if (recorded)
        m_pendingBehind.erase(path);
    // Written beside what the start could not read: its acknowledgement proves that record stale.
    if (recorded && m_unseenPending.count(path))
        m_staleProofs.insert(KeyOf(alarm->entry));
    if (flash)
    {
        // The moves of a recycle are those of the older alarms: applied after the new slot is
        // taken, they could move the new alarm along.
        const int slot = m_flash->AddEntry(path, alarm->entry, FLASH_ALARM_QUEUED);
        ApplyMoves();
        alarm->flashSlot = slot;
        if (alarm->flashSlot < 0)
        {
            statics.Print(0, "Alarm PAC%u, ref = %u has no flash copy\n", path, alarm->entry.ref);
            // Raises a write that failed.
            static_cast<void>(m_flash->Sync());
        }
    }
    if (recorded)
        return alarm;
    // Its flash copy is its record then, on the disk before the caller hears it is queued.
    m_pendingBehind.insert(path);
    if (alarm->flashSlot >= 0 && m_flash->Sync())
    {
        m_flash->Raise(T_FlashAlarmEvent::RecordNotWritten,
                       "Alarm PAC%u, ref = %u cannot be written to %s: kept by its flash copy", path,
                       alarm->entry.ref, PendingFile(path).c_str());
        return alarm;
    }
    // A copy or a record that outlived the refusal would come back at a start as a queued alarm
    // the caller was told does not exist. A superseded entry tells a start that none is, a
    // recycle's rescue file included, as it does for an acknowledged one; the copy and the record
    // (one that failed only in its sync or its folder's may be in the file) go too.
    const bool marked = m_flash->AddEntry(path, alarm->entry, FLASH_ALARM_SUPERSEDED) >= 0;
    ApplyMoves();
    const bool copyOut = alarm->flashSlot < 0 || m_flash->Drop(alarm->flashSlot);
    const bool synced = m_flash->Sync();
    const bool recordOut = DropRecord(PendingFile(path), KeyOf(alarm->entry));
    if (!recordOut || !copyOut || !synced)
        m_unwithdrawn.emplace_back(path, alarm->entry);
    const bool withdrawn = synced && (marked || (recordOut && copyOut));
    if (!withdrawn)
    {
        // Should it come back all the same, the next alarm is not taken for its repeat.
        const unsigned short next = NextRef(alarm->entry.ref);
        const auto [floor, added] = m_refFloors.try_emplace(path, next);
        if (!added)
            floor->second = LaterRef(floor->second, next);
    }
    list->Disconnect(alarm);
    if (withdrawn)
        m_flash->Raise(T_FlashAlarmEvent::AlarmNotStored,
                       "Alarm PAC%u, ref = %u cannot be stored: not queued", path, alarm->entry.ref);
    else
        m_flash->Raise(T_FlashAlarmEvent::AlarmNotStored,
                       "Alarm PAC%u, ref = %u cannot be stored: not queued, but what the disk holds of it "
                       "could not be taken out yet: a restart before it is may send it (no other alarm "
                       "takes its reference)",
                       path, alarm->entry.ref);
    delete alarm;
    return nullptr;
}

TPacAlarm* TPacAlarmDB::GetPendingAlarm(unsigned short path)
{
    TStoreLock guard(*this);
    // An older alarm that a start could not read goes before the next one is handed on.
    JoinReopened();
    JoinUnseenPending();
    TPacAlarmList* list = List(path);
    return list ? list->GetFirst() : nullptr;
}

bool TPacAlarmDB::TransmittingAlarm(unsigned short path, unsigned short dialer, T_AlarmEntry* record)
{
    TStoreLock guard(*this);
    statics.Print(2, "Transmitting alarm PAC%u, ref = %u\n", path, record->ref);
    TPacAlarmList* list = List(path);
    TPacAlarm* alarm = list ? list->GetFirst() : nullptr;
    while (alarm && KeyOf(alarm->entry) != KeyOf(*record))
        alarm = alarm->Next();
    // Sent again by the dialer that has its record: the file does not grow with every retry.
    if (alarm && alarm->dialer == dialer)
    {
        record->StampSecond();
        return true;
    }
    const unsigned short before = alarm ? alarm->dialer : 0;
    record->StampSecond();
    // Its pending record (or, where that could not be written, its synced flash copy) stays
    // until the acknowledgement and is what a start requeues it by: the copy being sent needs
    // no sync of its own, and a start drops a copy being sent that has no queued twin.
    if (!AppendRecord(TransmittingFile(dialer), *record, false))
    {
        m_flash->Raise(T_FlashAlarmEvent::RecordNotWritten,
                       "Alarm PAC%u, ref = %u cannot be written to %s: its pending record holds it", path,
                       record->ref, TransmittingFile(dialer).c_str());
        return false;
    }
    if (alarm)
        alarm->dialer = dialer;
    if (before != 0)
        Written(DropRecord(TransmittingFile(before), KeyOf(*record)), TransmittingFile(before));
    return true;
}

bool TPacAlarmDB::DropRecord(const std::string& file, const T_AlarmKey& key)
{
    std::vector<T_AlarmEntry> records;
    if (!ReadRecords(file, records))
        return ::access(file.c_str(), F_OK) != 0 && errno == ENOENT;
    if (std::erase_if(records, [&](const T_AlarmEntry& e) { return KeyOf(e) == key; }) == 0)
        return true;
    return RewriteRecords(file, records);
}

bool TPacAlarmDB::RemoveTransmittingAlarm(unsigned short path, unsigned short dialer)
{
    TStoreLock guard(*this);
    statics.Print(2, "Remove transmitting alarm PAC%u\n", path);
    TPacAlarmList* list = List(path);
    if (!list)
        return false;
    TPacAlarm* alarm = list->GetFirst();
    bool back = true;
    // An alarm another dialer sends stays with it: its acknowledgement still finds it.
    if (alarm && alarm->status == TPacAlarm::transmitting && (alarm->dialer == dialer || alarm->dialer == 0))
    {
        alarm->status = TPacAlarm::pending;
        // Usually still in the pending file; the acknowledged records left there go with it.
        T_RecordFile read = ReadRecordFile(PendingFile(path));
        std::vector<T_AlarmEntry>& records = read.records;
        bool changed = TakeStale(list, records) > 0;
        if (std::none_of(records.begin(), records.end(),
                         [&](const T_AlarmEntry& e) { return KeyOf(e) == KeyOf(alarm->entry); }))
        {
            records.insert(records.begin(), alarm->entry);
            changed = true;
        }
        // Rewritten from what could not be read, it would lose the queued records it holds.
        if (read.unreadable)
        {
            back = false;
            m_flash->Raise(T_FlashAlarmEvent::RecordNotWritten,
                           "Alarm PAC%u, ref = %u cannot be put back: %s cannot be read", path,
                           alarm->entry.ref, PendingFile(path).c_str());
        }
        else if (changed)
        {
            back = WriteRecords(PendingFile(path), records);
            Written(back, PendingFile(path));
        }
    }
    // Only once it is back in the pending file.
    const std::string sent = TransmittingFile(dialer);
    if (back && (EmptyRecords(sent) || ::access(sent.c_str(), F_OK) != 0))
        for (TPacAlarm* queued = list->GetFirst(); queued; queued = queued->Next())
            if (queued->dialer == dialer)
                queued->dialer = 0;
    return back;
}

std::vector<T_AlarmEntry>& TPacAlarmDB::History(unsigned short dialer)
{
    auto [it, added] = m_histories.try_emplace(dialer);
    if (added || m_historiesUnread.count(dialer))
    {
        const T_RecordFile read = ReadHistory(HistoryFile(dialer));
        if (read.unreadable)
        {
            m_historiesUnread.insert(dialer);
            return it->second;
        }
        m_historiesUnread.erase(dialer);
        // Read late, it keeps the acknowledgements the start would have kept: those of any
        // alarm while a partition is closed, and those of the alarms it queued for want of them,
        // whose queued flash copies stay.
        const bool closed = !m_flash->BothOpen();
        std::set<T_AlarmKey> queued;
        for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list && !closed && list->Index() <= dialer;
             list = list->Next())
            for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
                queued.insert(KeyOf(alarm->entry));
        for (const T_AlarmEntry& record : read.records)
            if (closed || queued.count(KeyOf(record)))
                m_closedCopies.insert(KeyOf(record));
        it->second = JoinHistories(std::move(it->second), read.records);
        CutHistory(it->second);
    }
    return it->second;
}

std::vector<T_AlarmEntry> TPacAlarmDB::JoinHistories(std::vector<T_AlarmEntry> history,
                                                     const std::vector<T_AlarmEntry>& onDisk)
{
    std::set<T_AlarmKey> shown;
    for (const T_AlarmEntry& record : history)
        shown.insert(KeyOf(record));
    for (const T_AlarmEntry& record : onDisk)
        if (shown.insert(KeyOf(record)).second)
            history.push_back(record);
    SortByRef(history, true);
    return history;
}

void TPacAlarmDB::CutHistory(std::vector<T_AlarmEntry>& history) const
{
    if (history.size() <= m_capacity)
        return;
    if (m_closedCopies.empty() && m_staleProofs.empty() && m_unsuperseded.empty() && m_rescueProofs.empty())
    {
        history.resize(m_capacity);
        return;
    }
    // Queued flash copies that may outlive the other proofs (a closed partition's, those of
    // alarms queued for want of a history, and those the flash has not marked yet), and pending
    // records that could not be taken out: their acknowledgements stay, and only theirs, however
    // long the fault lasts.
    std::vector<T_AlarmEntry> kept(history.begin(), history.begin() + m_capacity);
    for (auto record = history.begin() + m_capacity; record != history.end(); ++record)
        if (const T_AlarmKey key = KeyOf(*record); m_closedCopies.count(key) || m_staleProofs.count(key) ||
                                                   MarkOwed(key) || m_rescueProofs.count(key))
            kept.push_back(*record);
    history = std::move(kept);
}

bool TPacAlarmDB::MarkOwed(const T_AlarmKey& key) const
{
    return std::any_of(m_unsuperseded.begin(), m_unsuperseded.end(),
                       [&](const auto& left) { return KeyOf(left.second) == key; });
}

void TPacAlarmDB::StaleUnproven()
{
    if (!m_staleUnproven)
        NoteStaleProofs();
    m_staleUnproven = true;
}

void TPacAlarmDB::NoteStaleProofs()
{
    // A record the files still hold is of an alarm queued now or acknowledged before, whose
    // acknowledgement a history shows: while new alarms are not appended to such a file, no
    // other record joins them.
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            m_staleProofs.insert(KeyOf(alarm->entry));
    for (const auto& [dialer, history] : m_histories)
        for (const T_AlarmEntry& record : history)
            m_staleProofs.insert(KeyOf(record));
}

void TPacAlarmDB::ForgetStaleProofs()
{
    if (!m_staleUnproven && m_unseenPending.empty())
        m_staleProofs.clear();
}

bool TPacAlarmDB::PrependHistory(unsigned short dialer, const T_AlarmEntry& record, bool now)
{
    std::vector<T_AlarmEntry>& history = History(dialer);
    history.insert(history.begin(), record);
    CutHistory(history);
    if (m_historiesUnread.count(dialer))
    {
        ++m_historiesHeld;
        m_historiesBehind.insert(dialer);
        return false;
    }
    if (now)
        return m_historyWriter->WriteNow(HistoryFile(dialer), history);
    m_historyWriter->Post(HistoryFile(dialer), history);
    return true;
}

bool TPacAlarmDB::Queued(TPacAlarmList* list, const T_AlarmEntry& record) const
{
    for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
        if (KeyOf(alarm->entry) == KeyOf(record))
            return true;
    return false;
}

std::vector<T_AlarmEntry> TPacAlarmDB::QueueRecords(TPacAlarmList* list) const
{
    std::vector<T_AlarmEntry> records;
    for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
        records.push_back(alarm->entry);
    return records;
}

bool TPacAlarmDB::WriteQueue(TPacAlarmList* list)
{
    const auto path = static_cast<unsigned short>(list->Index());
    std::vector<T_AlarmEntry> records = QueueRecords(list);
    if (m_unseenPending.count(path))
    {
        // What the start could not read may hold alarms it missed: kept, with the queue after.
        T_RecordFile read = ReadRecordFile(PendingFile(path));
        if (read.unreadable)
            return false;
        TakeStale(list, read.records);
        // Nor a moved alarm's old record, which a start would take for a second alarm.
        std::erase_if(read.records,
                      [&](const T_AlarmEntry& e) {
                          return m_movedTo.count({path, KeyOf(e)}) != 0;
                      });
        for (const T_AlarmEntry& record : records)
            if (std::none_of(read.records.begin(), read.records.end(),
                             [&](const T_AlarmEntry& e) { return KeyOf(e) == KeyOf(record); }))
                read.records.push_back(record);
        records = std::move(read.records);
    }
    return WriteRecords(PendingFile(path), records);
}

void TPacAlarmDB::RewriteQueue(TPacAlarmList* list)
{
    if (WriteQueue(list))
        return;
    const auto path = static_cast<unsigned short>(list->Index());
    Written(false, PendingFile(path));
    m_pendingBehind.insert(path);
}

bool TPacAlarmDB::Restore(const std::vector<TPacAlarm*>& alarms)
{
    unsigned written = 0;
    // Once one found no room the rest would only recycle full partitions for nothing.
    bool room = true;
    for (TPacAlarm* alarm : alarms)
    {
        int slot = -1;
        if (room)
        {
            slot = m_flash->Restore(alarm->path, alarm->entry);
            ApplyMoves();
        }
        alarm->flashSlot = slot;
        room = slot >= 0;
        if (room)
            ++written;
        else
            statics.Print(0, "Alarm PAC%u, ref = %u has no flash copy\n", alarm->path, alarm->entry.ref);
    }
    const bool synced = m_flash->Sync();
    if (written > 0)
        m_flash->Raise(T_FlashAlarmEvent::AlarmsRestored,
                       "%u queued alarms that the flash did not show were written to it from the records",
                       written);
    return synced;
}

void TPacAlarmDB::FlushHistory()
{
    m_historyWriter->Flush();
    TStoreLock guard(*this);
    NoteHistoryFailures();
}

TPacAlarm* TPacAlarmDB::AckAlarm(unsigned short path, unsigned short dialer, unsigned short ref)
{
    TStoreLock guard(*this);
    statics.Print(2, "Acknowledge alarm PAC%u, ref = %u\n", path, ref);
    SupersedeLeft();
    TPacAlarmList* list = List(path);
    if (!list)
        return nullptr;
    TPacAlarm* alarm = list->GetFirst();
    while (alarm && !(alarm->status == TPacAlarm::transmitting && alarm->entry.ref == ref))
        alarm = alarm->Next();
    if (!alarm)
        return nullptr;
    list->Disconnect(alarm);

    T_AlarmEntry acked = alarm->entry;
    // Its transmitting records, the acknowledging dialer's first: what is left of each file.
    const T_AlarmKey key = KeyOf(alarm->entry);
    // Only those an unread file may hold: the set stays bounded however long it stays unread.
    if ((!m_unseenPending.empty() && m_staleProofs.count(key)) ||
        (!m_flash->BothOpen() && m_closedCopies.count(key)))
        m_ackedSinceStart.insert(key);
    std::map<unsigned short, std::vector<T_AlarmEntry>> transmitting;
    std::vector<unsigned short> holders{dialer};
    if (alarm->dialer != 0 && alarm->dialer != dialer)
        holders.push_back(alarm->dialer);
    bool found = false;
    // A file that could not be read may hold its record: the history takes the acknowledgement
    // all the same.
    bool unread = false;
    for (const unsigned short holder : holders)
    {
        T_RecordFile read = ReadRecordFile(TransmittingFile(holder));
        unread = unread || read.unreadable;
        if (!read.found || read.unreadable)
            continue;
        std::vector<T_AlarmEntry>& records = read.records;
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const T_AlarmEntry& e) { return KeyOf(e) == key; });
        if (it == records.end())
            continue;
        if (!found)
            acked = *it;
        found = true;
        std::erase_if(records, [&](const T_AlarmEntry& e) { return KeyOf(e) == key; });
        transmitting[holder] = std::move(records);
    }
    acked.StampSecond();
    // The acknowledgement is on the disk before the transmitting record goes: in the flash, or
    // else in the history.
    bool shown = false;
    // Its copy where the flash cannot mark it now (its partition closed) outlives any other proof.
    const bool marked = alarm->flashSlot >= 0 && m_flash->AckEntry(dialer, acked, alarm->flashSlot, path);
    const bool unmarked = alarm->flashSlot >= 0 && !marked;
    if (marked)
    {
        ApplyMoves();
        shown = true;
    }
    else
    {
        // No queued entry of its own found, or a write that failed (which fails the sync too).
        const int slot = m_flash->AddEntry(path, acked, FLASH_ALARM_ACKED);
        ApplyMoves();
        alarm->flashSlot = slot;
        shown = slot >= 0;
    }
    shown = m_flash->Sync() && shown;
    // A queued copy the flash still shows would outlive the history's proof.
    if (!shown || unmarked)
        m_unsuperseded.emplace_back(path, acked);
    // So does one whose queued copy a closed partition may hold: a recycle of the open one may
    // take the flash's proof while that copy stays.
    const bool kept = (found || unread || m_closedCopies.count(key)) && PrependHistory(dialer, acked, !shown);
    if (!shown && !kept)
        m_flash->Raise(
            T_FlashAlarmEvent::AcknowledgementNotStored,
            "The acknowledgement of alarm PAC%u, ref = %u reached neither the flash nor the history: "
            "a restart before it does sends the alarm again",
            path, ref);
    if (shown || kept)
    {
        for (const auto& [holder, records] : transmitting)
            Written(RewriteRecords(TransmittingFile(holder), records), TransmittingFile(holder));
        // Its pending record, if any, stays until the stale ones are taken out together; with one
        // proof alone it goes now, before the flash recycles it or a start cannot read the history.
        if (!DropStale(list, path, kept && shown ? StaleBound() : 1))
            StaleUnproven();
    }
    // With no proof at all, its pending record goes now: a start then takes its transmitting
    // record, which stays, for the acknowledged alarm's.
    else if (!DropStale(list, path, 1))
        StaleUnproven();
    NoteHistoryFailures();
    return alarm;
}

void TPacAlarmDB::Written(bool written, const std::string& file)
{
    if (!written)
        m_flash->Raise(T_FlashAlarmEvent::RecordNotWritten,
                       "%s cannot be written: it keeps records that the next start drops", file.c_str());
}

void TPacAlarmDB::NoteHistoryFailures()
{
    const std::uint64_t failures = m_historyWriter->Failures() + m_historiesHeld;
    if (failures > m_historyFailures)
    {
        m_flash->Raise(
            T_FlashAlarmEvent::HistoryNotWritten,
            "%llu history writes failed: those acknowledgements are kept by the flash alone, where "
            "it took them",
            static_cast<unsigned long long>(failures - m_historyFailures));
        // The flash recycles its proof of them long before a history would drop it: their
        // pending records go now.
        StaleUnproven();
        // Which history it was is not known here: each is written again until one takes.
        for (const auto& [dialer, records] : m_histories)
            m_historiesBehind.insert(dialer);
    }
    if (m_staleUnproven)
    {
        bool dropped = true;
        for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
            dropped = DropStale(list, static_cast<unsigned short>(list->Index()), 1) && dropped;
        m_staleUnproven = !dropped;
        ForgetStaleProofs();
    }
    // Kept until the disk takes them: should the stale records outlive the flash's proof, the
    // histories hold it. A failure here was raised already.
    for (auto dialer = m_historiesBehind.begin(); dialer != m_historiesBehind.end();)
        if (const std::vector<T_AlarmEntry>& history = History(*dialer);
            !m_historiesUnread.count(*dialer) && m_historyWriter->WriteNow(HistoryFile(*dialer), history))
            dialer = m_historiesBehind.erase(dialer);
        else
            ++dialer;
    m_historyFailures = m_historyWriter->Failures() + m_historiesHeld;
}

void TPacAlarmDB::SupersedeLeft()
{
    // Raised when it failed first.
    static_cast<void>(m_flash->RemoveLeftRescue());
    NoteRescueRead();
    if (!m_rescueProofs.empty() && ::access(m_flash->RescueFile().c_str(), F_OK) != 0 && errno == ENOENT)
        m_rescueProofs.clear();
    MarkLeft(m_unsuperseded, &TFlashAlarm::Supersede, T_FlashAlarmEvent::AcknowledgementNotStored);
    MarkLeft(m_unwithdrawn, &TFlashAlarm::Withdraw, T_FlashAlarmEvent::AlarmNotStored,
             [](unsigned short path, const T_AlarmEntry& record)
             { return DropRecord(PendingFile(path), KeyOf(record)); });
    MarkLeft(m_movedFrom, &TFlashAlarm::Withdraw, T_FlashAlarmEvent::ReferenceShared,
             [this](unsigned short path, const T_AlarmEntry& record) { return MovedOut(path, record); });
    std::set<std::pair<unsigned short, T_AlarmKey>> stillOwed;
    for (const auto& [path, record] : m_movedFrom)
        stillOwed.insert({path, KeyOf(record)});
    std::erase_if(m_movedTo, [&](const auto& moved) { return stillOwed.count(moved.first) == 0; });
    JoinReopened();
    JoinUnseenPending();
}

bool TPacAlarmDB::ShownAcked(unsigned short path, const T_AlarmKey& key) const
{
    if (m_ackedSinceStart.count(key))
        return true;
    if (const auto on = m_shownAcked.find(key);
        on != m_shownAcked.end() && on->second.lower_bound(path) != on->second.end())
        return true;
    for (const auto& [dialer, history] : m_histories)
        if (dialer >= path && std::any_of(history.begin(), history.end(),
                                          [&](const T_AlarmEntry& e) { return KeyOf(e) == key; }))
            return true;
    return false;
}

std::set<TPacAlarmDB::T_AlarmKey> TPacAlarmDB::KnownKeys() const
{
    std::set<T_AlarmKey> known;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            known.insert(KeyOf(alarm->entry));
    // A refused alarm whose record or copy could not be taken out yet is no queued one, and
    // a moved one's old record is that alarm.
    for (const auto& [refusedPath, record] : m_unwithdrawn)
        known.insert(KeyOf(record));
    for (const auto& [movedPath, record] : m_movedFrom)
        known.insert(KeyOf(record));
    return known;
}

TPacAlarm* TPacAlarmDB::Joining(unsigned short path, const T_AlarmEntry& record, std::set<T_AlarmKey>& known)
{
    if (!Sound(record) || !known.insert(KeyOf(record)).second || ShownAcked(path, KeyOf(record)))
        return nullptr;
    auto* alarm = new TPacAlarm();
    alarm->entry = record;
    alarm->path = path;
    // A closed partition may hold its queued copy too.
    if (!m_flash->BothOpen())
        m_closedCopies.insert(KeyOf(record));
    return alarm;
}

void TPacAlarmDB::Join(TPacAlarmList* list, const std::vector<TPacAlarm*>& joined)
{
    // In reference order behind the alarms being sent, which stay at the head.
    TPacAlarm* sending = nullptr;
    for (TPacAlarm* alarm = list->GetFirst(); alarm && alarm->status == TPacAlarm::transmitting;
         alarm = alarm->Next())
        sending = alarm;
    std::vector<TPacAlarm*> rest = joined;
    for (TPacAlarm* alarm = sending ? sending->Next() : list->GetFirst(); alarm;)
    {
        TPacAlarm* next = alarm->Next();
        list->Disconnect(alarm);
        rest.push_back(alarm);
        alarm = next;
    }
    std::vector<T_AlarmEntry> order;
    std::map<T_AlarmKey, TPacAlarm*> byKey;
    for (TPacAlarm* alarm : rest)
    {
        order.push_back(alarm->entry);
        byKey[KeyOf(alarm->entry)] = alarm;
    }
    SortByRef(order);
    for (const T_AlarmEntry& record : order)
        list->Append(byKey[KeyOf(record)]);
}

void TPacAlarmDB::JoinUnseenPending()
{
    for (auto path = m_unseenPending.begin(); path != m_unseenPending.end();)
    {
        const T_RecordFile read = ReadRecordFile(PendingFile(*path));
        if (read.unreadable)
        {
            ++path;
            continue;
        }
        std::set<T_AlarmKey> known = KnownKeys();
        TPacAlarmList* list = FindOrCreate(*path);
        std::vector<TPacAlarm*> joined;
        for (const T_AlarmEntry& record : read.records)
            if (TPacAlarm* alarm = Joining(*path, record, known))
                joined.push_back(alarm);
        Rereference(list, joined);
        Join(list, joined);
        path = m_unseenPending.erase(path);
        if (!joined.empty())
            statics.Print(0, "%s read: %zu queued alarms only it held joined PAC%u\n",
                          PendingFile(list->Index()).c_str(), joined.size(), list->Index());
        // Now that it is known, it holds the queue, and its acknowledged records go as stale.
        RewriteQueue(list);
        // Raised where it fails: the pending file holds them.
        static_cast<void>(Restore(joined));
    }
    ForgetStart();
}

void TPacAlarmDB::JoinReopened()
{
    if (m_flash->BothOpen())
        return;
    std::vector<TFlashAlarm::T_Found> seen;
    const std::vector<TFlashAlarm::T_Found> found = m_flash->OpenClosed(&seen);
    MarkSeen(seen);
    NoteLateProofs(found);
    NoteLateProofs(seen);
    // Its acknowledgements first: they decide which of its queued entries are alarms.
    for (const TFlashAlarm::T_Found& entry : found)
        if (entry.status != FLASH_ALARM_QUEUED && Sound(entry.record))
            m_shownAcked[KeyOf(entry.record)].insert(entry.path);
    std::set<T_AlarmKey> known = KnownKeys();
    std::optional<std::vector<T_AlarmEntry>> flashAcked;
    std::map<unsigned short, std::vector<TPacAlarm*>> joined;
    for (const TFlashAlarm::T_Found& entry : found)
    {
        if (entry.status != FLASH_ALARM_QUEUED || !Sound(entry.record))
            continue;
        const T_AlarmKey key = KeyOf(entry.record);
        TPacAlarm* queued = nullptr;
        if (TPacAlarmList* list = List(entry.path))
            for (TPacAlarm* alarm = list->GetFirst(); alarm && !queued; alarm = alarm->Next())
                if (KeyOf(alarm->entry) == key)
                    queued = alarm;
        // The queued alarm's copy, which its acknowledgement now marks.
        if (queued)
        {
            if (queued->flashSlot < 0)
                queued->flashSlot = entry.slot;
        }
        else if (OldCopy(entry, known, flashAcked))
            continue;
        else if (TPacAlarm* alarm = Joining(entry.path, entry.record, known))
        {
            alarm->flashSlot = entry.slot;
            joined[entry.path].push_back(alarm);
        }
        // Acknowledged since: marked as what it is, as a start marks it (a refused one's goes
        // with its withdrawal).
        else if (ShownAcked(entry.path, key))
            m_unsuperseded.emplace_back(entry.path, entry.record);
    }
    for (const auto& [path, alarms] : joined)
    {
        TPacAlarmList* list = FindOrCreate(path);
        Rereference(list, alarms);
        Join(list, alarms);
        statics.Print(0, "%zu queued alarms of PAC%u only the partition opened now held joined\n",
                      alarms.size(), path);
        // Their records, which the pending file missed.
        RewriteQueue(list);
        // The copies of those that went under a new reference; raised where it fails.
        std::vector<TPacAlarm*> withoutCopy;
        std::copy_if(alarms.begin(), alarms.end(), std::back_inserter(withoutCopy),
                     [](const TPacAlarm* alarm) { return alarm->flashSlot < 0; });
        if (!withoutCopy.empty())
            static_cast<void>(Restore(withoutCopy));
    }
    ForgetStart();
}

bool TPacAlarmDB::OldCopy(const TFlashAlarm::T_Found& entry, std::set<T_AlarmKey>& known,
                          std::optional<std::vector<T_AlarmEntry>>& flashAcked)
{
    // As a start takes none: a copy one field apart from a queued alarm's record is that alarm's,
    // old or damaged, and goes once the alarm is on the disk as itself.
    if (known.count(KeyOf(entry.record)))
        return false;
    if (TPacAlarmList* list = List(entry.path))
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            if (FieldsApart(alarm->entry, entry.record) <= 1)
            {
                known.insert(KeyOf(entry.record));
                m_movedFrom.emplace_back(entry.path, entry.record);
                m_movedTo[{entry.path, KeyOf(entry.record)}] = KeyOf(alarm->entry);
                return true;
            }
    // One acknowledged under another reference is marked as acknowledged.
    const auto ackedHere = [&](const T_AlarmEntry& acked) { return AckOfMovedCopy(entry.record, acked); };
    bool acked = false;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list && !acked; list = list->Next())
        if (const auto dialer = static_cast<unsigned short>(list->Index()); dialer >= entry.path)
        {
            const std::vector<T_AlarmEntry>& history = History(dialer);
            acked = std::any_of(history.begin(), history.end(), ackedHere);
        }
    if (!acked && !flashAcked)
    {
        flashAcked.emplace();
        for (const TFlashAlarm::T_Found& found : m_flash->Entries())
            if (found.status != FLASH_ALARM_QUEUED)
                flashAcked->push_back(found.record);
    }
    acked = acked || std::any_of(flashAcked->begin(), flashAcked->end(), ackedHere);
    if (!acked)
        return false;
    known.insert(KeyOf(entry.record));
    m_unsuperseded.emplace_back(entry.path, entry.record);
    return true;
}

void TPacAlarmDB::NoteLateProofs(const std::vector<TFlashAlarm::T_Found>& found)
{
    std::set<T_AlarmKey> acked;
    for (const TFlashAlarm::T_Found& entry : found)
        if (entry.status != FLASH_ALARM_QUEUED && Sound(entry.record))
            acked.insert(KeyOf(entry.record));
    if (acked.empty())
        return;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            if (acked.count(KeyOf(alarm->entry)))
                m_lateProofs.insert(KeyOf(alarm->entry));
}

void TPacAlarmDB::MarkSeen(const std::vector<TFlashAlarm::T_Found>& seen)
{
    std::map<std::pair<unsigned short, T_AlarmKey>, TPacAlarm*> queued;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            queued[{alarm->path, KeyOf(alarm->entry)}] = alarm;
    for (const TFlashAlarm::T_Found& entry : seen)
    {
        if (entry.status != FLASH_ALARM_QUEUED || !Sound(entry.record))
            continue;
        const auto it = queued.find({entry.path, KeyOf(entry.record)});
        if (it == queued.end())
            // Acknowledged or refused while it was closed: a start must not take it for queued.
            m_unsuperseded.emplace_back(entry.path, entry.record);
        else if (it->second->flashSlot < 0)
            it->second->flashSlot = entry.slot;
    }
}

unsigned short TPacAlarmDB::CounterNext(const TPacAlarmList* list) const
{
    const auto path = static_cast<unsigned short>(list->Index());
    const auto out = m_lastOut.find(path);
    unsigned short next = out != m_lastOut.end() ? NextRef(out->second) : list->nextRef;
    if (const auto floor = m_refFloors.find(path); floor != m_refFloors.end())
        next = LaterRef(next, floor->second);
    return next;
}

void TPacAlarmDB::Rereference(TPacAlarmList* list, const std::vector<TPacAlarm*>& joined)
{
    const auto path = static_cast<unsigned short>(list->Index());
    std::set<unsigned short> held;
    for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
        held.insert(alarm->entry.ref);
    for (TPacAlarm* alarm : joined)
    {
        const unsigned short ref = alarm->entry.ref;
        const unsigned short next = CounterNext(list);
        const bool free = !held.count(ref);
        // It may have left under its reference: the counter goes past it, as past one it
        // handed out itself.
        if (free && AheadWithin(ref, next))
        {
            held.insert(ref);
            NoteOut(path, ref);
            m_refFloors[path] = NextRef(ref);
            continue;
        }
        // Behind it, however far: it keeps its reference.
        if (free)
        {
            held.insert(ref);
            continue;
        }
        const unsigned short before = NewReference(list, alarm, held);
        m_flash->Raise(T_FlashAlarmEvent::RecordsNotRead,
                       "Alarm PAC%u, ref = %u, which a file read late held, goes under ref = %u: another "
                       "queued alarm holds its reference",
                       path, before, alarm->entry.ref);
    }
}

unsigned short TPacAlarmDB::NewReference(TPacAlarmList* list, TPacAlarm* alarm,
                                         std::set<unsigned short>& held)
{
    // Under a reference another alarm holds it would be taken for that one's repeat: it goes
    // under the next one the counter hands out, which the counter then passes. Its old copy
    // stays until its new record is on the disk: withdrawn before, a kill would leave it nowhere.
    // A copy left then differs from its record in one field, which no start takes for an alarm.
    const auto path = static_cast<unsigned short>(list->Index());
    const T_AlarmEntry before = alarm->entry;
    unsigned short ref = CounterNext(list);
    while (held.count(ref))
        ref = NextRef(ref);
    held.insert(ref);
    // Where the mark cannot take it (raised), the alarm's records hold it.
    static_cast<void>(ReserveRef(path, ref));
    NoteOut(path, ref);
    // Not a floor: a reference the caller was handed before is still its own.
    m_takenRefs[path].insert(ref);
    alarm->entry.ref = ref;
    m_movedFrom.emplace_back(path, before);
    m_movedTo[{path, KeyOf(before)}] = KeyOf(alarm->entry);
    alarm->flashSlot = -1;
    return before.ref;
}

bool TPacAlarmDB::MovedOut(unsigned short path, const T_AlarmEntry& old)
{
    if (m_unseenPending.count(path))
        return false;
    T_RecordFile read = ReadRecordFile(PendingFile(path));
    if (read.unreadable)
        return false;
    std::vector<T_AlarmEntry>& records = read.records;
    const auto holds = [&](const T_AlarmKey& key)
    {
        return std::any_of(records.begin(), records.end(),
                           [&](const T_AlarmEntry& e) { return KeyOf(e) == key; });
    };
    if (const auto to = m_movedTo.find({path, KeyOf(old)}); to != m_movedTo.end())
        if (const TPacAlarmList* list = List(path))
            for (const TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
                if (KeyOf(alarm->entry) == to->second && alarm->flashSlot < 0 && !holds(to->second))
                    return false;
    if (std::erase_if(records, [&](const T_AlarmEntry& e) { return KeyOf(e) == KeyOf(old); }) == 0)
        return true;
    return RewriteRecords(PendingFile(path), records);
}

void TPacAlarmDB::ApartShared()
{
    const auto stamp = [](const TPacAlarm* alarm)
    { return std::make_pair(alarm->entry.firstSeconds, alarm->entry.firstMicroseconds); };
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
    {
        // A file not read may hold an old copy or record of the one moved, which would join
        // again under the old reference: that waits for a start that reads them all.
        if (const auto shown = m_shown.find(static_cast<unsigned short>(list->Index()));
            shown == m_shown.end() || shown->second.unread)
            continue;
        std::map<unsigned short, TPacAlarm*> first;
        std::vector<TPacAlarm*> later;
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
        {
            const auto [kept, added] = first.try_emplace(alarm->entry.ref, alarm);
            if (added)
                continue;
            // The one queued first may have left under it first.
            TPacAlarm* moved = alarm;
            if (stamp(moved) < stamp(kept->second))
                std::swap(kept->second, moved);
            later.push_back(moved);
        }
        if (later.empty())
            continue;
        std::set<unsigned short> held;
        for (const auto& [ref, alarm] : first)
            held.insert(ref);
        for (TPacAlarm* alarm : later)
        {
            list->Disconnect(alarm);
            const unsigned short before = NewReference(list, alarm, held);
            m_flash->Raise(T_FlashAlarmEvent::ReferenceShared,
                           "Alarm PAC%u, ref = %u, goes under ref = %u: an alarm queued before it holds "
                           "its reference",
                           list->Index(), before, alarm->entry.ref);
        }
        Join(list, later);
        // Nothing was handed out yet: the counter goes on past them.
        list->nextRef = CounterNext(list);
        RewriteQueue(list);
        // Raised where it fails: the pending file holds them.
        static_cast<void>(Restore(later));
    }
}

void TPacAlarmDB::ForgetStart()
{
    // What the start showed is needed no more once every file it could not read has been.
    if (m_unseenPending.empty() && m_flash->BothOpen())
    {
        m_ackedSinceStart.clear();
        m_shownAcked.clear();
    }
    ForgetStaleProofs();
}

void TPacAlarmDB::MarkLeft(std::vector<std::pair<unsigned short, T_AlarmEntry>>& left,
                           int (TFlashAlarm::*mark)(std::uint16_t, const T_AlarmEntry&, bool&),
                           T_FlashAlarmEvent given,
                           const std::function<bool(unsigned short, const T_AlarmEntry&)>& recordOut)
{
    if (left.empty())
        return;
    // Entries marked now, which the sync must take too.
    std::vector<std::pair<unsigned short, T_AlarmEntry>> kept;
    std::vector<std::pair<unsigned short, T_AlarmEntry>> marked;
    for (const auto& entry : left)
    {
        const auto& [queuedPath, record] = entry;
        // A copy withdrawn before its record is out would leave the record alone to a start.
        if (recordOut && !recordOut(queuedPath, record))
        {
            kept.push_back(entry);
            continue;
        }
        bool written = true;
        const int found = (m_flash.get()->*mark)(queuedPath, record, written);
        // Not found while a partition is closed: that one may hold it.
        if (!written || (found == 0 && !m_flash->BothOpen()))
            kept.push_back(entry);
        else if (found > 0)
            marked.push_back(entry);
    }
    if (!marked.empty() && !m_flash->Sync())
        kept.insert(kept.end(), marked.begin(), marked.end());
    // No more than the flash holds, however long a fault lasts: the oldest go, each raised, since
    // a copy a closed partition holds would then outlive the proof that keeps it from a start.
    const std::size_t most = 2u * static_cast<std::size_t>(m_flash->EntriesPerPartition());
    if (kept.size() > most)
    {
        const auto going = static_cast<std::ptrdiff_t>(kept.size() - most);
        for (auto it = kept.begin(); it != kept.begin() + going; ++it)
            m_flash->Raise(given,
                           "The flash owes more marks than it holds entries: that of alarm PAC%u, ref = %u "
                           "is given up, and a restart before its copy is marked may queue it again",
                           it->first, it->second.ref);
        kept.erase(kept.begin(), kept.begin() + going);
    }
    left = std::move(kept);
}

std::size_t TPacAlarmDB::StaleBound() const
{
    // Fewer than a history holds: a dialer's history still shows every stale record's
    // acknowledgement when the flash has long recycled it.
    return std::clamp<std::size_t>(m_capacity, 1, 16);
}

std::size_t TPacAlarmDB::TakeStale(TPacAlarmList* list, std::vector<T_AlarmEntry>& records) const
{
    std::set<T_AlarmKey> queued;
    for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
        queued.insert(KeyOf(alarm->entry));
    const bool unseen = m_unseenPending.count(static_cast<unsigned short>(list->Index())) > 0;
    const auto stale =
        std::remove_if(records.begin(), records.end(),
                       [&](const T_AlarmEntry& e)
                       {
                           const T_AlarmKey key = KeyOf(e);
                           return !queued.count(key) && (!unseen || m_ackedSinceStart.count(key));
                       });
    const auto count = static_cast<std::size_t>(records.end() - stale);
    records.erase(stale, records.end());
    return count;
}

bool TPacAlarmDB::DropStale(TPacAlarmList* list, unsigned short path, std::size_t atLeast)
{
    std::vector<T_AlarmEntry> records;
    if (!ReadRecords(PendingFile(path), records))
    {
        if (::access(PendingFile(path).c_str(), F_OK) != 0 && errno == ENOENT)
            return true;
        // Appended to while its stale records stay, it would need the proof of every one.
        m_pendingBehind.insert(path);
        return false;
    }
    const std::size_t stale = TakeStale(list, records);
    bool written = true;
    // Emptied in place when nothing else is left: a start that finds them again drops them.
    if (stale > 0 && records.empty())
        written = EmptyRecords(PendingFile(path));
    else if (stale >= atLeast)
        written = WriteRecords(PendingFile(path), records);
    Written(written, PendingFile(path));
    if (!written)
        m_pendingBehind.insert(path);
    return written;
}

bool TPacAlarmDB::StoreAckedAlarm(unsigned short dialer, const char* text, unsigned long account,
                                  const unsigned char* ip, unsigned short ref)
{
    statics.Print(2, "Store acked alarm PAC%u, ref = %u\n", dialer, ref);
    T_AlarmEntry record;
    record.StampBoth();
    if (ip)
        std::memcpy(record.ip, ip, 4);
    record.account = static_cast<std::uint32_t>(account);
    record.ref = ref;
    record.SetText(text);
    TStoreLock guard(*this);
    // The report pushes the oldest record out of the dialer's history, which may be the proof
    // of a stale pending record.
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        if (!DropStale(list, static_cast<unsigned short>(list->Index()), 1))
            StaleUnproven();
    SupersedeLeft();
    // The history, written now, is the report's record; the entry keeps its reference counted
    // where a history write fails.
    static_cast<void>(m_flash->AddEntry(dialer, record, FLASH_ALARM_ACKED));
    ApplyMoves();
    const bool kept = PrependHistory(dialer, record, true);
    NoteHistoryFailures();
    return kept;
}

unsigned short TPacAlarmDB::CurrentRef(unsigned short path)
{
    TStoreLock guard(*this);
    // A mark that could not be read at the start is tried again: the counter goes on past it.
    static_cast<void>(MarkKnown(path));
    TPacAlarmList* list = List(path);
    return list ? list->nextRef : 1;
}

unsigned short TPacAlarmDB::Ahead(unsigned short ref, unsigned count)
{
    const unsigned from = ref == 0 ? 0 : ref - 1u;
    return static_cast<unsigned short>((from + count) % 65535u + 1);
}

namespace
{
// A mark is two copies of eight bytes written in turn, so that one damage or one failed write
// leaves the other: the reference, a generation that tells the newer copy, and the CRC-32 of
// both. The store kept one copy of four bytes before (the reference and its complement): such a
// file is read as it is, and its first write goes to the second copy, beside it.
constexpr std::size_t copySize = 8;
constexpr std::size_t singleSize = 4;

struct T_Copy
{
    bool whole{false};
    // Of the older kind: older than any checked copy.
    bool single{false};
    unsigned short mark{0};
    std::uint16_t generation{0};
};

T_Copy SingleCopy(const unsigned char* bytes)
{
    T_Copy copy;
    copy.single = true;
    copy.mark = static_cast<unsigned short>(bytes[0] | bytes[1] << 8);
    copy.whole = static_cast<unsigned short>(~(bytes[2] | bytes[3] << 8)) == copy.mark && copy.mark != 0;
    return copy;
}

std::uint32_t CopyCheck(const unsigned char* bytes)
{
    return Crc32().CalcCrc(bytes, 4);
}

T_Copy CheckedCopy(const unsigned char* bytes)
{
    T_Copy copy;
    copy.mark = static_cast<unsigned short>(bytes[0] | bytes[1] << 8);
    copy.generation = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
    const std::uint32_t check =
        bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
    copy.whole = copy.mark != 0 && check == CopyCheck(bytes);
    return copy;
}

struct T_Mark
{
    bool found{false};
    // There, but it could not be opened or read: what it holds is not known.
    bool unread{false};
    // Whole: the newer copy (or the only one written) reads. Half: one copy reads, and the other,
    // damaged, may have been the newer. Lost: none reads.
    enum class T_State
    {
        Whole,
        Half,
        Lost
    } state{T_State::Lost};
    unsigned short mark{0};
    std::uint16_t generation{0};
    // The copy the next write goes to: never the one that holds the mark read.
    int nextCopy{0};
};

T_Mark ReadMark(const std::string& file)
{
    T_Mark read;
    unsigned char bytes[2 * copySize]{};
    FILE* f = std::fopen(file.c_str(), "rb");
    // A mark that cannot be read is no mark that is not there.
    read.found = read.unread = !f && errno != ENOENT;
    if (!f)
        return read;
    read.found = true;
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, f);
    read.unread = std::ferror(f) != 0;
    std::fclose(f);
    if (read.unread)
        return read;
    T_Copy first, second;
    if (size == singleSize)
        first = SingleCopy(bytes);
    else if (size >= copySize)
    {
        first = CheckedCopy(bytes);
        // The older kind's mark with the first checked copy written beside it.
        if (!first.whole &&
            std::all_of(bytes + singleSize, bytes + copySize, [](unsigned char b) { return b == 0; }))
            first = SingleCopy(bytes);
    }
    if (size >= 2 * copySize)
        second = CheckedCopy(bytes + copySize);
    const auto take = [&](const T_Copy& copy, T_Mark::T_State state, int next)
    {
        read.state = state;
        read.mark = copy.mark;
        read.generation = copy.generation;
        read.nextCopy = next;
    };
    if (first.whole && second.whole)
    {
        const auto ahead = static_cast<std::uint16_t>(second.generation - first.generation);
        const bool secondNewer = first.single || (ahead != 0 && ahead < 0x8000);
        take(secondNewer ? second : first, T_Mark::T_State::Whole, secondNewer ? 0 : 1);
    }
    else if (first.whole)
        take(first, size > copySize ? T_Mark::T_State::Half : T_Mark::T_State::Whole, 1);
    else if (second.whole)
        take(second, T_Mark::T_State::Half, 0);
    return read;
}

// Overwritten in place: eight bytes in one sector reach the disk whole or not at all.
bool WriteMark(const std::string& file, int copy, unsigned short mark, std::uint16_t generation)
{
    bool created = false;
    int handle = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle < 0 && errno == ENOENT)
    {
        handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created = true;
    }
    if (handle < 0)
        return false;
    unsigned char bytes[copySize] = {static_cast<unsigned char>(mark), static_cast<unsigned char>(mark >> 8),
                                     static_cast<unsigned char>(generation),
                                     static_cast<unsigned char>(generation >> 8)};
    const std::uint32_t check = CopyCheck(bytes);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char>(check >> (8 * i));
    const bool ok = ::pwrite(handle, bytes, sizeof bytes, static_cast<off_t>(copy * copySize)) ==
                        static_cast<ssize_t>(sizeof bytes) &&
                    ::fdatasync(handle) == 0;
    return ::close(handle) == 0 && ok &&
           (!created || TFileReplacement::SyncFolder(TFileReplacement::FolderOf(file)));
}
} // namespace

bool TPacAlarmDB::ReserveRef(unsigned short path, unsigned short ref)
{
    TStoreLock guard(*this);
    // A mark written from a counter that is not known could set the next start back.
    if (!MarkKnown(path))
    {
        m_flash->Raise(T_FlashAlarmEvent::ReferenceNotReserved,
                       "%s cannot be read: reference %u of PAC%u is not reserved", RefMarkFile(path).c_str(),
                       ref, path);
        return false;
    }
    if (!RefFree(path, ref))
        return false;
    NoteOut(path, ref);
    // Covered while the mark lies ahead within a block (one more for the skipped 0).
    if (const auto mark = m_refMarks.find(path); mark != m_refMarks.end())
        if (const auto ahead = static_cast<std::uint16_t>(mark->second - ref);
            ahead >= 1 && ahead <= refBlock + 1)
            return true;
    const unsigned short mark = Ahead(ref, refBlock);
    // The other copy keeps the newest mark written, whatever becomes of this write.
    auto& [copy, generation] = m_markCopies[path];
    const auto next = static_cast<std::uint16_t>(generation + 1);
    if (!WriteMark(RefMarkFile(path), copy, mark, next))
    {
        const int error = errno;
        m_flash->Raise(T_FlashAlarmEvent::ReferenceNotReserved,
                       "Reference %u of PAC%u cannot be reserved in %s: %s", ref, path,
                       RefMarkFile(path).c_str(), std::strerror(error));
        return false;
    }
    copy = 1 - copy;
    generation = next;
    m_refMarks[path] = mark;
    return true;
}

void TPacAlarmDB::NoteOut(unsigned short path, unsigned short ref)
{
    const auto [out, added] = m_lastOut.try_emplace(path, ref);
    if (!added)
        out->second = LaterRef(out->second, ref);
}

namespace
{
// The reference after the farthest of refs that run on from anchor, each no more than a jump past
// the one before, or none. What lies farther ahead was not handed out since anchor but carried
// behind it by jumps that added up: chasing it would carry the counter on by as much again.
std::optional<unsigned short> PastWithin(const std::vector<unsigned short>& refs, unsigned short anchor)
{
    constexpr unsigned step = TPacAlarmDB::refMargin + TPacAlarmDB::refBlock + 1u;
    std::vector<unsigned> ahead;
    for (const unsigned short ref : refs)
        if (TPacAlarmDB::AheadWithin(ref, anchor))
            ahead.push_back(static_cast<std::uint16_t>(ref - anchor));
    std::sort(ahead.begin(), ahead.end());
    std::optional<unsigned> reach;
    for (const unsigned distance : ahead)
    {
        if (distance > (reach ? *reach : 0u) + step)
            break;
        reach = distance;
    }
    if (!reach)
        return std::nullopt;
    return TPacAlarmDB::NextRef(static_cast<unsigned short>(anchor + *reach));
}

// The reference after the newest of references that may have wrapped: the one before the first.
// Spread over more than half the count, they cannot tell it: then past those within the window
// ahead of the one stamped last.
unsigned short NextAfter(std::vector<unsigned short> refs, unsigned short stampedLast)
{
    std::sort(refs.begin(), refs.end());
    // The newest is the one before the widest gap, the wrap's included.
    unsigned widest = refs.front() + 0x10000u - refs.back();
    unsigned short newest = refs.back();
    for (std::size_t i = 1; i < refs.size(); ++i)
        if (const unsigned gap = static_cast<unsigned>(refs[i] - refs[i - 1]); gap > widest)
        {
            widest = gap;
            newest = refs[i - 1];
        }
    if (widest <= 0x8000)
        return PastWithin(refs, stampedLast).value_or(TPacAlarmDB::NextRef(stampedLast));
    return TPacAlarmDB::NextRef(newest);
}
} // namespace

void TPacAlarmDB::RaiseMarkDamaged(unsigned short path, unsigned short next)
{
    m_flash->Raise(T_FlashAlarmEvent::ReferenceMarkDamaged,
                   "%s is damaged: the counter of PAC%u goes on past every reference it may have "
                   "reserved, at %u",
                   RefMarkFile(path).c_str(), path, next);
}

bool TPacAlarmDB::AtFloor(unsigned short ref, unsigned short floor)
{
    // Nothing left past the floor, so a reference far from it was counted on from a guess; how
    // far is "behind" across the wrap is not known.
    return static_cast<std::uint16_t>(ref - floor) < refBlock;
}

bool TPacAlarmDB::MarkKnown(unsigned short path)
{
    const auto unread = m_marksUnread.find(path);
    if (unread == m_marksUnread.end())
        return true;
    const T_Mark read = ReadMark(RefMarkFile(path));
    if (read.unread)
        return false;
    const std::optional<unsigned short> guess = unread->second;
    m_marksUnread.erase(unread);
    TPacAlarmList* list = FindOrCreate(path);
    // The alarms queued meanwhile counted on from the start's guess; with none, the guess knew
    // nothing the mark does not, unless it also covered a file the start could not read, whose
    // references the mark may not hold.
    const auto out = m_lastOut.find(path);
    const auto shown = m_shown.find(path);
    const bool covered =
        !m_flash->BothOpen() || !m_unseenPending.empty() || (shown != m_shown.end() && shown->second.unread);
    const bool counted = out != m_lastOut.end() || (covered && guess);
    if (out != m_lastOut.end())
        list->nextRef = NextRef(out->second);
    else if (covered && guess)
        list->nextRef = *guess;
    if (read.found && read.state != T_Mark::T_State::Lost)
    {
        m_markCopies[path] = {read.nextCopy, read.generation};
        // As at a start: the alarms queued past a mark that could not take them lie past it, and
        // those queued since, or joined, may too.
        std::vector<unsigned short> held =
            shown != m_shown.end() ? shown->second.spanRefs : std::vector<unsigned short>{};
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            held.push_back(alarm->entry.ref);
        unsigned short mark = PastWithin(held, read.mark).value_or(read.mark);
        if (read.state == T_Mark::T_State::Whole)
            m_refMarks[path] = read.mark;
        else
            mark = Ahead(mark, refBlock + 1);
        // Alarms queued where the mark could not follow may lie past it in a file still unread,
        // as at a start that reads the mark and not that file.
        if (m_unseenPending.count(path) || m_historiesUnread.count(path) || !m_flash->BothOpen())
            mark = Ahead(mark, refMargin);
        // What was counted meanwhile goes on past the mark only where it lies ahead of it.
        list->nextRef = counted && AheadWithin(list->nextRef, mark) ? list->nextRef : mark;
        if (read.state != T_Mark::T_State::Whole)
            RaiseMarkDamaged(path, list->nextRef);
    }
    else if (read.found)
        RaiseMarkDamaged(path, list->nextRef);
    // A caller that counted on meanwhile is held to it.
    m_refFloors[path] = list->nextRef;
    return true;
}

bool TPacAlarmDB::RefFree(unsigned short path, unsigned short ref)
{
    // A mark read late moves the floor; one still unread holds back reports alone.
    static_cast<void>(MarkKnown(path));
    if (const auto taken = m_takenRefs.find(path); taken != m_takenRefs.end() && taken->second.count(ref))
    {
        m_flash->Raise(T_FlashAlarmEvent::ReferenceNotReserved,
                       "Reference %u of PAC%u went to an alarm read late: not handed out", ref, path);
        return false;
    }
    const auto floor = m_refFloors.find(path);
    if (floor == m_refFloors.end())
        return true;
    if (!AtFloor(ref, floor->second))
    {
        m_flash->Raise(T_FlashAlarmEvent::ReferenceNotReserved,
                       "Reference %u of PAC%u lies behind its counter, at %u: not handed out", ref, path,
                       floor->second);
        return false;
    }
    // The caller counts on from here.
    m_refFloors.erase(floor);
    return true;
}

unsigned short TPacAlarmDB::FreeRef(unsigned short path, unsigned short ref)
{
    TStoreLock guard(*this);
    if (!MarkKnown(path))
    {
        m_flash->Raise(T_FlashAlarmEvent::ReferenceNotReserved,
                       "%s cannot be read: PAC%u hands out no reference to a report until it reads",
                       RefMarkFile(path).c_str(), path);
        return 0;
    }
    return Floored(path, ref);
}

unsigned short TPacAlarmDB::Floored(unsigned short path, unsigned short ref) const
{
    const auto floor = m_refFloors.find(path);
    if (floor != m_refFloors.end() && !AtFloor(ref, floor->second))
        ref = floor->second;
    if (const auto taken = m_takenRefs.find(path); taken != m_takenRefs.end())
        while (taken->second.count(ref))
            ref = NextRef(ref);
    return ref;
}

unsigned short TPacAlarmDB::AlarmRef(unsigned short path, unsigned short next)
{
    TStoreLock guard(*this);
    static_cast<void>(MarkKnown(path));
    const unsigned short ref = Floored(path, next ? next : 1);
    // Where the mark cannot take it (raised), the alarm's own records hold its reference.
    static_cast<void>(ReserveRef(path, ref));
    return ref;
}

unsigned short TPacAlarmDB::ReportRef(unsigned short path, unsigned short next)
{
    TStoreLock guard(*this);
    const unsigned short ref = FreeRef(path, next ? next : 1);
    return ref && ReserveRef(path, ref) ? ref : 0;
}

unsigned short TPacAlarmDB::GroupRef(unsigned short primary, unsigned short ref, unsigned short path)
{
    TStoreLock guard(*this);
    const auto shown = m_shown.find(path);
    if (shown == m_shown.end())
        return ref;
    const auto own = m_shown.find(primary);
    const bool ownUnread = own != m_shown.end() && own->second.unread;
    const bool known = m_markCopies.count(primary) || m_marksUnread.count(primary) || ownUnread ||
                       (own != m_shown.end() && own->second.all);
    // The primary's whole mark holds every reference the group reserved, the backups' reports'
    // among them: only what the flash's span bounds may lie past it. A history may be of any age.
    const bool marked = m_refMarks.count(primary) != 0;
    unsigned short counted = ref;
    if (known)
        counted = PastWithin(marked ? shown->second.spanRefs : shown->second.allRefs, ref).value_or(ref);
    else if (const std::optional<unsigned short> next = marked ? shown->second.span : shown->second.all)
        counted = *next;
    if (shown->second.unread && !ownUnread)
        counted = Ahead(counted, refMargin);
    return counted;
}

void TPacAlarmDB::Clear()
{
    TStoreLock guard(*this);
    statics.Print(2, "Clear all alarms\n");
    TElementList::Clear();
    m_historyWriter->Discard();
    m_histories.clear();
    m_historiesUnread.clear();
    m_historiesBehind.clear();
    m_unsuperseded.clear();
    m_pendingBehind.clear();
    m_lateProofs.clear();
    // The records say what is queued: every path's go, before the flash copies.
    for (unsigned path = 1; path <= 4; ++path)
    {
        std::remove(PendingFile(path).c_str());
        std::remove(TransmittingFile(path).c_str());
        std::remove(HistoryFile(path).c_str());
    }
    bool listed = true;
    for (const unsigned short path : RecordPaths(listed))
    {
        // Left whole, a file would queue its alarms again at the next start.
        for (const std::string& file : {PendingFile(path), TransmittingFile(path)})
            if (::access(file.c_str(), F_OK) == 0)
                Written(EmptyRecords(file), file);
    }
    m_flash->Erase();
    // A sync that fails is raised.
    static_cast<void>(m_flash->Sync());
}

void TPacAlarmDB::ClearSender(unsigned short path, const TBaseClass* sender)
{
    TStoreLock guard(*this);
    if (TPacAlarmList* list = List(path))
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            if (alarm->Owner() == sender)
                alarm->SetOwner(nullptr);
}

namespace
{
bool SameRecords(const std::vector<T_AlarmEntry>& a, const std::vector<T_AlarmEntry>& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char x[T_AlarmEntry::size], y[T_AlarmEntry::size];
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        a[i].ToBytes(x);
        b[i].ToBytes(y);
        if (std::memcmp(x, y, sizeof x) != 0)
            return false;
    }
    return true;
}

} // namespace

// What a start gathers from the files and decides from them.
struct TPacAlarmDB::T_Start
{
    // Per path every reference seen, so that the counter goes past them all: those of the
    // flash, the set-asides and the records, whose span the flash bounds, and a history's,
    // which may be of any age.
    std::map<unsigned short, std::vector<unsigned short>> refs;
    std::map<unsigned short, std::vector<unsigned short>> historyRefs;
    // Per path the reference of the record stamped last, which tells the newest where the
    // references alone cannot.
    std::map<unsigned short, std::pair<std::pair<std::uint32_t, std::uint32_t>, unsigned short>> stampedLast;
    void Saw(unsigned short path, const T_AlarmEntry& record, bool history = false)
    {
        (history ? historyRefs : refs)[path].push_back(record.ref);
        const std::pair<std::uint32_t, std::uint32_t> stamp{record.firstSeconds, record.firstMicroseconds};
        const auto [last, added] = stampedLast.try_emplace(path, stamp, record.ref);
        if (!added && stamp > last->second.first)
            last->second = {stamp, record.ref};
    }
    // Per alarm the paths that show it acknowledged: the acknowledging dialer's, or the queued
    // path where its entry was superseded in place.
    std::map<T_AlarmKey, std::set<unsigned short>> ackedOn;
    // The acknowledged records themselves, by the alarm's queued time.
    std::multimap<std::pair<std::uint32_t, std::uint32_t>, T_AlarmEntry> acked;
    void Acked(unsigned short path, const T_AlarmEntry& record)
    {
        ackedOn[KeyOf(record)].insert(path);
        acked.emplace(std::make_pair(record.firstSeconds, record.firstMicroseconds), record);
    }
    std::map<unsigned short, std::vector<TFlashAlarm::T_Found>> flashQueued;
    std::map<unsigned short, std::vector<T_AlarmEntry>> pending;
    std::map<unsigned short, std::vector<T_AlarmEntry>> transmitting;
    // The paths whose record files are to be rewritten whole.
    std::set<unsigned short> rewrite;
    // Files there that could not be read: not rewritten from the records read.
    std::set<std::string> unread;
    std::map<unsigned short, std::vector<T_AlarmEntry>> histories;
    // The paths with a transmitting file: only those are emptied.
    std::set<unsigned short> sentFiles;
    std::set<unsigned short> recordPaths;
    std::map<unsigned short, std::vector<T_AlarmEntry>> queues;
    // Transmitting records without a queued twin, by dialer.
    std::vector<std::pair<unsigned short, T_AlarmEntry>> dropped;
    // Per path the alarms left out of its queue as acknowledged.
    std::set<std::pair<unsigned short, T_AlarmKey>> ackedQueued;
};

void TPacAlarmDB::ReadAlarms()
{
    TStoreLock guard(*this);
    T_Start start;
    GatherFlash(start);
    GatherRecords(start);
    DecideQueues(start);
    WriteBack(start);
    SetCounters(start);
    ApartShared();
}

// What the flash (and a rescue file, and the partitions set aside) shows queued and acknowledged,
// and every reference it shows. Its proof: an entry is whole by its status and filler bytes.
void TPacAlarmDB::GatherFlash(T_Start& start)
{
    using T_Found = TFlashAlarm::T_Found;
    auto& flashQueued = start.flashQueued;
    // What the flash (and a rescue file) shows queued, and what it shows acknowledged.
    for (const T_Found& found : m_flash->Entries())
    {
        if (!Sound(found.record))
            continue;
        TPacAlarmList* list = FindOrCreate(found.path);
        statics.Print(2, "Found alarm PAC%u, ref = %u, status = %u\n", found.path, found.record.ref,
                      found.status);
        start.Saw(found.path, found.record);
        if (found.status == FLASH_ALARM_QUEUED)
        {
            flashQueued[found.path].push_back(found);
            continue;
        }
        start.Acked(found.path, found.record);
        if (found.status == FLASH_ALARM_ACKED && m_capacity > 0)
        {
            list->history[list->historyCount] = found.record;
            if (++list->historyCount >= m_capacity)
            {
                list->historyWrapped = true;
                list->historyCount = 0;
            }
        }
    }
    for (const T_Found& found : m_flash->Rescued())
        if (Sound(found.record))
        {
            start.Saw(found.path, found.record);
            flashQueued[found.path].push_back(found);
        }
    // A partition set aside was followed by one made whole from its sound entries before it
    // took the name: its acknowledgements and references count as the flash's, but a queued
    // entry is no alarm, nor the twin of one being sent. The partition holds the alarm, or has
    // since given up the entry for its acknowledgement, which the file set aside outlives.
    for (const T_Found& found : m_flash->KeptEntries())
    {
        if (!Sound(found.record))
            continue;
        start.Saw(found.path, found.record);
        if (found.status != FLASH_ALARM_QUEUED)
            start.Acked(found.path, found.record);
    }
}

// What each record file shows: the pending and transmitting records whole by their checks, the
// histories, and which files could not be read or must be rewritten. Its proof: a file that
// cannot be read is known as such, never taken for empty.
void TPacAlarmDB::GatherRecords(T_Start& start)
{
    auto& pending = start.pending;
    auto& transmitting = start.transmitting;
    auto& rewrite = start.rewrite;
    auto& unread = start.unread;
    auto& histories = start.histories;
    auto& sentFiles = start.sentFiles;
    auto& recordPaths = start.recordPaths;
    // The records of the last run, each whole by its check; a file of the older, plain kind is
    // taken as it reads and rewritten with checks.
    // Listed once for the whole start: it creates no transmitting file nor mark that a later
    // look would find.
    bool listed = true;
    recordPaths = RecordPaths(listed);
    if (!listed)
        m_flash->Raise(T_FlashAlarmEvent::RecordNotWritten,
                       "%s cannot be listed: its record files were tried by name", DataRoot().c_str());
    for (const unsigned short recordPath : recordPaths)
    {
        const auto whole = [&](const std::string& file, bool& found)
        {
            T_RecordFile read = ReadRecordFile(file);
            found = read.found;
            if (read.unreadable)
                unread.insert(file);
            std::vector<T_AlarmEntry> records;
            for (const T_AlarmEntry& record : read.records)
                if (Sound(record))
                    records.push_back(record);
                else
                    ++read.refused;
            if (read.refused > 0)
                statics.Print(0, "%s: %zu records torn or damaged, not taken\n", file.c_str(), read.refused);
            for (const T_AlarmEntry& record : records)
                start.Saw(recordPath, record);
            if (read.refused > 0 || (!read.checked && !records.empty()))
                rewrite.insert(recordPath);
            return records;
        };
        bool found = false;
        std::vector<T_AlarmEntry> records = whole(PendingFile(recordPath), found);
        if (found)
            pending[recordPath] = records;
        records = whole(TransmittingFile(recordPath), found);
        if (!records.empty())
            transmitting[recordPath] = records;
        if (found)
            sentFiles.insert(recordPath);
        const T_RecordFile history = ReadHistory(HistoryFile(recordPath));
        if (history.unreadable)
        {
            m_historiesUnread.insert(recordPath);
            m_flash->Raise(T_FlashAlarmEvent::RecordsNotRead,
                           "%s cannot be read: an alarm whose acknowledgement only it shows is queued "
                           "again, the file is kept as it is until it reads, and the counter of its path "
                           "goes on %u references ahead",
                           HistoryFile(recordPath).c_str(), refMargin);
        }
        else if (history.found)
        {
            for (const T_AlarmEntry& record : history.records)
            {
                start.Saw(recordPath, record, true);
                start.Acked(recordPath, record);
            }
            histories[recordPath] = history.records;
        }
    }
}

// The queues: each path's whole pending records and queued flash entries (less a record's
// damaged copy), the alarms being sent back as their queued twins, less what a path at or after
// the alarm's shows acknowledged, each once, in reference order. Its proof: an acknowledgement
// is shown by the flash, a set-aside or a history for as long as a record may queue it.
void TPacAlarmDB::AckedUnderAnother(T_Start& start, const T_AlarmEntry& copy)
{
    const auto [first, last] = start.acked.equal_range({copy.firstSeconds, copy.firstMicroseconds});
    for (auto it = first; it != last; ++it)
    {
        const T_AlarmEntry& acked = it->second;
        if (AckOfMovedCopy(copy, acked))
        {
            const std::set<unsigned short> paths = start.ackedOn[KeyOf(acked)];
            start.ackedOn[KeyOf(copy)].insert(paths.begin(), paths.end());
            statics.Print(1, "Flash entry ref = %u is the old copy of ref = %u, acknowledged: not taken\n",
                          copy.ref, acked.ref);
            return;
        }
    }
}

void TPacAlarmDB::DecideQueues(T_Start& start)
{
    using T_Found = TFlashAlarm::T_Found;
    auto& refs = start.refs;
    auto& ackedOn = start.ackedOn;
    auto& flashQueued = start.flashQueued;
    auto& pending = start.pending;
    auto& transmitting = start.transmitting;
    auto& queues = start.queues;
    auto& dropped = start.dropped;
    // The queue of a path is its whole pending records and its queued flash entries: a flash
    // entry without a record is an alarm whose record could not be written, unless it differs
    // in one field from a record, which makes it that record's damaged copy.
    for (const auto& [queuePath, records] : pending)
        queues[queuePath] = records;
    for (const auto& [queuePath, entries] : flashQueued)
    {
        const auto records = pending.find(queuePath);
        for (const T_Found& found : entries)
        {
            const T_AlarmEntry* twin = nullptr;
            if (records != pending.end())
                for (const T_AlarmEntry& record : records->second)
                    if (KeyOf(record) == KeyOf(found.record) || FieldsApart(record, found.record) <= 1)
                    {
                        twin = &record;
                        break;
                    }
            if (!twin)
            {
                queues[queuePath].push_back(found.record);
                AckedUnderAnother(start, found.record);
            }
            else if (KeyOf(*twin) != KeyOf(found.record))
                statics.Print(1, "Flash entry of PAC%u, ref = %u is a damaged copy of ref = %u: not taken\n",
                              queuePath, found.record.ref, twin->ref);
        }
    }
    // An alarm being sent goes back as its queued twin: the dialer's own path's, or the nearest
    // primary's before it. One without a twin was acknowledged, or its twin's record is torn:
    // it is never sent again.
    for (const auto& [dialer, records] : transmitting)
        for (const T_AlarmEntry& record : records)
        {
            const T_AlarmEntry* queued = nullptr;
            unsigned queuedPath = 0;
            const auto rank = [dialer = dialer](unsigned p)
            { return p <= dialer ? dialer - p : 0x10000u + p; };
            const auto consider = [&](unsigned p, const T_AlarmEntry& entry)
            {
                if (KeyOf(entry) == KeyOf(record) && (!queued || rank(p) < rank(queuedPath)))
                {
                    queued = &entry;
                    queuedPath = p;
                }
            };
            for (const auto& [p, entries] : queues)
                for (const T_AlarmEntry& entry : entries)
                    consider(p, entry);
            if (queued)
                queues[static_cast<unsigned short>(queuedPath)].push_back(*queued);
            else
            {
                statics.Print(
                    1, "Alarm ref = %u of the transmitting records of PAC%u has no queued twin: dropped\n",
                    record.ref, dialer);
                dropped.emplace_back(dialer, record);
            }
        }

    // Acknowledged where a path at or after the alarm's shows it, with no other path queueing
    // the same alarm between them: a backup acknowledges for the primary before it.
    std::map<T_AlarmKey, std::set<unsigned short>> queuedOn;
    for (const auto& [queuePath, records] : queues)
        for (const T_AlarmEntry& record : records)
            queuedOn[KeyOf(record)].insert(queuePath);
    const auto acked = [&](unsigned short queuePath, const T_AlarmKey& key)
    {
        const auto on = ackedOn.find(key);
        if (on == ackedOn.end())
            return false;
        const std::set<unsigned short>& others = queuedOn[key];
        for (const unsigned short by : on->second)
            if (by >= queuePath && others.upper_bound(queuePath) == others.upper_bound(by))
                return true;
        return false;
    };
    for (auto& [queuePath, records] : queues)
    {
        std::vector<T_AlarmEntry> taken;
        std::set<T_AlarmKey> seen;
        for (const T_AlarmEntry& record : records)
            if (Sound(record) && acked(queuePath, KeyOf(record)))
                start.ackedQueued.emplace(queuePath, KeyOf(record));
            else if (Sound(record) && seen.insert(KeyOf(record)).second)
                taken.push_back(record);
        SortByRef(taken);
        TPacAlarmList* list = FindOrCreate(queuePath);
        for (const T_AlarmEntry& record : taken)
        {
            auto* alarm = new TPacAlarm();
            alarm->entry = record;
            alarm->path = queuePath;
            list->Append(alarm);
        }
        if (taken.size() > m_capacity)
            statics.Print(0, "PAC%u holds %zu queued alarms, more than its %u\n", queuePath, taken.size(),
                          m_capacity);
    }
    for (const auto& [refPath, seen] : refs)
        FindOrCreate(refPath);
}

// The files made to say what was decided: the pending files rewritten to the queues, the flash
// copies written or dropped, and only when every file was read and both partitions are open and
// synced, the transmitting files emptied and the rescue file removed. Its proof: nothing that may
// be an alarm's last record goes while a file or partition that may hold it is unread.
void TPacAlarmDB::WriteBack(T_Start& start)
{
    using T_Found = TFlashAlarm::T_Found;
    auto& flashQueued = start.flashQueued;
    auto& pending = start.pending;
    auto& transmitting = start.transmitting;
    auto& rewrite = start.rewrite;
    auto& unread = start.unread;
    auto& sentFiles = start.sentFiles;
    auto& recordPaths = start.recordPaths;
    auto& dropped = start.dropped;
    // The pending files say what is queued now. A file that could not be read may hold what no
    // other shows: it is left as it is, and so is everything its alarms may still need (the
    // transmitting records, the flash entries, the rescue file) until a start reads it. So is
    // a partition that could not be opened, whose flash-only alarms this start does not see.
    m_unseenPending.clear();
    m_ackedSinceStart.clear();
    m_closedCopies.clear();
    m_staleProofs.clear();
    if (!m_flash->BothOpen())
    {
        for (const auto& [queuePath, records] : start.queues)
            for (const T_AlarmEntry& record : records)
                m_closedCopies.insert(KeyOf(record));
        for (const auto& [key, paths] : start.ackedOn)
            m_closedCopies.insert(key);
    }
    for (const unsigned short path : recordPaths)
        if (unread.count(PendingFile(path)))
            m_unseenPending.insert(path);
    m_shownAcked.clear();
    if (!m_unseenPending.empty() || !m_flash->BothOpen())
        m_shownAcked = start.ackedOn;
    for (const std::string& file : unread)
    {
        const bool pendingFile = std::any_of(m_unseenPending.begin(), m_unseenPending.end(),
                                             [&](unsigned short path) { return PendingFile(path) == file; });
        m_flash->Raise(T_FlashAlarmEvent::RecordsNotRead,
                       "%s cannot be read: the alarms only it holds are missing %s, and the counter "
                       "of its path goes on %u references ahead",
                       file.c_str(),
                       pendingFile ? "until it reads: it is read again at each call"
                                   : "until a start reads it",
                       refMargin);
    }
    const bool allRead = unread.empty() && m_flash->BothOpen();
    bool recordsSynced = allRead;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
    {
        const auto index = static_cast<unsigned short>(list->Index());
        const std::vector<T_AlarmEntry> records = QueueRecords(list);
        const auto before = pending.find(index);
        if (unread.count(PendingFile(index)) == 0 &&
            (before != pending.end() ? rewrite.count(index) || !SameRecords(before->second, records)
                                     : !records.empty()))
        {
            if (WriteRecords(PendingFile(index), records))
                continue;
            // Its stale records stay until a later write takes them out; their proof with them.
            Written(false, PendingFile(index));
            recordsSynced = false;
            m_pendingBehind.insert(index);
            StaleUnproven();
        }
    }

    // Each queued alarm takes its own queued entry; an entry no alarm takes is dropped.
    std::map<std::pair<unsigned short, T_AlarmKey>, TPacAlarm*> byKey;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            byKey[{alarm->path, KeyOf(alarm->entry)}] = alarm;
    for (const auto& [queuePath, entries] : flashQueued)
        for (const T_Found& found : entries)
        {
            if (found.slot < 0)
                continue;
            const auto it = byKey.find({queuePath, KeyOf(found.record)});
            if (it != byKey.end() && it->second->flashSlot < 0)
                it->second->flashSlot = found.slot;
            // Marked as what it is, whatever else this start could not write: left queued, a
            // recycle would carry it on after the proof of its acknowledgement has gone.
            else if (it == byKey.end() && start.ackedQueued.count({queuePath, KeyOf(found.record)}))
                m_unsuperseded.emplace_back(queuePath, found.record);
            else if (recordsSynced && !m_flash->Drop(found.slot) && it == byKey.end())
                // Left queued, it would be a flash-only alarm to the next start. A second copy of
                // a queued alarm's may stay: the start takes each alarm once.
                m_unwithdrawn.emplace_back(queuePath, found.record);
        }
    // Tried again at each call until it takes.
    MarkLeft(m_unsuperseded, &TFlashAlarm::Supersede, T_FlashAlarmEvent::AcknowledgementNotStored);
    // Done with, as far as any start is concerned: its reference stays counted once its record
    // is gone. Not while a file that may hold its queued twin is unread.
    bool droppedKept = true;
    if (allRead)
        for (const auto& [dialer, record] : dropped)
        {
            // Without it, the transmitting record stays for the next start to drop again.
            if (m_flash->AddEntry(dialer, record, FLASH_ALARM_SUPERSEDED) < 0)
                droppedKept = false;
            ApplyMoves();
        }
    std::vector<TPacAlarm*> withoutCopy;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            if (alarm->flashSlot < 0)
                withoutCopy.push_back(alarm);
    const bool flashSynced = Restore(withoutCopy);
    if (m_flash->Recovered() + m_flash->RecoveryLost() > 0)
        statics.Print(1, "Flash store: %u queued alarms written back at start, %u without room\n",
                      m_flash->Recovered(), m_flash->RecoveryLost());

    // Only now that the pending files and the flash hold them: what was being sent is queued
    // again or was acknowledged (a dropped one's reference kept by its superseded entry), and
    // the rescue file is needless.
    if (recordsSynced)
    {
        if (flashSynced && droppedKept)
            for (const unsigned short dialer : recordPaths)
                if (sentFiles.count(dialer) && (transmitting.count(dialer) || rewrite.count(dialer)))
                    Written(EmptyRecords(TransmittingFile(dialer)), TransmittingFile(dialer));
        // Raised; a start checks what a file left behind holds against the records again.
        static_cast<void>(m_flash->RemoveRescue());
    }
    // Left for a later start, the rescue file would queue its alarms again once their
    // acknowledgements' proofs had gone: they stay while it does.
    m_rescueProofs.clear();
    if (::access(m_flash->RescueFile().c_str(), F_OK) == 0)
        for (const T_Found& found : m_flash->Rescued())
            m_rescueProofs.insert(KeyOf(found.record));
}

// The counters past every reference shown and the marks' blocks, and the histories, joined with
// those on the disk and cut only once no stale record needs them. Its proof: a reference that
// left is in a record, a history, a set-aside or a mark's block.
void TPacAlarmDB::SetCounters(T_Start& start)
{
    auto& histories = start.histories;
    // A file that could not be read or rewritten holds records whose proofs are the flash's and
    // the histories' acknowledgements of now.
    const auto noteAcknowledged = [&](std::set<T_AlarmKey>& proofs)
    {
        for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
            for (std::uint32_t n = 0; n < (list->historyWrapped ? m_capacity : list->historyCount); ++n)
                proofs.insert(KeyOf(list->history[n]));
        for (const auto& [dialer, records] : histories)
            for (const T_AlarmEntry& record : records)
                proofs.insert(KeyOf(record));
    };
    if (m_staleUnproven || !m_unseenPending.empty())
    {
        NoteStaleProofs();
        noteAcknowledged(m_staleProofs);
    }
    // A rescue file this start could not read may hold alarms acknowledged before it, which a
    // recycle that reads it would write back as queued: their acknowledgements stay while it does.
    if (m_flash->RescueUnread())
        noteAcknowledged(m_rescueProofs);
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
    {
        const auto index = static_cast<unsigned short>(list->Index());
        const std::uint32_t count = list->historyWrapped ? m_capacity : list->historyCount;
        if (count == 0)
            continue;
        // With the one on the disk: its records may be the last proof of acknowledgements whose
        // stale pending records a failed rewrite left.
        const std::vector<T_AlarmEntry>& onDisk = histories[index];
        std::vector<T_AlarmEntry> history = JoinHistories(
            std::vector<T_AlarmEntry>(list->history.begin(), list->history.begin() + count), onDisk);
        // Newer acknowledgements of the flash would push out those of the stale records that
        // this start could not take out.
        CutHistory(history);
        m_histories[index] = history;
        // Rewritten only when it changes: a rewrite is a rename and three syncs at every start.
        // One that fails is raised with the history writer's failures. One that could not be
        // read is joined once it reads.
        if (!m_historiesUnread.count(index) && !SameRecords(onDisk, history))
            static_cast<void>(m_historyWriter->WriteNow(HistoryFile(index), history));
        statics.Print(2, "Current ref pac%u = %u\n", index, list->nextRef);
    }
    ReadRefMarks(start);
    NoteHistoryFailures();
}

void TPacAlarmDB::ReadRefMarks(T_Start& start)
{
    m_refMarks.clear();
    m_marksUnread.clear();
    m_refFloors.clear();
    m_takenRefs.clear();
    m_markCopies.clear();
    m_shown.clear();
    m_lastOut.clear();
    // The paths with a file this start could not read, and with a partition closed every path:
    // what those hold is not known.
    std::set<unsigned short> unread;
    for (const unsigned short path : start.recordPaths)
        for (const std::string& file : {PendingFile(path), TransmittingFile(path)})
            if (start.unread.count(file) || m_historiesUnread.count(path))
                unread.insert(path);
    std::set<unsigned short> paths = start.recordPaths;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        paths.insert(static_cast<unsigned short>(list->Index()));
    for (const unsigned short path : paths)
    {
        T_Shown& shown = m_shown[path];
        std::vector<unsigned short> all;
        if (const auto span = start.refs.find(path); span != start.refs.end() && !span->second.empty())
        {
            shown.span = NextAfter(span->second, start.stampedLast[path].second);
            shown.spanRefs = span->second;
            all = span->second;
        }
        if (const auto history = start.historyRefs.find(path); history != start.historyRefs.end())
            all.insert(all.end(), history->second.begin(), history->second.end());
        if (!all.empty())
            shown.all = NextAfter(all, start.stampedLast[path].second);
        shown.allRefs = all;
        shown.unread = !m_flash->BothOpen() || unread.count(path);
        TPacAlarmList* list = FindOrCreate(path);
        list->nextRef = shown.all.value_or(1);
        const T_Mark read = start.recordPaths.count(path) ? ReadMark(RefMarkFile(path)) : T_Mark{};
        bool jumped = false;
        if (read.found && !read.unread && read.state != T_Mark::T_State::Lost)
        {
            m_markCopies[path] = {read.nextCopy, read.generation};
            // The rest of the block reserved before the stop is skipped. A whole mark holds every
            // reference its counter reserved: only an alarm queued past a mark that could not be
            // written lies past it, and the flash's span of entries (or a record) shows that one.
            const unsigned short counted = PastWithin(shown.spanRefs, read.mark).value_or(read.mark);
            if (read.state == T_Mark::T_State::Whole)
            {
                m_refMarks[path] = read.mark;
                list->nextRef = counted;
            }
            else
            {
                // The damaged copy may have been a block further.
                list->nextRef = Ahead(counted, refBlock + 1);
                RaiseMarkDamaged(path, list->nextRef);
            }
        }
        else if (read.found)
        {
            // How far its reservations ran past the records is not known.
            list->nextRef = Ahead(list->nextRef, refMargin);
            jumped = true;
            if (read.unread)
            {
                m_marksUnread[path] = list->nextRef;
                m_flash->Raise(T_FlashAlarmEvent::ReferenceMarkDamaged,
                               "%s cannot be read: the alarms of PAC%u go on %u references past its "
                               "records, at %u, and its reports wait until it reads",
                               RefMarkFile(path).c_str(), path, refMargin, list->nextRef);
            }
            else
                RaiseMarkDamaged(path, list->nextRef);
        }
        // Said with the file that could not be read.
        if (shown.unread && !jumped && (read.found || shown.all))
            list->nextRef = Ahead(list->nextRef, refMargin);
        statics.Print(2, "Current ref pac%u = %u\n", path, list->nextRef);
    }
    if (!m_flash->BothOpen())
        m_flash->Raise(T_FlashAlarmEvent::RecordsNotRead,
                       "A partition that may hold references past the counters could not be opened: "
                       "they go on %u references ahead",
                       refMargin);
}

} // namespace KovLibrary
