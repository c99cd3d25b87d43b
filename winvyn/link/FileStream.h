#pragma once

#include "kov/crypto/Encryption.h"

#include <cstddef>
#include <thread>
#include <vector>

// A file being written or read. Writes collect in memory and reach the disk in large pieces,
// each full piece enciphered and written by a helper thread while the caller goes on; a failed
// write makes every later one fail too (a helper's failure from the next piece on). The file
// descriptor stays the caller's.
class TFileStream
{
public:
    // Counted writes fail from the one numbered failAt on (1 the first); 0 never. For tests.
    explicit TFileStream(int fd, std::size_t failAt = 0) : m_fd(fd), m_failAt(failAt) {}
    // Waits for a piece still being written.
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // With a cipher the bytes (whole blocks) are enciphered by it on their way to the disk, a
    // large piece over a few threads; the cipher must keep its key until the next Flush.
    bool Write(const unsigned char* data, std::size_t length, KovLibrary::TEncryption* cipher = nullptr);
    // Everything written reaches the file before it returns; false when anything failed.
    bool Flush();
    bool Failed() const { return m_failed; }
    // Up to length bytes from the offset; the count read, -1 on an error.
    long ReadAt(unsigned char* data, std::size_t length, std::size_t offset) const;
    // The rest of the file from the offset; false on an error. Stops after limit + 1 bytes,
    // so more than limit bytes means the file is longer.
    bool ReadRest(std::size_t offset, std::size_t limit, std::vector<unsigned char>& data) const;

private:
    // Hands the pending bytes to the helper, after the piece before them is written.
    void HandOver();
    // Waits for the helper's piece; its failure becomes the stream's.
    void AwaitHelper();
    // Enciphers (with a cipher) and writes the bytes; false on a failed write.
    bool WriteOut(std::vector<unsigned char>& bytes, KovLibrary::TEncryption* cipher) const;

    int m_fd;
    std::size_t m_failAt;
    std::size_t m_writes{0};
    bool m_failed{false};
    std::vector<unsigned char> m_pending;
    KovLibrary::TEncryption* m_cipher{nullptr};
    std::vector<unsigned char> m_inFlight;
    std::thread m_helper;
    bool m_helperFailed{false};
};
