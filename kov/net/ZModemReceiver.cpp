// The receiving side of the ZMODEM engine: the byte classes, the transition table and its
// actions, and what the engine does with each checked header and subpacket.
#include "kov/net/ZModem.h"

#include "kov/console/Console.h"
#include "kov/crypto/Crc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace KovLibrary
{
namespace
{
// The event class of every byte value: the letters of "rz\r", the header start and end
// marks, and the eight header types the engine takes.
constexpr std::array<std::uint8_t, 256> MakeByteClass()
{
    // Class 0 is left for every other byte, including types such as ZACK and ZNAK, which state 7
    // therefore drops.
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
        // Rows 0 to 2 wait for rz and carriage return and fall back to 0. From row 8 on the byte's
        // class no longer matters: 8 to 11 take the header bytes, 12 and 13 the CRC, 14 file data,
        // 15 to 17 name, length and date, and 18 bytes that only enter the CRC.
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
        // Classes 6 and 7 double as frame marks: PhReceiveByteInd turns ZDLE A into 0x01 and ZDLE
        // B into 0x02, the values of ZRINIT and ZSINIT. So one pad and A open a binary header, two
        // pads and B a hex one.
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

void TZModem::PhReceiveByteInd(std::uint8_t byte)
{
    // StoreFlagPos and StoreCrc need the state in which the byte arrived, and m_rxState has moved
    // on by the time they run.
    m_oldRxState = m_rxState;
    m_rxEvent = byte;
    if (m_rxState != 0)
    {
        if (byte == ZDLE)
        {
            statics.Print(2, "Escape received\n");
            // Another byte resets the count, so only five in a row cancel. The states are cleared
            // last, since TransmitEndInd sets m_txState to 17.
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
            // Undoes the sender's flip of bit 6: 0x58 becomes 0x18, and 0xD1 becomes 0x91.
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
                // The end mark counts in the CRC and is kept for CheckedData. State 12 then reads
                // two CRC bytes, as it does after a header; a non-zero m_crcEscape tells StoreCrc
                // that they close a subpacket.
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
        // In hex mode two characters make one event: 0 and 9 give 0x09, ZRPOS. The first only
        // fills the high half and does not move the table.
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
    // The next state is stored before the action runs, so an action may overrule it, as
    // StoreFilename does at the terminating zero.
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
    // Both letter cases work: 'a' is 97 - 87 = 10, and 'A' is 65 - 87 = -22, whose low four bits
    // are also 10.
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
    // Longer names are cut to 14 characters, though every byte still enters the CRC.
    if (m_nameLength < 14)
        m_fileInfoName[m_nameLength++] = static_cast<char>(m_rxEvent);
    m_fileInfoName[m_nameLength] = 0;
}

void TZModem::StoreFileLength()
{
    // The digits of 1500 build up as 1, 15, 150, 1500; other characters before the space or zero
    // are passed over.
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
    // After 1024 unconfirmed bytes further ones are left out of the CRC too, so it no longer
    // covers all of an overlong subpacket. While data is skipped, m_position stands still and the
    // limit is not reached.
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
        m_crc = FinishCrc(m_crc);
        return;
    }
    m_rxCrc |= m_rxEvent;
    if (m_rxCrc != m_crc)
    {
        // Back to the last confirmed position: a bad header is answered with ZNAK, a bad subpacket
        // with ZRPOS, which makes the sender go on from there.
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
        Indication(MSG_ZMODEM_OFFER, m_fileLength, m_fileInfoName,
                   static_cast<std::uint16_t>(std::strlen(m_fileInfoName) + 1));
    }
    else if (m_headerType == ZSINIT)
    {
        // The sender's options and attention string are not used, but it waits for the ZACK.
        const std::uint8_t bytes[4]{};
        SendHexFrame(ZACK, bytes);
    }
    // Cleared only now, as CheckedData chose by it. The next subpacket needs a CRC that starts at
    // zero, and after a hex header up to two line-end bytes are passed over.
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
        // ZRINIT answers two things: after ZRQINIT (state 2) the file is announced, after ZEOF
        // (state 15) it is finished. In other states a repeat only updates the escape setting.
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
        // A receiver answers ZFIN with its own and waits for OO; a sender whose ZFIN is out goes
        // on to send OO.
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
            // Both positions follow the receiver, even in the middle of sending; state 8 then
            // starts a new ZDATA frame there.
            m_position = m_ackPosition = HeaderPosition();
            m_txState = 8;
        }
        break;
    case ZDATA:
        statics.Print(2, "Data packet(s) follow\n");
        m_position = HeaderPosition();
        // With 1024 confirmed and a header for 2048, the position returns to 1024, the frame's
        // data is skipped and ZRPOS asks for 1024. State 14 is entered all the same, so that the
        // subpackets are still read and checked.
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
    // The table has already set state 3, which suits the marks that end the frame; the two that
    // continue it return to 14.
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
    // m_ackPosition is where the subpacket begins and m_position where it ends, such as 1024 and
    // 1500 for a last one of 476 bytes. The first moves up only after the write, so ZACK never
    // confirms data that was not written.
    ReceiveInd(m_ackPosition);
    if (m_rxState == 0)
        return; // the reception was aborted
    m_ackPosition = m_position;
    if (m_crcEscape == ZCRCQ || m_crcEscape == ZCRCW)
        SendFilePos(ZACK);
}

} // namespace KovLibrary
