/*
 * Drives the sending side of a transfer and carries out the owner's requests. Starting a send, and
 * the peer's answers to it, move m_txState; the engine's thread turns that state into one frame or
 * subpacket per step in Schedule. Output is appended to pTxBuffer and announced to the owner, and
 * m_maySchedule then stays clear until DataAck, so the line has taken one step's output before the
 * next is built. DataTransmitted has to remove each sent block, as a block queued behind it is
 * announced only then. Both directions share m_position and m_ackPosition under the engine's lock.
 */
#include "kov/net/ZModem.h"

#include "kov/console/Console.h"
#include "kov/crypto/Crc.h"
#include "kov/runtime/Clock.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace KovLibrary
{
namespace
{
char HexDigit(std::uint8_t value)
{
    return "0123456789abcdef"[value & 0x0F];
}

bool NeedsEscape(std::uint8_t byte, bool controls)
{
    if (controls && (byte & 0x60) == 0)
        return true;
    switch (byte)
    {
    // These are escaped in any case: ZDLE would start an escape, and the receiver drops a bare XON
    // or XOFF, with or without the high bit, as flow control.
    case TZModem::ZDLE:
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x90:
    case 0x91:
    case 0x93:
        return true;
    default:
        return false;
    }
}
} // namespace

TClassStatics TZModem::statics(TZModem::className);

std::uint16_t TZModem::FinishCrc(std::uint16_t crc)
{
    return UpdateCRC(0, UpdateCRC(0, crc));
}

TZModem::TZModem(TMessageQueue* queue, const T_ZModemSettings& settings)
    : TBaseClass(className), pQueue(queue), m_settings(settings)
{
    statics.Enter();
    Transitions();
    Start();
}

TZModem::~TZModem()
{
    // The stop is requested before the wake-up, so that the thread finds it already set when its
    // wait ends.
    m_stop.request_stop();
    Wake();
    Stop();
    statics.Leave();
}

void TZModem::ExecuteThread()
{
    const std::uint8_t before = TxState();
    Schedule();
    if (m_settings.stepMs > 0)
    {
        TClock::Sleep(m_settings.stepMs, m_stop.get_token());
        return;
    }
    {
        // A step that sent nothing (the end of the file) is followed by the next one at once.
        TLockGuard lock(*this);
        if (m_maySchedule && m_txState != before)
            return;
    }
    // A Wake that came while Schedule was running is not lost: m_woken is still set, and the wait
    // returns at once.
    std::unique_lock guard(m_wakeLock);
    // The bound only guards against a wake-up lost to a stop; every confirmation wakes the thread.
    m_wake.wait_for(guard, std::chrono::milliseconds(50),
                    [this] { return m_woken || m_stop.stop_requested(); });
    m_woken = false;
}

void TZModem::Schedule()
{
    TLockGuard lock(*this);
    if (!m_maySchedule || (m_rxState == 0 && m_txState == 0))
        return;
    std::uint8_t bytes[4]{};
    // A sender's path: 1, 2 and wait for ZRINIT; 3 to 6 and wait for ZRPOS; 8, then 9 and 10 in
    // turn for each block; 13, 16, 15 and wait for ZRINIT; 17, 18 and wait for ZFIN; 19, 0. States
    // 2, 6, 15 and 18 have no case here, as received headers move them on.
    switch (m_txState)
    {
    case 1:
        m_txState = 2;
        SendHexFrame(ZRQINIT, bytes);
        break;
    case 3:
        m_txState = 4;
        bytes[3] = 1; // ZF0: binary
        SendBinFrame(ZFILE, bytes);
        break;
    case 4:
        m_txState = 5;
        SendFileInfo();
        break;
    case 5:
        m_txState = 6;
        SendCrc(ZCRCW);
        break;
    case 8:
        m_txState = 9;
        SendZDATA();
        break;
    case 9:
        SendData();
        break;
    case 10:
        m_txState = 9;
        SendCrc(ZCRCG);
        break;
    // Closes an empty subpacket, since the last block already went out with ZCRCG, which promises
    // more data.
    case 13:
        m_txState = 16;
        SendCrc(ZCRCE);
        break;
    case 16:
        m_txState = 15;
        PutPosition(bytes, m_position);
        SendBinFrame(ZEOF, bytes);
        break;
    case 17:
        m_txState = 18;
        SendZFIN();
        break;
    case 19:
        m_txState = 0;
        m_rxState = 0;
        SendRaw("OO", 2);
        ReleaseCfm();
        break;
    default:
        break;
    }
}

// ---- owner operations ----

void TZModem::DataInd(const unsigned char* data, unsigned short length)
{
    {
        TLockGuard lock(*this);
        statics.Print(3, "Data indication\n");
        if (TConsole* console = statics.pConsole(); console && console->Admits(3))
            console->HexOut(3, data, length);
        for (unsigned short i = 0; i < length; ++i)
            PhReceiveByteInd(data[i]);
    }
    // What the peer said may let the sender go on.
    Wake();
}

void TZModem::Wake()
{
    {
        std::lock_guard guard(m_wakeLock);
        m_woken = true;
    }
    m_wake.notify_one();
}

void TZModem::DataTransmitted()
{
    TLockGuard lock(*this);
    pTxBuffer.Remove();
    if (const std::uint32_t length = pTxBuffer.Len())
        Indication(MSG_ZMODEM_SEND, 0, pTxBuffer.Data(), static_cast<std::uint16_t>(length));
}

void TZModem::DataAck()
{
    {
        TLockGuard lock(*this);
        m_maySchedule = 1;
    }
    Wake();
}

void TZModem::StartDownload(FILE* file, char* name)
{
    TLockGuard lock(*this);
    // EstablishCfm reads both only when the peer's ZRINIT arrives, so they are set before the
    // handshake starts.
    pFile = file;
    pFileName = name;
    EstablishReq();
    m_progressPosition = 0;
}

void TZModem::AcceptFile(FILE* file)
{
    TLockGuard lock(*this);
    statics.Print(1, "Accept file %s, len = %u\n", m_fileInfoName, m_fileLength);
    pFile = file;
    pRxBuffer.Clear();
    m_progressPosition = 0;
    // A file is taken from its beginning: SendFilePos asks for offset 0 and sets m_ackPosition to
    // it, and the ZDATA header is compared with that.
    m_position = 0;
    SendFilePos(ZRPOS);
}

void TZModem::RejectFile()
{
    TLockGuard lock(*this);
    const std::uint8_t bytes[4]{};
    SendHexFrame(ZSKIP, bytes);
    ReceiveEndInd(true);
}

void TZModem::Abort()
{
    TLockGuard lock(*this);
    TransmitAbortReq();
    Indication(MSG_ZMODEM_END, 0);
}

// ---- sending ----

void TZModem::PutPosition(std::uint8_t bytes[4], std::uint32_t position)
{
    // Lowest byte first: 1500 is 0x5DC and goes out as DC 05 00 00, which HeaderPosition reads
    // back.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(position >> (8 * i));
}

void TZModem::HexFrame(TBuffer& out, std::uint8_t type, const std::uint8_t bytes[4])
{
    char frame[22];
    std::size_t n = 0;
    frame[n++] = ZPAD;
    frame[n++] = ZPAD;
    frame[n++] = static_cast<char>(ZDLE);
    frame[n++] = ZHEX;
    // The CRC runs over the type and byte values, not over their digits. For ZRPOS at 1024 the
    // digits are 09 00 04 00 00, then four for the CRC; with four bytes before and three after, 21
    // are used.
    std::uint16_t crc = UpdateCRC(type, 0);
    frame[n++] = HexDigit(type >> 4);
    frame[n++] = HexDigit(type);
    for (int i = 0; i < 4; ++i)
    {
        crc = UpdateCRC(bytes[i], crc);
        frame[n++] = HexDigit(bytes[i] >> 4);
        frame[n++] = HexDigit(bytes[i]);
    }
    crc = FinishCrc(crc);
    for (const std::uint8_t half : {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)})
    {
        frame[n++] = HexDigit(half >> 4);
        frame[n++] = HexDigit(half);
    }
    frame[n++] = 0x0d;
    frame[n++] = 0x0a;
    frame[n++] = XON;
    out.Append(frame, static_cast<std::uint32_t>(n));
}

void TZModem::SendHexFrame(std::uint8_t type, const std::uint8_t bytes[4])
{
    HexFrame(pTxBuffer, type, bytes);
    TransmitReq();
}

void TZModem::SendBinFrame(std::uint8_t type, const std::uint8_t bytes[4])
{
    unsigned char frame[10] = {ZPAD, ZDLE, ZBIN, type, bytes[0], bytes[1], bytes[2], bytes[3]};
    std::uint16_t crc = 0;
    // Covers the type and the four header bytes, frame[3] to frame[7]. The three marks before them
    // go out unescaped, as the receiver finds the header by them.
    for (int i = 3; i < 8; ++i)
        crc = UpdateCRC(frame[i], crc);
    crc = FinishCrc(crc);
    frame[8] = static_cast<unsigned char>(crc >> 8);
    frame[9] = static_cast<unsigned char>(crc);
    SendBinData(pTxBuffer, frame, sizeof frame, 3, m_escapeControls);
    TransmitReq();
}

void TZModem::SendBinData(TBuffer& out, const unsigned char* data, std::uint32_t length, std::uint32_t skip,
                          bool controls)
{
    std::string escaped;
    escaped.reserve(length + length / 8 + 4);
    for (std::uint32_t i = 0; i < length; ++i)
    {
        // Escaping flips bit 6: 0x18 goes out as 0x18 0x58, and 0x91 as 0x18 0xD1. The callers
        // take their CRC over the plain bytes, before this step.
        if (i >= skip && NeedsEscape(data[i], controls))
        {
            escaped += static_cast<char>(ZDLE);
            escaped += static_cast<char>(data[i] ^ 0x40);
        }
        else
            escaped += static_cast<char>(data[i]);
    }
    out.Append(escaped.data(), static_cast<std::uint32_t>(escaped.size()));
}

void TZModem::SendBinSubpacket(const unsigned char* data, std::uint32_t length)
{
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        crc = UpdateCRC(data[i], crc);
    // Kept unfinished: SendCrc still has to add the byte that ends the subpacket.
    m_txCrc = crc;
    SendBinData(pTxBuffer, data, length, 0, m_escapeControls);
    TransmitReq();
}

void TZModem::SendCrc(std::uint8_t escape)
{
    const std::uint16_t crc = FinishCrc(UpdateCRC(escape, m_txCrc));
    const unsigned char end[4] = {ZDLE, escape, static_cast<unsigned char>(crc >> 8),
                                  static_cast<unsigned char>(crc)};
    // ZDLE and the end mark stay bare, or the receiver would take them for data; the two CRC bytes
    // are escaped like data.
    SendBinData(pTxBuffer, end, sizeof end, 2, m_escapeControls);
    TransmitReq();
}

void TZModem::SendFilePos(std::uint8_t type)
{
    std::uint8_t bytes[4];
    PutPosition(bytes, m_position);
    SendHexFrame(type, bytes);
    m_ackPosition = m_position;
}

void TZModem::SendZRINIT()
{
    const std::uint8_t bytes[4]{};
    SendHexFrame(ZRINIT, bytes);
}

void TZModem::SendZFIN()
{
    const std::uint8_t bytes[4]{};
    SendHexFrame(ZFIN, bytes);
}

void TZModem::SendZDATA()
{
    std::uint8_t bytes[4];
    PutPosition(bytes, m_position);
    SendBinFrame(ZDATA, bytes);
}

void TZModem::SendData()
{
    unsigned char block[maxSubpacket];
    const std::uint32_t n = TransmitInd(m_position, maxSubpacket, block);
    if (n == 0)
    {
        // Nothing is transmitted here, so m_maySchedule stays set and state 13 can follow at once;
        // zero is the CRC of an empty subpacket.
        m_txCrc = 0;
        m_txState = 13;
        return;
    }
    m_txState = 10;
    m_position += n;
    SendBinSubpacket(block, n);
}

void TZModem::SendFileInfo()
{
    // Built to the length of the name, so that no name overflows it.
    std::string info(m_fileInfoName);
    info += '\0';
    info += std::to_string(m_fileLength) + ' ';
    char date[16];
    std::snprintf(date, sizeof date, "%o", m_fileDate);
    info += date;
    info += " 0 0 1 " + std::to_string(m_fileLength);
    info += '\0';
    SendBinSubpacket(reinterpret_cast<const unsigned char*>(info.data()),
                     static_cast<std::uint32_t>(info.size()));
}

void TZModem::SendRaw(const void* bytes, std::uint32_t length)
{
    pTxBuffer.Append(bytes, length);
    TransmitReq();
}

void TZModem::SendAbort()
{
    const unsigned char cancel[8] = {ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE};
    SendRaw(cancel, sizeof cancel);
}

// ---- requests and indications ----

void TZModem::Indication(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    if (pQueue)
        pQueue->PostMessageA(id, param, data, length, this);
}

void TZModem::TransmitReq()
{
    m_maySchedule = 0;
    // Only a block that has the buffer to itself is announced here; one queued behind others waits
    // for DataTransmitted.
    if (pTxBuffer.Count() == 1)
        Indication(MSG_ZMODEM_SEND, 0, pTxBuffer.Data(), static_cast<std::uint16_t>(pTxBuffer.Len()));
}

void TZModem::EstablishReq()
{
    m_rxState = 3;
    m_txState = 1;
    SendRaw("rz\r", 3);
}

void TZModem::ReleaseReq()
{
    m_txState = 17;
}

void TZModem::TransmitStartReq(const char* name, std::uint32_t size, std::uint32_t time)
{
    // The peer gets the base name only: where the file lies here is none of its business.
    const char* base = name ? name : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    std::snprintf(m_fileInfoName, sizeof m_fileInfoName, "%s", base);
    m_fileLength = size;
    m_fileDate = time;
    m_txState = 3;
}

void TZModem::ReceiveAbortReq()
{
    SendAbort();
    ReceiveEndInd(false);
    m_rxState = 0;
}

void TZModem::TransmitAbortReq()
{
    SendAbort();
    TransmitEndInd(false);
    // TransmitEndInd leaves m_txState at 17, so it is cleared after that call, or a ZFIN would
    // follow the abort.
    m_txState = 0;
    m_rxState = 0;
}

void TZModem::ReceiveInd(std::uint32_t position)
{
    const std::uint32_t length = pRxBuffer.Len();
    statics.Print(1, "Receive indication, pos = %u, len = %u\n", position, length);
    if (length == 0)
        return; // an empty subpacket carries nothing to write
    if (TConsole* console = statics.pConsole(); console && console->Admits(3))
        console->HexOut(3, pRxBuffer.Data(), static_cast<std::uint16_t>(length));
    // Each subpacket is written at its own offset. A missing file, a failed seek or a short write
    // cancels the session; ReceiveAbortReq then sets m_rxState to 0, by which CheckedData knows.
    if (length > maxSubpacket || !pFile || std::fseek(pFile, static_cast<long>(position), SEEK_SET) != 0 ||
        std::fwrite(pRxBuffer.Data(), 1, length, pFile) != length)
        ReceiveAbortReq();
    pRxBuffer.Clear();
}

void TZModem::ReceiveEndInd(bool success)
{
    statics.Print(1, "Receive end indication, success = %s\n", success ? "true" : "false");
    // The good end of one file posts nothing, as more may follow; ReleaseInd reports success when
    // the session ends.
    if (!success)
        Indication(MSG_ZMODEM_END, 0);
}

std::uint32_t TZModem::TransmitInd(std::uint32_t position, std::uint32_t size, unsigned char* buffer)
{
    statics.Print(1, "Transmit indication, pos = %u, size - %u\n", position, size);
    if (!pFile || std::fseek(pFile, static_cast<long>(position), SEEK_SET) != 0)
        return 0;
    const std::size_t n = std::fread(buffer, 1, size, pFile);
    // m_progressPosition is 0 during a transfer, so a block read at offset 0 posts no progress and
    // later ones do.
    if (n > 0 && position != m_progressPosition)
        Indication(MSG_ZMODEM_PROGRESS, 0);
    return static_cast<std::uint32_t>(n);
}

void TZModem::TransmitEndInd(bool success)
{
    statics.Print(1, "Transmit end indication, success = %s\n", success ? "true" : "false");
    if (!success)
        Indication(MSG_ZMODEM_END, 0);
    ReleaseReq();
}

void TZModem::EstablishCfm()
{
    statics.Print(1, "Establish confirm\n");
    struct stat status
    {
    };
    std::uint32_t size = 0;
    std::uint32_t time = 0;
    // Without a file or its status, length and time go out as 0.
    if (pFile && ::fstat(::fileno(pFile), &status) == 0)
    {
        size = static_cast<std::uint32_t>(status.st_size);
        time = static_cast<std::uint32_t>(status.st_mtime);
    }
    m_progressPosition = 0;
    TransmitStartReq(pFileName, size, time);
}

void TZModem::EstablishInd()
{
    statics.Print(1, "Establish indication\n");
    m_progressPosition = 0;
}

void TZModem::ReleaseCfm()
{
    statics.Print(1, "Release confirm\n");
    Indication(MSG_ZMODEM_END, 1);
}

void TZModem::ReleaseInd()
{
    statics.Print(1, "Release indication\n");
    Indication(MSG_ZMODEM_END, 1);
}

void TZModem::ErrorInd()
{
    statics.Print(1, "Error indication\n");
    Indication(MSG_ZMODEM_END, 0);
}

} // namespace KovLibrary
