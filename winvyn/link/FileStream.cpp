#include "winvyn/link/FileStream.h"

#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Writes reach the disk in pieces of about this size.
constexpr std::size_t diskPiece = 1024 * 1024;

} // namespace

bool TFileStream::Write(const unsigned char* data, std::size_t length, KovLibrary::TEncryption* cipher)
{
    if (cipher != m_cipher)
    {
        Flush();
        m_cipher = cipher;
    }
    ++m_writes;
    if (m_failAt != 0 && m_writes >= m_failAt)
        m_failed = true;
    if (m_failed)
        return false;
    m_pending.insert(m_pending.end(), data, data + length);
    if (m_pending.size() >= diskPiece)
        return Flush();
    return true;
}

bool TFileStream::Flush()
{
    if (m_failed)
        return false;
    if (m_cipher && !m_pending.empty())
        KovLibrary::CipherBlocks(*m_cipher, m_pending.data(), m_pending.size(), true);
    if (!m_pending.empty() &&
        !KovLibrary::TFileReplacement::WriteAll(m_fd, m_pending.data(), m_pending.size()))
        m_failed = true;
    m_pending.clear();
    return !m_failed;
}

long TFileStream::ReadAt(unsigned char* data, std::size_t length, std::size_t offset) const
{
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::pread(m_fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool TFileStream::ReadRest(std::size_t offset, std::size_t limit, std::vector<unsigned char>& data) const
{
    data.clear();
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) == 0 && info.st_size > 0 && static_cast<std::size_t>(info.st_size) > offset)
        data.reserve(std::min(limit, static_cast<std::size_t>(info.st_size) - offset));
    unsigned char chunk[64 * 1024];
    for (;;)
    {
        const long n = ReadAt(chunk, sizeof chunk, offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > limit)
        {
            data.resize(limit + 1);
            return true;
        }
        offset += static_cast<std::size_t>(n);
    }
}
