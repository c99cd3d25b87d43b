#include "kov/net/FileTransfer.h"

#include "kov/crypto/Crc.h"
#include "kov/net/ZModemTransfer.h"
#include "kov/runtime/MessageQueue.h"

#include <cstring>

namespace KovLibrary
{

TClassStatics TFileTransfer::statics(TFileTransfer::className);
TMessageScheduler* TFileTransfer::pScheduler = nullptr;
TClassStatics TFileReceive::statics(TFileReceive::className);
TMessageScheduler* TFileReceive::pScheduler = nullptr;

// ---- senders ----

TFileTransfer::TFileTransfer(const char* path) : TBaseClass(className), m_block(new unsigned char[32])
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TFileTransfer"); });
    std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
    if (path)
        m_file = std::fopen(path, "rb");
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
            pScheduler = nullptr;
        });
}

const unsigned char* TFileTransfer::TxData()
{
    return m_transmitBuffer.Data();
}

std::uint32_t TFileTransfer::BytesInBuffer()
{
    return m_transmitBuffer.Len();
}

void TFileTransfer::DataTransmitted()
{
    m_transmitBuffer.Remove();
}

void TFileTransfer::DataReceived(const unsigned char* bytes, std::uint32_t length)
{
    m_receiveBuffer.Append(bytes, length);
}

void TFileTransfer::SetTxMode(bool text, std::uint16_t length)
{
    m_text = text;
    if (length != m_blockLength && length > 0)
    {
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

TNormalTransfer::TNormalTransfer(const char* path) : TBaseClass(className), TFileTransfer(path) {}

void TNormalTransfer::Execute(bool ready)
{
    if (m_finished || !ready)
        return;
    const std::uint32_t n = ReadBlock();
    if (n == 0)
    {
        m_finished = true;
        return;
    }
    m_transmitBuffer.Append(m_block.get(), n);
    m_transferred += n;
}

TCrcTransfer::TCrcTransfer(const char* path) : TBaseClass(className), TFileTransfer(path) {}

void TCrcTransfer::Execute(bool ready)
{
    if (m_finished || !ready)
        return;
    const std::uint32_t n = ReadBlock();
    if (n == 0)
    {
        m_finished = true;
        return;
    }
    const unsigned short crc = ::Crc16(m_block.get(), static_cast<int>(n));
    const unsigned char check[2] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8)};
    m_transmitBuffer.Append(m_block.get(), n);
    m_transmitBuffer.AppendBytes(check, 2);
    m_transferred += n;
}

TTaVROTransfer::TTaVROTransfer(const char* path) : TBaseClass(className), TFileTransfer(path)
{
    m_readyToSend = true;
}

namespace
{
std::uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}
} // namespace

void TTaVROTransfer::Header(const char* path, std::uint32_t size, unsigned char header[12])
{
    std::memset(header, 0, 12);
    for (int i = 0; i < 4; ++i)
        header[2 + i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    const char* base = path ? path : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const char* dot = std::strrchr(base, '.');
    const std::size_t before = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    // The k-th character before the dot, or 0 where the name is too short.
    auto digit = [&](std::size_t k) -> std::uint8_t { return k <= before ? HexValue(base[before - k]) : 0; };
    auto pair = [&](std::size_t high)
    { return static_cast<unsigned char>(digit(high) << 4 | digit(high - 1)); };
    header[6] = pair(4);
    header[7] = pair(2);
    header[8] = pair(8);
    header[9] = pair(6);
    header[10] = dot && dot[1] ? static_cast<unsigned char>(dot[1] - '0') : 0;
}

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
        m_transmitBuffer.Append(header, sizeof header);
        m_started = true;
        m_readyToSend = false;
        return;
    }
    if (!m_readyToSend && !m_repeat)
    {
        if (m_receiveBuffer.Count() == 0)
            return;
        const std::uint8_t reply = m_receiveBuffer.Len() ? m_receiveBuffer.Data()[0] : 0;
        m_receiveBuffer.Remove();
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
        m_transmitBuffer.Append(m_block.get(), m_blockLength);
        return;
    }
    const std::uint32_t n = ReadBlock();
    if (n == 0)
    {
        m_finished = true;
        return;
    }
    std::memset(m_block.get() + n, 0xFF, m_blockLength - n);
    m_transmitBuffer.Append(m_block.get(), m_blockLength);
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

const unsigned char* TFileReceive::TxData()
{
    return m_replyBuffer.Data();
}

std::uint32_t TFileReceive::BytesInBuffer()
{
    return m_replyBuffer.Len();
}

void TFileReceive::DataTransmitted()
{
    m_replyBuffer.Remove();
}

void TFileReceive::DataReceived(const unsigned char* bytes, std::uint32_t length)
{
    m_receiveBuffer.Append(bytes, length);
}

TNormalReceive::TNormalReceive(const char* path) : TBaseClass(className), TFileReceive(path) {}

void TNormalReceive::Execute()
{
    const std::uint32_t n = m_receiveBuffer.Len();
    if (m_receiveBuffer.Count() == 0)
        return;
    if (m_file && n > 0)
        std::fwrite(m_receiveBuffer.Data(), 1, n, m_file);
    m_received += n;
    m_receiveBuffer.Remove();
}

TCrcReceive::TCrcReceive(const char* path) : TBaseClass(className), TFileReceive(path) {}

TTaVROReceive::TTaVROReceive(const char* path) : TBaseClass(className), TFileReceive(path) {}

} // namespace KovLibrary

KovLibrary::TFileTransfer* InitFileTransfer(std::uint8_t type, const char* path)
{
    using namespace KovLibrary;
    switch (type)
    {
    case 0:
        return new TTaVROTransfer(path);
    case 2:
        return new TZmodemTransfer(path);
    case 3:
        return new TCrcTransfer(path);
    default:
        return new TNormalTransfer(path);
    }
}

KovLibrary::TFileReceive* InitFileReceive(std::uint8_t type, const char* path)
{
    using namespace KovLibrary;
    switch (type)
    {
    case 0:
        return new TTaVROReceive(path);
    case 2:
        return new TZModemReceive(path);
    case 3:
        return new TCrcReceive(path);
    default:
        return new TNormalReceive(path);
    }
}
