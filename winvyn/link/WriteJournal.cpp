#include "winvyn/link/WriteJournal.h"

#include "kov/crypto/Crc.h"
#include "kov/runtime/FileReplacement.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// "WVJ1", the count of writes, each write (name length, name, offset, length, bytes), then the
// CRC-32 of all before it; numbers little-endian.
constexpr unsigned char magic[4] = {'W', 'V', 'J', '1'};
// A journal holds a few partitions' worth: anything larger is not one of ours.
constexpr std::size_t largestJournal = std::size_t{64} << 20;

void Put(std::vector<unsigned char>& to, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Reads the journal's fields in order; a read past the end leaves it not whole.
class TJournalReader
{
public:
    explicit TJournalReader(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    std::uint64_t Number(int bytes)
    {
        std::uint64_t value = 0;
        if (!Take(static_cast<std::size_t>(bytes)))
            return 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(m_bytes[m_at - static_cast<std::size_t>(bytes) + i])
                     << (8 * i);
        return value;
    }
    const unsigned char* Bytes(std::size_t count)
    {
        return Take(count) ? m_bytes.data() + m_at - count : nullptr;
    }
    std::size_t At() const { return m_at; }
    bool Whole() const { return m_whole; }

private:
    bool Take(std::size_t count)
    {
        m_whole = m_whole && count <= m_bytes.size() - m_at;
        if (m_whole)
            m_at += count;
        return m_whole;
    }

    const std::vector<unsigned char>& m_bytes;
    std::size_t m_at{0};
    bool m_whole{true};
};

struct T_JournalWrite
{
    std::string name;
    std::uint64_t offset;
    const unsigned char* bytes;
    std::size_t length;
};

// The writes of a whole journal; false for anything else.
bool ParseJournal(const std::vector<unsigned char>& journal, std::vector<T_JournalWrite>& writes)
{
    if (journal.size() < sizeof magic + 8 || !std::equal(magic, magic + sizeof magic, journal.begin()))
        return false;
    Crc32 crc;
    const std::size_t body = journal.size() - 4;
    TJournalReader reader(journal);
    reader.Bytes(sizeof magic);
    for (std::uint64_t count = reader.Number(4); count > 0 && reader.Whole(); --count)
    {
        const auto nameLength = static_cast<std::size_t>(reader.Number(2));
        const unsigned char* name = reader.Bytes(nameLength);
        const std::uint64_t offset = reader.Number(8);
        const std::uint64_t length = reader.Number(8);
        const unsigned char* bytes =
            length <= body ? reader.Bytes(static_cast<std::size_t>(length)) : nullptr;
        if (!name || !bytes)
            return false;
        writes.push_back(
            {std::string(name, name + nameLength), offset, bytes, static_cast<std::size_t>(length)});
        // Only files of the journal's own folder.
        const std::string& written = writes.back().name;
        if (written.empty() || written == "." || written == ".." || written.find('/') != std::string::npos)
            return false;
    }
    return reader.Whole() && reader.At() == body &&
           crc.CalcCrc(journal.data(), static_cast<unsigned long>(body)) == reader.Number(4);
}

bool ReadJournal(const std::string& path, std::vector<unsigned char>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<std::uint64_t>(info.st_size) <= largestJournal;
    if (read)
    {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (read && done < bytes.size())
        {
            const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            read = n > 0;
            done += read ? static_cast<std::size_t>(n) : 0;
        }
    }
    ::close(fd);
    return read;
}

bool WriteAt(int fd, const unsigned char* bytes, std::size_t length, std::uint64_t offset)
{
    const auto at = static_cast<off_t>(offset);
    return ::lseek(fd, at, SEEK_SET) == at && TFileReplacement::WriteAll(fd, bytes, length);
}
} // namespace

bool TWriteJournal::Begin(const std::vector<T_Write>& writes)
{
    std::vector<unsigned char> journal(magic, magic + sizeof magic);
    Put(journal, writes.size(), 4);
    for (const T_Write& write : writes)
    {
        Put(journal, write.name.size(), 2);
        journal.insert(journal.end(), write.name.begin(), write.name.end());
        Put(journal, write.offset, 8);
        Put(journal, write.bytes.size(), 8);
        journal.insert(journal.end(), write.bytes.begin(), write.bytes.end());
    }
    Crc32 crc;
    Put(journal, crc.CalcCrc(journal.data(), static_cast<unsigned long>(journal.size())), 4);
    TFileReplacement replacement(m_path);
    if (replacement.Write(journal.data(), journal.size()) && replacement.Commit())
        return true;
    // A commit that failed only in its folder's sync has put the journal in place all the same:
    // it goes, so that a unit told not begun is not made by the next recovery. One that cannot
    // go is begun.
    struct stat info
    {
    };
    return ::lstat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(m_path.c_str()) != 0;
}

bool TWriteJournal::End()
{
    return ::unlink(m_path.c_str()) == 0 || errno == ENOENT;
}

bool TWriteJournal::Recover(const std::string& path)
{
    TFileReplacement::RemoveStaleTemporaries(path);
    std::vector<unsigned char> journal;
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return true;
    std::vector<T_JournalWrite> writes;
    if (!ReadJournal(path, journal) || !ParseJournal(journal, writes))
    {
        // Only a rename puts a journal in place, and only a whole one: this one is no unit of
        // ours, and its writes never began.
        ::unlink(path.c_str());
        return true;
    }
    const std::string folder = TFileReplacement::FolderOf(path);
    std::map<std::string, int> files;
    bool held = false;
    for (const T_JournalWrite& write : writes)
    {
        if (files.contains(write.name))
            continue;
        // A file that is gone has nothing to make whole; one held by another is that one's.
        const int fd =
            ::open((folder + "/" + write.name).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(fd);
            held = true;
            break;
        }
        files[write.name] = fd;
    }
    // A write that fails keeps the journal for the next start.
    bool made = !held;
    for (const T_JournalWrite& write : writes)
    {
        const int fd = made ? files[write.name] : -1;
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Never past the file's end: the unit's writes all fell within its files.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (write.offset <= size && write.length <= size - write.offset)
            made = WriteAt(fd, write.bytes, write.length, write.offset);
    }
    for (const auto& [name, fd] : files)
    {
        if (fd >= 0)
        {
            made = made && ::fsync(fd) == 0;
            ::close(fd);
        }
    }
    return made && ::unlink(path.c_str()) == 0;
}
