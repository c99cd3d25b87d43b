#pragma once

#include "kov/crypto/CipherWorkers.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A file being written or read. Writes collect in memory and reach the disk in pieces, each
// piece enciphered by a few worker threads while the caller goes on and written in order once
// it is done; a failed write makes every later one fail too. The file descriptor stays the
// caller's.
class TFileStream
{
public:
    // Counted writes fail from the one numbered failAt on (1 the first); 0 never. For tests.
    explicit TFileStream(int fd, std::size_t failAt = 0);
    // Pieces not yet written are dropped.
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // With a cipher the bytes (whole blocks) are enciphered by it on their way to the disk; the
    // cipher must keep its key until the next Flush.
    bool Write(const unsigned char* data, std::size_t length, KovLibrary::TEncryption* cipher = nullptr);
    // Everything written reaches the file before it returns; false when anything failed.
    [[nodiscard]] bool Flush();
    bool Failed() const { return m_failed; }
    // Every byte written to the file from now on also goes to it, in order (a digest).
    void Observe(std::function<void(const unsigned char* data, std::size_t length)> written)
    {
        m_written = std::move(written);
    }
    // Up to length bytes from the offset; the count read, -1 on an error.
    long ReadAt(unsigned char* data, std::size_t length, std::size_t offset) const;
    // The rest of the file from the offset; false on an error. Stops after limit + 1 bytes,
    // so more than limit bytes means the file is longer.
    bool ReadRest(std::size_t offset, std::size_t limit, std::vector<unsigned char>& data) const;

private:
    struct T_Piece
    {
        std::vector<unsigned char> bytes;
        // The workers' run count once this piece's runs were added.
        std::size_t runsAfter;
    };

    // Sends the pending bytes on their way: to the workers with a cipher, else to the disk.
    void HandOver();
    // Writes the pieces done, in order; with wait true every piece, waiting for the workers.
    void WriteDone(bool wait);
    void WriteOut(const std::vector<unsigned char>& bytes);
    // Stops the workers and drops the pieces not written.
    void Drop();

    int m_fd;
    std::size_t m_failAt;
    std::size_t m_writes{0};
    bool m_failed{false};
    std::vector<unsigned char> m_pending;
    KovLibrary::TEncryption* m_cipher{nullptr};
    std::deque<T_Piece> m_pieces;
    std::unique_ptr<KovLibrary::TCipherWorkers> m_workers;
    std::function<void(const unsigned char*, std::size_t)> m_written;
};
