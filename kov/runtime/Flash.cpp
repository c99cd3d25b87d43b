/*
 * Keeps fixed-size partitions in ordinary files, each held under an exclusive lock and mirrored in
 * a memory image that serves the reads. Writes go to the file and the image, or between
 * BeginWrites and EndWrites to the image alone, whose changed range is then written in one go. On
 * top of that the partition is divided into slots of tag, valid byte and record, which are
 * appended, invalidated by zeroing the valid byte and walked by way of the shared position. A file
 * whose size or slots do not fit is kept under a numbered name and replaced by a new one holding
 * the entries still valid. The last class stores one byte string as a run of such entries.
 */
#include "kov/runtime/Flash.h"

#include "kov/console/Console.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace KovLibrary
{

TClassStatics TFlash::statics{TFlash::className};

namespace
{
// Erasing fills with FF bytes, so an erased slot reads as this tag with valid byte FF. A
// partition's own tag has to differ from it, or its entries would pass for erased slots.
constexpr std::uint16_t erasedTag = 0xFFFF;
constexpr std::uint8_t erasedByte = 0xFF;

// Positioned writes leave the descriptor's offset unused, as the partition keeps its own position.
// A short write goes on where it stopped; a count of 0 succeeds without a call.
bool WriteAll(int fd, const unsigned char* data, std::size_t count, off_t offset)
{
    while (count > 0)
    {
        const ssize_t n = ::pwrite(fd, data, count, offset);
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}
} // namespace

// The rebuild function is stored before Open runs, because Open may have to set the file aside at
// once. A failed Open leaves the object closed, and its calls then report failure.
TFlash::TFlash(const char* path, unsigned long size, T_Rebuild rebuild)
    : TBaseClass(className), m_path(path ? path : ""), m_rebuild(std::move(rebuild)), m_size(size)
{
    statics.Enter();
    SetInstanceName(m_path.c_str());
    Open();
}

TFlash::~TFlash()
{
    Close();
    statics.Leave();
}

// The size decides what follows the lock: a larger file is set aside, an equal one is loaded as it
// is, and a smaller one is set aside if it holds any byte other than FF and otherwise erased to
// full size.
bool TFlash::Open()
{
    if (IsOpen())
        return true;
    if (!OpenLocked())
        return false;
    TConsole* console = pConsole();
    // A set-aside stopped before its rename: the old file, still in place, holds all it held.
    if (const std::string made = MadeName();
        ::access(made.c_str(), F_OK) == 0 && ::unlink(made.c_str()) == 0 && console)
        console->Print(1, "Flash partition %s: %s left by a set-aside that did not end, removed\n",
                       m_path.c_str(), made.c_str());
    char reason[96];
    // Read only once its size is known to be no more than a partition's: what lies past that
    // is not ours to judge (nor to hold in memory), so the file is kept aside whole.
    if (m_fileSize > m_size)
    {
        std::snprintf(reason, sizeof reason, " has %lu bytes instead of %lu", m_fileSize, m_size);
        return SetAside(reason, m_rebuild);
    }
    if (!LoadImage())
    {
        if (console)
            console->Print(1, "Flash partition %s cannot be read: %s\n", m_path.c_str(),
                           std::strerror(errno));
        // Closed after the message, since closing may change the errno it reports.
        Close();
        return false;
    }
    m_position = 0;
    if (m_fileSize == m_size)
        return true;
    // Written bytes in a file of another size (one cut short) may still be entries.
    if (std::any_of(m_image.begin(), m_image.end(), [](unsigned char byte) { return byte != erasedByte; }))
    {
        std::snprintf(reason, sizeof reason, " has %lu bytes instead of %lu", m_fileSize, m_size);
        return SetAside(reason, m_rebuild);
    }
    // A file just created comes here with 0 bytes, as does a short one that holds nothing but FF
    // bytes.
    if (console)
        console->Print(1, "Flash partition %s has %lu bytes instead of %lu: erased\n", m_path.c_str(),
                       m_fileSize, m_size);
    return Recreate();
}

bool TFlash::OpenLocked()
{
    // Creates the file when it is missing. The lock is asked for without waiting, so a partition
    // open elsewhere makes this fail at once.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    TConsole* console = pConsole();
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (console)
            console->Print(1, "Flash partition %s cannot be opened: %s\n", m_path.c_str(),
                           std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Taken over only with the lock held, so an open partition is a locked one.
    m_fd = fd;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
    {
        // A size that cannot be read is no reason to erase the partition.
        if (console)
            console->Print(1, "Flash partition %s cannot be sized: %s\n", m_path.c_str(),
                           std::strerror(errno));
        Close();
        return false;
    }
    m_fileSize = static_cast<unsigned long>(info.st_size);
    return true;
}

// If the process stops between the truncation and the end of the erase, the file is short and
// holds only FF bytes, which the next Open brings back here.
bool TFlash::Recreate()
{
    if (::ftruncate(m_fd, 0) != 0 || !Erase(0))
    {
        Close();
        return false;
    }
    m_fileSize = m_size;
    return true;
}

std::vector<std::string> TFlash::KeptFiles(const std::string& path)
{
    std::vector<std::pair<unsigned long, std::string>> numbered;
    const std::string folder = TFileReplacement::FolderOf(path);
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so a bare name is used
    // whole.
    const std::string prefix = path.substr(path.find_last_of('/') + 1) + ".kept";
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            const char* name = entry->d_name;
            if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
                continue;
            const char* digits = name + prefix.size();
            char* end = nullptr;
            const unsigned long n = std::strtoul(digits, &end, 10);
            // strtoul would also take leading spaces, signs and zeros, so the first character has
            // to be 1 to 9 and nothing may follow the digits. Thus ".kept7" counts, while
            // ".kept07" and ".kept7x" do not.
            if (*digits >= '1' && *digits <= '9' && *end == 0)
                numbered.emplace_back(n, folder + "/" + name);
        }
        ::closedir(dir);
    }
    // Sorted by number and not by name, so that ".kept10" comes after ".kept9" and the last one is
    // the newest.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> files;
    for (auto& [n, name] : numbered)
        files.push_back(std::move(name));
    return files;
}

// On success the object is open on the new file, with its image loaded and the position at 0. On
// failure it is closed and the old file stays at its path.
bool TFlash::SetAside(const std::string& reason, const T_Rebuild& rebuild)
{
    TConsole* console = pConsole();
    // Made whole beside the old file, and only then put in its place: until the rename, the
    // old file holds all it held; after, the new one holds every entry taken from it.
    std::vector<unsigned char> old(m_size);
    // At most a partition's size is read, even from a larger file. What lies past it survives
    // through the hard link made below, which keeps the whole file.
    const long read = TFileReplacement::ReadAt(m_fd, old.data(), old.size(), 0);
    if (read < 0)
    {
        if (console)
            console->Print(0, "Flash partition %s%s and cannot be read: not opened\n", m_path.c_str(),
                           reason.c_str());
        Close();
        return false;
    }
    // Cut to the bytes really read, so that the rebuild function does not take the buffer's zeros
    // for content of a short file.
    old.resize(static_cast<std::size_t>(read));
    std::vector<unsigned char> image = rebuild ? rebuild(old) : std::vector<unsigned char>{};
    image.resize(m_size, erasedByte);

    // Numbered past every one kept before, so that the newest are the highest.
    unsigned long next = 1;
    const std::vector<std::string> before = KeptFiles(m_path);
    // The 5 skips the letters of ".kept". With 1, 2 and 9 kept, the next number is 10; gaps are
    // not filled, as that would break the order by age.
    if (!before.empty())
        next = std::strtoul(before.back().c_str() + before.back().rfind(".kept") + 5, nullptr, 10) + 1;
    std::string kept;
    // A hard link never takes a name that is there already, as a rename would.
    for (unsigned tries = 0; tries < 1000 && kept.empty(); ++tries, ++next)
    {
        // A name already taken moves on to the next number; any other error ends the search with
        // kept empty, which makes the replacement below fail.
        const std::string name = m_path + ".kept" + std::to_string(next);
        if (::link(m_path.c_str(), name.c_str()) == 0)
            kept = name;
        else if (errno != EEXIST)
            break;
    }
    const std::string made = MadeName();
    int fd = -1;
    // The order matters: the old file gets its second name before the rename takes its first, and
    // the new file is locked, written and synced before it appears at the path. The lock stays
    // with the descriptor through the rename.
    const bool replaced =
        !kept.empty() && (fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) >= 0 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, image.data(), image.size(), 0) &&
        ::fsync(fd) == 0 && ::rename(made.c_str(), m_path.c_str()) == 0;
    if (!replaced)
    {
        if (fd >= 0)
        {
            ::close(fd);
            ::unlink(made.c_str());
        }
        // The old file still has its own path here, so dropping the second name loses nothing.
        if (!kept.empty())
            ::unlink(kept.c_str());
        if (console)
            console->Print(0, "Flash partition %s%s and cannot be kept aside: not opened\n", m_path.c_str(),
                           reason.c_str());
        Close();
        return false;
    }
    if (console)
        console->Print(1, "Flash partition %s%s: kept as %s\n", m_path.c_str(), reason.c_str(), kept.c_str());
    // SetAsideIfDamaged looks at this name to leave a partition alone that has been set aside
    // once.
    m_keptAs = kept;
    // Close gives up the old file's descriptor and clears the image and position, so the new ones
    // are put in after it.
    Close();
    m_fd = fd;
    m_image = std::move(image);
    m_fileSize = m_size;
    m_position = 0;
    // Not on the disk, the rename may be undone by a power cut: the old file is then set aside again.
    if (!TFileReplacement::SyncFolder(TFileReplacement::FolderOf(m_path)) && console)
        console->Print(0, "Flash partition %s cannot be synced with its folder after its set-aside\n",
                       m_path.c_str());
    // The oldest go past a few: this one is the newest, and a start needs no other.
    const std::vector<std::string> all = KeptFiles(m_path);
    // Written as a sum because the sizes are unsigned and a subtraction would wrap when few files
    // are kept. If keptBound were 3, five kept files would lose the first two.
    for (std::size_t n = 0; n + keptBound < all.size(); ++n)
        if (all[n] != kept)
            ::unlink(all[n].c_str());
    return true;
}

bool TFlash::Sync()
{
    // A write that failed since the last sync is not on the disk, whatever fsync says; the
    // writes gathered are ended first, so that their failure is told by this sync alone.
    const bool ended = IsOpen() && EndWrites();
    // Read after EndWrites, which may set the flag itself, and cleared whatever fsync answers. One
    // failed write thus fails one Sync and not the ones after it.
    const bool written = !std::exchange(m_writeFailed, false);
    return ended && ::fsync(m_fd) == 0 && written;
}

bool TFlash::LoadImage()
{
    // Every read is served from the image; the exclusive lock keeps it the file's.
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0)
        return false;
    // Sized by the file as it is now and not by m_size, since a write past the end may have made
    // it longer.
    m_image.assign(static_cast<std::size_t>(info.st_size), 0);
    const long read = TFileReplacement::ReadAt(m_fd, m_image.data(), m_image.size(), 0);
    m_image.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
    return read >= 0;
}

// May be called on a closed partition, where it does nothing more than reset the members.
void TFlash::Close()
{
    // The writes gathered need the descriptor, so they are ended first. If that fails and the file
    // cannot be read back, ReadBack calls Close again; m_deferred is cleared by then, so the inner
    // call does not come back here.
    if (!EndWrites())
        statics.Print(0, "%s: the writes begun cannot be made before it closes\n", m_path.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_image.clear();
    m_position = 0;
}

// A second call while writes are being gathered changes nothing, so calls do not nest: the first
// EndWrites ends them all.
void TFlash::BeginWrites()
{
    if (!IsOpen() || m_deferred)
        return;
    m_deferred = true;
    // An end no greater than the start stands for no change.
    m_changedFrom = m_changedTo = 0;
}

bool TFlash::EndWrites()
{
    if (!m_deferred)
        return true;
    // Cleared before the write, because a failure can lead through ReadBack to Close, which calls
    // EndWrites again.
    m_deferred = false;
    if (m_changedFrom >= m_changedTo)
        return true;
    // One range covers all changes, so bytes between two of them are written too, with the values
    // the file already has. Changes at 0 to 3 and 32 to 35 write 35 bytes from 0.
    if (WriteAll(m_fd, m_image.data() + m_changedFrom, m_changedTo - m_changedFrom,
                 static_cast<off_t>(m_changedFrom)))
        return true;
    WriteFailed();
    return false;
}

// Part of the write may have reached the file, so the image is read again instead of being undone
// from memory. The flag makes the next Sync fail.
void TFlash::WriteFailed()
{
    m_writeFailed = true;
    ReadBack();
}

void TFlash::ReadBack()
{
    // Written from, a copy that is not the file's would overwrite entries only the file holds.
    if (!LoadImage())
    {
        statics.Print(0, "%s cannot be read back after a write that did not reach it: closed\n",
                      m_path.c_str());
        Close();
    }
    // Called after a failed reload as well, so that slot numbers found in the old image are
    // forgotten either way.
    Reloaded();
}

void TFlash::DiscardWrites()
{
    if (!m_deferred)
        return;
    // Cleared first, so that a Close reached from ReadBack does not write out what is being
    // discarded.
    m_deferred = false;
    if (m_changedFrom < m_changedTo)
        ReadBack();
}

// The view points into m_image and holds until the image is resized or loaded again, which a
// further write can cause.
std::span<const unsigned char> TFlash::PendingBytes() const
{
    if (!m_deferred || m_changedFrom >= m_changedTo)
        return {};
    return {m_image.data() + m_changedFrom, m_changedTo - m_changedFrom};
}

void TFlash::Changed(std::size_t from, std::size_t to)
{
    // An empty range is replaced and not merged, since its 0 would pull the start down to the
    // beginning of the partition. After that 10 to 13 and 40 to 43 become 10 to 43; the end is
    // exclusive.
    if (m_changedFrom >= m_changedTo)
    {
        m_changedFrom = from;
        m_changedTo = to;
        return;
    }
    m_changedFrom = std::min(m_changedFrom, from);
    m_changedTo = std::max(m_changedTo, to);
}

bool TFlash::Erase(int)
{
    if (!IsOpen())
        return false;
    // While writes are gathered the erase changes the image alone and marks the whole partition as
    // changed, so DiscardWrites can still take it back.
    if (m_deferred)
    {
        m_image.assign(m_size, erasedByte);
        Changed(0, m_size);
        m_position = 0;
        return true;
    }
    // Exactly the partition size, so that a size that is no multiple of 256 does not
    // grow the file into another size.
    const std::vector<unsigned char> erased(m_size, erasedByte);
    const bool written = WriteAll(m_fd, erased.data(), erased.size(), 0);
    // The image follows only a complete write. After a failed one it is loaded from the file,
    // which may be partly erased.
    if (written)
        m_image.assign(erased.begin(), erased.end());
    else
        WriteFailed();
    m_position = 0;
    return written;
}

// Moves the object's own position, on which Read, Write and NextEntry depend. It may go past the
// end: a read there gives 0 bytes, and a write fills the gap with zeros. Seek(0, SEEK_CUR) is how
// the other methods ask for the position, with -1 when closed.
long TFlash::Seek(long offset, int origin)
{
    if (!IsOpen())
        return -1;
    long base = 0;
    if (origin == SEEK_CUR)
        base = m_position;
    else if (origin == SEEK_END)
        base = static_cast<long>(m_image.size());
    else if (origin != SEEK_SET)
        return -1;
    if (offset < 0 && base + offset < 0)
        return -1;
    m_position = base + offset;
    return m_position;
}

// A negative position means to go on from the current one. The position moves by the bytes read,
// which near the end are fewer than asked for.
int TFlash::Read(unsigned char* buffer, int count, int position, int)
{
    if (!IsOpen())
        return -1;
    if (position >= 0 && Seek(position, SEEK_SET) < 0)
        return 0;
    if (!buffer)
        return 0;
    const int done = ReadAt(buffer, count, m_position);
    m_position += done;
    return done;
}

// Leaves the position alone, so headers can be looked at in the middle of a walk. With 100 bytes
// in the image, 20 asked for at 90 give 10.
int TFlash::ReadAt(unsigned char* buffer, int count, long offset) const
{
    if (!IsOpen())
        return -1;
    if (count <= 0 || offset < 0 || static_cast<unsigned long>(offset) >= m_image.size())
        return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), m_image.size() - offset);
    std::memcpy(buffer, m_image.data() + offset, n);
    return static_cast<int>(n);
}

int TFlash::Write(const unsigned char* data, int count, int position, int)
{
    if (!IsOpen())
        return -1;
    if (position >= 0 && Seek(position, SEEK_SET) < 0)
        return 0;
    // Gathered writes reach memory only and so are never short; whether they get to the file is
    // told by EndWrites or Sync.
    if (m_deferred)
    {
        if (!data || count <= 0)
            return 0;
        const std::size_t from = static_cast<std::size_t>(m_position);
        const std::size_t end = from + static_cast<std::size_t>(count);
        if (end > m_image.size())
            m_image.resize(end, 0);
        std::memcpy(m_image.data() + from, data, static_cast<std::size_t>(count));
        Changed(from, end);
        m_position += count;
        return count;
    }
    int done = 0;
    while (data && done < count)
    {
        const ssize_t n = ::pwrite(m_fd, data + done, static_cast<std::size_t>(count - done),
                                   static_cast<off_t>(m_position + done));
        if (n <= 0)
            break;
        done += static_cast<int>(n);
    }
    // The caller sees the short count, and the next Sync fails as well.
    if (done < count)
        m_writeFailed = true;
    // The image takes over just the bytes that reached the file, so the two agree after a partial
    // write too.
    if (done > 0)
    {
        // Past the end the file grows, with zeros in a gap.
        const std::size_t end = static_cast<std::size_t>(m_position) + static_cast<std::size_t>(done);
        if (end > m_image.size())
            m_image.resize(end, 0);
        std::memcpy(m_image.data() + m_position, data, static_cast<std::size_t>(done));
        m_position += done;
    }
    return done;
}

// The lambda captures plain values and not this, because the base constructor may call it while
// this class's members do not exist yet. It checks no records; SetAsideIfDamaged does so later
// with the caller's check.
TFlashEntry::TFlashEntry(const char* path, std::uint16_t tag, std::uint8_t recordLength, unsigned long size,
                         T_End end)
    : TBaseClass(className), TFlash(path, size,
                                    [tag, recordLength, end](const std::vector<unsigned char>& old)
                                    { return ValidEntries(old, tag, recordLength, end, {}); }),
      m_end(end), m_tag(tag), m_recordLength(recordLength), m_record(recordLength, erasedByte)
{
    JudgeFirstSlot();
    EraseRemains();
}

// Packs the valid slots together from the start, byte for byte, and drops invalidated and foreign
// ones. With a record length of 13 a slot takes 16 bytes, so of 40 bytes the slots at 0 and 16 are
// looked at and the last 8 ignored.
std::vector<unsigned char> TFlashEntry::ValidEntries(const std::vector<unsigned char>& bytes,
                                                     std::uint16_t tag, std::uint8_t recordLength, T_End end,
                                                     const T_RecordCheck& sound)
{
    const std::size_t slotSize = recordLength + 3u;
    std::vector<unsigned char> entries;
    for (std::size_t at = 0; at + slotSize <= bytes.size(); at += slotSize)
    {
        const unsigned char* slot = bytes.data() + at;
        // With the other ending an erased slot is passed over, as its tag does not match, and the
        // entries behind it are still taken.
        if (end == T_End::FirstErased && (slot[0] | slot[1] << 8) == erasedTag && slot[2] == erasedByte)
            break;
        if ((slot[0] | slot[1] << 8) == tag && slot[2] == erasedByte && (!sound || sound(slot + 3)))
            entries.insert(entries.end(), slot, slot + slotSize);
    }
    return entries;
}

// Where entries end at the first erased slot, an entry added there would join old bytes behind it
// to the list again. So everything from that slot to the end of the partition is made FF,
// including a tail too short for a slot.
void TFlashEntry::EraseRemains()
{
    if (m_end != T_End::FirstErased || !IsOpen())
        return;
    int end = 0;
    while (end < MaxEntries() && Examine(end) != T_Slot::Erased)
        ++end;
    if (end >= MaxEntries())
        return;
    const long from = SlotOffset(end);
    std::vector<unsigned char> rest(PartitionSize() - static_cast<unsigned long>(from));
    const int read = ReadAt(rest.data(), static_cast<int>(rest.size()), from);
    if (read == static_cast<int>(rest.size()) &&
        std::all_of(rest.begin(), rest.end(), [](unsigned char byte) { return byte == erasedByte; }))
        return;
    std::fill(rest.begin(), rest.end(), erasedByte);
    // The write moves the position, so it is put back for a caller in the middle of a walk.
    const long position = Seek(0, SEEK_CUR);
    const bool erased = Write(rest.data(), static_cast<int>(rest.size()), static_cast<int>(from), 0) ==
                        static_cast<int>(rest.size());
    Seek(position, SEEK_SET);
    if (TConsole* console = pConsole())
        console->Print(0,
                       "Flash partition %s holds written bytes past slot %d, where its entries end (an "
                       "erase cut short): %s\n",
                       InstanceName(), end, erased ? "erased" : "they cannot be erased, closed");
    // Left open, the partition could bring old entries back with the next one added.
    if (!erased)
        Close();
}

bool TFlashEntry::Reopen(const T_RecordCheck& sound)
{
    if (IsOpen() || !Open())
        return false;
    // In both members -2 means not looked for yet, -1 that there is no entry, and 0 or more is the
    // slot.
    m_first = m_last = -2;
    JudgeFirstSlot();
    EraseRemains();
    return SetAsideIfDamaged(sound) != T_Judged::NotSetAside && IsOpen();
}

// Runs right after opening, before any entry is used. An invalidated first slot is ours but
// settles nothing, so m_first stays unknown and FirstEntry searches for it.
void TFlashEntry::JudgeFirstSlot()
{
    std::uint16_t slotTag = 0;
    std::uint8_t valid = 0;
    const bool read = MaxEntries() > 0 && ReadHeader(0, slotTag, valid);
    const bool ours = read && slotTag == m_tag && (valid == erasedByte || valid == 0);
    // An erased first slot means an empty partition, which FirstEntry and LastEntry can then
    // report without a scan.
    if (read && slotTag == erasedTag && valid == erasedByte)
        m_first = m_last = -1;
    else if (ours && valid == erasedByte)
        m_first = 0;
    else if (read && !ours)
    {
        // Another program's file or one damaged byte: either way not ours to erase.
        char reason[96];
        if (slotTag == m_tag)
            std::snprintf(reason, sizeof reason, ": first slot holds tag %u with valid byte %02X", slotTag,
                          valid);
        else
            std::snprintf(reason, sizeof reason, ": first slot holds tag %u, valid %02X, not tag %u", slotTag,
                          valid, m_tag);
        // The rebuilt file has its entries in other slots, so they have to be looked for again.
        if (SetAside(reason, Rebuild()))
            m_first = m_last = -2;
    }
    else if (!read)
        Erase();
}

// Goes on past erased slots to the end of the partition. A valid byte other than FF or 00 is
// damage, for instance 7F. Records are checked only in valid slots and only when a check is given.
int TFlashEntry::DamagedSlot(const T_RecordCheck& sound)
{
    std::vector<unsigned char> record(m_recordLength);
    for (int slot = 0; slot < MaxEntries(); ++slot)
    {
        std::uint16_t tag = 0;
        std::uint8_t valid = 0;
        if (!ReadHeader(slot, tag, valid))
            return -1;
        const bool erased = tag == erasedTag && valid == erasedByte;
        if (!erased && (tag != m_tag || (valid != erasedByte && valid != 0)))
            return slot;
        if (!erased && valid == erasedByte && sound &&
            (ReadAt(record.data(), m_recordLength, SlotOffset(slot) + 3) != m_recordLength ||
             !sound(record.data())))
            return slot;
    }
    return -1;
}

TFlashEntry::T_Judged TFlashEntry::SetAsideIfDamaged(const T_RecordCheck& sound)
{
    // A partition set aside once by this object is not judged again, and counts as sound.
    if (!IsOpen() || !KeptAs().empty())
        return T_Judged::Sound;
    const int damaged = DamagedSlot(sound);
    if (damaged < 0)
        return T_Judged::Sound;
    std::uint16_t tag = 0;
    std::uint8_t valid = 0;
    ReadHeader(damaged, tag, valid);
    char reason[96];
    // With the header in order, it was the record check that failed.
    if (tag == m_tag && valid == erasedByte)
        std::snprintf(reason, sizeof reason, ": slot %d holds a record that does not read", damaged);
    else
        std::snprintf(reason, sizeof reason, ": slot %d holds tag %u with valid byte %02X", damaged, tag,
                      valid);
    // This rebuild applies the caller's check, so the damaged record itself is left out of the new
    // file. The references it captures live until SetAside returns.
    if (!SetAside(reason, [this, &sound](const std::vector<unsigned char>& old)
                  { return ValidEntries(old, m_tag, m_recordLength, m_end, sound); }))
        return T_Judged::NotSetAside;
    m_first = m_last = -2;
    return T_Judged::SetAside;
}

int TFlashEntry::TakeEntriesFrom(const std::string& file, const T_RecordCheck& sound)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::size_t slotSize = m_recordLength + 3u;
    std::vector<unsigned char> slot(slotSize);
    int taken = 0;
    // Gathers the entries so that the Sync below writes them in one go instead of one by one.
    BeginWrites();
    // Only a partition's slots: a file set aside for its size may hold anything past them.
    for (off_t at = 0; at + static_cast<off_t>(slotSize) <= static_cast<off_t>(PartitionSize());
         at += static_cast<off_t>(slotSize))
    {
        // A file shorter than a partition ends here.
        if (::pread(fd, slot.data(), slotSize, at) != static_cast<ssize_t>(slotSize))
            break;
        if ((slot[0] | slot[1] << 8) != m_tag || slot[2] != erasedByte || (sound && !sound(slot.data() + 3)))
            continue;
        // Stops at the first entry that finds no room; those added before it stay and are counted.
        if (AddEntry(slot.data() + 3, m_recordLength) < 0)
            break;
        ++taken;
    }
    // On the disk before a start goes on: the file set aside holds them no longer once removed.
    if (!Sync() && pConsole())
        pConsole()->Print(0, "Flash partition %s cannot be synced after taking entries from %s\n",
                          InstanceName(), file.c_str());
    ::close(fd);
    if (TConsole* console = pConsole())
        console->Print(1, "Flash partition %s: %d entries taken from %s\n", InstanceName(), taken,
                       file.c_str());
    return taken;
}

void TFlashEntry::DiscardWrites()
{
    TFlash::DiscardWrites();
    // The entries found are those of the discarded copy.
    m_first = m_last = -2;
}

// Rounds down, so bytes left after the last whole slot hold no entry: 100 bytes with slots of 16
// make 6 slots and leave 4.
int TFlashEntry::MaxEntries() const
{
    return static_cast<int>(PartitionSize() / (m_recordLength + 3u));
}

bool TFlashEntry::ReadHeader(int slot, std::uint16_t& tag, std::uint8_t& valid)
{
    if (slot < 0 || slot >= MaxEntries() || !IsOpen())
        return false;
    unsigned char header[3];
    const bool read = ReadAt(header, 3, SlotOffset(slot)) == 3;
    // The tag is stored low byte first: the bytes 34 12 read as 1234 in hexadecimal.
    tag = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    valid = header[2];
    return read;
}

// A slot out of range or unreadable counts as foreign, so it is neither read as an entry nor taken
// as free. With the partition's own tag, any valid byte other than FF counts as invalidated.
TFlashEntry::T_Slot TFlashEntry::Examine(int slot)
{
    std::uint16_t tag = 0;
    std::uint8_t valid = 0;
    if (!ReadHeader(slot, tag, valid))
        return T_Slot::Foreign;
    if (tag == erasedTag && valid == erasedByte)
        return T_Slot::Erased;
    if (tag == m_tag)
        return valid == erasedByte ? T_Slot::Valid : T_Slot::Invalidated;
    return T_Slot::Foreign;
}

void TFlashEntry::ReadRecord(int slot)
{
    // Besides filling m_record this leaves the position just behind the record, at the next slot,
    // from which NextEntry goes on.
    Read(m_record.data(), m_recordLength, static_cast<int>(SlotOffset(slot) + 3), 0);
}

// The pointer leads to the one shared record buffer, and the next entry read or added overwrites
// what it shows.
const unsigned char* TFlashEntry::GetEntry(int n)
{
    if (Examine(n) != T_Slot::Valid)
        return nullptr;
    ReadRecord(n);
    return m_record.data();
}

bool TFlashEntry::UpdateEntry(int n, int offset, const unsigned char* data, unsigned char count)
{
    if (!data || offset < 0 || offset + count >= m_recordLength || Examine(n) != T_Slot::Valid)
        return false;
    ReadRecord(n);
    std::memcpy(m_record.data() + offset, data, count);
    // The position stands behind the record now. The write would leave it inside the slot, so it
    // is put back for NextEntry.
    const long end = Seek(0, SEEK_CUR);
    const bool written = Write(data, count, static_cast<int>(SlotOffset(n) + 3 + offset), 0) == count;
    Seek(end, SEEK_SET);
    return written;
}

// Also reads the slot found into m_record and moves the position, so FreeEntry has to seek again
// afterwards.
int TFlashEntry::FirstDirtyEntry()
{
    for (int slot = 0; slot < MaxEntries(); ++slot)
    {
        const T_Slot kind = Examine(slot);
        if (kind == T_Slot::Invalidated || kind == T_Slot::Foreign)
        {
            ReadRecord(slot);
            return slot;
        }
    }
    return -1;
}

int TFlashEntry::FirstEntry()
{
    if (m_first >= 0)
    {
        // Even with the slot known the record is read again, as this also sets the position from
        // which NextEntry starts.
        ReadRecord(m_first);
        return m_first;
    }
    if (m_first == -1)
        return -1;
    for (int slot = 0; slot < MaxEntries(); ++slot)
        if (Examine(slot) == T_Slot::Valid)
        {
            ReadRecord(slot);
            return m_first = slot;
        }
    return m_first = -1;
}

// Works from the position alone, so it follows whatever entry was read last. Invalidated and
// foreign slots are skipped, and the first erased slot ends the walk.
int TFlashEntry::NextEntry()
{
    const long position = Seek(0, SEEK_CUR);
    if (position < 0)
        return -1;
    const long slotSize = m_recordLength + 3;
    // Rounds up to a slot's start, because an entry written shorter than a record leaves the
    // position inside its slot. With slots of 16, position 16 gives slot 1 and position 20 gives
    // slot 2.
    int slot = static_cast<int>(position / slotSize) + (position % slotSize ? 1 : 0);
    for (; slot < MaxEntries(); ++slot)
    {
        const T_Slot kind = Examine(slot);
        if (kind == T_Slot::Valid)
        {
            ReadRecord(slot);
            return slot;
        }
        if (kind == T_Slot::Erased)
        {
            // Left at the erased slot, so that a further call ends here again.
            Seek(SlotOffset(slot), SEEK_SET);
            return -1;
        }
    }
    return -1;
}

int TFlashEntry::LastEntry()
{
    if (m_last >= 0)
    {
        ReadRecord(m_last);
        return m_last;
    }
    if (m_last == -1)
        return -1;
    int last = FirstEntry();
    if (last < 0)
        return m_last = -1;
    // The slot of the last entry found, which is the first plus their count as long as
    // the entries stand in consecutive slots.
    for (int next = NextEntry(); next >= 0; next = NextEntry())
        last = next;
    // The walk has moved the position on to where it ended, so the last record is read again to
    // bring the position back behind it.
    ReadRecord(last);
    return m_last = last;
}

// Looks no further back than m_first, which has to be up to date when this is called.
int TFlashEntry::PreviousValid(int slot)
{
    for (int s = slot - 1; s >= 0 && s >= m_first; --s)
        if (Examine(s) == T_Slot::Valid)
            return s;
    return -1;
}

bool TFlashEntry::Invalidate(int n)
{
    const long position = Seek(0, SEEK_CUR);
    if (n == -1)
    {
        bool all = true;
        // Each round clears the first valid slot and thereby moves m_first on, so the loop ends
        // once no entry is left or a write fails.
        for (int first = FirstEntry(); first >= 0 && all; first = FirstEntry())
            all = Invalidate(first);
        if (all)
            m_first = m_last = -1;
        Seek(position, SEEK_SET);
        return all;
    }
    std::uint16_t tag = 0;
    std::uint8_t valid = 0;
    if (!ReadHeader(n, tag, valid) || tag != m_tag)
        return false;
    const unsigned char cleared = 0;
    // Only the valid byte is cleared. Tag and record stay, and the slot remains taken until the
    // partition is erased or rebuilt.
    if (Write(&cleared, 1, static_cast<int>(SlotOffset(n) + 2), 0) != 1)
    {
        Seek(position, SEEK_SET);
        return false;
    }
    if (n == m_first)
    {
        // The search for the new first entry starts behind the slot just cleared.
        Seek(SlotOffset(n + 1), SEEK_SET);
        m_first = NextEntry();
    }
    // With entries in 0, 1 and 2, clearing 2 makes 1 the last. If 0 was the only entry, m_first is
    // already -1 and m_last takes that over; an unknown -2 passes on the same way.
    if (n == m_last)
        m_last = m_first >= 0 && m_first < n ? PreviousValid(n) : m_first;
    // Put back, so entries can be invalidated during a walk with NextEntry.
    Seek(position, SEEK_SET);
    return true;
}

int TFlashEntry::FreeEntry()
{
    const int last = LastEntry();
    if (last >= 0)
    {
        // Normally the slot right after the last entry. When that one was invalidated,
        // writing there would lose the new entry: the next erased slot takes it.
        for (int slot = last + 1; slot < MaxEntries(); ++slot)
            if (Examine(slot) == T_Slot::Erased)
            {
                Seek(SlotOffset(slot), SEEK_SET);
                return slot;
            }
        return -1;
    }
    // Without a valid entry, the first erased slot is taken.
    int erased = 0;
    while (erased < MaxEntries() && Examine(erased) != T_Slot::Erased)
        ++erased;
    if (erased >= MaxEntries())
        return -1;
    const int dirty = FirstDirtyEntry();
    // Written slots before the erased one are fine: with 0 to 2 invalidated and 3 erased, slot 3
    // is used. If the first written slot lies behind an erased one, no slot is given out.
    if (dirty > erased)
        return -1;
    Seek(SlotOffset(erased), SEEK_SET);
    return erased;
}

// Counts from the free slot to the end: with 256 slots and slot 10 free, 246 are left. The
// position is kept, but m_record may then hold the last entry.
int TFlashEntry::EntriesLeft()
{
    const long position = Seek(0, SEEK_CUR);
    const int free = FreeEntry();
    Seek(position, SEEK_SET);
    return free < 0 ? 0 : MaxEntries() - free;
}

// The data must not point into m_record, because FreeEntry may read the last entry over it.
int TFlashEntry::AddEntry(const unsigned char* data, unsigned char count)
{
    const int slot = FreeEntry();
    if (slot < 0)
        return -1;
    // Longer data is cut to a record. Shorter data leaves the rest of the slot erased: 5 bytes for
    // a record of 13 write 8 bytes with the header. Null data writes the header alone.
    const int n = data ? std::min<int>(count, m_recordLength) : 0;
    // Tag, the erased slot's valid byte as it stands, and the record in one write.
    unsigned char slotBytes[3 + 255];
    slotBytes[0] = static_cast<unsigned char>(m_tag & 0xFF);
    slotBytes[1] = static_cast<unsigned char>(m_tag >> 8);
    slotBytes[2] = erasedByte;
    // For null data n is 0, so the buffer serves merely as a pointer from which nothing is copied.
    std::copy_n(data ? data : slotBytes, n, slotBytes + 3);
    // On failure m_first and m_last stay as they were, so the slot is not counted as an entry.
    if (Write(slotBytes, 3 + n, static_cast<int>(SlotOffset(slot)), 0) != 3 + n)
        return -1;
    // Makes m_record show the entry as the slot now holds it, filler included.
    std::fill(m_record.begin(), m_record.end(), erasedByte);
    std::copy_n(data ? data : m_record.data(), n, m_record.begin());
    m_last = slot;
    if (m_first < 0)
        m_first = slot;
    return slot;
}

void TFlashEntry::Erase()
{
    // A failed erase leaves the entries as the file holds them, to be found again.
    if (TFlash::Erase(0))
        m_first = m_last = -1;
}

void TFlashEntry::Reloaded()
{
    m_first = m_last = -2;
    // Returns at once when the failed reload has closed the partition.
    EraseRemains();
}

TFlashFile::TFlashFile(const char* path, std::uint16_t tag, std::uint8_t recordLength, unsigned long size)
    : TBaseClass(className), TFlashEntry(path, tag, recordLength, size)
{
}

// Replaces the stored string with a new one cut into records. A count of 0 just invalidates the
// old string. The result is less than count when the entries run out of room or a write fails.
int TFlashFile::Write(const unsigned char* data, int count)
{
    const int length = RecordLength();
    if (!data || count < 0 || length == 0)
        return 0;
    // Rounded up: 30 bytes in records of 13 need (30 + 12) / 13 = 3 entries.
    const int needed = (count + length - 1) / length;
    // The space left is counted after the old string is invalidated, since an old string
    // that was invalidated before still takes its slots.
    // An old string left valid would be read before the new one.
    if (!Invalidate(-1))
        return 0;
    // Erasing loses nothing here, since the old string has been invalidated already, and it is put
    // off until its slots are needed.
    if (EntriesLeft() < needed)
        Erase();
    int stored = 0;
    while (stored < count)
    {
        // The last piece may be shorter than a record, whose rest then stays FF. A piece is at
        // most a record length, which fits in one byte.
        const int piece = std::min(length, count - stored);
        if (AddEntry(data + stored, static_cast<unsigned char>(piece)) < 0)
            break;
        stored += piece;
    }
    return stored;
}

// The string's length is not stored: the last record is copied with its FF filler if count reaches
// that far, and the buffer behind the last entry keeps what the caller had in it. The result is
// count either way.
int TFlashFile::Read(unsigned char* buffer, int count)
{
    if (!buffer || count <= 0)
        return count;
    int copied = 0;
    for (int entry = FirstEntry(); entry >= 0 && copied < count;)
    {
        const int n = std::min<int>(RecordLength(), count - copied);
        std::memcpy(buffer + copied, CurrEntry(), n);
        copied += n;
        // NextEntry replaces the current record, so it is called only while more bytes are wanted.
        if (copied < count)
            entry = NextEntry();
    }
    return count;
}

} // namespace KovLibrary
