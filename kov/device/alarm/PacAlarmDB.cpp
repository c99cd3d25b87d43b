#include "kov/device/alarm/PacAlarmDB.h"

#include "kov/console/Console.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TPacAlarmDB::className);
// The highest path whose pending records are looked for when flash lost part of the queue.
constexpr unsigned short maxPath = 255;
std::mutex rootLock;
std::string dataRoot = "/var/log";

std::string FileName(const char* pattern, unsigned path)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, path);
    return TPacAlarmDB::DataRoot() + "/" + name;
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

void TPacAlarmDB::SetEventHandler(T_FlashAlarmEventHandler handler)
{
    TLockGuard guard(*this);
    m_flash->SetEventHandler(std::move(handler));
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

bool TPacAlarmDB::AppendRecord(const std::string& file, const T_AlarmEntry& record)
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
    const bool ok = written == static_cast<ssize_t>(sizeof bytes);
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
    TLockGuard guard(*this);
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
    TLockGuard guard(*this);
    TPacAlarmList* list = List(path);
    return list ? list->GetFirst() : nullptr;
}

bool TPacAlarmDB::TransmittingAlarm(unsigned short path, unsigned short dialer, T_AlarmEntry* record)
{
    TLockGuard guard(*this);
    statics.Print(2, "Transmitting alarm PAC%u, ref = %u\n", path, record->ref);
    std::vector<T_AlarmEntry> pendingRecords;
    if (!ReadRecords(PendingFile(path), pendingRecords) || pendingRecords.empty())
        return false;
    record->StampSecond();
    if (!AppendRecord(TransmittingFile(dialer), *record))
        return false;
    pendingRecords.erase(pendingRecords.begin());
    return RewriteRecords(PendingFile(path), pendingRecords);
}

bool TPacAlarmDB::RemoveTransmittingAlarm(unsigned short path, unsigned short dialer)
{
    TLockGuard guard(*this);
    statics.Print(2, "Remove transmitting alarm PAC%u\n", path);
    TPacAlarmList* list = List(path);
    if (!list)
        return false;
    TPacAlarm* alarm = list->GetFirst();
    if (alarm && alarm->status == TPacAlarm::transmitting)
    {
        alarm->status = TPacAlarm::pending;
        std::vector<T_AlarmEntry> records;
        ReadRecords(PendingFile(path), records);
        records.insert(records.begin(), alarm->entry);
        WriteRecords(PendingFile(path), records);
    }
    WriteRecords(TransmittingFile(dialer), {});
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

bool TPacAlarmDB::RequeueTransmitting(unsigned short path, unsigned short dialer)
{
    TLockGuard guard(*this);
    const auto before = m_transmittingBefore.find(dialer);
    if (before == m_transmittingBefore.end())
        return false;
    const std::vector<T_AlarmEntry> records = std::move(before->second);
    m_transmittingBefore.erase(before);
    TPacAlarmList* list = FindOrCreate(path);
    const std::vector<T_AlarmEntry>& acked = History(dialer);
    std::vector<T_AlarmEntry> pending;
    ReadRecords(PendingFile(path), pending);
    std::vector<TPacAlarm*> requeued;
    for (const T_AlarmEntry& record : records)
    {
        const auto same = [&record](const T_AlarmEntry& e) { return e.ref == record.ref; };
        bool queued = false;
        for (TPacAlarm* alarm = list->GetFirst(); alarm && !queued; alarm = alarm->Next())
            queued = alarm->entry.ref == record.ref;
        // Still queued where its flash copy survived, or acknowledged after all.
        if (queued || std::any_of(acked.begin(), acked.end(), same) ||
            !std::memchr(record.text, 0, T_AlarmEntry::textSize))
            continue;
        if (list->Size() >= m_capacity)
        {
            statics.Print(0, "Alarm PAC%u, ref = %u being sent at the stop does not fit the queue\n", path,
                          record.ref);
            continue;
        }
        auto* alarm = new TPacAlarm();
        alarm->entry = record;
        alarm->path = path;
        list->Connect(requeued.empty() ? nullptr : requeued.back(), alarm);
        pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(requeued.size()), record);
        requeued.push_back(alarm);
        list->nextRef = LaterRef(list->nextRef, NextRef(record.ref));
    }
    if (!requeued.empty())
        WriteRecords(PendingFile(path), pending);
    for (TPacAlarm* alarm : requeued)
    {
        statics.Print(1, "Alarm PAC%u, ref = %u taken from the transmitting records of PAC%u\n", path,
                      alarm->entry.ref, dialer);
        const int slot = m_flash->AddEntry(path, alarm->entry, FLASH_ALARM_QUEUED);
        ApplyMoves();
        alarm->flashSlot = slot;
    }
    // Queued again, they are no longer being sent.
    EmptyRecords(TransmittingFile(dialer));
    return !requeued.empty();
}

void TPacAlarmDB::FlushHistory()
{
    m_historyWriter->Flush();
}

TPacAlarm* TPacAlarmDB::AckAlarm(unsigned short path, unsigned short dialer, unsigned short ref)
{
    TLockGuard guard(*this);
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
    bool found = false;
    std::vector<T_AlarmEntry> transmitting;
    if (ReadRecords(TransmittingFile(dialer), transmitting))
    {
        const auto it = std::find_if(transmitting.begin(), transmitting.end(),
                                     [&](const T_AlarmEntry& e) { return e.ref == ref; });
        if (it != transmitting.end())
        {
            found = true;
            acked = *it;
            acked.StampSecond();
            transmitting.erase(it);
            PrependHistory(dialer, acked, false);
            RewriteRecords(TransmittingFile(dialer), transmitting);
        }
    }
    if (alarm->flashSlot >= 0 && m_flash->AckEntry(dialer, acked, alarm->flashSlot, path))
        ApplyMoves();
    else
    {
        if (!found)
            acked.StampSecond();
        const int slot = m_flash->AddEntry(path, acked, FLASH_ALARM_ACKED);
        ApplyMoves();
        alarm->flashSlot = slot;
    }
    return alarm;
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
    TLockGuard guard(*this);
    m_flash->AddEntry(dialer, record, FLASH_ALARM_ACKED);
    ApplyMoves();
    return PrependHistory(dialer, record, true);
}

unsigned short TPacAlarmDB::CurrentRef(unsigned short path)
{
    TLockGuard guard(*this);
    TPacAlarmList* list = List(path);
    return list ? list->nextRef : 1;
}

void TPacAlarmDB::Clear()
{
    TLockGuard guard(*this);
    statics.Print(2, "Clear all alarms\n");
    TElementList::Clear();
    m_historyWriter->Discard();
    m_histories.clear();
    m_flash->Erase();
    for (unsigned path = 1; path <= 4; ++path)
    {
        std::remove(PendingFile(path).c_str());
        std::remove(TransmittingFile(path).c_str());
        std::remove(HistoryFile(path).c_str());
    }
}

void TPacAlarmDB::ClearSender(unsigned short path, const TBaseClass* sender)
{
    TLockGuard guard(*this);
    if (TPacAlarmList* list = List(path))
        for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
            if (alarm->Owner() == sender)
                alarm->SetOwner(nullptr);
}

void TPacAlarmDB::ReadAlarms()
{
    TLockGuard guard(*this);
    if (m_flash->Recovered() + m_flash->RecoveryLost() > 0)
        statics.Print(1, "Flash store: %u queued alarms written back at start, %u lost\n",
                      m_flash->Recovered(), m_flash->RecoveryLost());
    struct T_Found
    {
        int slot;
        T_AlarmEntry record;
    };
    // Per path: every reference seen, and the queued entries. Entries written back after an
    // erase are read behind newer ones, so the queue is put in reference order.
    std::map<unsigned short, std::vector<unsigned short>> refs;
    std::map<unsigned short, std::vector<T_Found>> queued;
    // A damaged partition gives only part of the queue; the pending records of the last run
    // give the rest, read before they describe this run.
    std::map<unsigned short, std::vector<T_AlarmEntry>> pendingBefore;
    if (m_flash->PartitionSetAside())
        for (unsigned short pendingPath = 1; pendingPath <= maxPath; ++pendingPath)
        {
            if (std::vector<T_AlarmEntry> records;
                ReadRecords(PendingFile(pendingPath), records) && !records.empty())
                pendingBefore[pendingPath] = std::move(records);
            // Which path a dialer sends for is known only once the dialers are added.
            if (std::vector<T_AlarmEntry> records;
                ReadRecords(TransmittingFile(pendingPath), records) && !records.empty())
                m_transmittingBefore[pendingPath] = std::move(records);
        }
    const auto listOf = [this](unsigned short queuePath)
    {
        TPacAlarmList* list = List(queuePath);
        if (!list)
        {
            // The record files describe this run: the last run's queue is rebuilt from flash.
            list = FindOrCreate(queuePath);
            WriteRecords(PendingFile(queuePath), {});
        }
        return list;
    };
    std::uint8_t status = 0;
    std::uint16_t path = 0;
    T_AlarmEntry record;
    for (int slot = m_flash->FirstEntry(status, path, record); slot >= 0;
         slot = m_flash->NextEntry(status, path, record))
    {
        if (!std::memchr(record.text, 0, T_AlarmEntry::textSize))
            continue;
        TPacAlarmList* list = listOf(path);
        statics.Print(2, "Found alarm PAC%u, ref = %u, status = %u\n", path, record.ref, status);
        refs[path].push_back(record.ref);
        if (status == FLASH_ALARM_ACKED && m_capacity > 0)
        {
            list->history[list->historyCount] = record;
            if (++list->historyCount >= m_capacity)
            {
                list->historyWrapped = true;
                list->historyCount = 0;
            }
        }
        else if (status == FLASH_ALARM_QUEUED)
            queued[path].push_back({slot, record});
    }
    for (auto& [pendingPath, records] : pendingBefore)
    {
        std::vector<unsigned short>& seen = refs[pendingPath];
        for (const T_AlarmEntry& record : records)
            if (std::find(seen.begin(), seen.end(), record.ref) == seen.end() &&
                std::memchr(record.text, 0, T_AlarmEntry::textSize))
            {
                listOf(pendingPath);
                seen.push_back(record.ref);
                queued[pendingPath].push_back({-1, record});
            }
    }
    std::vector<TPacAlarm*> withoutCopy;
    for (auto& [queuePath, entries] : queued)
    {
        std::vector<unsigned short> queuedRefs;
        for (const T_Found& found : entries)
            queuedRefs.push_back(found.record.ref);
        const unsigned short first = FirstRef(queuedRefs);
        std::stable_sort(entries.begin(), entries.end(),
                         [first](const T_Found& a, const T_Found& b)
                         {
                             return static_cast<std::uint16_t>(a.record.ref - first) <
                                    static_cast<std::uint16_t>(b.record.ref - first);
                         });
        for (T_Found& found : entries)
            if (TPacAlarm* alarm = AddAlarm(queuePath, &found.record, false))
            {
                alarm->flashSlot = found.slot;
                if (found.slot < 0)
                    withoutCopy.push_back(alarm);
            }
            else
                statics.Print(0, "Alarm PAC%u, ref = %u found in flash does not fit the queue\n", queuePath,
                              found.record.ref);
    }
    // Once every alarm holds its slot, so that the moves of a recycle find them all.
    for (TPacAlarm* alarm : withoutCopy)
    {
        statics.Print(1, "Alarm PAC%u, ref = %u taken from the pending records\n", alarm->path,
                      alarm->entry.ref);
        const int slot = m_flash->AddEntry(alarm->path, alarm->entry, FLASH_ALARM_QUEUED);
        ApplyMoves();
        alarm->flashSlot = slot;
    }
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
        m_historyWriter->WriteNow(HistoryFile(index), history);
        statics.Print(2, "Current ref pac%u = %u\n", index, list->nextRef);
    }
}

} // namespace KovLibrary
