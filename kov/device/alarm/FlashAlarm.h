#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Flash.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KovLibrary
{

// The stored alarm record, 108 bytes in the record files and inside the flash entries
// (integers little-endian).
struct T_AlarmEntry
{
    static constexpr std::size_t size = 108;
    static constexpr std::size_t textSize = 80;

    std::uint32_t firstSeconds{0};
    std::uint32_t firstMicroseconds{0};
    std::uint32_t secondSeconds{0};
    std::uint32_t secondMicroseconds{0};
    unsigned char ip[4]{};
    std::uint32_t account{0};
    std::uint16_t ref{0};
    char text[textSize]{};

    // Both time stamps, or the second alone, become now.
    void StampBoth();
    void StampSecond();
    // Copies at most 79 characters.
    void SetText(const char* value);
    void ToBytes(unsigned char* bytes) const;
    static T_AlarmEntry FromBytes(const unsigned char* bytes);
};

// Status byte of a flash entry.
enum : std::uint8_t
{
    FLASH_ALARM_SUPERSEDED = 0,
    FLASH_ALARM_ACKED = 1,
    FLASH_ALARM_QUEUED = 255,
};

// The persistent copy of the alarm buffer: 112-byte entries (status, 0, path index, record)
// on two flash partitions written in turn, so that the older one can be erased whole. Global
// slot numbers count A's slots first. Not locked: the alarm buffer calls it under its lock.
class TFlashAlarm : public TBaseClass
{
public:
    static constexpr const char* className = "TFlashAlarm";
    static constexpr std::uint16_t tag = 31313;
    static constexpr std::uint8_t entrySize = 112;
    static constexpr unsigned long partitionSize = 65536;

    // Two file names, one per partition.
    explicit TFlashAlarm(const char** files);
    ~TFlashAlarm() override;

    // The global slot of the new entry. When both partitions are full they are erased, the
    // entries still queued written back first: their slots move (see TakeMoves).
    int AddEntry(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status);
    // Marks the entry superseded and writes the record (second stamp now) as acknowledged.
    bool AckEntry(std::uint16_t path, T_AlarmEntry& record, int slot);
    // Reading in age order; the global slot, -1 at the end. The entry is copied out.
    int FirstEntry(std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record);
    int NextEntry(std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record);
    void Erase();
    // Slot moves {old, new} made by the last AddEntry.
    std::vector<std::pair<int, int>> TakeMoves() { return std::exchange(m_moves, {}); }
    int EntriesPerPartition() const { return m_partitions[0]->MaxEntries(); }
    TFlashEntry* Partition(int n) const { return m_partitions[n].get(); }

    static void Pack(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status,
                     unsigned char* bytes);

private:
    int Global(int partition, int slot) const
    {
        return slot < 0 ? -1 : slot + partition * EntriesPerPartition();
    }
    bool HasEntries(int partition);
    // The queued entries of a partition with their global slots, and writing them anew.
    std::vector<std::pair<int, std::vector<unsigned char>>> Queued(int partition);
    void WriteBack(int partition, const std::vector<std::pair<int, std::vector<unsigned char>>>& entries);
    int Read(int slot, std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record);

    std::array<std::unique_ptr<TFlashEntry>, 2> m_partitions;
    int m_reading{0};
    bool m_switched{false};
    std::vector<std::pair<int, int>> m_moves;
};

} // namespace KovLibrary
