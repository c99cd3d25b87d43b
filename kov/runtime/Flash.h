#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace KovLibrary
{

// A flash partition kept in a file of exactly the partition size, opened exclusively
// (a second object or process on the same file finds it not open). A file smaller than the
// partition is erased when it is opened, unless it holds written bytes: then it is set aside
// under a new name and a new one made from it; a larger one is set aside, only its first
// partition's bytes read. Only the last keptBound files set aside are kept. Reads come from a
// copy of the file held while it is open; writes go to the file at once, or, between
// BeginWrites and EndWrites, together at the end. Not locked: one thread at a time.
class TFlash : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TFlash";
    static constexpr std::size_t keptBound = 8;

    // The bytes a partition made in place of one set aside begins with, from the first
    // partition's bytes of the old file; the rest is erased.
    using T_Rebuild = std::function<std::vector<unsigned char>(const std::vector<unsigned char>& old)>;

    // The instance name is the path (copied). Opens the file; a file set aside when opened
    // is followed by one that the rebuild begins (erased without one).
    TFlash(const char* path, unsigned long size, T_Rebuild rebuild = {});
    ~TFlash() override;
    TFlash(const TFlash&) = delete;
    TFlash& operator=(const TFlash&) = delete;

    // Opens for reading and writing, creating the file when missing; true when open. A file of
    // another size than the partition's is erased to it, or set aside when it holds written
    // bytes; one whose size cannot be read is left alone and not opened.
    bool Open();
    // Ends the writes begun (see EndWrites) first.
    void Close();
    // Until EndWrites, writes and erasing change only the copy, each reported done.
    void BeginWrites();
    // Writes the part changed since BeginWrites to the file in one piece; false when that
    // fails, the copy then read back from the file, or the flash closed where the file cannot
    // be read (a copy that is not the file's is never written from).
    [[nodiscard]] bool EndWrites();
    // Ends the writes begun without making them: the copy is read back from the file, or the
    // flash closed as above.
    virtual void DiscardWrites();
    // Between BeginWrites and EndWrites: the changed part of the copy, which goes to the file
    // at PendingOffset; empty when nothing changed.
    std::span<const unsigned char> PendingBytes() const;
    std::size_t PendingOffset() const { return m_changedFrom; }
    bool IsOpen() const { return m_fd >= 0; }
    // Fills the partition with 0xFF and returns to its start; false when not open.
    [[nodiscard]] bool Erase(int);
    // Puts what was written on the disk; false when not open, when that fails, or when a write
    // since the last sync failed.
    [[nodiscard]] bool Sync();
    // The new position; -1 when not open or the move fails.
    long Seek(long offset, int origin);
    // From the position when it is 0 or more, else from the current one; the number of
    // bytes moved, -1 when not open. The last argument is not used.
    int Read(unsigned char* buffer, int count, int position, int);
    [[nodiscard]] int Write(const unsigned char* data, int count, int position, int);
    // The file's size once open, 0 when not open.
    unsigned long Size() const { return IsOpen() ? m_fileSize : 0; }
    unsigned long PartitionSize() const { return m_size; }

    // The name a damaged file was moved to when it was opened, so that nothing in it is lost;
    // empty when none was.
    const std::string& KeptAs() const { return m_keptAs; }
    // The files set aside from the partition at the path, oldest first.
    static std::vector<std::string> KeptFiles(const std::string& path);

    static unsigned Instances() { return statics.instances(); }
    static TConsole* pConsole() { return statics.pConsole(); }

protected:
    // Reads at the offset without moving the position; the number of bytes read (0 past
    // the end, -1 when not open).
    int ReadAt(unsigned char* buffer, int count, long offset) const;
    // Keeps the file as "<path>.kept<n>", n past every one kept before (see KeptAs), and opens
    // in its place a new partition that the rebuild begins, made whole and synced under another
    // name before it takes the path: a stop at any moment leaves the old file or the new one
    // there, never one that holds less. The oldest files kept past keptBound are removed; the
    // reason ends the console line. False, and not open, when any of it fails: the file is
    // then left as it was.
    [[nodiscard]] bool SetAside(const std::string& reason, const T_Rebuild& rebuild);
    // The rebuild given when it was made.
    const T_Rebuild& Rebuild() const { return m_rebuild; }
    // The copy was read back from the file after a write that did not reach it.
    virtual void Reloaded() {}

private:
    static TClassStatics statics;

    // Opens and locks the file at the path and reads its size; false, and not open, on failure.
    bool OpenLocked();
    // Where a set-aside makes the new partition before it takes the path.
    std::string MadeName() const { return m_path + ".new"; }
    // Empties the file and fills it with the erased partition.
    bool Recreate();
    // Reads the whole file into the image; false on a read error.
    bool LoadImage();
    // A write did not reach the file: the copy is read back from it, and the next Sync fails.
    void WriteFailed();
    // The copy read back from the file; closed when that fails.
    void ReadBack();
    // Notes bytes from..to of the copy as not yet in the file.
    void Changed(std::size_t from, std::size_t to);

    std::string m_path;
    std::string m_keptAs;
    T_Rebuild m_rebuild;
    int m_fd{-1};
    unsigned long m_fileSize{0};
    unsigned long m_size;
    // The file's bytes while open, and the position reads and writes start from.
    std::vector<unsigned char> m_image;
    long m_position{0};
    // Between BeginWrites and EndWrites: the part of the copy not yet in the file.
    bool m_deferred{false};
    bool m_writeFailed{false};
    std::size_t m_changedFrom{0};
    std::size_t m_changedTo{0};
};

// Tagged records of a fixed length in a partition, with the rules of flash: a record
// goes into an erased slot after the last valid one, invalidating only clears its valid
// byte, and only erasing the whole partition frees space. Slot k starts at
// k * (record length + 3): tag (16 bits, little-endian), valid byte (0xFF valid, 0x00
// invalidated), record. Slot numbers are the results; -1 means none.
class TFlashEntry : public TFlash
{
public:
    static constexpr const char* className = "TFlashEntry";

    // Where the entries end. FirstErased: at the first erased slot, as a partition written only
    // by adding after its last entry and erasing whole is. Bytes written past it are then what
    // an erase whose write was cut short left: the next entry would join them to the partition,
    // so they are erased when found (when opened, and when read back after a failed write), and
    // the partition closed where that fails. Anywhere: entries may follow erased slots (a
    // rolling buffer's), and are kept.
    enum class T_End
    {
        Anywhere,
        FirstErased,
    };

    // A partition whose first slot holds neither an erased slot nor an entry of this tag is
    // set aside, as is a file of another size; the new partition begins with the valid entries
    // of the tag that still read in it (up to where its entries end), in their order.
    TFlashEntry(const char* path, std::uint16_t tag, std::uint8_t recordLength, unsigned long size,
                T_End end = T_End::Anywhere);
    ~TFlashEntry() override = default;

    // Whether a valid entry's record reads as one of its owner's.
    using T_RecordCheck = std::function<bool(const unsigned char* record)>;

    // Adds the valid entries of the tag found in the file (one set aside) that the check
    // passes, in their order, as far as they fit, and syncs them; the count added.
    [[nodiscard]] int TakeEntriesFrom(const std::string& file, const T_RecordCheck& sound = {});
    void DiscardWrites() override;
    // Sets the partition aside as a damaged first slot does when any slot holds neither an
    // erased slot nor an entry of this tag (a valid byte other than 0xFF or 0 among them), or
    // a valid entry whose record the check refuses; whether it did. The new partition begins
    // with only the entries the check passes. A set-aside that fails leaves the partition closed.
    enum class T_Judged
    {
        Sound,       // nothing damaged, or nothing to judge (not open, or set aside already)
        SetAside,    // damaged, and the new partition holds what still read
        NotSetAside, // damaged, and it could not be set aside: closed
    };
    [[nodiscard]] T_Judged SetAsideIfDamaged(const T_RecordCheck& sound = {});
    // Opens a partition that could not be opened before, judged as when it was made and by
    // SetAsideIfDamaged; false when it was open already or still cannot be opened.
    bool Reopen(const T_RecordCheck& sound = {});

    int MaxEntries() const;
    // The record of a valid entry (position after its slot), or null.
    const unsigned char* GetEntry(int n);
    // Overwrites part of a valid entry's record; the part must end before the record's
    // last byte (offset + count < record length).
    [[nodiscard]] bool UpdateEntry(int n, int offset, const unsigned char* data, unsigned char count);
    // The first invalidated or foreign slot.
    int FirstDirtyEntry();
    int FirstEntry();
    // The next valid entry after the position; an erased slot ends the written area.
    int NextEntry();
    int LastEntry();
    // Marks entry n deleted; -1 marks every entry deleted. False for a slot of another tag.
    [[nodiscard]] bool Invalidate(int n);
    // Writes the first min(count, record length) bytes as a new entry; -1 when full.
    [[nodiscard]] int AddEntry(const unsigned char* data, unsigned char count);
    // The record last read or written.
    unsigned char* CurrEntry() { return m_record.data(); }
    // Where the next entry goes (position at its start), or -1.
    int FreeEntry();
    // Slots from the free slot to the end, 0 when none; the position is kept.
    int EntriesLeft();
    void Erase();

    std::uint16_t Tag() const { return m_tag; }
    std::uint8_t RecordLength() const { return m_recordLength; }

protected:
    void Reloaded() override;

private:
    enum class T_Slot
    {
        Erased,
        Valid,
        Invalidated,
        Foreign
    };

    long SlotOffset(int slot) const { return static_cast<long>(slot) * (m_recordLength + 3); }
    bool ReadHeader(int slot, std::uint16_t& tag, std::uint8_t& valid);
    T_Slot Examine(int slot);
    // Reads the slot's record into the record buffer; the position is after the slot.
    void ReadRecord(int slot);
    int PreviousValid(int slot);
    // The first slot whose header no slot of this tag has, -1 when none.
    int DamagedSlot(const T_RecordCheck& sound);
    // A first slot that is neither erased nor one of this tag sets the file aside; one that
    // cannot be read has the partition erased.
    void JudgeFirstSlot();
    // The valid entries of the tag in the bytes that the check passes, slot after slot, up to
    // where the entries end.
    static std::vector<unsigned char> ValidEntries(const std::vector<unsigned char>& bytes, std::uint16_t tag,
                                                   std::uint8_t recordLength, T_End end,
                                                   const T_RecordCheck& sound);
    // Erases what lies written past the first erased slot (see T_End); closes the partition
    // where that fails.
    void EraseRemains();

    T_End m_end;
    std::uint16_t m_tag;
    std::uint8_t m_recordLength;
    std::vector<unsigned char> m_record;
    // -1 none, -2 not yet determined.
    int m_first{-2};
    int m_last{-2};
};

// One byte string kept in a partition as a chain of entries. A new string follows the
// old, invalidated one until the space runs out; then the partition is erased.
class TFlashFile : public TFlashEntry
{
public:
    static constexpr const char* className = "TFlashFile";

    TFlashFile(const char* path, std::uint16_t tag, std::uint8_t recordLength, unsigned long size);

    // Returns the number of bytes stored: count, unless the string is larger than the
    // partition.
    [[nodiscard]] int Write(const unsigned char* data, int count);
    // Copies the stored string from the first entry on, at most count bytes; returns
    // count even when fewer were stored (the rest of the buffer is left as it was).
    int Read(unsigned char* buffer, int count);
};

} // namespace KovLibrary
