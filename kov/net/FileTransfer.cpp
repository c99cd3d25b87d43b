/*
 * Moves a file in blocks between disk and the two transfer buffers, while the host pumps the link.
 * A sender's Execute does at most one step: it queues a block, takes a reply or finishes, so the
 * host has to keep calling it until Finished. The plain and CRC senders share NextBlock for pacing
 * and end detection, while the module download runs its own exchange of header, blocks and
 * replies. Senders and receivers each share one scheduler per family, and the two functions at the
 * end choose the protocol from a type number.
 */
#include "kov/net/FileTransfer.h"

#include "kov/crypto/Crc.h"
#include "kov/net/ZModemTransfer.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/MessageQueue.h"

#include <cstring>

namespace KovLibrary
{

TClassStatics TFileTransfer::statics(TFileTransfer::className);
TMessageScheduler* TFileTransfer::pScheduler = nullptr;
// Receivers count their instances apart from the senders, so the last sender's end leaves their
// scheduler alone.
TClassStatics TFileReceive::statics(TFileReceive::className);
TMessageScheduler* TFileReceive::pScheduler = nullptr;

// ---- senders ----

TFileTransfer::TFileTransfer(const char* path) : TBaseClass(className), m_block(new unsigned char[32])
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TFileTransfer"); });
    std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
    if (path)
        m_file = std::fopen(path, "rb");
    // Without a usable status the size reads as 0.
    if (m_file && ::fstat(::fileno(m_file), &m_status) != 0)
        m_status = {};
}

TFileTransfer::~TFileTransfer()
{
    if (m_file)
        std::fclose(m_file);
    statics.Leave(
        []
        {
            delete pScheduler;
            // Nulled so that no stale pointer remains until another first sender makes a new
            // scheduler.
            pScheduler = nullptr;
        });
}

void TFileTransfer::SetTxMode(bool text, std::uint16_t length)
{
    m_text = text;
    if (length != m_blockLength && length > 0)
    {
        // The new array holds none of the old bytes, which a repeat would send again, so the
        // length belongs before the first block. A length of 0 is ignored.
        m_blockLength = length;
        m_block.reset(new unsigned char[length]);
    }
}

std::uint32_t TFileTransfer::ReadBlock()
{
    if (!m_file)
        return 0;
    return static_cast<std::uint32_t>(std::fread(m_block.get(), 1, m_blockLength, m_file));
}

std::uint32_t TFileTransfer::NextBlock(bool ready)
{
    if (m_finished || !ready)
        return 0;
    const std::uint32_t n = ReadBlock();
    // The end shows only on an empty read, one call after the last data: 70 bytes in blocks of 32
    // give 32, 32, 6 and then 0, which finishes.
    if (n == 0)
        m_finished = true;
    return n;
}

TNormalTransfer::TNormalTransfer(const char* path) : TBaseClass(className), TFileTransfer(path) {}

void TNormalTransfer::Execute(bool ready)
{
    const std::uint32_t n = NextBlock(ready);
    if (n == 0)
        return;
    m_outBuffer.Append(m_block.get(), n);
    m_transferred += n;
}

TCrcTransfer::TCrcTransfer(const char* path) : TBaseClass(className), TFileTransfer(path) {}

void TCrcTransfer::Execute(bool ready)
{
    const std::uint32_t n = NextBlock(ready);
    if (n == 0)
        return;
    const unsigned short crc = ::Crc16(m_block.get(), static_cast<int>(n));
    const unsigned char check[2] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8)};
    m_outBuffer.Append(m_block.get(), n);
    m_outBuffer.AppendBytes(check, 2);
    // Counts file bytes only, without the two check bytes.
    m_transferred += n;
}

TTaVROTransfer::TTaVROTransfer(const char* path) : TBaseClass(className), TFileTransfer(path)
{
    // Lets the header go out without waiting for a reply.
    m_readyToSend = true;
}

void TTaVROTransfer::Header(const char* path, std::uint32_t size, unsigned char header[12])
{
    std::memset(header, 0, 12);
    // High byte first: a size of 0x00012345 is stored as 00 01 23 45.
    for (int i = 0; i < 4; ++i)
        header[2 + i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    const char* base = path ? path : "";
    // Leaves base after the last separator of either kind, so a dot in a folder name is not taken
    // for the extension's.
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const char* dot = std::strrchr(base, '.');
    const std::size_t before = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    // The k-th character before the dot, or 0 where the name is too short.
    auto digit = [&](std::size_t k) -> std::uint8_t
    { return k <= before ? ConvertDigit(base[before - k]) : 0; };
    // Positions count backwards from the dot. For "12345678.1", pair(4) is 56, pair(2) is 78,
    // pair(8) is 12 and pair(6) is 34, so bytes 6 to 9 read 56 78 12 34: the low half of the
    // address comes first.
    auto pair = [&](std::size_t high)
    { return static_cast<unsigned char>(digit(high) << 4 | digit(high - 1)); };
    header[6] = pair(4);
    header[7] = pair(2);
    header[8] = pair(8);
    header[9] = pair(6);
    header[10] = dot && dot[1] ? static_cast<unsigned char>(dot[1] - '0') : 0;
}

// The link's readiness is ignored here; the far end's replies alone set the pace.
void TTaVROTransfer::Execute(bool)
{
    if (m_finished)
        return;
    if (!m_started)
    {
        if (!m_readyToSend)
            return;
        unsigned char header[12];
        Header(m_path, FileSize(), header);
        m_outBuffer.Append(header, sizeof header);
        m_started = true;
        // The first data block has to wait for the far end's answer to the header.
        m_readyToSend = false;
        return;
    }
    if (!m_readyToSend && !m_repeat)
    {
        if (m_inBuffer.Count() == 0)
            return;
        // Only the first byte of a received block counts, and an empty block reads as 0, which
        // ends the transfer.
        const std::uint8_t reply = m_inBuffer.Len() ? m_inBuffer.Data()[0] : 0;
        m_inBuffer.Remove();
        if (reply == ack)
            m_readyToSend = true;
        else if (reply == repeat)
            m_repeat = true;
        else
            m_finished = true;
        return;
    }
    if (m_repeat)
    {
        m_repeat = false;
        // The block still holds the last data with its padding. It is not counted again, and since
        // m_readyToSend stays false, another reply is awaited after it.
        m_outBuffer.Append(m_block.get(), m_blockLength);
        return;
    }
    const std::uint32_t n = ReadBlock();
    if (n == 0)
    {
        m_finished = true;
        return;
    }
    std::memset(m_block.get() + n, 0xFF, m_blockLength - n);
    m_outBuffer.Append(m_block.get(), m_blockLength);
    // Padding is counted too, so a 70-byte file ends at 96. With blocks of 32, eight go out before
    // the next reply is needed.
    m_transferred += m_blockLength;
    if (m_transferred % 256 == 0)
        m_readyToSend = false;
}

// ---- receivers ----

TFileReceive::TFileReceive(const char* path) : TBaseClass(className)
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TFileReceive"); });
    if (path)
    {
        m_path = path;
        m_file = std::fopen(path, "w+b");
    }
}

TFileReceive::~TFileReceive()
{
    if (m_file)
        std::fclose(m_file);
    statics.Leave(
        []
        {
            delete pScheduler;
            pScheduler = nullptr;
        });
}

TNormalReceive::TNormalReceive(const char* path) : TBaseClass(className), TFileReceive(path) {}

void TNormalReceive::Execute()
{
    const std::uint32_t n = m_inBuffer.Len();
    if (m_inBuffer.Count() == 0)
        return;
    if (m_file && n > 0)
        std::fwrite(m_inBuffer.Data(), 1, n, m_file);
    // Bytes count as received even when there is no file to write them to.
    m_received += n;
    m_inBuffer.Remove();
}

TCrcReceive::TCrcReceive(const char* path) : TBaseClass(className), TFileReceive(path) {}

TTaVROReceive::TTaVROReceive(const char* path) : TBaseClass(className), TFileReceive(path) {}

namespace
{
// The one table of protocol types, for senders and receivers alike.
template <typename Base, typename TaVRO, typename ZModem, typename Crc, typename Normal>
Base* Create(std::uint8_t type, const char* path)
{
    switch (type)
    {
    case 0:
        return new TaVRO(path);
    case 2:
        return new ZModem(path);
    case 3:
        return new Crc(path);
    default:
        return new Normal(path);
    }
}
} // namespace

} // namespace KovLibrary

KovLibrary::TFileTransfer* InitFileTransfer(std::uint8_t type, const char* path)
{
    using namespace KovLibrary;
    return Create<TFileTransfer, TTaVROTransfer, TZmodemTransfer, TCrcTransfer, TNormalTransfer>(type, path);
}

KovLibrary::TFileReceive* InitFileReceive(std::uint8_t type, const char* path)
{
    using namespace KovLibrary;
    return Create<TFileReceive, TTaVROReceive, TZModemReceive, TCrcReceive, TNormalReceive>(type, path);
}
