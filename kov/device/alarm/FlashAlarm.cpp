#include "kov/device/alarm/FlashAlarm.h"

#include "kov/runtime/DateTime.h"

#include <algorithm>
#include <cstring>

namespace KovLibrary
{
namespace
{
void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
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
    for (int i = 0; i < 2; ++i)
    {
        m_partitions[i] = std::make_unique<TFlashEntry>(files[i], tag, entrySize, partitionSize);
        m_partitions[i]->Open();
    }
}

TFlashAlarm::~TFlashAlarm() = default;

void TFlashAlarm::Pack(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status,
                       unsigned char* bytes)
{
    bytes[0] = status;
    bytes[1] = 0;
    bytes[2] = static_cast<unsigned char>(path);
    bytes[3] = static_cast<unsigned char>(path >> 8);
    record.ToBytes(bytes + 4);
}

int TFlashAlarm::AddEntry(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status)
{
    unsigned char bytes[entrySize];
    Pack(path, record, status, bytes);
    for (int p = 0; p < 2; ++p)
    {
        TFlashEntry& own = *m_partitions[p];
        TFlashEntry& other = *m_partitions[1 - p];
        if (own.EntriesLeft() == 0)
            continue;
        const int slot = own.AddEntry(bytes, entrySize);
        if (slot < 0)
            continue;
        // The oldest entry of the other partition makes room, unless it still waits for
        // its acknowledgement.
        for (int oldest = other.FirstEntry(); oldest >= 0; oldest = other.NextEntry())
            if (other.CurrEntry()[0] != FLASH_ALARM_QUEUED)
            {
                other.Invalidate(oldest);
                break;
            }
        if (own.EntriesLeft() == 0)
        {
            auto queued = Queued(1 - p);
            other.Erase();
            WriteBack(1 - p, queued);
        }
        return Global(p, slot);
    }
    // Both full: the entries still queued are written back after the erase.
    auto queued = Queued(0);
    auto more = Queued(1);
    queued.insert(queued.end(), more.begin(), more.end());
    Erase();
    WriteBack(0, queued);
    return Global(0, m_partitions[0]->AddEntry(bytes, entrySize));
}

std::vector<std::pair<int, std::vector<unsigned char>>> TFlashAlarm::Queued(int partition)
{
    std::vector<std::pair<int, std::vector<unsigned char>>> queued;
    TFlashEntry& own = *m_partitions[partition];
    for (int slot = own.FirstEntry(); slot >= 0; slot = own.NextEntry())
        if (own.CurrEntry()[0] == FLASH_ALARM_QUEUED)
            queued.emplace_back(Global(partition, slot),
                                std::vector<unsigned char>(own.CurrEntry(), own.CurrEntry() + entrySize));
    return queued;
}

void TFlashAlarm::WriteBack(int partition,
                            const std::vector<std::pair<int, std::vector<unsigned char>>>& entries)
{
    for (const auto& [old, entry] : entries)
    {
        const int slot = m_partitions[partition]->AddEntry(entry.data(), entrySize);
        if (slot >= 0)
            m_moves.emplace_back(old, Global(partition, slot));
    }
}

bool TFlashAlarm::AckEntry(std::uint16_t path, T_AlarmEntry& record, int slot)
{
    const int per = EntriesPerPartition();
    if (slot < 0 || slot >= 2 * per)
        return false;
    const unsigned char superseded = FLASH_ALARM_SUPERSEDED;
    m_partitions[slot / per]->UpdateEntry(slot % per, 0, &superseded, 1);
    record.StampSecond();
    AddEntry(path, record, FLASH_ALARM_ACKED);
    return true;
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
    const bool a = HasEntries(0), b = HasEntries(1);
    const bool aFull = m_partitions[0]->EntriesLeft() == 0;
    if (a && b && !aFull)
        m_reading = 1;
    else if (a && (!b || aFull))
        m_reading = 0;
    else if (b)
        m_reading = 1;
    else
    {
        for (auto& partition : m_partitions)
            if (partition->EntriesLeft() == 0)
                partition->Erase();
        return -1;
    }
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
    for (auto& partition : m_partitions)
        partition->Erase();
}

} // namespace KovLibrary
