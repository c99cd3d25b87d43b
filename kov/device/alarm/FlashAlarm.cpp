#include "kov/device/alarm/FlashAlarm.h"

#include "kov/console/Console.h"
#include "kov/crypto/Crc.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TFlashAlarm::className);

void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The filler byte of an entry that carries a check over its filler, path and record in the
// record's last two bytes, which no record field uses. An earlier version wrote 0 there and no
// check: its entries are still taken as they read. More than one bit apart from 0, so that one
// flipped bit never makes a checked entry pass for an unchecked one.
constexpr unsigned char checkedFiller = 0xC5;
constexpr std::size_t checkAt = TFlashAlarm::entrySize - 2;

std::uint16_t CheckOf(const unsigned char* entry)
{
    // The status byte is left out: an acknowledgement changes it in place.
    return Crc16().CalcCrc(entry + 1, checkAt - 1);
}

bool CheckPasses(const unsigned char* entry)
{
    return entry[1] == 0 ||
           (entry[1] == checkedFiller && (entry[checkAt] | entry[checkAt + 1] << 8) == CheckOf(entry));
}

// An entry of a status the store writes whose check passes: a copy that fails it is never taken
// for an alarm (its partition is set aside at the start).
bool Sound(const unsigned char* entry)
{
    return (entry[0] == FLASH_ALARM_QUEUED || entry[0] == FLASH_ALARM_ACKED ||
            entry[0] == FLASH_ALARM_SUPERSEDED) &&
           CheckPasses(entry);
}

// What an entry's bytes show, found at the global slot (-1 for one outside the partitions).
TFlashAlarm::T_Found FoundAt(int slot, const unsigned char* entry)
{
    return {slot, entry[0], static_cast<std::uint16_t>(entry[2] | entry[3] << 8),
            T_AlarmEntry::FromBytes(entry + 4)};
}

// An entry of the record's alarm: its reference and queued time.
bool OfAlarm(const unsigned char* entry, const T_AlarmEntry& record)
{
    return (entry[28] | entry[29] << 8) == record.ref && Get32(entry + 4) == record.firstSeconds &&
           Get32(entry + 8) == record.firstMicroseconds;
}

// A queued entry of the path of the record's alarm.
bool Matches(const unsigned char* entry, std::uint16_t path, const T_AlarmEntry& record)
{
    return entry[0] == FLASH_ALARM_QUEUED && (entry[1] == 0 || entry[1] == checkedFiller) &&
           (entry[2] | entry[3] << 8) == path && OfAlarm(entry, record);
}
} // namespace

void T_AlarmEntry::StampBoth()
{
    StampSecond();
    firstSeconds = secondSeconds;
    firstMicroseconds = secondMicroseconds;
}

void T_AlarmEntry::StampSecond()
{
    T_TimeValue now;
    gettimeofday(&now, nullptr);
    secondSeconds = static_cast<std::uint32_t>(now.tv_sec);
    secondMicroseconds = static_cast<std::uint32_t>(now.tv_usec);
}

void T_AlarmEntry::SetText(const char* value)
{
    std::memset(text, 0, sizeof text);
    if (value)
        std::strncpy(text, value, sizeof text - 1);
}

void T_AlarmEntry::ToBytes(unsigned char* bytes) const
{
    std::memset(bytes, 0, size);
    Put32(bytes, firstSeconds);
    Put32(bytes + 4, firstMicroseconds);
    Put32(bytes + 8, secondSeconds);
    Put32(bytes + 12, secondMicroseconds);
    std::memcpy(bytes + 16, ip, 4);
    Put32(bytes + 20, account);
    bytes[24] = static_cast<unsigned char>(ref);
    bytes[25] = static_cast<unsigned char>(ref >> 8);
    std::memcpy(bytes + 26, text, textSize);
}

T_AlarmEntry T_AlarmEntry::FromBytes(const unsigned char* bytes)
{
    T_AlarmEntry e;
    e.firstSeconds = Get32(bytes);
    e.firstMicroseconds = Get32(bytes + 4);
    e.secondSeconds = Get32(bytes + 8);
    e.secondMicroseconds = Get32(bytes + 12);
    std::memcpy(e.ip, bytes + 16, 4);
    e.account = Get32(bytes + 20);
    e.ref = static_cast<std::uint16_t>(bytes[24] | bytes[25] << 8);
    std::memcpy(e.text, bytes + 26, textSize);
    return e;
}

TFlashAlarm::TFlashAlarm(const char** files) : TBaseClass(className)
{
    statics.Enter();
    for (int i = 0; i < 2; ++i)
    {
        m_partitions[i] = std::make_unique<TFlashEntry>(files[i], tag, entrySize, partitionSize,
                                                        TFlashEntry::T_End::FirstErased);
        m_partitions[i]->Open();
        // Any damaged slot, not just the first: a queued entry past it would be lost unseen.
        // Either outcome is raised below: one set aside by the name it is kept as, one that could
        // not be (left closed) as not opened.
        static_cast<void>(m_partitions[i]->SetAsideIfDamaged(Sound));
    }
    m_rescueFile = std::string(files[0]) + ".queued";
    for (const auto& partition : m_partitions)
    {
        RaiseSetAside(*partition);
        if (!partition->IsOpen())
            Raise(
                T_FlashAlarmEvent::PartitionNotOpened,
                "Flash partition %s cannot be opened: an alarm whose pending record could not be "
                "written and whose flash copy it holds is missing until it opens (tried again at each call)",
                partition->InstanceName());
    }
    if (!ReadRescue(m_rescued))
    {
        m_rescueUnread = true;
        Raise(T_FlashAlarmEvent::RecordsNotRead,
              "%s cannot be read: the queued alarms only it holds are missing until a start reads it, "
              "and it is kept until then",
              m_rescueFile.c_str());
    }
}

void TFlashAlarm::RaiseSetAside(const TFlashEntry& partition)
{
    if (!partition.KeptAs().empty())
        Raise(T_FlashAlarmEvent::PartitionSetAside, "Flash partition %s was damaged: kept as %s",
              partition.InstanceName(), partition.KeptAs().c_str());
}

bool TFlashAlarm::PartitionSetAside() const
{
    return !m_partitions[0]->KeptAs().empty() || !m_partitions[1]->KeptAs().empty();
}

void TFlashAlarm::Raise(T_FlashAlarmEvent event, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    statics.Print(0, "%s\n", text);
    // Nobody may ever listen: a store that keeps failing must not keep growing.
    if (m_eventHandler)
        m_eventHandler(event, text);
    else if (m_heldEvents.size() < heldEvents)
        m_heldEvents.emplace_back(event, text);
    else
        ++m_droppedEvents;
}

TFlashAlarm::~TFlashAlarm()
{
    statics.Leave();
}

void TFlashAlarm::Pack(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status,
                       unsigned char* bytes)
{
    bytes[0] = status;
    bytes[1] = checkedFiller;
    bytes[2] = static_cast<unsigned char>(path);
    bytes[3] = static_cast<unsigned char>(path >> 8);
    record.ToBytes(bytes + 4);
    const std::uint16_t check = CheckOf(bytes);
    bytes[checkAt] = static_cast<unsigned char>(check);
    bytes[checkAt + 1] = static_cast<unsigned char>(check >> 8);
}

int TFlashAlarm::AddEntry(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status)
{
    T_Queued fresh{-1, std::vector<unsigned char>(entrySize)};
    Pack(path, record, status, fresh.bytes.data());
    for (int p = 0; p < 2; ++p)
    {
        TFlashEntry& own = *m_partitions[p];
        TFlashEntry& other = *m_partitions[1 - p];
        if (own.EntriesLeft() == 0)
            continue;
        const int slot = own.AddEntry(fresh.bytes.data(), entrySize);
        // A write that failed is no reason to erase anything: the next sync says it failed.
        if (slot < 0)
        {
            m_unsynced |= 1u << p;
            return -1;
        }
        m_unsynced |= 3u;
        // The oldest entry of the other partition makes room, unless it still waits for
        // its acknowledgement.
        for (int oldest = other.FirstEntry(); oldest >= 0; oldest = other.NextEntry())
            if (other.CurrEntry()[0] != FLASH_ALARM_QUEUED && !Kept(other.CurrEntry()))
            {
                // Left valid, it only takes room; the next sync raises the write.
                static_cast<void>(other.Invalidate(oldest));
                break;
            }
        if (own.EntriesLeft() == 0)
            RecycleAll(1u << (1 - p), Queued(1 - p));
        return Global(p, slot);
    }
    // Both full: the entries still queued are written back after the erase, this one last.
    auto queued = Queued(0);
    auto more = Queued(1);
    queued.insert(queued.end(), more.begin(), more.end());
    queued.push_back(std::move(fresh));
    return RecycleAll(3, queued).back();
}

bool TFlashAlarm::Kept(const unsigned char* entry) const
{
    // While a rescue file is unread, any acknowledgement may be the proof of an alarm it holds.
    return entry[0] != FLASH_ALARM_QUEUED && Sound(entry) &&
           (m_rescueUnread || (m_keep && m_keep(static_cast<std::uint16_t>(entry[2] | entry[3] << 8),
                                                T_AlarmEntry::FromBytes(entry + 4))));
}

std::vector<TFlashAlarm::T_Queued> TFlashAlarm::Queued(int partition)
{
    std::vector<T_Queued> queued;
    std::vector<std::size_t> kept;
    TFlashEntry& own = *m_partitions[partition];
    for (int slot = own.FirstEntry(); slot >= 0; slot = own.NextEntry())
    {
        const bool isQueued = own.CurrEntry()[0] == FLASH_ALARM_QUEUED;
        if (!isQueued && !Kept(own.CurrEntry()))
            continue;
        if (!isQueued)
            kept.push_back(queued.size());
        queued.push_back({Global(partition, slot),
                          std::vector<unsigned char>(own.CurrEntry(), own.CurrEntry() + entrySize)});
    }
    // Kept without end, they would leave no room for alarms: the oldest go, each raised.
    const auto bound = static_cast<std::size_t>(EntriesPerPartition()) / 2;
    if (kept.size() <= bound)
        return queued;
    const std::size_t going = kept.size() - bound;
    for (std::size_t n = 0; n < going; ++n)
        Raise(T_FlashAlarmEvent::AcknowledgementNotStored,
              "The flash keeps no more acknowledgements that no history took: that of alarm ref = %u "
              "goes, and a restart before its history is written sends the alarm again",
              T_AlarmEntry::FromBytes(queued[kept[n]].bytes.data() + 4).ref);
    for (std::size_t n = going; n-- > 0;)
        queued.erase(queued.begin() + static_cast<std::ptrdiff_t>(kept[n]));
    return queued;
}

std::vector<int> TFlashAlarm::RecycleAll(unsigned partitions, const std::vector<T_Queued>& entries)
{
    if (!m_rescueUnread)
        return Recycle(partitions, entries);
    // The save of this recycle would replace it, with the only copy of what it holds.
    std::vector<T_Found> left;
    if (!ReadRescue(left))
    {
        statics.Print(0, "Flash partitions not recycled: %s cannot be read\n", m_rescueFile.c_str());
        return std::vector<int>(entries.size(), -1);
    }
    m_rescueUnread = false;
    // Should this recycle not replace it, a start takes it again.
    m_rescueRead = left;
    std::vector<T_Queued> all = entries;
    for (const T_Found& found : left)
    {
        // Acknowledged or withdrawn, as an entry or a history shows: carried on as queued, it would
        // outlive the proof this recycle erases, and a start would send it again.
        if (ShowsDone(found.path, found.record))
            continue;
        T_Queued queued{-1, std::vector<unsigned char>(entrySize)};
        Pack(found.path, found.record, FLASH_ALARM_QUEUED, queued.bytes.data());
        all.push_back(std::move(queued));
    }
    std::vector<int> slots = Recycle(partitions, all);
    // Every alarm it held done with: no save replaces it, and left it would queue them again.
    if (all.empty() && !left.empty())
        static_cast<void>(RemoveRescue());
    slots.resize(entries.size());
    return slots;
}

bool TFlashAlarm::ShowsDone(std::uint16_t path, const T_AlarmEntry& record)
{
    if (m_done && m_done(path, record))
        return true;
    for (const auto& partition : m_partitions)
        for (int slot = partition->FirstEntry(); slot >= 0; slot = partition->NextEntry())
        {
            const unsigned char* entry = partition->CurrEntry();
            if (entry[0] != FLASH_ALARM_QUEUED && Sound(entry) && OfAlarm(entry, record))
                return true;
        }
    return false;
}

std::vector<int> TFlashAlarm::Recycle(unsigned partitions, const std::vector<T_Queued>& entries)
{
    const bool saved = entries.empty() || SaveRescue(partitions, entries);
    // A file left by an earlier recycle is replaced by this one's, which this one removes; one
    // this one could not replace stays left. Until it is removed, a start takes what it holds.
    if (!entries.empty() && saved)
    {
        m_rescueLeft = false;
        m_rescueRead.clear();
        for (const T_Queued& entry : entries)
            if (entry.bytes[0] == FLASH_ALARM_QUEUED)
                m_rescueRead.push_back(FoundAt(-1, entry.bytes.data()));
    }
    if (!saved)
        Raise(T_FlashAlarmEvent::RescueNotSaved, "%zu queued alarms cannot be saved in %s before the erase",
              entries.size(), m_rescueFile.c_str());
    const unsigned wereOpen = OpenBits();
    // Erased and written back in one write: no moment in which the file holds neither.
    for (int p = 0; p < 2; ++p)
        if (partitions & (1u << p))
        {
            m_partitions[p]->BeginWrites();
            m_partitions[p]->Erase();
        }
    const std::size_t movesBefore = m_moves.size();
    std::vector<int> slots = WriteBack(partitions, entries);
    if (m_afterErase)
        m_afterErase(partitions);
    // Once one partition's write fails the other's is not made: a partition erased on the disk
    // beside one that still holds its old entries would leave the entries moved from it
    // nowhere but in the rescue file, which the next recycle replaces.
    bool written = true;
    unsigned made = 0;
    for (int p = 0; p < 2; ++p)
    {
        if (!(partitions & (1u << p)))
            continue;
        if (!written)
            m_partitions[p]->DiscardWrites();
        else if (m_partitions[p]->EndWrites())
            made |= 1u << p;
        else
        {
            written = false;
            statics.Print(0, "Flash partition %s cannot be written after its erase\n",
                          m_partitions[p]->InstanceName());
        }
    }
    m_unsynced |= partitions;
    RaiseClosed(wereOpen);
    if (!written)
    {
        KeepUnmade(made, entries, slots, movesBefore);
        return slots;
    }
    // Removed before the written-back entries are on the disk, a crash would lose them.
    if (saved && !entries.empty() && Sync())
        // Raised; a start checks what a file left behind holds against the records again.
        static_cast<void>(RemoveRescue());
    return slots;
}

void TFlashAlarm::KeepUnmade(unsigned made, const std::vector<T_Queued>& entries, std::vector<int>& slots,
                             std::size_t movesBefore)
{
    const int per = EntriesPerPartition();
    const auto partitionOf = [per](int slot) { return slot < 0 ? -1 : slot / per; };
    m_moves.resize(movesBefore);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const int to = partitionOf(slots[i]);
        if (to >= 0 && (made & (1u << to)))
        {
            // Written back into a partition that reached its file.
            if (entries[i].slot >= 0)
                m_moves.emplace_back(entries[i].slot, slots[i]);
            continue;
        }
        slots[i] = -1;
        const int from = partitionOf(entries[i].slot);
        // Read back as the file still holds it, the entry is where it was before, unless its
        // partition was erased on the disk: then it has no flash copy left.
        if (from >= 0 && (made & (1u << from)))
        {
            m_moves.emplace_back(entries[i].slot, -1);
            Raise(T_FlashAlarmEvent::PartitionNotSynced,
                  "The queued alarm of flash slot %d was erased and cannot be written back", entries[i].slot);
        }
    }
}

std::vector<int> TFlashAlarm::WriteBack(unsigned partitions, const std::vector<T_Queued>& entries)
{
    std::vector<int> slots;
    int p = 0;
    for (const T_Queued& entry : entries)
    {
        int slot = -1;
        // In order: once a partition is full the rest go to the next one.
        for (; p < 2; ++p)
        {
            if (partitions & (1u << p))
                slot = Global(p, m_partitions[p]->AddEntry(entry.bytes.data(), entrySize));
            if (slot >= 0)
                break;
        }
        slots.push_back(slot);
        if (entry.slot >= 0)
            m_moves.emplace_back(entry.slot, slot);
        if (slot < 0)
            statics.Print(0, "No room in flash to write back the alarm of slot %d\n", entry.slot);
    }
    return slots;
}

bool TFlashAlarm::SaveRescue(unsigned partitions, const std::vector<T_Queued>& entries) const
{
    // Whole or not at all, and on the disk before the erase is.
    std::vector<unsigned char> bytes{static_cast<unsigned char>(partitions)};
    for (const T_Queued& entry : entries)
        bytes.insert(bytes.end(), entry.bytes.begin(), entry.bytes.end());
    TFileReplacement file(m_rescueFile);
    return file.Write(bytes.data(), bytes.size()) && file.Commit();
}

bool TFlashAlarm::Sync()
{
    bool synced = true;
    for (int p = 0; p < 2; ++p)
    {
        if (!(m_unsynced & (1u << p)) || !m_partitions[p]->IsOpen())
            continue;
        if (m_partitions[p]->Sync())
            m_unsynced &= ~(1u << p);
        else
        {
            synced = false;
            Raise(T_FlashAlarmEvent::PartitionNotSynced, "Flash partition %s cannot be synced",
                  m_partitions[p]->InstanceName());
        }
    }
    return synced;
}

bool TFlashAlarm::RemoveRescue()
{
    if (::access(m_rescueFile.c_str(), F_OK) != 0)
        return true;
    // Raised at the start that could not read it.
    if (m_rescueUnread)
        return false;
    const bool removed = ::unlink(m_rescueFile.c_str()) == 0;
    if (!removed)
    {
        // Left as it is, the next start would take it again: emptied, it is only ignored then.
        const int handle = ::open(m_rescueFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const bool emptied = handle >= 0 && ::fsync(handle) == 0;
        if (handle >= 0)
            ::close(handle);
        // Raised once; tried again at the alarm buffer's next call.
        if (!m_rescueLeft)
            Raise(T_FlashAlarmEvent::RescueNotRemoved, "%s cannot be removed after its write-back: %s",
                  m_rescueFile.c_str(), emptied ? "emptied" : "not even emptied, tried again");
        m_rescueLeft = !emptied;
        return false;
    }
    m_rescueLeft = false;
    if (TFileReplacement::SyncFolder(TFileReplacement::FolderOf(m_rescueFile)))
        return true;
    Raise(T_FlashAlarmEvent::RescueRemovalNotSynced,
          "%s was removed after its write-back, but its folder cannot be synced: a stop may find it again",
          m_rescueFile.c_str());
    return false;
}

bool TFlashAlarm::RemoveLeftRescue()
{
    return !m_rescueLeft || RemoveRescue();
}

bool TFlashAlarm::ReadRescue(std::vector<T_Found>& rescued) const
{
    FILE* f = std::fopen(m_rescueFile.c_str(), "rb");
    if (!f)
        return errno == ENOENT;
    std::vector<unsigned char> bytes;
    unsigned char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return false;
    const unsigned partitions = bytes.empty() ? 0 : bytes[0];
    if (partitions == 0 || partitions > 3 || (bytes.size() - 1) % entrySize != 0)
    {
        if (!bytes.empty())
            statics.Print(0, "%s is not a list of queued alarms: ignored\n", m_rescueFile.c_str());
        return true;
    }
    for (std::size_t at = 1; at < bytes.size(); at += entrySize)
    {
        const unsigned char* entry = bytes.data() + at;
        if (entry[0] == FLASH_ALARM_QUEUED && Sound(entry))
            rescued.push_back(FoundAt(-1, entry));
    }
    return true;
}

std::vector<TFlashAlarm::T_Found> TFlashAlarm::KeptEntries() const
{
    std::vector<T_Found> found;
    constexpr std::size_t slotSize = entrySize + 3u;
    for (const auto& partition : m_partitions)
        for (const std::string& file : TFlash::KeptFiles(partition->InstanceName()))
        {
            FILE* f = std::fopen(file.c_str(), "rb");
            if (!f)
                continue;
            unsigned char slot[slotSize];
            // No further than a partition's slots: a file kept for its size may be huge.
            for (std::size_t n = 0;
                 n < partitionSize / slotSize && std::fread(slot, 1, slotSize, f) == slotSize; ++n)
                if ((slot[0] | slot[1] << 8) == tag && slot[2] == 0xFF && Sound(slot + 3))
                    found.push_back({-1, slot[3], static_cast<std::uint16_t>(slot[5] | slot[6] << 8),
                                     T_AlarmEntry::FromBytes(slot + 7)});
            std::fclose(f);
        }
    return found;
}

int TFlashAlarm::Restore(std::uint16_t path, const T_AlarmEntry& record)
{
    const int slot = AddEntry(path, record, FLASH_ALARM_QUEUED);
    ++(slot >= 0 ? m_recovered : m_recoveryLost);
    return slot;
}

bool TFlashAlarm::Drop(int slot)
{
    const int per = EntriesPerPartition();
    if (slot < 0 || slot >= 2 * per)
        return false;
    m_unsynced |= 1u << (slot / per);
    return m_partitions[slot / per]->Invalidate(slot % per);
}

int TFlashAlarm::Older()
{
    const bool a = HasEntries(0), b = HasEntries(1);
    const bool aFull = m_partitions[0]->EntriesLeft() == 0;
    return a && (!b || aFull) ? 0 : 1;
}

std::vector<TFlashAlarm::T_Found> TFlashAlarm::Entries()
{
    std::vector<T_Found> found;
    found.reserve(2 * static_cast<std::size_t>(EntriesPerPartition()));
    const int older = Older();
    for (const int p : {older, 1 - older})
        EntriesOf(p, found);
    return found;
}

void TFlashAlarm::EntriesOf(int partition, std::vector<T_Found>& found)
{
    TFlashEntry& own = *m_partitions[partition];
    for (int slot = own.FirstEntry(); slot >= 0; slot = own.NextEntry())
    {
        const unsigned char* entry = own.CurrEntry();
        if (!Sound(entry))
        {
            statics.Print(0, "Flash partition %s: slot %d holds no entry of the store\n", own.InstanceName(),
                          slot);
            continue;
        }
        found.push_back(FoundAt(Global(partition, slot), entry));
    }
}

std::vector<TFlashAlarm::T_Found> TFlashAlarm::OpenClosed(std::vector<T_Found>* seen)
{
    std::vector<T_Found> found;
    for (int p = 0; p < 2; ++p)
    {
        TFlashEntry& partition = *m_partitions[p];
        if (partition.IsOpen() || !partition.Reopen(Sound))
            continue;
        statics.Print(0, "Flash partition %s opened\n", partition.InstanceName());
        RaiseSetAside(partition);
        const bool readBefore = m_closedAfterRead & (1u << p);
        m_closedAfterRead &= ~(1u << p);
        EntriesOf(p, readBefore && seen ? *seen : found);
    }
    return found;
}

unsigned TFlashAlarm::OpenBits() const
{
    return (m_partitions[0]->IsOpen() ? 1u : 0u) | (m_partitions[1]->IsOpen() ? 2u : 0u);
}

void TFlashAlarm::RaiseClosed(unsigned wereOpen)
{
    for (int p = 0; p < 2; ++p)
        if ((wereOpen & (1u << p)) && !m_partitions[p]->IsOpen())
        {
            m_closedAfterRead |= 1u << p;
            Raise(T_FlashAlarmEvent::PartitionNotOpened,
                  "Flash partition %s cannot be read back after a write that did not reach it: closed, "
                  "and opened again at the next calls",
                  m_partitions[p]->InstanceName());
        }
}

void TFlashAlarm::SetEventHandler(T_FlashAlarmEventHandler handler)
{
    m_eventHandler = std::move(handler);
    if (m_eventHandler)
    {
        for (const auto& [event, text] : std::exchange(m_heldEvents, {}))
            m_eventHandler(event, text);
        if (m_droppedEvents > 0)
            statics.Print(0, "%u more events were raised before anyone listened\n", m_droppedEvents);
    }
}

bool TFlashAlarm::AckEntry(std::uint16_t path, T_AlarmEntry& record, int slot, std::uint16_t queuedPath)
{
    const int per = EntriesPerPartition();
    // A slot that no longer holds the alarm's own entry must not take another alarm with it.
    const unsigned char* entry =
        slot >= 0 && slot < 2 * per ? m_partitions[slot / per]->GetEntry(slot % per) : nullptr;
    bool found = entry && entry[0] == FLASH_ALARM_QUEUED && (entry[2] | entry[3] << 8) == queuedPath &&
                 T_AlarmEntry::FromBytes(entry + 4).ref == record.ref;
    bool written = !found || MarkSuperseded(slot / per, slot % per);
    // Any other queued copy of it would outlive the acknowledgement's proof.
    found = SupersedeQueued(queuedPath, record, written) > 0 || found;
    if (!found || !written)
        return false;
    record.StampSecond();
    return AddEntry(path, record, FLASH_ALARM_ACKED) >= 0;
}

bool TFlashAlarm::Supersede(std::uint16_t queuedPath, const T_AlarmEntry& record)
{
    bool written = true;
    SupersedeQueued(queuedPath, record, written);
    return written;
}

int TFlashAlarm::SupersedeQueued(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written)
{
    return ForEachQueued(queuedPath, record, written, [this](int p, int s) { return MarkSuperseded(p, s); });
}

bool TFlashAlarm::Withdraw(std::uint16_t queuedPath, const T_AlarmEntry& record)
{
    bool written = true;
    Withdraw(queuedPath, record, written);
    return written;
}

int TFlashAlarm::Supersede(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written)
{
    return SupersedeQueued(queuedPath, record, written);
}

int TFlashAlarm::Withdraw(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written)
{
    return ForEachQueued(queuedPath, record, written,
                         [this](int p, int s)
                         {
                             m_unsynced |= 1u << p;
                             return m_partitions[p]->Invalidate(s);
                         });
}

int TFlashAlarm::ForEachQueued(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written,
                               const std::function<bool(int partition, int slot)>& mark)
{
    int marked = 0;
    for (int p = 0; p < 2; ++p)
    {
        TFlashEntry& own = *m_partitions[p];
        for (int s = own.FirstEntry(); s >= 0; s = own.NextEntry())
            if (Matches(own.CurrEntry(), queuedPath, record))
            {
                // The walk goes on from the slot after the one marked.
                const long position = own.Seek(0, SEEK_CUR);
                written = mark(p, s) && written;
                own.Seek(position, SEEK_SET);
                ++marked;
            }
    }
    return marked;
}

bool TFlashAlarm::MarkSuperseded(int partition, int slot)
{
    const unsigned char superseded = FLASH_ALARM_SUPERSEDED;
    m_unsynced |= 1u << partition;
    return m_partitions[partition]->UpdateEntry(slot, 0, &superseded, 1);
}

bool TFlashAlarm::HasEntries(int partition)
{
    return m_partitions[partition]->FirstEntry() >= 0;
}

int TFlashAlarm::Read(int slot, std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record)
{
    if (slot < 0)
        return -1;
    const unsigned char* entry = m_partitions[m_reading]->CurrEntry();
    status = entry[0];
    path = static_cast<std::uint16_t>(entry[2] | entry[3] << 8);
    record = T_AlarmEntry::FromBytes(entry + 4);
    return Global(m_reading, slot);
}

int TFlashAlarm::FirstEntry(std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record)
{
    m_switched = false;
    if (!HasEntries(0) && !HasEntries(1))
    {
        const unsigned wereOpen = OpenBits();
        for (auto& partition : m_partitions)
            if (partition->EntriesLeft() == 0)
                partition->Erase();
        RaiseClosed(wereOpen);
        return -1;
    }
    m_reading = Older();
    return Read(m_partitions[m_reading]->FirstEntry(), status, path, record);
}

int TFlashAlarm::NextEntry(std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record)
{
    const int slot = m_partitions[m_reading]->NextEntry();
    if (slot >= 0)
        return Read(slot, status, path, record);
    const int other = 1 - m_reading;
    // The other partition continues the history only when it was begun after this one.
    if (m_switched || m_partitions[other]->FirstEntry() != 0)
        return -1;
    m_switched = true;
    m_reading = other;
    return Read(0, status, path, record);
}

void TFlashAlarm::Erase()
{
    const unsigned wereOpen = OpenBits();
    for (auto& partition : m_partitions)
        partition->Erase();
    RaiseClosed(wereOpen);
}

} // namespace KovLibrary
