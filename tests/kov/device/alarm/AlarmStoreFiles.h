#pragma once

#include "kov/device/alarm/PacAlarmDB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Store files laid out byte by byte, so that a test starts from the state it means (a partition
// full, a first slot invalidated, queued alarms at given slots) without thousands of adds.
namespace AlarmStoreFiles
{
constexpr unsigned long partitionSize = KovLibrary::TFlashAlarm::partitionSize;
constexpr int slotSize = KovLibrary::TFlashAlarm::entrySize + 3;
constexpr int slotsPerPartition = static_cast<int>(partitionSize / slotSize);

// The record of a queued alarm as a test queues it: its first stamp tells it from an alarm
// of the same reference queued at another time.
inline KovLibrary::T_AlarmEntry Alarm(std::uint16_t ref, std::uint32_t account = 1)
{
    KovLibrary::T_AlarmEntry record;
    record.firstSeconds = record.secondSeconds = 0x60000000;
    record.firstMicroseconds = record.secondMicroseconds = ref;
    record.account = account;
    record.ref = ref;
    record.SetText(("alarm " + std::to_string(ref)).c_str());
    return record;
}

struct T_Slot
{
    std::uint8_t valid;  // 0xFF valid, 0 invalidated
    std::uint8_t status; // FLASH_ALARM_...
    std::uint16_t path;
    KovLibrary::T_AlarmEntry record;
};

// An acknowledged report of another path, the filler of a partition.
inline T_Slot Report(std::uint16_t ref, std::uint8_t valid = 0xFF)
{
    KovLibrary::T_AlarmEntry record;
    record.ref = ref;
    record.SetText("report");
    return {valid, KovLibrary::FLASH_ALARM_ACKED, 9, record};
}

inline T_Slot Queued(std::uint16_t ref)
{
    return {0xFF, KovLibrary::FLASH_ALARM_QUEUED, 1, Alarm(ref)};
}

// The partition's bytes with these slots from slot 0 on, the rest erased.
inline std::string Partition(const std::vector<T_Slot>& slots)
{
    std::string bytes(partitionSize, '\xFF');
    for (std::size_t n = 0; n < slots.size(); ++n)
    {
        unsigned char slot[slotSize];
        slot[0] = static_cast<unsigned char>(KovLibrary::TFlashAlarm::tag & 0xFF);
        slot[1] = static_cast<unsigned char>(KovLibrary::TFlashAlarm::tag >> 8);
        slot[2] = slots[n].valid;
        KovLibrary::TFlashAlarm::Pack(slots[n].path, slots[n].record, slots[n].status, slot + 3);
        bytes.replace(n * slotSize, slotSize, reinterpret_cast<const char*>(slot), slotSize);
    }
    return bytes;
}

inline void Write(const std::string& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Both partitions of the flash laid out: these slots in A, those in B.
inline void WriteFlash(const char* const* flashFiles, const std::vector<T_Slot>& a,
                       const std::vector<T_Slot>& b = {})
{
    Write(flashFiles[0], Partition(a));
    Write(flashFiles[1], Partition(b));
}

// A rescue file left by a recycle of partition A, with these alarms of path 1 queued.
inline void WriteRescue(const char* const* flashFiles, const std::vector<KovLibrary::T_AlarmEntry>& queued)
{
    std::string rescue(1, '\x01');
    for (const KovLibrary::T_AlarmEntry& record : queued)
    {
        unsigned char entry[KovLibrary::TFlashAlarm::entrySize];
        KovLibrary::TFlashAlarm::Pack(1, record, KovLibrary::FLASH_ALARM_QUEUED, entry);
        rescue.append(reinterpret_cast<const char*>(entry), sizeof entry);
    }
    Write(std::string(flashFiles[0]) + ".queued", rescue);
}

inline void WritePending(std::uint16_t path, const std::vector<std::uint16_t>& refs)
{
    std::vector<KovLibrary::T_AlarmEntry> records;
    for (std::uint16_t ref : refs)
        records.push_back(Alarm(ref));
    if (!KovLibrary::TPacAlarmDB::WriteRecords(KovLibrary::TPacAlarmDB::PendingFile(path), records))
        ADD_FAILURE() << "the pending file of PAC" << path << " cannot be written";
}

// Partition B full with alarms 1-3 of path 1 queued past its invalidated first slot and A the
// given slots from full: the add that fills A recycles B. The pending file says 1-3.
inline void RefillingPastAnInvalidatedFirstSlot(const char** flashFiles, int freeInA)
{
    std::vector<T_Slot> a, b;
    for (int slot = 0; slot < slotsPerPartition - freeInA; ++slot)
        a.push_back(Report(static_cast<std::uint16_t>(20000 + slot)));
    b.push_back(Report(19999, 0));
    for (std::uint16_t ref : {1, 2, 3})
        b.push_back(Queued(ref));
    while (static_cast<int>(b.size()) < slotsPerPartition)
        b.push_back(Report(static_cast<std::uint16_t>(10000 + b.size())));
    Write(flashFiles[0], Partition(a));
    Write(flashFiles[1], Partition(b));
    WritePending(1, {1, 2, 3});
}

// Where a slot's bytes start.
inline std::size_t SlotOffset(int slot)
{
    return static_cast<std::size_t>(slot) * slotSize;
}

// The record of the entry in the slot of a partition's file as it is now.
inline KovLibrary::T_AlarmEntry RecordIn(const std::string& flashFile, int slot)
{
    std::ifstream in(flashFile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return KovLibrary::T_AlarmEntry::FromBytes(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                               SlotOffset(slot) + 3 + 4);
}
} // namespace AlarmStoreFiles
