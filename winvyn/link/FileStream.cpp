/*
 * Buffers outgoing bytes in m_pending, cuts them into pieces and writes those to the descriptor in
 * their original order, with worker threads enciphering them in place when a cipher is set. Write
 * fills the buffer, HandOver queues a piece, WriteDone takes finished pieces off the front, and
 * Flush pushes the remainder through. A failure sets m_failed, which nothing here clears, and Drop
 * discards what is queued.
 */
#include "winvyn/link/FileStream.h"

#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Writes reach the disk in pieces of about this size, each enciphered in runs of runLength
// bytes so that several workers share even the last piece.
constexpr std::size_t diskPiece = 256 * 1024;
constexpr std::size_t runLength = 64 * 1024;
// Pieces waiting for the workers beyond this many hold the caller up.
constexpr std::size_t maxPieces = 16;
} // namespace

TFileStream::TFileStream(int fd, std::size_t failAt) : m_fd(fd), m_failAt(failAt) {}

TFileStream::~TFileStream()
{
    Drop();
}

bool TFileStream::Write(const unsigned char* data, std::size_t length, KovLibrary::TEncryption* cipher)
{
    // Pending bytes and running workers belong to the old cipher, so they are finished before the
    // pointer changes.
    if (cipher != m_cipher)
    {
        // A failure sticks: this write fails below.
        (void)Flush();
        m_cipher = cipher;
    }
    ++m_writes;
    if (m_failAt != 0 && m_writes >= m_failAt && !m_failed)
    {
        m_failed = true;
        Drop();
    }
    if (m_failed)
        return false;
    m_pending.insert(m_pending.end(), data, data + length);
    if (m_pending.size() >= diskPiece)
        HandOver();
    return !m_failed;
}

void TFileStream::HandOver()
{
    if (m_failed)
        m_pending.clear();
    if (m_pending.empty())
        return;
    if (!m_cipher)
    {
        WriteDone(true);
        WriteOut(m_pending);
        m_pending.clear();
        return;
    }
    if (!m_workers)
        m_workers = std::make_unique<KovLibrary::TCipherWorkers>(*m_cipher, true);
    // The piece enters the deque before its runs are added, because the workers use pointers into
    // its bytes; adding or removing other pieces at the ends does not move them. A piece of 300
    // KiB gives five runs, the last of 44 KiB.
    T_Piece& piece = m_pieces.emplace_back(T_Piece{std::move(m_pending), 0});
    m_pending = {};
    for (std::size_t at = 0; at < piece.bytes.size(); at += runLength)
        piece.runsAfter =
            m_workers->Add(piece.bytes.data() + at, std::min(runLength, piece.bytes.size() - at)) + 1;
    // With a seventeenth piece queued the caller waits for the oldest one, which bounds the memory
    // held when the workers lag.
    if (m_pieces.size() > maxPieces)
        m_workers->WaitFor(m_pieces.front().runsAfter);
    WriteDone(false);
}

void TFileStream::WriteDone(bool wait)
{
    while (!m_pieces.empty() && !m_failed)
    {
        // Looks at the front piece alone: a later one that is done waits behind it, which keeps
        // the file in order.
        const std::size_t runs = m_pieces.front().runsAfter;
        if (wait)
            m_workers->WaitFor(runs);
        else if (m_workers->Done() < runs)
            return;
        // Moved out before the write, since a failed WriteOut calls Drop, which clears m_pieces.
        const std::vector<unsigned char> bytes = std::move(m_pieces.front().bytes);
        m_pieces.pop_front();
        WriteOut(bytes);
    }
}

void TFileStream::WriteOut(const std::vector<unsigned char>& bytes)
{
    if (m_failed || bytes.empty())
        return;
    if (!KovLibrary::TFileReplacement::WriteAll(m_fd, bytes.data(), bytes.size()))
    {
        m_failed = true;
        Drop();
    }
    else if (m_written)
    {
        m_written(bytes.data(), bytes.size());
    }
}

void TFileStream::Drop()
{
    // The workers go first: they may still be enciphering the pieces.
    m_workers.reset();
    m_pieces.clear();
}

bool TFileStream::Flush()
{
    HandOver();
    WriteDone(true);
    // The cipher may be re-keyed or go once this returns.
    m_workers.reset();
    m_pending.clear();
    return !m_failed;
}

long TFileStream::ReadAt(unsigned char* data, std::size_t length, std::size_t offset) const
{
    return KovLibrary::TFileReplacement::ReadAt(m_fd, data, length, offset);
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
            // One byte past the limit stays as the sign of a longer file: with limit 100, a first
            // read of 4096 bytes is cut to 101.
            data.resize(limit + 1);
            return true;
        }
        offset += static_cast<std::size_t>(n);
    }
}
