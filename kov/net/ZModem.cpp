#include "kov/net/ZModem.h"

#include "kov/console/Console.h"
#include "kov/crypto/Crc.h"
#include "kov/runtime/Clock.h"

#include <array>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace KovLibrary
{
namespace
{
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;

// The event class of every byte value: the letters of "rz\r", the header start and end
// marks, and the eight header types the engine takes.
constexpr std::array<std::uint8_t, 256> MakeByteClass()
{
    std::array<std::uint8_t, 256> c{};
    c['r'] = 1;
    c['z'] = 2;
    c[0x0d] = 3;
    c['*'] = 4;
    c['O'] = 5;
    c[TZModem::ZRINIT] = 6;
    c[TZModem::ZSINIT] = 7;
    c[TZModem::ZRQINIT] = 8;
    c[TZModem::ZFILE] = 9;
    c[TZModem::ZDATA] = 10;
    c[TZModem::ZFIN] = 11;
    c[TZModem::ZEOF] = 12;
    c[TZModem::ZRPOS] = 13;
    return c;
}
constexpr std::array<std::uint8_t, 256> ByteClass = MakeByteClass();

std::uint16_t Finish(std::uint16_t crc)
{
    return UpdateCRC(0, UpdateCRC(0, crc));
}

char HexDigit(std::uint8_t value)
{
    return "0123456789abcdef"[value & 0x0F];
}

// A receiver may ask for every control character to be escaped (ESCCTL in its ZRINIT).
constexpr std::uint8_t ESCCTL = 0x40;

bool NeedsEscape(std::uint8_t byte, bool controls)
{
    if (controls && (byte & 0x60) == 0)
        return true;
    switch (byte)
    {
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

// The receive transition table: rows are states, columns byte classes.
struct TZModem::T_TransitionTable
{
    T_Transition cells[rxStates][byteClasses]{};

    T_TransitionTable()
    {
        for (std::uint8_t state = 0; state < rxStates; ++state)
            for (std::uint8_t c = 0; c < byteClasses; ++c)
                cells[state][c] = {3, nullptr};
        for (std::uint8_t c = 0; c < byteClasses; ++c)
        {
            cells[0][c] = {0, nullptr};
            cells[1][c] = {0, nullptr};
            cells[2][c] = {0, nullptr};
            for (std::uint8_t state = 8; state <= 11; ++state)
                cells[state][c] = {static_cast<std::uint8_t>(state + 1), &TZModem::StoreFlagPos};
            cells[12][c] = {13, &TZModem::StoreCrc};
            cells[13][c] = {3, &TZModem::StoreCrc};
            cells[14][c] = {14, &TZModem::StoreData};
            cells[15][c] = {15, &TZModem::StoreFilename};
            cells[16][c] = {16, &TZModem::StoreFileLength};
            cells[17][c] = {17, &TZModem::StoreFileDate};
            cells[18][c] = {18, &TZModem::DiscardData};
        }
        cells[0][1] = {1, nullptr};
        cells[0][4] = {4, nullptr};
        cells[1][2] = {2, nullptr};
        cells[2][3] = {3, nullptr};
        cells[3][4] = {4, nullptr};
        cells[3][5] = {6, nullptr};
        cells[4][4] = {5, nullptr};
        cells[4][6] = {7, nullptr};
        cells[5][7] = {7, &TZModem::EnterHexMode};
        cells[6][5] = {0, &TZModem::ReceiveEnd};
        for (std::uint8_t c = 6; c <= 13; ++c)
            cells[7][c] = {8, &TZModem::StoreType};
    }
};

const TZModem::T_TransitionTable& TZModem::Transitions()
{
    static const T_TransitionTable table;
    return table;
}

TClassStatics TZModem::statics(TZModem::className);

TZModem::TZModem(TMessageQueue* queue, const T_ZModemSettings& settings)
    : TBaseClass(className), pQueue(queue), m_settings(settings)
{
    statics.Enter();
    Transitions();
    Start();
}

TZModem::~TZModem()
{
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
        TClock::Current().SleepFor(m_settings.stepMs, m_stop.get_token());
        return;
    }
    {
        // A step that sent nothing (the end of the file) is followed by the next one at once.
        TLockGuard lock(*this);
        if (m_maySchedule && m_txState != before)
            return;
    }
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
        Indication(32, 0, pTxBuffer.Data(), static_cast<std::uint16_t>(length));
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
    Indication(30, 0);
}

// ---- receiving ----

void TZModem::PhReceiveByteInd(std::uint8_t byte)
{
    m_oldRxState = m_rxState;
    m_rxEvent = byte;
    if (m_rxState != 0)
    {
        if (byte == ZDLE)
        {
            statics.Print(2, "Escape received\n");
            if (++m_canCount >= 5)
            {
                m_canCount = 0;
                if (m_txState != 0)
                    TransmitEndInd(false);
                else
                    ReceiveEndInd(false);
                m_rxState = 0;
                m_txState = 0;
                m_hexMode = 0;
            }
            return;
        }
        if (m_canCount != 0)
        {
            m_canCount = 0;
            if ((byte & 0x60) == 0x40)
            {
                m_rxEvent = byte & 0xBF;
                statics.Print(2, "event = %u\n", m_rxEvent);
            }
            else if (byte >= ZCRCE && byte <= ZCRCW)
            {
                // Outside a subpacket (data skipped while looking for a header) it ends nothing.
                if (m_rxState < 14)
                    return;
                statics.Print(2, "CRC byte\n");
                m_crcEscape = byte;
                m_crc = UpdateCRC(byte, m_crc);
                m_rxState = 12;
                return;
            }
            else if (byte == ZRUB0)
            {
                statics.Print(2, "rubout 0177\n");
                m_rxEvent = 0x7F;
            }
            else if (byte == ZRUB1)
            {
                statics.Print(2, "rubout 0377\n");
                m_rxEvent = 0xFF;
            }
        }
        else if (byte == XON || byte == XOFF || byte == (XON | 0x80) || byte == (XOFF | 0x80))
            return;
        else if (m_hexTrailer > 0)
        {
            // The CR LF that ends a hex header is no part of a subpacket that follows it.
            --m_hexTrailer;
            if ((byte & 0x7F) == 0x0d || (byte & 0x7F) == 0x0a)
                return;
            m_hexTrailer = 0;
        }
        if (m_hexMode == 1)
        {
            m_highNibble = static_cast<std::uint8_t>(GetNibble(byte) << 4);
            m_hexMode = 2;
            return;
        }
        if (m_hexMode == 2)
        {
            m_rxEvent = m_highNibble | GetNibble(byte);
            m_hexMode = 1;
        }
    }
    const T_Transition& cell = Transitions().cells[m_oldRxState][ByteClass[m_rxEvent]];
    m_rxState = cell.next;
    if (cell.action)
        (this->*cell.action)();
    else
    {
        statics.Print(2, "No function, oldState = %u, event = %u\n", m_oldRxState, m_rxEvent);
        // A header that is not taken must not leave its hex digits pairing up the next one.
        if (m_rxState == 3)
            m_hexMode = 0;
    }
}

std::uint8_t TZModem::GetNibble(std::uint8_t digit)
{
    if (digit > '9')
        return static_cast<std::uint8_t>((digit - 87) & 0x0F);
    return digit & 0x0F;
}

void TZModem::EnterHexMode()
{
    m_hexMode = 1;
}

void TZModem::StoreType()
{
    m_headerType = m_rxEvent;
    m_crc = UpdateCRC(m_rxEvent, 0);
    m_crcEscape = 0;
    m_skipData = false;
}

void TZModem::StoreFlagPos()
{
    m_headerBytes[m_oldRxState - 8] = m_rxEvent;
    m_crc = UpdateCRC(m_rxEvent, m_crc);
}

void TZModem::StoreFilename()
{
    m_crc = UpdateCRC(m_rxEvent, m_crc);
    if (m_rxEvent == 0)
    {
        m_fileInfoName[std::min<std::uint32_t>(m_nameLength, 14)] = 0;
        m_rxState = 16;
        return;
    }
    if (m_nameLength < 14)
        m_fileInfoName[m_nameLength++] = static_cast<char>(m_rxEvent);
    m_fileInfoName[m_nameLength] = 0;
}

void TZModem::StoreFileLength()
{
    m_crc = UpdateCRC(m_rxEvent, m_crc);
    if (m_rxEvent == ' ')
        m_rxState = 17;
    else if (m_rxEvent == 0)
        m_rxState = 18; // a sender may end the information after the length
    else if (m_rxEvent >= '0' && m_rxEvent <= '9')
        m_fileLength = m_fileLength * 10 + (m_rxEvent & 0x0F);
}

void TZModem::StoreFileDate()
{
    m_crc = UpdateCRC(m_rxEvent, m_crc);
    if (m_rxEvent == ' ' || m_rxEvent == 0)
        m_rxState = 18;
    else
        m_fileDate = (m_fileDate << 3) + (m_rxEvent & 0x07);
}

void TZModem::DiscardData()
{
    m_crc = UpdateCRC(m_rxEvent, m_crc);
}

void TZModem::StoreData()
{
    if (m_position - m_ackPosition >= maxSubpacket)
        return;
    m_crc = UpdateCRC(m_rxEvent, m_crc);
    if (m_skipData)
        return;
    pRxBuffer.AppendBytes(&m_rxEvent, 1);
    ++m_position;
}

void TZModem::ReceiveEnd()
{
    // "OO" means the end only after the peer's ZFIN; before it, it is data read while looking
    // for a header.
    if (!m_finAnswered)
    {
        m_rxState = 3;
        return;
    }
    m_finAnswered = false;
    ReleaseInd();
}

void TZModem::StoreCrc()
{
    if (m_oldRxState == 12)
    {
        statics.Print(2, "Crc received\n");
        m_rxCrc = static_cast<std::uint16_t>(m_rxEvent << 8);
        m_crc = Finish(m_crc);
        return;
    }
    m_rxCrc |= m_rxEvent;
    if (m_rxCrc != m_crc)
    {
        m_position = m_ackPosition;
        m_rxState = 3;
        pRxBuffer.Clear();
        const std::uint8_t type = m_crcEscape ? ZRPOS : ZNAK;
        m_crcEscape = 0;
        std::uint8_t bytes[4];
        PutPosition(bytes, m_ackPosition);
        SendHexFrame(type, bytes);
    }
    else if (m_crcEscape == 0)
        CheckedFrame();
    else if (m_headerType == ZDATA)
        CheckedData();
    else if (m_headerType == ZFILE)
    {
        statics.Print(1, "File name from sender\n");
        Indication(33, m_fileLength, m_fileInfoName,
                   static_cast<std::uint16_t>(std::strlen(m_fileInfoName) + 1));
    }
    else if (m_headerType == ZSINIT)
    {
        // The sender's options and attention string are not used, but it waits for the ZACK.
        const std::uint8_t bytes[4]{};
        SendHexFrame(ZACK, bytes);
    }
    m_crcEscape = 0;
    m_hexTrailer = m_hexMode != 0 ? 2 : 0;
    m_hexMode = 0;
    m_crc = 0;
}

std::uint32_t TZModem::HeaderPosition() const
{
    return static_cast<std::uint32_t>(m_headerBytes[0]) | static_cast<std::uint32_t>(m_headerBytes[1]) << 8 |
           static_cast<std::uint32_t>(m_headerBytes[2]) << 16 |
           static_cast<std::uint32_t>(m_headerBytes[3]) << 24;
}

void TZModem::CheckedFrame()
{
    switch (m_headerType)
    {
    case ZRQINIT:
        statics.Print(2, "Request receive init\n");
        m_finAnswered = false;
        EstablishInd();
        SendZRINIT();
        break;
    case ZRINIT:
        statics.Print(2, "Receive init\n");
        m_escapeControls = (m_headerBytes[3] & ESCCTL) != 0;
        if (m_txState == 2)
            EstablishCfm();
        else if (m_txState == 15)
            TransmitEndInd(true);
        break;
    case ZSINIT:
        m_rxState = 18; // its subpacket is checked and then answered
        break;
    case ZFILE:
        statics.Print(2, "File name from sender\n");
        m_rxState = 15;
        m_nameLength = 0;
        m_fileLength = 0;
        m_fileDate = 0;
        m_fileInfoName[0] = 0;
        break;
    case ZFIN:
        statics.Print(2, "Finish session\n");
        if (m_txState == 0)
        {
            m_finAnswered = true;
            SendZFIN();
        }
        else if (m_txState == 18)
            m_txState = 19;
        break;
    case ZRPOS:
        statics.Print(2, "Resume data trans at position %u\n", HeaderPosition());
        if (m_txState != 0)
        {
            m_position = m_ackPosition = HeaderPosition();
            m_txState = 8;
        }
        break;
    case ZDATA:
        statics.Print(2, "Data packet(s) follow\n");
        m_position = HeaderPosition();
        if (m_position != m_ackPosition)
        {
            m_position = m_ackPosition;
            m_skipData = true;
            SendFilePos(ZRPOS);
        }
        pRxBuffer.Clear();
        m_rxState = 14;
        break;
    case ZEOF:
        statics.Print(2, "End of file\n");
        // An end at another place than the data written may have crossed our ZRPOS: the sender
        // repeats it once the data is there.
        if (HeaderPosition() != m_ackPosition)
            break;
        ReceiveEndInd(true);
        SendZRINIT();
        break;
    default:
        break;
    }
}

void TZModem::CheckedData()
{
    const bool write = !m_skipData;
    switch (m_crcEscape)
    {
    case ZCRCE:
        statics.Print(2, "CRC next, frame ends, header packet follows\n");
        break;
    case ZCRCG:
        statics.Print(2, "CRC next, frame continues nonstop\n");
        m_rxState = 14;
        break;
    case ZCRCQ:
        statics.Print(2, "CRC next, frame continues, ZACK expected\n");
        m_rxState = 14;
        break;
    default:
        statics.Print(2, "CRC next, ZACK expected, end of frame\n");
        break;
    }
    if (!write)
        return;
    ReceiveInd(m_ackPosition);
    if (m_rxState == 0)
        return; // the reception was aborted
    m_ackPosition = m_position;
    if (m_crcEscape == ZCRCQ || m_crcEscape == ZCRCW)
        SendFilePos(ZACK);
}

// ---- sending ----

void TZModem::PutPosition(std::uint8_t bytes[4], std::uint32_t position)
{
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
    std::uint16_t crc = UpdateCRC(type, 0);
    frame[n++] = HexDigit(type >> 4);
    frame[n++] = HexDigit(type);
    for (int i = 0; i < 4; ++i)
    {
        crc = UpdateCRC(bytes[i], crc);
        frame[n++] = HexDigit(bytes[i] >> 4);
        frame[n++] = HexDigit(bytes[i]);
    }
    crc = Finish(crc);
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
    for (int i = 3; i < 8; ++i)
        crc = UpdateCRC(frame[i], crc);
    crc = Finish(crc);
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
    m_txCrc = crc;
    SendBinData(pTxBuffer, data, length, 0, m_escapeControls);
    TransmitReq();
}

void TZModem::SendCrc(std::uint8_t escape)
{
    const std::uint16_t crc = Finish(UpdateCRC(escape, m_txCrc));
    const unsigned char end[4] = {ZDLE, escape, static_cast<unsigned char>(crc >> 8),
                                  static_cast<unsigned char>(crc)};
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
    if (pTxBuffer.Count() == 1)
        Indication(32, 0, pTxBuffer.Data(), static_cast<std::uint16_t>(pTxBuffer.Len()));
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
    if (length > maxSubpacket || !pFile || std::fseek(pFile, static_cast<long>(position), SEEK_SET) != 0 ||
        std::fwrite(pRxBuffer.Data(), 1, length, pFile) != length)
        ReceiveAbortReq();
    pRxBuffer.Clear();
}

void TZModem::ReceiveEndInd(bool success)
{
    statics.Print(1, "Receive end indication, success = %s\n", success ? "true" : "false");
    if (!success)
        Indication(30, 0);
}

std::uint32_t TZModem::TransmitInd(std::uint32_t position, std::uint32_t size, unsigned char* buffer)
{
    statics.Print(1, "Transmit indication, pos = %u, size - %u\n", position, size);
    if (!pFile || std::fseek(pFile, static_cast<long>(position), SEEK_SET) != 0)
        return 0;
    const std::size_t n = std::fread(buffer, 1, size, pFile);
    if (n > 0 && position != m_progressPosition)
        Indication(31, 0);
    return static_cast<std::uint32_t>(n);
}

void TZModem::TransmitEndInd(bool success)
{
    statics.Print(1, "Transmit end indication, success = %s\n", success ? "true" : "false");
    if (!success)
        Indication(30, 0);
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
    Indication(30, 1);
}

void TZModem::ReleaseInd()
{
    statics.Print(1, "Release indication\n");
    Indication(30, 1);
}

void TZModem::ErrorInd()
{
    statics.Print(1, "Error indication\n");
    Indication(30, 0);
}

} // namespace KovLibrary
