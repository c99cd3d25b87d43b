#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Flash.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// What the store raises when its files could not keep the alarms as they should, with a line
// that names the file.
enum class T_FlashAlarmEvent
{
    // A damaged partition was moved aside and a new one begun with what still read.
    PartitionSetAside,
    // A partition was erased without its queued alarms saved first.
    RescueNotSaved,
    // The rescue file outlived its write-back; it was emptied so that no start writes it back.
    RescueNotRemoved,
    // A partition could not be opened, or a damaged one could not be set aside, or one whose
    // write failed could not be read back: it is left closed, and tried again at the alarm
    // buffer's calls. The alarms live on in the records and the other partition, but for one
    // whose flash copy in it was its only record: that one is missing until the partition opens,
    // and then joins its queue (one closed while the store ran holds none it has not had).
    PartitionNotOpened,
    // A partition's writes could not be put on the disk.
    PartitionNotSynced,
    // Queued alarms that the flash did not show were written to it again from the records.
    AlarmsRestored,
    // A reference counter's mark could not be written: no report takes a reference until it is.
    ReferenceNotReserved,
    // A pending or transmitting record could not be put on the disk: the alarm's flash copy,
    // synced, holds it, and the pending file is rewritten whole at its next write.
    RecordNotWritten,
    // Neither the pending record nor the flash could hold an alarm: it was not queued. Where
    // what the disk holds of it could not be taken out, a restart before it is may send it;
    // no later alarm takes its reference.
    AlarmNotStored,
    // A history file could not be rewritten: an acknowledgement lives on in the flash alone,
    // where the flash took it.
    HistoryNotWritten,
    // The rescue file was removed after its write-back, but not synced with its folder: a stop
    // may bring it back, and the next start then checks its entries against the records again.
    RescueRemovalNotSynced,
    // A reference counter's mark was damaged: the counter goes on a block past every reference
    // the records show, since any reference of the block it reserved may have left. One that
    // cannot be read is tried again at each ask, and the path hands out no reference until it reads.
    ReferenceMarkDamaged,
    // A record file (or the data folder) could not be read at a start: the queued alarms only it
    // shows are missing until it reads, and nothing they need is removed meanwhile. A pending file
    // is read again at each call, and its alarms then join the queue; a transmitting file waits for
    // a start. For a history: an alarm whose acknowledgement only it shows is queued again, and the
    // file is not written over until it reads.
    RecordsNotRead,
    // An acknowledgement reached neither the flash nor the history: until a later write holds
    // it, a restart queues the alarm again and it is sent once more.
    AcknowledgementNotStored,
    // Two queued alarms held one reference: a start that could not read the file holding the
    // first handed it out again, after a jump the mark could not take. The one queued later goes
    // under a new reference, since a receiver may have taken it for the first one's repeat.
    ReferenceShared,
};
using T_FlashAlarmEventHandler = std::function<void(T_FlashAlarmEvent, const std::string&)>;

// The persistent copy of the alarm buffer: 112-byte entries (status, filler, path index, record)
// on two flash partitions written in turn, so that the older one can be erased whole. Global
// slot numbers count A's slots first. Not locked: the alarm buffer calls it under its lock.
//
// An entry proves itself: its filler byte says it carries a CRC-16 over its filler, path and
// record in the record's last two bytes, which no field uses. An entry whose check fails is never
// taken (its partition is set aside at the start, raised as PartitionSetAside, and the alarm's
// record that reads later joins as itself); an entry of an earlier version (filler 0, no check)
// is taken as it reads.
//
// The alarm buffer's records say which alarms are queued; the flash copies them. A partition is
// still erased only after its entries still queued are saved in a rescue file next to partition
// A's file, in case a record was lost; a store that finds the file when opened hands its entries
// to the alarm buffer (see Rescued), which checks them against its records and the partitions
// before it removes the file. An erase and its write-back reach the file in one write; where
// that write is cut short, the old entries past the part written back are erased when the
// partition is next read (see TFlashEntry::T_End), so that no later entry joins them to it.
class TFlashAlarm : public TBaseClass
{
public:
    static constexpr const char* className = "TFlashAlarm";
    static constexpr std::uint16_t tag = 31313;
    static constexpr std::uint8_t entrySize = 112;
    static constexpr unsigned long partitionSize = 65536;
    static constexpr std::size_t heldEvents = 16;

    // An entry as read: its global slot (-1 for one of the rescue file), status, path, record.
    struct T_Found
    {
        int slot;
        std::uint8_t status;
        std::uint16_t path;
        T_AlarmEntry record;
    };

    // Two file names, one per partition. Reads the rescue file a stop left, if any.
    explicit TFlashAlarm(const char** files);
    ~TFlashAlarm() override;

    // The global slot of the new entry, -1 when it found no room. A full partition makes the
    // other one be erased, the entries still queued written back first: their slots move
    // (see TakeMoves).
    [[nodiscard]] int AddEntry(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status);
    // Marks the alarm's entries queued on queuedPath superseded (the one at the slot, and any
    // other of its reference and queued time, which no later start may take for queued) and
    // writes the record (second stamp now) as acknowledged on path, the acknowledging one (a
    // backup's for its primary's). False when no queued entry of the alarm was found, or when a
    // mark or the acknowledged entry could not be written: a mark that failed leaves the
    // acknowledged entry unwritten, to the caller.
    [[nodiscard]] bool AckEntry(std::uint16_t path, T_AlarmEntry& record, int slot, std::uint16_t queuedPath);
    // Marks every entry queued on the path of the record's reference and queued time
    // superseded; false when a mark did not reach the file.
    [[nodiscard]] bool Supersede(std::uint16_t queuedPath, const T_AlarmEntry& record);
    // Invalidates the entry at the slot: a copy no alarm is queued for. Not superseded, which
    // would say it was acknowledged. False when that did not reach the file.
    [[nodiscard]] bool Drop(int slot);
    // Invalidates every entry queued on the path of the record's reference and queued time, wherever
    // a recycle moved it: a refused alarm's copy. False when that did not reach the file.
    [[nodiscard]] bool Withdraw(std::uint16_t queuedPath, const T_AlarmEntry& record);
    // As the two above, and how many entries they found; a mark that did not reach the file
    // clears written.
    int Supersede(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written);
    int Withdraw(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written);
    // Reading in age order; the global slot, -1 at the end. The entry is copied out.
    int FirstEntry(std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record);
    int NextEntry(std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record);
    // Every entry of both partitions, the older partition first, whether or not the other
    // continues it; entries of a status or filler byte that no entry has are left out.
    std::vector<T_Found> Entries();
    // The entries of the partitions' files set aside (now or at an earlier start), of every
    // status: what they show acknowledged, and their references.
    std::vector<T_Found> KeptEntries() const;
    // The queued entries of the rescue file found when the store was opened.
    const std::vector<T_Found>& Rescued() const { return m_rescued; }
    // Puts the partitions written since the last sync on the disk; a failure is raised.
    [[nodiscard]] bool Sync();
    void Erase();
    // Slot moves {old, new} made by the last AddEntry; new is -1 for a queued entry that
    // found no room when written back.
    std::vector<std::pair<int, int>> TakeMoves() { return std::exchange(m_moves, {}); }
    // Queued alarms written back at start because the flash did not show them, and those that
    // found no room then.
    unsigned Recovered() const { return m_recovered; }
    unsigned RecoveryLost() const { return m_recoveryLost; }
    // Writes a queued entry the flash lost back at start and counts it; its slot as AddEntry.
    [[nodiscard]] int Restore(std::uint16_t path, const T_AlarmEntry& record);
    int EntriesPerPartition() const { return m_partitions[0]->MaxEntries(); }
    TFlashEntry* Partition(int n) const { return m_partitions[n].get(); }
    const std::string& RescueFile() const { return m_rescueFile; }
    // Whether the rescue file a start found could not be read yet.
    bool RescueUnread() const { return m_rescueUnread; }
    // Removes the rescue file once what it held is safe elsewhere; false (raised) when a stop
    // may still find it: not removed, or its removal not synced with its folder.
    [[nodiscard]] bool RemoveRescue();
    // Tries again to remove a rescue file whose removal failed once what it held was safe
    // elsewhere: left, it would queue its alarms again at a start long after their
    // acknowledgements' proofs are gone. True when none is left.
    [[nodiscard]] bool RemoveLeftRescue();
    // Once each time this store saves the rescue file or reads it after its start (at a recycle
    // that reads it late), its queued entries: the proofs of their alarms' acknowledgements are
    // needed while it is there.
    std::vector<T_Found> TakeRescueRead() { return std::exchange(m_rescueRead, {}); }
    // Whether a partition was damaged and set aside when the store was opened.
    bool PartitionSetAside() const;
    // Whether both partitions are open: else the entries of the closed one are unknown.
    bool BothOpen() const { return m_partitions[0]->IsOpen() && m_partitions[1]->IsOpen(); }
    // Tries again to open a partition that could not be opened: the entries of each that opens
    // now, as Entries reads them. Those of a partition this store read before it closed (see
    // PartitionNotOpened) go to seen, when given, else with the others: it holds no alarm the
    // store has not had.
    std::vector<T_Found> OpenClosed(std::vector<T_Found>* seen = nullptr);
    // Runs once the partitions (bit 0 A, bit 1 B) are erased and written back in memory, just
    // before that reaches their files in one write.
    void SetAfterErase(std::function<void(unsigned)> hook) { m_afterErase = std::move(hook); }
    // An entry not queued that keep says is still needed (the only proof of an acknowledgement,
    // say) is neither invalidated to make room nor dropped at a recycle: it is written back
    // with the queued ones. A partition carries at most half its entries so; past that the
    // oldest go at a recycle, each raised as AcknowledgementNotStored.
    using T_Keep = std::function<bool(std::uint16_t path, const T_AlarmEntry& record)>;
    void SetKeep(T_Keep keep) { m_keep = std::move(keep); }
    // Whether an alarm queued on the path is known acknowledged where no entry shows it (by a
    // history, say): a rescue file read only at a recycle writes back none such.
    void SetDone(T_Keep done) { m_done = std::move(done); }
    // Events raised before are handed to it at once. Until a handler is set the store holds
    // the first heldEvents events (the one of its opening among them) and only counts the rest.
    // The handler runs where the event is raised (the alarm buffer's handler passes them on
    // once its lock is let go).
    void SetEventHandler(T_FlashAlarmEventHandler handler);
    // Events raised without a handler beyond the ones held.
    unsigned DroppedEvents() const { return m_droppedEvents; }
    void Raise(T_FlashAlarmEvent event, const char* format, ...) __attribute__((format(printf, 3, 4)));

    static void Pack(std::uint16_t path, const T_AlarmEntry& record, std::uint8_t status,
                     unsigned char* bytes);

private:
    struct T_Queued
    {
        int slot; // global slot before the erase, -1 for an entry not yet written
        std::vector<unsigned char> bytes;
    };

    int Global(int partition, int slot) const
    {
        return slot < 0 ? -1 : slot + partition * EntriesPerPartition();
    }
    bool HasEntries(int partition);
    // The partition read first: the older one.
    int Older();
    // The queued entries of a partition in slot order, with those kept (see SetKeep).
    std::vector<T_Queued> Queued(int partition);
    // Whether an entry that is not queued is still needed: any while the rescue file is unread.
    bool Kept(const unsigned char* entry) const;
    // Erases the partitions (bit 0 A, bit 1 B) and writes the entries back into them, in
    // order, A first; the new global slot of each entry, -1 when it found no room.
    std::vector<int> Recycle(unsigned partitions, const std::vector<T_Queued>& entries);
    // Recycle, with the entries of a rescue file a start could not read written back after the
    // given ones once it reads, but for the alarms an entry shows done with (the file goes when
    // that leaves none); none is erased while it cannot, all slots -1 then.
    std::vector<int> RecycleAll(unsigned partitions, const std::vector<T_Queued>& entries);
    // Whether an entry shows the alarm of the record superseded or acknowledged, by any path, or
    // the alarm buffer knows it acknowledged (see SetDone).
    bool ShowsDone(std::uint16_t path, const T_AlarmEntry& record);
    std::vector<int> WriteBack(unsigned partitions, const std::vector<T_Queued>& entries);
    // After a recycle whose write failed in a partition: the moves and slots of the entries as the
    // files hold them, with the partitions in made (bit 0 A, bit 1 B) written.
    void KeepUnmade(unsigned made, const std::vector<T_Queued>& entries, std::vector<int>& slots,
                    std::size_t movesBefore);
    [[nodiscard]] bool SaveRescue(unsigned partitions, const std::vector<T_Queued>& entries) const;
    // Marks superseded every entry queued on the path of the record's reference and queued time;
    // how many it marked. A mark that did not reach the file clears written.
    int SupersedeQueued(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written);
    // Calls mark (which says whether its write reached the file) for every entry queued on the
    // path of the record's reference and queued time; how many it found.
    int ForEachQueued(std::uint16_t queuedPath, const T_AlarmEntry& record, bool& written,
                      const std::function<bool(int partition, int slot)>& mark);
    // Marks the entry at the partition's slot superseded; whether that reached the file.
    bool MarkSuperseded(int partition, int slot);
    // The queued entries of the rescue file, none when it is not there; false when it is there
    // but cannot be read.
    bool ReadRescue(std::vector<T_Found>& rescued) const;
    int Read(int slot, std::uint8_t& status, std::uint16_t& path, T_AlarmEntry& record);
    // A partition opened by setting its damaged file aside is raised.
    void RaiseSetAside(const TFlashEntry& partition);
    // The sound entries of one partition in slot order.
    void EntriesOf(int partition, std::vector<T_Found>& found);
    // The partitions open now (bit 0 A, bit 1 B).
    unsigned OpenBits() const;
    // Raises those of the partitions that were open and are closed now: a write that did not
    // reach its file left a copy that could not be read back.
    void RaiseClosed(unsigned wereOpen);

    std::array<std::unique_ptr<TFlashEntry>, 2> m_partitions;
    std::string m_rescueFile;
    std::vector<T_Found> m_rescued;
    // The rescue file could be neither removed nor emptied after its write-back.
    bool m_rescueLeft{false};
    std::vector<T_Found> m_rescueRead;
    // The rescue file a start found could not be read: it is neither replaced nor removed until
    // it reads.
    bool m_rescueUnread{false};
    int m_reading{0};
    bool m_switched{false};
    // Partitions written since the last sync (bit 0 A, bit 1 B).
    unsigned m_unsynced{0};
    // Partitions read by this store and closed since, not yet open again.
    unsigned m_closedAfterRead{0};
    std::vector<std::pair<int, int>> m_moves;
    unsigned m_recovered{0};
    unsigned m_recoveryLost{0};
    std::function<void(unsigned)> m_afterErase;
    T_Keep m_keep;
    T_Keep m_done;
    T_FlashAlarmEventHandler m_eventHandler;
    std::vector<std::pair<T_FlashAlarmEvent, std::string>> m_heldEvents;
    unsigned m_droppedEvents{0};
};

} // namespace KovLibrary
