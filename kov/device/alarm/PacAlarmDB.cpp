#include "kov/device/alarm/PacAlarmDB.h"

#include "kov/console/Console.h"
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

std::string FileName(const char* pattern, unsigned path)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, path);
    return TPacAlarmDB::DataRoot() + "/" + name;
}

// The paths that have a record file of any kind under the data root: looked up by name rather
// than tried one by one.
std::set<unsigned short> RecordPaths()
{
    std::set<unsigned short> paths;
    DIR* folder = ::opendir(TPacAlarmDB::DataRoot().c_str());
    if (!folder)
        return paths;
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
} // namespace

TPacAlarmList::TPacAlarmList(std::uint16_t path, std::uint8_t capacity)
    : TBaseClass(className), history(capacity)
{
    SetIndex(path);
}

TPacAlarmDB::TPacAlarmDB(const char** flashFiles, unsigned char capacity)
    : TBaseClass(className), TMutex(true), m_capacity(capacity),
      m_flash(std::make_unique<TFlashAlarm>(flashFiles)),
      m_historyWriter(std::make_unique<TAlarmHistoryWriter>(&TPacAlarmDB::WriteRecords))
{
    statics.Enter();
    ReadAlarms();
}

TPacAlarmDB::~TPacAlarmDB()
{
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

bool TPacAlarmDB::ReadRecords(const std::string& file, std::vector<T_AlarmEntry>& records)
{
    records.clear();
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    unsigned char bytes[T_AlarmEntry::size];
    while (std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes)
        records.push_back(T_AlarmEntry::FromBytes(bytes));
    std::fclose(f);
    return true;
}

bool TPacAlarmDB::WriteRecords(const std::string& file, const std::vector<T_AlarmEntry>& records)
{
    // What an earlier version left under its fixed temporary name is only in the way.
    ::unlink((file + ".tmp").c_str());
    std::vector<unsigned char> bytes(records.size() * T_AlarmEntry::size);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].ToBytes(bytes.data() + i * T_AlarmEntry::size);
    TFileReplacement replacement(file);
    return replacement.Write(bytes.data(), bytes.size()) && replacement.Commit();
}

bool TPacAlarmDB::AppendRecord(const std::string& file, const T_AlarmEntry& record, bool sync)
{
    // Appending spares the rename, which costs a flush of the new file on most file systems;
    // the length grows only once the whole record is in, so a reader sees it whole or not at all.
    const int handle = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
        return false;
    const off_t end = ::lseek(handle, 0, SEEK_END);
    if (end < 0 || end % static_cast<off_t>(T_AlarmEntry::size) != 0)
    {
        ::close(handle);
        std::vector<T_AlarmEntry> records;
        ReadRecords(file, records);
        records.push_back(record);
        return WriteRecords(file, records);
    }
    unsigned char bytes[T_AlarmEntry::size];
    record.ToBytes(bytes);
    const ssize_t written = ::write(handle, bytes, sizeof bytes);
    const bool ok = written == static_cast<ssize_t>(sizeof bytes) && (!sync || ::fdatasync(handle) == 0);
    // A record cut short would shift every later one: it goes back out.
    if (!ok && written > 0 && ::ftruncate(handle, end) != 0)
        statics.Print(1, "Cannot cut %s back\n", file.c_str());
    return ::close(handle) == 0 && ok;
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

void TPacAlarmDB::ApplyMoves()
{
    for (const auto& [from, to] : m_flash->TakeMoves())
        for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
            for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
                if (alarm->flashSlot == from)
                {
                    alarm->flashSlot = to;
                    if (to < 0)
                        statics.Print(0, "Alarm PAC%u, ref = %u has lost its flash copy\n", alarm->path,
                                      alarm->entry.ref);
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
    TPacAlarmList* list = FindOrCreate(path);
    if (list->Size() >= m_capacity)
        return nullptr;
    auto* alarm = new TPacAlarm();
    alarm->entry = *entry;
    alarm->entry.text[T_AlarmEntry::textSize - 1] = 0;
    alarm->entry.StampBoth();
    alarm->path = path;
    list->Append(alarm);
    AppendRecord(PendingFile(path), alarm->entry);
    if (flash)
    {
        // The moves of a recycle are those of the older alarms: applied after the new slot is
        // taken, they could move the new alarm along.
        const int slot = m_flash->AddEntry(path, alarm->entry, FLASH_ALARM_QUEUED);
        ApplyMoves();
        alarm->flashSlot = slot;
        if (alarm->flashSlot < 0)
            statics.Print(0, "Alarm PAC%u, ref = %u has no flash copy\n", path, alarm->entry.ref);
    }
    return alarm;
}

TPacAlarm* TPacAlarmDB::GetPendingAlarm(unsigned short path)
{
    TStoreLock guard(*this);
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
    std::vector<T_AlarmEntry> pendingRecords;
    const bool pendingHeld = ReadRecords(PendingFile(path), pendingRecords) && !pendingRecords.empty();
    if (!pendingHeld && before == 0)
        return false;
    record->StampSecond();
    // Its pending record stays: a start queues an alarm in both files once. Taking it out here
    // would cost a renamed copy on the way of every alarm queued behind it; the pending file is
    // emptied (in place) only when the alarm is all the queue holds.
    bool alone = list != nullptr;
    for (TPacAlarm* queued = list ? list->GetFirst() : nullptr; queued; queued = queued->Next())
        alone = alone && KeyOf(queued->entry) == KeyOf(*record);
    // While the pending record stays, the alarm is on the disk in it: the copy being sent needs
    // no sync of its own. Before the pending file is emptied, or the other dialer's record
    // goes (its pending record may have gone with an earlier hand-off), it does.
    if (!AppendRecord(TransmittingFile(dialer), *record, alone || before != 0))
        return false;
    if (alarm)
        alarm->dialer = dialer;
    if (before != 0)
        DropTransmitting(before, KeyOf(*record));
    return !alone || !pendingHeld || EmptyRecords(PendingFile(path));
}

bool TPacAlarmDB::DropTransmitting(unsigned short dialer, const T_AlarmKey& key)
{
    std::vector<T_AlarmEntry> records;
    if (!ReadRecords(TransmittingFile(dialer), records))
        return false;
    if (std::erase_if(records, [&](const T_AlarmEntry& e) { return KeyOf(e) == key; }) == 0)
        return true;
    return RewriteRecords(TransmittingFile(dialer), records);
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
        std::vector<T_AlarmEntry> records;
        ReadRecords(PendingFile(path), records);
        bool changed = TakeStale(list, records) > 0;
        if (std::none_of(records.begin(), records.end(),
                         [&](const T_AlarmEntry& e) { return KeyOf(e) == KeyOf(alarm->entry); }))
        {
            records.insert(records.begin(), alarm->entry);
            changed = true;
        }
        if (changed)
            back = WriteRecords(PendingFile(path), records);
    }
    // Only once it is back in the pending file.
    const std::string sent = TransmittingFile(dialer);
    if (back && (EmptyRecords(sent) || ::access(sent.c_str(), F_OK) != 0))
        for (TPacAlarm* queued = list->GetFirst(); queued; queued = queued->Next())
            if (queued->dialer == dialer)
                queued->dialer = 0;
    return true;
}

std::vector<T_AlarmEntry>& TPacAlarmDB::History(unsigned short dialer)
{
    auto [it, added] = m_histories.try_emplace(dialer);
    if (added)
    {
        ReadRecords(HistoryFile(dialer), it->second);
        if (it->second.size() > m_capacity)
            it->second.resize(m_capacity);
    }
    return it->second;
}

bool TPacAlarmDB::PrependHistory(unsigned short dialer, const T_AlarmEntry& record, bool now)
{
    std::vector<T_AlarmEntry>& history = History(dialer);
    history.insert(history.begin(), record);
    if (history.size() > m_capacity)
        history.resize(m_capacity);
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

unsigned TPacAlarmDB::Restore(const std::vector<TPacAlarm*>& alarms)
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
    m_flash->Sync();
    if (written > 0)
        m_flash->Raise(T_FlashAlarmEvent::AlarmsRestored,
                       "%u queued alarms that the flash did not show were written to it from the records",
                       written);
    return written;
}

bool TPacAlarmDB::RequeueTransmitting(unsigned short path, unsigned short dialer)
{
    TStoreLock guard(*this);
    const auto before = m_transmittingBefore.find(dialer);
    if (before == m_transmittingBefore.end())
        return false;
    const std::vector<T_AlarmEntry> records = std::move(before->second);
    m_transmittingBefore.erase(before);
    TPacAlarmList* list = FindOrCreate(path);
    std::vector<T_AlarmEntry> pending;
    ReadRecords(PendingFile(path), pending);
    std::vector<TPacAlarm*> requeued;
    for (const T_AlarmEntry& record : records)
    {
        if (m_acked.count(KeyOf(record)) || Queued(list, record) ||
            !std::memchr(record.text, 0, T_AlarmEntry::textSize))
            continue;
        // Past the capacity rather than lost.
        auto* alarm = new TPacAlarm();
        alarm->entry = record;
        alarm->path = path;
        list->Connect(requeued.empty() ? nullptr : requeued.back(), alarm);
        pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(requeued.size()), record);
        requeued.push_back(alarm);
        list->nextRef = LaterRef(list->nextRef, NextRef(record.ref));
        statics.Print(1, "Alarm PAC%u, ref = %u taken from the transmitting records of PAC%u\n", path,
                      record.ref, dialer);
    }
    const bool synced = requeued.empty() || WriteRecords(PendingFile(path), pending);
    Restore(requeued);
    // Queued again, they are no longer being sent; emptied only once the pending file holds them.
    if (synced)
        EmptyRecords(TransmittingFile(dialer));
    return !requeued.empty();
}

void TPacAlarmDB::FlushHistory()
{
    m_historyWriter->Flush();
}

TPacAlarm* TPacAlarmDB::AckAlarm(unsigned short path, unsigned short dialer, unsigned short ref)
{
    TStoreLock guard(*this);
    statics.Print(2, "Acknowledge alarm PAC%u, ref = %u\n", path, ref);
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
    std::map<unsigned short, std::vector<T_AlarmEntry>> transmitting;
    std::vector<unsigned short> holders{dialer};
    if (alarm->dialer != 0 && alarm->dialer != dialer)
        holders.push_back(alarm->dialer);
    bool found = false;
    for (const unsigned short holder : holders)
    {
        std::vector<T_AlarmEntry> records;
        if (!ReadRecords(TransmittingFile(holder), records))
            continue;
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
    if (alarm->flashSlot >= 0 && m_flash->AckEntry(dialer, acked, alarm->flashSlot, path))
    {
        ApplyMoves();
        shown = true;
    }
    else
    {
        const int slot = m_flash->AddEntry(path, acked, FLASH_ALARM_ACKED);
        ApplyMoves();
        alarm->flashSlot = slot;
        shown = slot >= 0;
    }
    shown = m_flash->Sync() && shown;
    const bool kept = found && PrependHistory(dialer, acked, !shown);
    if (shown || kept)
    {
        for (const auto& [holder, records] : transmitting)
            RewriteRecords(TransmittingFile(holder), records);
        // Its pending record, if any, stays until the stale ones are taken out together; without
        // a history entry of its own it goes now, before the flash can recycle its proof.
        DropStale(list, path, found ? StaleBound() : 1);
    }
    return alarm;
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
    const auto stale = std::remove_if(records.begin(), records.end(),
                                      [&](const T_AlarmEntry& e) { return !queued.count(KeyOf(e)); });
    const auto count = static_cast<std::size_t>(records.end() - stale);
    records.erase(stale, records.end());
    return count;
}

void TPacAlarmDB::DropStale(TPacAlarmList* list, unsigned short path, std::size_t atLeast)
{
    std::vector<T_AlarmEntry> records;
    if (!ReadRecords(PendingFile(path), records))
        return;
    const std::size_t stale = TakeStale(list, records);
    // Emptied in place when nothing else is left: a start that finds them again drops them.
    if (stale > 0 && records.empty())
        EmptyRecords(PendingFile(path));
    else if (stale >= atLeast)
        WriteRecords(PendingFile(path), records);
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
        DropStale(list, static_cast<unsigned short>(list->Index()), 1);
    m_flash->AddEntry(dialer, record, FLASH_ALARM_ACKED);
    ApplyMoves();
    return PrependHistory(dialer, record, true);
}

unsigned short TPacAlarmDB::CurrentRef(unsigned short path)
{
    TStoreLock guard(*this);
    TPacAlarmList* list = List(path);
    return list ? list->nextRef : 1;
}

namespace
{
// A mark is its reference and the reference's complement, so that a damaged one is known.
constexpr std::size_t markSize = 4;

std::optional<unsigned short> ReadMark(const std::string& file)
{
    unsigned char bytes[markSize];
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return std::nullopt;
    const bool read = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
    std::fclose(f);
    const auto mark = static_cast<unsigned short>(bytes[0] | bytes[1] << 8);
    if (!read || static_cast<unsigned short>(~(bytes[2] | bytes[3] << 8)) != mark || mark == 0)
    {
        statics.Print(0, "%s is damaged: the counter goes on from the records\n", file.c_str());
        return std::nullopt;
    }
    return mark;
}

// Overwritten in place: four bytes in one sector reach the disk whole or not at all.
bool WriteMark(const std::string& file, unsigned short mark)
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
    const auto inverse = static_cast<unsigned short>(~mark);
    const unsigned char bytes[markSize] = {
        static_cast<unsigned char>(mark), static_cast<unsigned char>(mark >> 8),
        static_cast<unsigned char>(inverse), static_cast<unsigned char>(inverse >> 8)};
    const bool ok = ::pwrite(handle, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) &&
                    ::fdatasync(handle) == 0;
    return ::close(handle) == 0 && ok &&
           (!created || TFileReplacement::SyncFolder(TFileReplacement::FolderOf(file)));
}
} // namespace

bool TPacAlarmDB::ReserveRef(unsigned short path, unsigned short ref)
{
    TStoreLock guard(*this);
    // Covered while the mark lies ahead within a block (one more for the skipped 0).
    if (const auto mark = m_refMarks.find(path); mark != m_refMarks.end())
        if (const auto ahead = static_cast<std::uint16_t>(mark->second - ref);
            ahead >= 1 && ahead <= refBlock + 1)
            return true;
    unsigned short mark = ref;
    for (unsigned n = 0; n < refBlock; ++n)
        mark = NextRef(mark);
    if (!WriteMark(RefMarkFile(path), mark))
    {
        const int error = errno;
        m_flash->Raise(T_FlashAlarmEvent::ReferenceNotReserved,
                       "Reference %u of PAC%u cannot be reserved in %s: %s", ref, path,
                       RefMarkFile(path).c_str(), std::strerror(error));
        return false;
    }
    m_refMarks[path] = mark;
    return true;
}

void TPacAlarmDB::ReadRefMarks(const std::map<unsigned short, std::vector<unsigned short>>& refs)
{
    m_refMarks.clear();
    for (const unsigned short path : RecordPaths())
        if (const auto mark = ReadMark(RefMarkFile(path)))
        {
            m_refMarks[path] = *mark;
            TPacAlarmList* list = FindOrCreate(path);
            // The rest of the block reserved before the stop is skipped.
            list->nextRef = refs.count(path) ? LaterRef(list->nextRef, *mark) : *mark;
            statics.Print(2, "Current ref pac%u = %u after its mark\n", path, list->nextRef);
        }
}

void TPacAlarmDB::Clear()
{
    TStoreLock guard(*this);
    statics.Print(2, "Clear all alarms\n");
    TElementList::Clear();
    m_historyWriter->Discard();
    m_histories.clear();
    m_acked.clear();
    m_transmittingBefore.clear();
    // The records say what is queued: every path's go, before the flash copies.
    for (unsigned path = 1; path <= 4; ++path)
    {
        std::remove(PendingFile(path).c_str());
        std::remove(TransmittingFile(path).c_str());
        std::remove(HistoryFile(path).c_str());
    }
    for (const unsigned short path : RecordPaths())
    {
        EmptyRecords(PendingFile(path));
        EmptyRecords(TransmittingFile(path));
    }
    m_flash->Erase();
    m_flash->Sync();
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
bool Sound(const T_AlarmEntry& record)
{
    // A record appended without a sync may read back as zeros after a power loss.
    unsigned char bytes[T_AlarmEntry::size];
    record.ToBytes(bytes);
    return std::memchr(record.text, 0, T_AlarmEntry::textSize) != nullptr &&
           std::any_of(std::begin(bytes), std::end(bytes), [](unsigned char byte) { return byte != 0; });
}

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

// In the order they were counted out, across the wrap.
void SortByRef(std::vector<T_AlarmEntry>& records)
{
    std::vector<unsigned short> refs;
    for (const T_AlarmEntry& record : records)
        refs.push_back(record.ref);
    const unsigned short first = TPacAlarmDB::FirstRef(refs);
    std::stable_sort(
        records.begin(), records.end(),
        [first](const T_AlarmEntry& a, const T_AlarmEntry& b)
        { return static_cast<std::uint16_t>(a.ref - first) < static_cast<std::uint16_t>(b.ref - first); });
}
} // namespace

void TPacAlarmDB::ReadAlarms()
{
    TStoreLock guard(*this);
    using T_Found = TFlashAlarm::T_Found;
    // Per path every reference seen anywhere, so that the counter goes past them all.
    std::map<unsigned short, std::vector<unsigned short>> refs;

    // What the flash (and a rescue file) shows queued, and what it shows acknowledged.
    std::map<unsigned short, std::vector<T_Found>> flashQueued;
    m_acked.clear();
    for (const T_Found& found : m_flash->Entries())
    {
        if (!Sound(found.record))
            continue;
        TPacAlarmList* list = FindOrCreate(found.path);
        statics.Print(2, "Found alarm PAC%u, ref = %u, status = %u\n", found.path, found.record.ref,
                      found.status);
        refs[found.path].push_back(found.record.ref);
        if (found.status == FLASH_ALARM_QUEUED)
        {
            flashQueued[found.path].push_back(found);
            continue;
        }
        m_acked.insert(KeyOf(found.record));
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
            refs[found.path].push_back(found.record.ref);
            flashQueued[found.path].push_back(found);
        }

    // The records of the last run.
    std::map<unsigned short, std::vector<T_AlarmEntry>> pending;
    std::map<unsigned short, std::vector<T_AlarmEntry>> transmitting;
    for (const unsigned short recordPath : RecordPaths())
    {
        std::vector<T_AlarmEntry> records;
        const auto note = [&](bool acked)
        {
            for (const T_AlarmEntry& record : records)
            {
                refs[recordPath].push_back(record.ref);
                if (acked)
                    m_acked.insert(KeyOf(record));
            }
        };
        if (ReadRecords(PendingFile(recordPath), records))
        {
            note(false);
            pending[recordPath] = records;
        }
        if (ReadRecords(TransmittingFile(recordPath), records) && !records.empty())
        {
            note(false);
            transmitting[recordPath] = records;
        }
        if (ReadRecords(HistoryFile(recordPath), records))
            note(true);
    }

    // The queue of a path is its records; the flash gives it only where it has none.
    std::map<unsigned short, std::vector<T_AlarmEntry>> queues;
    for (const auto& [queuePath, records] : pending)
        queues[queuePath] = records;
    for (const auto& [queuePath, entries] : flashQueued)
        if (!pending.count(queuePath))
            for (const T_Found& found : entries)
                queues[queuePath].push_back(found.record);
    // An alarm handed on goes back as its queued entry: the dialer's own path's, or the nearest
    // primary's before it. Which path a dialer sends for is known only once the dialers are
    // added: an alarm whose queued entry is nowhere waits for that (see RequeueTransmitting).
    std::map<unsigned short, std::vector<T_AlarmEntry>> unresolved;
    // A stop in a set-aside may have left it in the file set aside alone.
    std::vector<TFlashAlarm::T_Found> kept;
    if (!transmitting.empty())
        kept = m_flash->KeptEntries();
    for (const auto& [dialer, records] : transmitting)
        for (const T_AlarmEntry& record : records)
        {
            if (!Sound(record) || m_acked.count(KeyOf(record)))
                continue;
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
            for (const auto& [p, entries] : flashQueued)
                for (const T_Found& found : entries)
                    consider(p, found.record);
            for (const auto& [p, entries] : pending)
                for (const T_AlarmEntry& entry : entries)
                    consider(p, entry);
            for (const T_Found& found : kept)
                consider(found.path, found.record);
            if (queued)
                queues[static_cast<unsigned short>(queuedPath)].push_back(*queued);
            else
                unresolved[dialer].push_back(record);
        }

    for (auto& [queuePath, records] : queues)
    {
        std::vector<T_AlarmEntry> kept;
        std::set<T_AlarmKey> seen;
        for (const T_AlarmEntry& record : records)
            if (Sound(record) && !m_acked.count(KeyOf(record)) && seen.insert(KeyOf(record)).second)
                kept.push_back(record);
        SortByRef(kept);
        TPacAlarmList* list = FindOrCreate(queuePath);
        for (const T_AlarmEntry& record : kept)
        {
            auto* alarm = new TPacAlarm();
            alarm->entry = record;
            alarm->path = queuePath;
            list->Append(alarm);
        }
        if (kept.size() > m_capacity)
            statics.Print(0, "PAC%u holds %zu queued alarms, more than its %u\n", queuePath, kept.size(),
                          m_capacity);
    }
    for (const auto& [refPath, seen] : refs)
        FindOrCreate(refPath);

    // The pending files say what is queued now.
    bool recordsSynced = true;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
    {
        const auto index = static_cast<unsigned short>(list->Index());
        const std::vector<T_AlarmEntry> records = QueueRecords(list);
        const auto before = pending.find(index);
        if (before != pending.end() ? !SameRecords(before->second, records) : !records.empty())
            recordsSynced = WriteRecords(PendingFile(index), records) && recordsSynced;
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
            else if (recordsSynced)
                m_flash->Drop(found.slot);
        }
    std::vector<TPacAlarm*> withoutCopy;
    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            if (alarm->flashSlot < 0)
                withoutCopy.push_back(alarm);
    Restore(withoutCopy);
    if (m_flash->Recovered() + m_flash->RecoveryLost() > 0)
        statics.Print(1, "Flash store: %u queued alarms written back at start, %u without room\n",
                      m_flash->Recovered(), m_flash->RecoveryLost());

    // Only now that the pending files and the flash hold them: what was being sent is queued
    // again or was acknowledged, and the rescue file is needless.
    if (recordsSynced)
    {
        for (const auto& [dialer, records] : transmitting)
        {
            const auto left = unresolved.find(dialer);
            RewriteRecords(TransmittingFile(dialer),
                           left == unresolved.end() ? std::vector<T_AlarmEntry>{} : left->second);
        }
        m_flash->RemoveRescue();
    }
    m_transmittingBefore = std::move(unresolved);

    for (auto* list = static_cast<TPacAlarmList*>(GetFirst()); list; list = list->Next())
    {
        const auto index = static_cast<unsigned short>(list->Index());
        if (const auto seen = refs.find(index); seen != refs.end())
        {
            // The newest reference is the one before the first.
            std::vector<unsigned short>& all = seen->second;
            std::sort(all.begin(), all.end());
            const auto first = std::lower_bound(all.begin(), all.end(), FirstRef(all));
            list->nextRef = NextRef(first == all.begin() ? all.back() : *(first - 1));
        }
        const std::uint32_t count = list->historyWrapped ? m_capacity : list->historyCount;
        if (count == 0)
            continue;
        std::vector<T_AlarmEntry> history(list->history.begin(), list->history.begin() + count);
        std::stable_sort(history.begin(), history.end(),
                         [](const T_AlarmEntry& a, const T_AlarmEntry& b) { return a.ref > b.ref; });
        m_histories[index] = history;
        // Rewritten only when it changes: a rewrite is a rename and three syncs at every start.
        std::vector<T_AlarmEntry> onDisk;
        if (!ReadRecords(HistoryFile(index), onDisk) || !SameRecords(onDisk, history))
            m_historyWriter->WriteNow(HistoryFile(index), history);
        statics.Print(2, "Current ref pac%u = %u\n", index, list->nextRef);
    }
    ReadRefMarks(refs);
}

} // namespace KovLibrary
