/*
 * Translates between a card reader's frames and the program's messages. HandleData dispatches on
 * the first byte: a type response triggers Program, confirmations clear the handshake flags, and
 * status and event frames lead to tamper, power and card messages. Tamper and card messages are
 * posted in the name of the assigned objects, power, restart and overflow in the name of the
 * driver. Fields are touched under m_lock, a plain mutex that cannot be taken twice by one thread,
 * so each method releases it before calling another that locks.
 */
#include "kov/device/drivers/MbusMifareCardreader.h"

#include "kov/console/Console.h"
#include "kov/device/drivers/MbusModule.h"
#include "kov/runtime/Convert.h"

#include <algorithm>
#include <iterator>

using namespace KovLibrary;

namespace
{
TClassStatics statics(TMbusMifareCardreader::className);

enum : unsigned char
{
    MF_RESTART = 0,
    MF_POWER_LOW = 1,
    MF_POWER_RESTORE = 2,
    MF_TAMPER = 3,
    MF_TAMPER_RESTORE = 4,
    MF_OVERFLOW = 6,
    MF_CARD_NUMBER = 7,
    MF_CARD_ERROR = 8,
    MF_CARD_NUMBER_BCD = 9,
};

// Indexed by event code. Code 5 has no event, so its entry is null and must be tested before
// printing.
constexpr const char* eventNames[] = {
    "RESTART", "POWER_LOW", "POWER_RESTORE",  "TAMPER",        "TAMPER_RESTORE",
    nullptr,   "OVERFLOW",  "MF_CARD_NUMBER", "MF_CARD_ERROR", "MF_CARD_NUMBER_BCD"};
constexpr const char* buzzerNames[] = {"OFF", "ON", "PULSE", "FLASH", "FLASH_ODD", "2_PULSES"};
} // namespace

TMbusMifareCardreader::TMbusMifareCardreader(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TBusDevice(serial, reportQueue)
{
    statics.Enter();
}

TMbusMifareCardreader::~TMbusMifareCardreader()
{
    StopMessages();
    statics.Leave();
}

// The reader has one tamper contact, so only index 0 is accepted. With a null entity the state is
// still tracked, but Tamper reports nothing.
bool TMbusMifareCardreader::AssignTamper(unsigned char index, TBaseClass* entity)
{
    if (index != 0)
        return false;
    std::lock_guard guard(m_lock);
    m_tamperObject = entity;
    return true;
}

bool TMbusMifareCardreader::AssignCardReader(unsigned char index, TBaseClass* entity)
{
    if (index != 0)
        return false;
    std::lock_guard guard(m_lock);
    m_readerObject = entity;
    return true;
}

bool TMbusMifareCardreader::SetCardReaderType(unsigned char index, E_CardReaderType type)
{
    if (index != 0)
        return false;
    std::lock_guard guard(m_lock);
    m_readerType = type;
    return true;
}

// Any index but 0 yields 0, the same value as a closed contact.
unsigned char TMbusMifareCardreader::GetTamperState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index == 0 ? m_tamperState : 0;
}

T_KeypadLedColor TMbusMifareCardreader::Color()
{
    std::lock_guard guard(m_lock);
    return m_colour;
}

E_CardReaderType TMbusMifareCardreader::CardReaderType()
{
    std::lock_guard guard(m_lock);
    return m_readerType;
}

bool TMbusMifareCardreader::Ready()
{
    std::lock_guard guard(m_lock);
    return m_ready;
}

bool TMbusMifareCardreader::CommandOutstanding()
{
    std::lock_guard guard(m_lock);
    return m_command;
}

bool TMbusMifareCardreader::PowerLow()
{
    std::lock_guard guard(m_lock);
    return m_powerLow != 0;
}

void TMbusMifareCardreader::SetConnected(bool connected)
{
    if (!connected)
    {
        // A confirmation still awaited will not arrive over a lost connection, so both flags
        // return to their initial values.
        std::lock_guard guard(m_lock);
        m_ready = true;
        m_command = false;
    }
    Event(connected ? EV_DEVICE_CONNECTED : EV_DEVICE_DISCONNECTED, nullptr, 0);
    TBusDevice::SetConnected(connected);
}

void TMbusMifareCardreader::Program()
{
    if (!Connected())
        return;
    statics.Print(2, "[%u] Program mifare module\n", Index());
    // The bytes not listed are zero until the colour is copied in twice, at 4 and at 7. With the
    // initial colour the frame is MB_PROGRAM, 0, 0, 0, 0, 0, 254, 0, 0, 254.
    unsigned char message[10] = {MB_PROGRAM, 0, 0, 0};
    {
        std::lock_guard guard(m_lock);
        const unsigned char colour[3] = {m_colour.red, m_colour.green, m_colour.blue};
        std::copy(std::begin(colour), std::end(colour), message + 4);
        std::copy(std::begin(colour), std::end(colour), message + 7);
    }
    // Only a frame that was sent makes the reader not ready; MB_PROGRAM_CNF or a disconnect makes
    // it ready again.
    if (Send(message, sizeof message))
    {
        std::lock_guard guard(m_lock);
        m_ready = false;
    }
}

void TMbusMifareCardreader::SetColor(const T_KeypadLedColor* colour)
{
    if (!colour)
        return;
    {
        std::lock_guard guard(m_lock);
        if (*colour == m_colour)
            return;
        // Stored even while disconnected. Program then returns at once, and the colour goes out
        // with the next type response.
        m_colour = *colour;
    }
    statics.Print(2, "[%u] Update card reader colors\n", Index());
    Program();
}

// Marks a command as outstanding once it is sent, until either command confirmation or a
// disconnect clears the mark. An earlier outstanding command does not hold back a new one.
bool TMbusMifareCardreader::SendCommand(const unsigned char* command, unsigned short length)
{
    if (!Send(command, length))
        return false;
    std::lock_guard guard(m_lock);
    m_command = true;
    return true;
}

bool TMbusMifareCardreader::UpdateLedsColor(unsigned char red, unsigned char green, unsigned char blue,
                                            unsigned char time, unsigned char fastRising)
{
    statics.Print(2,
                  "Mifare Cardreader, [%u], Update color of leds, red=%u, green=%u, blue=%u, time=%u, "
                  "fastRising = %u\n",
                  Index(), red, green, blue, time, fastRising);
    // m_colour is left alone, so a later Program still sends the stored colour and not this one.
    const unsigned char command[8] = {MB_COMMAND, 4, 0x81, red, green, blue, time, fastRising};
    return SendCommand(command, sizeof command);
}

bool TMbusMifareCardreader::UpdateBuzzer(unsigned char mode, unsigned char time, unsigned char count)
{
    // Mode 9, for example, is sent as 0 and logged as OFF. The limit also keeps the index inside
    // buzzerNames; time and count go out unchanged.
    const unsigned char sent = mode < std::size(buzzerNames) ? mode : 0;
    statics.Print(2, "Mifare Cardreader, [%u] Beep %s, time = %u\n", Index(), buzzerNames[sent], time);
    const unsigned char command[5] = {MB_COMMAND, 4, sent, time, count};
    return SendCommand(command, sizeof command);
}

void TMbusMifareCardreader::Post(std::uint16_t id, std::uint32_t param, TBaseClass* sender)
{
    // A null sender means no object was assigned, and the message is dropped. The cast gives the
    // null a type for choosing the overload of PostMessageA.
    if (TMessageQueue* queue = ReportQueue(); queue && sender)
        queue->PostMessageA(id, param, static_cast<const T_MessageData*>(nullptr), sender);
}

void TMbusMifareCardreader::PostCard(std::uint16_t id, const unsigned char* data, unsigned length)
{
    // The pointer is copied under the lock and used after it, so posting happens without the lock.
    // Without a reader object the card is dropped.
    TBaseClass* reader;
    {
        std::lock_guard guard(m_lock);
        reader = m_readerObject;
    }
    if (TMessageQueue* queue = ReportQueue(); queue && reader)
        queue->PostMessageA(id, 1, data, static_cast<std::uint16_t>(length), reader);
}

void TMbusMifareCardreader::Tamper(bool open, bool onlyChange)
{
    TBaseClass* object;
    {
        std::lock_guard guard(m_lock);
        const std::uint8_t state = open ? 1 : 0;
        // Status frames repeat the current state and pass onlyChange true, so only a transition is
        // reported. Tamper events pass false and are reported even if the state is already known.
        if (onlyChange && m_tamperState == state)
            return;
        // Stored before the check for a queue and an object, so GetTamperState is right even when
        // nothing can be reported.
        m_tamperState = state;
        object = m_tamperObject;
    }
    if (!ReportQueue() || !object)
        return;
    Post(open ? MSG_TAMPER_ALARM : MSG_TAMPER_RESTORE, 0, object);
    Event(open ? EV_TAMPER : EV_TAMPER_RESTORE, nullptr, 0);
}

void TMbusMifareCardreader::SetPowerLow(bool low, bool onlyChange)
{
    {
        std::lock_guard guard(m_lock);
        const std::uint8_t flag = low ? 1 : 0;
        if (onlyChange && m_powerLow == flag)
            return;
        m_powerLow = flag;
    }
    // Posted after the block has released the lock. The sender is the driver itself, so no
    // assigned object is needed.
    Post(low ? MSG_POWER_LOW : MSG_POWER_LOW_RESTORE, 0, this);
}

void TMbusMifareCardreader::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    statics.Print(3, "MIFARE handle data len = %u\n", length);
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
        // The version needs four bytes, and a response for another module type is ignored.
        if (length < 4 || data[1] != Type())
            return;
        SetVersion(static_cast<std::uint16_t>((data[2] << 8) | data[3]));
        statics.Print(1, "Mifare Cardreader, [%u] Software version : %02X.%02X\n", Index(), data[2], data[3]);
        if (length >= 5)
        {
            std::lock_guard guard(m_lock);
            m_status = data[4];
        }
        // Each valid type response programs the colour again, whatever the status byte says.
        Program();
        break;
    case MB_PROGRAM_CNF:
    {
        statics.Print(2, "Mifare Cardreader, [%u] Program confirm\n", Index());
        std::lock_guard guard(m_lock);
        m_ready = true;
        break;
    }
    case MB_STATUS:
    {
        if (length < 2)
            return;
        statics.Print(3, "Mifare Cardreader Module - STATUS [");
        for (int k = 1; k < length; ++k)
            statics.Print(3, "%02X ", data[k]);
        statics.Print(3, "]\n");
        {
            // The guard must end with this block, since Tamper and SetPowerLow lock the same mutex
            // and would otherwise deadlock.
            std::lock_guard guard(m_lock);
            m_status = data[1];
        }
        // Bit 1 is the tamper contact and bit 2 low power. A status of 0x06 means open and low,
        // 0x04 closed and low.
        Tamper((data[1] & 0x02) != 0, true);
        SetPowerLow((data[1] & 0x04) != 0, true);
        break;
    }
    case MB_COMMAND_CNF:
    case MB_COMMAND_CNF_WITH_EVENT:
    {
        statics.Print(2,
                      data[0] == MB_COMMAND_CNF ? "Mifare Cardreader, [%u] Command confirm\n"
                                                : "Mifare Cardreader, [%u] Command confirm with event\n",
                      Index());
        {
            std::lock_guard guard(m_lock);
            m_command = false;
        }
        // The events follow the first byte directly. The flag is already cleared and the lock
        // released, as the handlers lock for themselves.
        if (data[0] == MB_COMMAND_CNF_WITH_EVENT)
            HandleEvent(data + 1, length - 1);
        break;
    }
    case MB_DIAG:
        statics.Print(2, "Mifare Cardreader, [%u] Diagnostics\n", Index());
        break;
    case MB_EVENT:
        statics.Print(2, "Mifare Cardreader, [%u] Events received\n", Index());
        HandleEvent(data + 1, length - 1);
        break;
    default:
        break;
    }
}

// Walks a report in which most codes take one byte, but card codes are followed by a length and
// data. Those cases move k past their data so that it is not read as event codes.
void TMbusMifareCardreader::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        if (code < std::size(eventNames) && eventNames[code])
            statics.Print(2, "Mifare Cardreader, [%u] Event : %s\n", Index(), eventNames[code]);
        // The bytes after a card code; a card cut off by the end of the report ends it.
        const unsigned char* rest = codes + k + 1;
        // Counts the bytes after the code; the card cases check it before reading a length or
        // data.
        const int left = count - k - 1;
        switch (code)
        {
        case MF_RESTART:
            Post(MSG_MODULE_RESTART, 0, this);
            break;
        case MF_POWER_LOW:
        case MF_POWER_RESTORE:
            SetPowerLow(code == MF_POWER_LOW, false);
            break;
        case MF_TAMPER:
        case MF_TAMPER_RESTORE:
            Tamper(code == MF_TAMPER, false);
            break;
        case MF_OVERFLOW:
            Post(MSG_MODULE_OVERFLOW, 0, this);
            break;
        case MF_CARD_NUMBER:
        case MF_CARD_NUMBER_BCD:
        {
            // The first test protects the read of the length byte, the second the data. In a
            // report of 6 bytes starting with a card code, left is 5, so a length of up to 4 fits.
            if (left < 1 || rest[0] > left - 1)
                return;
            const unsigned n = rest[0];
            // BCD numbers are posted as received, without the length byte. Binary ones are
            // converted if they have 2 to 19 bytes; other lengths are logged and dropped.
            if (code == MF_CARD_NUMBER_BCD)
                PostCard(MSG_READER_CARD, rest + 1, n);
            else if (n >= 2 && n - 1 <= maxNumberBytes)
            {
                // The number comes least significant byte first.
                unsigned char number[maxNumberBytes];
                // Takes n - 1 bytes and leaves out the last one. With n = 5 and data 04 03 02 01
                // AA, number becomes 01 02 03 04.
                std::reverse_copy(rest + 1, rest + n, number);
                unsigned char bcd[maxNumberBytes + 1];
                const int size = Bin2Bcd(bcd, number, static_cast<unsigned char>(n - 1));
                PostCard(MSG_READER_CARD, bcd, static_cast<unsigned>(size));
            }
            else
                statics.Print(1, "Mifare Cardreader, [%u] card number of %u bytes dropped\n", Index(), n);
            // Skips the length byte and the data, for dropped numbers too; the loop's own step
            // then passes the last byte. With n = 4 at k = 0, k becomes 5 and the next code is
            // read at 6.
            k += 1 + static_cast<int>(n);
            break;
        }
        case MF_CARD_ERROR:
        {
            // Here the length is the second byte, after the error byte, so two bytes must be
            // present before it is read.
            if (left < 2 || rest[1] > left - 2)
                return;
            const unsigned n = rest[1];
            // The error and length bytes are posted along with the data: 03 02 AA BB goes out as
            // all 4 bytes.
            PostCard(MSG_READER_CARD_ERROR, rest, n + 2);
            k += 2 + static_cast<int>(n);
            break;
        }
        // An unknown code is taken as a single byte, and the walk goes on with the one after it.
        default:
            statics.Print(2, "Mifare Cardreader - UKNOWN EVENT\n");
            break;
        }
    }
}
