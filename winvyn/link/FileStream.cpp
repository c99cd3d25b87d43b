#include "winvyn/link/FileStream.h"

#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{
// Writes reach the disk in pieces of about this size.
constexpr std::size_t diskPiece = 1024 * 1024;

} // namespace

TFileStream::~TFileStream()
{
    AwaitHelper();
}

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
        HandOver();
    return !m_failed;
}

bool TFileStream::WriteOut(std::vector<unsigned char>& bytes, KovLibrary::TEncryption* cipher) const
{
    if (bytes.empty())
        return true;
    if (cipher)
        KovLibrary::CipherBlocks(*cipher, bytes.data(), bytes.size(), true);
    return KovLibrary::TFileReplacement::WriteAll(m_fd, bytes.data(), bytes.size());
}

void TFileStream::AwaitHelper()
{
    if (!m_helper.joinable())
        return;
    m_helper.join();
    if (m_helperFailed)
        m_failed = true;
    m_inFlight.clear();
}

void TFileStream::HandOver()
{
    AwaitHelper();
    if (m_failed)
    {
        m_pending.clear();
        return;
    }
    m_inFlight.swap(m_pending);
    m_pending.clear();
    m_helperFailed = false;
    try
    {
        m_helper = std::thread([this, cipher = m_cipher] { m_helperFailed = !WriteOut(m_inFlight, cipher); });
    }
    catch (const std::system_error&)
    {
        // Without a thread the piece is written here.
        if (!WriteOut(m_inFlight, m_cipher))
            m_failed = true;
        m_inFlight.clear();
    }
}

bool TFileStream::Flush()
{
    AwaitHelper();
    if (m_failed)
        return false;
    if (!WriteOut(m_pending, m_cipher))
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
