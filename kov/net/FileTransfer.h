#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Buffer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace KovLibrary
{

class TMessageScheduler;

// The two buffers between a transfer and its host: blocks for the far end, one per TxData, and
// what arrived from it. Each buffer has its own lock.
class TTransferBuffers
{
public:
    // The first block waiting for the link (null when none); valid until DataTransmitted.
    const unsigned char* TxData() { return m_outBuffer.Data(); }
    std::uint32_t BytesInBuffer() { return m_outBuffer.Len(); }
    // The host has sent the first block.
    void DataTransmitted() { m_outBuffer.Remove(); }
    // Bytes from the far end, kept as one block.
    void DataReceived(const unsigned char* bytes, std::uint32_t length) { m_inBuffer.Append(bytes, length); }

protected:
    TBuffer m_outBuffer{128};
    TBuffer m_inBuffer{128};
};

// A file sender pumped by its host, which owns the link: the host passes what arrived with
// DataReceived, calls Execute with whether the link takes more, sends every TxData block
// (confirming each with DataTransmitted) and stops when Finished. Not thread-safe beyond the
// buffers' own locks: one host thread drives it.
class TFileTransfer : public virtual TBaseClass, public TTransferBuffers
{
public:
    static constexpr const char* className = "TFileTransfer";
    static TClassStatics statics;
    // Made by the first sender, deleted by the last; the ZMODEM sender's queue lives on it.
    static TMessageScheduler* pScheduler;

    // Opens the file for reading; a file that cannot be opened sends nothing.
    explicit TFileTransfer(const char* path);
    ~TFileTransfer() override;
    TFileTransfer(const TFileTransfer&) = delete;
    TFileTransfer& operator=(const TFileTransfer&) = delete;

    virtual void Execute(bool ready) = 0;

    bool Finished() const { return m_finished; }
    std::uint32_t FileSize() const { return static_cast<std::uint32_t>(m_status.st_size); }
    std::uint32_t Transfered() const { return m_transferred; }
    void SetTxMode(bool text, std::uint16_t length);

protected:
    // Up to the block length from the file into the block; 0 at the end or without a file.
    std::uint32_t ReadBlock();
    // The next block's length when one is to be sent now (unfinished, link ready); finishes at the end.
    std::uint32_t NextBlock(bool ready);

    FILE* m_file{nullptr};
    char m_path[256]{};
    bool m_text{false};
    std::uint16_t m_blockLength{32};
    struct stat m_status
    {
    };
    // The ZMODEM sender's message handler changes these on the scheduler's thread.
    std::atomic<std::uint32_t> m_transferred{0};
    bool m_started{false};
    std::atomic<bool> m_readyToSend{false};
    bool m_repeat{false};
    std::atomic<bool> m_finished{false};
    std::unique_ptr<unsigned char[]> m_block;
};

// Plain blocks of the block length; the last one shorter.
class TNormalTransfer final : public TFileTransfer
{
public:
    static constexpr const char* className = "TNormalTransfer";
    explicit TNormalTransfer(const char* path);
    void Execute(bool ready) override;
};

// Blocks each followed by their Crc16, low byte first.
class TCrcTransfer final : public TFileTransfer
{
public:
    static constexpr const char* className = "TCrcTransfer";
    explicit TCrcTransfer(const char* path);
    void Execute(bool ready) override;
};

// The module download: a 12-byte header (size and the address digits of the file's name),
// then blocks padded to the block length with 0xFF, acknowledged by the far end (6 go on,
// 5 repeat the last block, anything else ends) every 256 bytes.
class TTaVROTransfer final : public TFileTransfer
{
public:
    static constexpr const char* className = "TTaVROTransfer";
    static constexpr std::uint8_t ack = 6;
    static constexpr std::uint8_t repeat = 5;

    explicit TTaVROTransfer(const char* path);
    void Execute(bool ready) override;
    // The header for a file of the size at the path; the characters before the last dot of
    // the path give the address bytes (missing or non-hex characters count as 0).
    static void Header(const char* path, std::uint32_t size, unsigned char header[12]);
};

// A file receiver pumped by its host like a sender, with the replies in TxData.
class TFileReceive : public virtual TBaseClass, public TTransferBuffers
{
public:
    static constexpr const char* className = "TFileReceive";
    static TClassStatics statics;
    static TMessageScheduler* pScheduler;

    // Creates (or empties) the file at the path; null: no file.
    explicit TFileReceive(const char* path);
    ~TFileReceive() override;
    TFileReceive(const TFileReceive&) = delete;
    TFileReceive& operator=(const TFileReceive&) = delete;

    virtual void Execute() = 0;

    bool Finished() const { return m_finished; }
    std::uint32_t Received() const { return m_received; }
    void SetRxMode(bool text) { m_text = text; }

protected:
    FILE* m_file{nullptr};
    std::string m_path;
    bool m_text{false};
    std::atomic<bool> m_finished{false};
    std::atomic<std::uint32_t> m_received{0};
};

// Writes each received block to the file; never finishes by itself.
class TNormalReceive final : public TFileReceive
{
public:
    static constexpr const char* className = "TNormalReceive";
    explicit TNormalReceive(const char* path);
    void Execute() override;
};

// Takes what arrives and does nothing with it.
class TCrcReceive final : public TFileReceive
{
public:
    static constexpr const char* className = "TCrcReceive";
    explicit TCrcReceive(const char* path);
    void Execute() override {}
};

class TTaVROReceive final : public TFileReceive
{
public:
    static constexpr const char* className = "TTaVROReceive";
    explicit TTaVROReceive(const char* path);
    void Execute() override {}
};

} // namespace KovLibrary

// A new sender of the type's protocol (0 module download, 2 ZMODEM, 3 CRC blocks, else plain)
// for the file at the path; the caller deletes it.
extern "C" KovLibrary::TFileTransfer* InitFileTransfer(std::uint8_t type, const char* path);
// A new receiver of the type's protocol writing to the path (null: none). For ZMODEM the path
// names the folder the offered files are written to (null: the current folder).
extern "C" KovLibrary::TFileReceive* InitFileReceive(std::uint8_t type, const char* path);
