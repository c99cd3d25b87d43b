/*
 * Drives a keypad on the bus: sends it programming, display, LED and buzzer messages one at a
 * time, and turns its reports into posts and events. Outgoing messages pass through TxMessage,
 * which sends at once when m_idle is set and otherwise keeps the message in the slot of its kind.
 * A confirmation or status reaching HandleData calls TxNextMessage, which sends the next waiting
 * message or sets m_idle again. The type response supplies the version and line length that later
 * messages are built from, and starts programming. m_lock guards the shared state and is released
 * before sending or posting.
 */
#include "kov/device/drivers/MbusKeypad.h"

#include "kov/device/drivers/KeypadKeys.h"
#include "kov/device/drivers/MbusModule.h"
#include "kov/device/drivers/RemoteSpy.h"
#include "kov/runtime/Convert.h"

#include <algorithm>
#include <cstring>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusKeypad::className);

constexpr const char* eventNames[11] = {
    "RESTART",     "POWER_LOW", "POWER_RESTORE",  "TAMPER",        "TAMPER_RESTORE",
    "CARD_NUMBER", "OVERFLOW",  "MF_CARD_NUMBER", "MF_CARD_ERROR", "MF_CARD_NUMBER_BCD",
    "KEY"};

constexpr const char* buzzerNames[6] = {"OFF", "ON", "PULSE", "FLASH", "FLASH_ODD", "2_PULSES"};

const char* KindName(std::uint8_t kind)
{
    static constexpr const char* names[3] = {"Display", "Led", "Buzzer"};
    return kind < 3 ? names[kind] : "";
}

// The values double as indexes into eventNames, so the two must change together. A code of 10 or
// more is a key press, which HandleEvent takes in its default case.
enum : std::uint8_t
{
    EV_RESTART = 0,
    EV_POWER_LOW = 1,
    EV_POWER_RESTORE = 2,
    EV_KEYPAD_TAMPER = 3,
    EV_KEYPAD_TAMPER_RESTORE = 4,
    EV_CARD_NUMBER = 5,
    EV_OVERFLOW = 6,
    EV_MF_CARD_NUMBER = 7,
    EV_MF_CARD_ERROR = 8,
    EV_MF_CARD_NUMBER_BCD = 9,
};
} // namespace

TMbusKeypad::TMbusKeypad(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TBusDevice(serial, reportQueue)
{
    statics.Enter();
    // Set here and kept until the destructor, so TxMessage and HandleData use it without a null
    // check.
    m_spy = std::make_unique<TRemoteSpy>(this);
}

TMbusKeypad::~TMbusKeypad()
{
    StopMessages();
    // The view's thread may be handing the keypad a key: it goes first.
    m_spy.reset();
    statics.Leave();
}

std::uint8_t TMbusKeypad::TranslateKey(std::uint8_t code, std::uint8_t major)
{
    return KeypadTableKey(code, major);
}

const char* TMbusKeypad::KeyName(std::uint8_t key)
{
    const char* name = KeypadKeyName(key);
    return *name ? name : "?";
}

// False from the moment a message is sent until a confirmation or status finds nothing left to
// send.
bool TMbusKeypad::Idle()
{
    std::lock_guard guard(m_lock);
    return m_idle;
}

T_KeypadLeds TMbusKeypad::LedState()
{
    std::lock_guard guard(m_lock);
    return m_leds;
}

std::vector<unsigned char> TMbusKeypad::Pending(std::uint8_t kind)
{
    std::lock_guard guard(m_lock);
    return kind < waitQueues ? m_queues[kind].message : std::vector<unsigned char>{};
}

unsigned TMbusKeypad::MaxTextLen()
{
    std::lock_guard guard(m_lock);
    return m_maxTextLen;
}

// Each kind has a single slot, so a newer message replaces one of its kind that still waits, and
// the keypad gets only the latest. The remote view is handed the message first, even while the
// keypad is disconnected.
void TMbusKeypad::TxMessage(std::uint8_t kind, const std::vector<unsigned char>& message)
{
    const auto length = static_cast<std::uint16_t>(message.size());
    m_spy->Send(message.data(), length);
    if (!Connected())
        return;
    bool sendNow;
    {
        std::lock_guard guard(m_lock);
        m_queues[kind].message.clear();
        // Testing and clearing m_idle under one lock lets only one of two concurrent callers send;
        // the other finds it false and leaves its message in the slot.
        sendNow = m_idle;
        if (sendNow)
            m_idle = false;
        else
            m_queues[kind].message = message;
    }
    if (sendNow)
    {
        statics.Print(2, "[%u] Tx %s message (%u bytes)\n", Index(), KindName(kind), length);
        Send(message.data(), length);
    }
    else
        statics.Print(2, "[%u] Queue %s message (%u bytes)\n", Index(), KindName(kind), length);
}

// Picks the slot to send from, or -1 when none holds a message; the caller must hold m_lock.
// Programming goes before the rest. Slots 0 to 5 take turns: the turn mark moves on from the slot
// served last, so a kind that is refilled constantly cannot starve the others. With the mark on 2
// and a message only in slot 1, the search visits 3, 4, 5, 0 and then returns 1.
int TMbusKeypad::NextWaitQueue()
{
    if (!m_queues[KEYPAD_MSG_PROGRAM].message.empty())
        return KEYPAD_MSG_PROGRAM;
    for (;;)
    {
        std::size_t marked = 0;
        while (marked < 6 && !m_queues[marked].turn)
            ++marked;
        if (marked < 6)
            m_queues[marked].turn = false;
        // A mark on slot 5 wraps round to 0. With no mark set, marked is 6 and the search begins
        // at slot 1.
        const int next = static_cast<int>((marked + 1) % 6);
        m_queues[next].turn = true;
        if (m_queues[next].message.empty())
        {
            // The search has come round to the slot served last without finding a message. This is
            // what ends the loop.
            if (next == m_current)
                return -1;
            continue;
        }
        m_current = next;
        return next;
    }
}

void TMbusKeypad::TxNextMessage()
{
    std::vector<unsigned char> message;
    {
        std::lock_guard guard(m_lock);
        const int next = NextWaitQueue();
        if (next < 0)
        {
            m_idle = true;
            statics.Print(3, "[%u] Tx idle\n", Index());
            return;
        }
        // The swap empties the slot under the lock, so a TxMessage running during the send can
        // fill it again. m_idle stays false, as this message now awaits its own confirmation. The
        // remote view is not told here, because TxMessage already handed it the message.
        message.swap(m_queues[static_cast<std::size_t>(next)].message);
    }
    statics.Print(2, "[%u] Send next message (%zu bytes)\n", Index(), message.size());
    Send(message.data(), static_cast<std::uint16_t>(message.size()));
}

// Sends the whole configuration, then the LEDs, then switches the card reader on. Does nothing
// while disconnected; the type response calls it again, so settings changed in the meantime are
// still sent.
void TMbusKeypad::Program()
{
    if (!Connected())
        return;
    std::vector<unsigned char> message;
    T_KeypadLeds leds;
    {
        std::lock_guard guard(m_lock);
        const auto options =
            static_cast<unsigned char>((m_buzzerOption1 ? 0x04 : 0) | (m_buzzerOption2 ? 0x08 : 0));
        message = {MB_PROGRAM, options, m_contrast, m_cardReader};
        if (Major() >= 3)
        {
            // m_colors holds two pairs: 0 and 1 for key backlight on, 2 and 3 for off. Only the
            // pair in force is sent, so a change of the key backlight needs a new Program.
            const std::size_t first = m_keyBacklight ? 0 : 2;
            for (std::size_t c = first; c < first + 2; ++c)
                message.insert(message.end(), {m_colors[c].red, m_colors[c].green, m_colors[c].blue});
        }
        leds = m_leds;
    }
    statics.Print(2, "[%u] Program keypad\n", Index());
    // When the keypad is idle this message goes out at once, and the next two wait in their slots
    // for confirmations.
    TxMessage(KEYPAD_MSG_PROGRAM, message);
    TxMessage(KEYPAD_MSG_LED, LedMessage(leds));
    SwitchMifare(true, 5);
}

// A null line is left as it is on the display. The cursor is shown only when both pos and line are
// zero or more, and its position goes out only along with at least one line of text.
void TMbusKeypad::UpdateDisplay(const char* line1, const char* line2, int pos, int line)
{
    const bool cursor = pos >= 0 && line >= 0;
    if (cursor)
        statics.Print(2, "Show cursor, line %u, pos %u\n", static_cast<unsigned>(line),
                      static_cast<unsigned>(pos));
    const bool connected = Connected();
    std::vector<unsigned char> message{MB_COMMAND, 0};
    {
        std::lock_guard guard(m_lock);
        // TxMessage will replace a display message that still waits. A given line is therefore
        // sent again even if its text is unchanged, or the text in the waiting message would be
        // lost.
        const bool pending = !m_queues[KEYPAD_MSG_DISPLAY].message.empty();
        const char* texts[2] = {line1, line2};
        for (std::size_t i = 0; i < 2; ++i)
        {
            if (!texts[i])
                continue;
            const std::string text = texts[i];
            if (text == m_lines[i] && !cursor && !pending)
                continue;
            message[1] |= i == 0 ? 0x10 : 0x20;
            const std::size_t n = std::min<std::size_t>(text.size(), m_maxTextLen);
            // Only a line shorter than the maximum has a length byte before it. With a maximum of
            // 16, "READY" goes as 5 and its five characters, while a text of 16 or more goes as 16
            // characters alone.
            if (n < m_maxTextLen)
                message.push_back(static_cast<unsigned char>(n));
            message.insert(message.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
            if (connected)
            {
                // m_lines is what the next call compares with. Clearing it after a cursor update
                // makes the next text go out even if it is the same. While disconnected it is left
                // alone, since nothing reaches the keypad.
                if (cursor)
                    m_lines[i].clear();
                else
                    m_lines[i] = text.substr(0, maxLine);
            }
            statics.Print(2, "Update line%zu (len = %zu): %s\n", i + 1, n, text.substr(0, n).c_str());
        }
    }
    if (message[1] == 0)
        return;
    if (cursor)
    {
        message[1] |= 0x82;
        message.push_back(static_cast<unsigned char>(line));
        message.push_back(static_cast<unsigned char>(pos));
    }
    TxMessage(KEYPAD_MSG_DISPLAY, message);
}

// Takes m_lock itself for the backlight and builds the message from the LED bits passed in. Bits 0
// to 5 land in b2, bits 6 to 13 in b3, not in numeric order: bits 1 and 2 change places, as do 11
// and 12. LEDs 0x0005 (bits 0 and 2) with the display backlight on give b2 = 0x02 + 0x01 + 0x10 =
// 0x13. Below major version 3 there is no b3, so bits 6 to 13 are dropped.
std::vector<unsigned char> TMbusKeypad::LedMessage(T_KeypadLeds leds)
{
    // T_KeypadLeds bit to the bit of the LED message, b2 then b3.
    static constexpr struct
    {
        std::uint8_t bit;
        std::uint8_t b2;
        std::uint8_t b3;
    } map[] = {{0, 0x02, 0},  {2, 0x01, 0},  {1, 0x04, 0},  {3, 0x20, 0}, {4, 0x40, 0},
               {5, 0x80, 0},  {6, 0, 0x01},  {7, 0, 0x02},  {8, 0, 0x04}, {9, 0, 0x08},
               {10, 0, 0x10}, {12, 0, 0x20}, {11, 0, 0x40}, {13, 0, 0x80}};
    unsigned char b2 = 0;
    unsigned char b3 = 0;
    bool extended;
    {
        std::lock_guard guard(m_lock);
        if (m_displayBacklight)
            b2 |= 0x10;
        extended = Major() >= 3;
    }
    for (const auto& row : map)
        if (leds & (1u << row.bit))
        {
            b2 |= row.b2;
            b3 |= row.b3;
        }
    std::vector<unsigned char> message{MB_COMMAND, 0x40, b2};
    if (extended)
        message.push_back(b3);
    return message;
}

void TMbusKeypad::UpdateLedStatus(T_KeypadLeds leds)
{
    {
        std::lock_guard guard(m_lock);
        m_leds = leds;
    }
    statics.Print(2, "[%u] Leds %04X\n", Index(), leds);
    TxMessage(KEYPAD_MSG_LED, LedMessage(leds));
}

void TMbusKeypad::UpdateBuzzer(T_OutputMode mode, unsigned char time, unsigned char count)
{
    statics.Print(2, "[%u] Beep %s, time = %u\n", Index(),
                  mode < std::size(buzzerNames) ? buzzerNames[mode] : "?", time);
    // Up to version 1.02 the message has no count byte, so a pulse with a count of 2 or more goes
    // as mode 5 instead. Later versions get mode 2 and the count itself. A mode above 5 is sent as
    // 0, off.
    const bool old = VersionNr() <= 0x0102;
    unsigned char sent = 0;
    if (mode == 2)
        sent = old && count >= 2 ? 5 : 2;
    else if (mode <= 5)
        sent = mode;
    std::vector<unsigned char> message{MB_COMMAND, 4, sent, time};
    if (!old)
        message.push_back(count);
    TxMessage(KEYPAD_MSG_BUZZER, message);
}

// The top bit is the switch and the low seven bits the restore time: on with 5 gives 0x85. A time
// above 127 loses its high bit, so 130 goes as 2.
std::vector<unsigned char> TMbusKeypad::MifareMessage(bool on, unsigned char restoreTime)
{
    return {MB_COMMAND, 4, 0x82, static_cast<unsigned char>((on ? 0x80 : 0) | (restoreTime & 0x7F))};
}

void TMbusKeypad::SwitchMifare(bool on, unsigned char restoreTime)
{
    statics.Print(2, "Keypad, [%u], mifare card reader %s. Restore time %u\n", Index(), on ? "ON" : "OFF",
                  restoreTime);
    TxMessage(KEYPAD_MSG_MIFARE, MifareMessage(on, restoreTime));
}

// Uses the same command byte 4 as the buzzer and card reader messages; the third byte, 0x83 here,
// tells them apart.
void TMbusKeypad::AutoBlockKeys(bool block)
{
    statics.Print(2, "Keypad, [%u], Blocking keys\n", Index());
    TxMessage(KEYPAD_MSG_BLOCK_KEYS, {MB_COMMAND, 4, 0x83, static_cast<unsigned char>(block ? 1 : 0)});
}

// A null colour keeps the stored one, and the keypad is programmed once at most, however many
// change.
void TMbusKeypad::SetColor(const T_KeypadLedColor* a1, const T_KeypadLedColor* b1, const T_KeypadLedColor* a2,
                           const T_KeypadLedColor* b2)
{
    bool changed = false;
    {
        std::lock_guard guard(m_lock);
        // The order differs from the parameters: both a colours come first, as Program sends
        // m_colors in pairs, a1 and a2 with the key backlight on, b1 and b2 with it off.
        const T_KeypadLedColor* given[4] = {a1, a2, b1, b2};
        for (std::size_t c = 0; c < 4; ++c)
            if (given[c] && !(*given[c] == m_colors[c]))
            {
                m_colors[c] = *given[c];
                changed = true;
            }
    }
    if (changed)
        Program();
}

void TMbusKeypad::SetContrast(std::uint8_t value)
{
    {
        std::lock_guard guard(m_lock);
        if (m_contrast == value)
            return;
        m_contrast = value;
    }
    Program();
}

void TMbusKeypad::SetCardReader(T_CardReader setting)
{
    {
        std::lock_guard guard(m_lock);
        if (m_cardReader == setting)
            return;
        m_cardReader = setting;
    }
    Program();
}

// The display backlight is a bit of the LED message, while the key backlight selects the colour
// pair in the programming data, so each change takes its own route.
void TMbusKeypad::SetBacklight(bool keys, bool display)
{
    statics.Print(2, "[%u] Set backlight keys %s, display %s\n", Index(), keys ? "on" : "off",
                  display ? "on" : "off");
    bool displayChanged;
    bool keysChanged;
    T_KeypadLeds leds;
    {
        std::lock_guard guard(m_lock);
        displayChanged = m_displayBacklight != display;
        keysChanged = m_keyBacklight != keys;
        m_displayBacklight = display;
        m_keyBacklight = keys;
        leds = m_leds;
    }
    if (displayChanged)
        TxMessage(KEYPAD_MSG_LED, LedMessage(leds));
    if (keysChanged)
        Program();
}

void TMbusKeypad::SetBuzzer(bool option1, bool option2)
{
    {
        std::lock_guard guard(m_lock);
        if (m_buzzerOption1 == option1 && m_buzzerOption2 == option2)
            return;
        m_buzzerOption1 = option1;
        m_buzzerOption2 = option2;
    }
    Program();
}

void TMbusKeypad::SetConnected(bool connected)
{
    if (!connected)
    {
        // The confirmation of a message in flight will not come after a disconnect. Without
        // setting m_idle here, later messages would wait for it in their slots. The cleared lines
        // make UpdateDisplay send its text again after reconnecting.
        std::lock_guard guard(m_lock);
        m_idle = true;
        m_lines[0].clear();
        m_lines[1].clear();
    }
    Event(connected ? EV_DEVICE_CONNECTED : EV_DEVICE_DISCONNECTED, nullptr, 0);
    TBusDevice::SetConnected(connected);
}

void TMbusKeypad::Post(std::uint16_t id, std::uint32_t param, const unsigned char* data, std::uint16_t length,
                       TBaseClass* sender)
{
    TMessageQueue* queue = ReportQueue();
    if (!queue)
        return;
    // Null data posts the message without a data block, whatever length says.
    const T_MessageData block{data, length};
    queue->PostMessageA(id, param, data ? &block : nullptr, sender);
}

// Status reports pass false for always, so a repeated state is not reported twice; tamper events
// pass true and are reported each time. The state is stored even with no tamper object or queue
// set, so GetTamperState stays current.
void TMbusKeypad::TamperChanged(bool open, bool always)
{
    TBaseClass* object;
    {
        std::lock_guard guard(m_lock);
        const std::uint8_t state = open ? 1 : 0;
        if (!always && m_tamperState == state)
            return;
        m_tamperState = state;
        object = m_tamper;
    }
    if (!ReportQueue() || !object)
        return;
    Post(open ? MSG_TAMPER_ALARM : MSG_TAMPER_RESTORE, 0, nullptr, 0, object);
    Event(open ? EV_TAMPER : EV_TAMPER_RESTORE, nullptr, 0);
}

// Confirmations and status reports also drive the sending: each calls TxNextMessage. A plain
// MB_EVENT does not, since it answers no message.
void TMbusKeypad::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
    {
        if (length < 3)
            return;
        const auto version = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
        // Version and line length must be set before Program below, which chooses its layout by
        // the major version. Bytes 3 and 2 make 0x0302.
        SetVersion(version);
        m_spy->SetVersion(version);
        statics.Print(1, "[%u] Software version : %02X.%02X\n", Index(), data[1], data[2]);
        {
            std::lock_guard guard(m_lock);
            m_maxTextLen = KeypadLineLength(data[1]);
            if (length >= 4)
                m_status = data[3];
        }
        Program();
        std::lock_guard guard(m_lock);
        // Forgets the sent text, so the next UpdateDisplay sends it even when it is unchanged.
        m_lines[0].clear();
        m_lines[1].clear();
        return;
    }
    case MB_PROGRAM_CNF:
        statics.Print(3, "[%u] Program confirm\n", Index());
        TxNextMessage();
        return;
    case MB_STATUS:
        if (length >= 2)
        {
            {
                std::lock_guard guard(m_lock);
                m_status = data[1];
            }
            TamperChanged((data[1] & 0x02) != 0, false);
        }
        // Reached even when the report has no status byte, so that a short one still keeps the
        // waiting messages moving.
        TxNextMessage();
        return;
    case MB_COMMAND_CNF:
        TxNextMessage();
        return;
    case MB_DIAG:
        statics.Print(3, "[%u] Diagnostics\n", Index());
        return;
    case MB_COMMAND_CNF_WITH_EVENT:
        TxNextMessage();
        HandleEvent(data + 1, length - 1);
        return;
    case MB_EVENT:
        HandleEvent(data + 1, length - 1);
        return;
    default:
        return;
    }
}

// Walks a report that may hold several codes in a row, some followed by a length-prefixed field. A
// field that runs past the end stops the walk; codes before it have already been handled.
void TMbusKeypad::HandleEvent(const unsigned char* codes, int count)
{
    int at = 0;
    // The bytes of a length-prefixed field at 'at', or null when the report is cut short.
    auto field = [&](int skip, int& n) -> const unsigned char*
    {
        // skip is the distance from the code to the length byte. With at = 0, skip = 1 and a
        // length of 4, the report must have at least 0 + 1 + 1 + 4 = 6 bytes.
        if (at + skip >= count)
            return nullptr;
        n = codes[at + skip];
        if (at + skip + 1 + n > count)
            return nullptr;
        return codes + at + skip + 1;
    };
    while (at < count)
    {
        const unsigned char code = codes[at];
        if (code <= EV_MF_CARD_NUMBER_BCD)
            statics.Print(2, "[%u] Event : %s\n", Index(), eventNames[code]);
        TBaseClass* reader0;
        TBaseClass* reader1;
        {
            std::lock_guard guard(m_lock);
            reader0 = m_readers[0];
            reader1 = m_readers[1];
        }
        const bool queue = ReportQueue() != nullptr;
        int n = 0;
        switch (code)
        {
        case EV_RESTART:
            Post(MSG_MODULE_RESTART, 0, nullptr, 0, this);
            break;
        case EV_POWER_LOW:
            Post(MSG_POWER_LOW, 0, nullptr, 0, this);
            break;
        case EV_POWER_RESTORE:
            Post(MSG_POWER_LOW_RESTORE, 0, nullptr, 0, this);
            break;
        case EV_KEYPAD_TAMPER:
        case EV_KEYPAD_TAMPER_RESTORE:
            TamperChanged(code == EV_KEYPAD_TAMPER, true);
            break;
        case EV_CARD_NUMBER:
        case EV_MF_CARD_NUMBER_BCD:
        {
            const unsigned char* bytes = field(1, n);
            if (!bytes)
                return;
            // Each number is posted only if its reader is assigned. Code 5 depends on reader 1 and
            // goes out with parameter 2 and the keypad as sender; code 9 depends on reader 0, with
            // parameter 1 and that reader as sender.
            TBaseClass* reader = code == EV_CARD_NUMBER ? reader1 : reader0;
            if (queue && reader)
                Post(MSG_KEYPAD_CARD_NUMBER, code == EV_CARD_NUMBER ? 2 : 1, bytes,
                     static_cast<std::uint16_t>(n),
                     code == EV_CARD_NUMBER ? static_cast<TBaseClass*>(this) : reader0);
            // Skips the length byte and the field; the increment at the end of the loop skips the
            // code itself.
            at += 1 + n;
            break;
        }
        case EV_OVERFLOW:
            Post(MSG_MODULE_OVERFLOW, 0, nullptr, 0, this);
            break;
        case EV_MF_CARD_NUMBER:
        {
            const unsigned char* bytes = field(1, n);
            if (!bytes)
                return;
            // Advances before the size check, so that a dropped card number does not stop the
            // codes after it from being read.
            at += 1 + n;
            if (n < 2 || static_cast<std::size_t>(n - 1) > maxCardBytes)
            {
                statics.Print(1, "[%u] Card number of %d bytes dropped\n", Index(), n);
                break;
            }
            unsigned char number[maxCardBytes];
            // Reverses the byte order and leaves out the last byte: for n = 5, number becomes
            // bytes 3, 2, 1, 0 and byte 4 is unused.
            for (int k = 0; k < n - 1; ++k)
                number[k] = bytes[n - 2 - k];
            unsigned char bcd[maxCardBytes + 1];
            const int length = Bin2Bcd(bcd, number, static_cast<unsigned char>(n - 1));
            if (queue && reader0)
                Post(MSG_KEYPAD_CARD_NUMBER, 1, bcd, static_cast<std::uint16_t>(length), reader0);
            break;
        }
        case EV_MF_CARD_ERROR:
        {
            // One extra byte stands between the code and the length. The post carries that byte,
            // the length and the field, hence n + 2 bytes.
            const unsigned char* bytes = field(2, n);
            if (!bytes)
                return;
            if (queue && reader0)
                Post(MSG_KEYPAD_CARD_ERROR, 1, codes + at + 1, static_cast<std::uint16_t>(n + 2), reader0);
            at += 2 + n;
            break;
        }
        default:
        {
            std::uint8_t key = TranslateKey(code, Major());
            statics.Print(2, "[%u] KEY %s\n", Index(), KeyName(key));
            // Keys 24 and 25 are posted as 26 and 27; the trace above shows the key before this
            // change.
            if (key == 24)
                key = 26;
            else if (key == 25)
                key = 27;
            Post(MSG_KEYPAD_KEY, key, nullptr, 0, this);
            break;
        }
        }
        ++at;
    }
}

// Stores the pointer only, and a null entity empties the slot. False means the index is out of
// range.
bool TMbusKeypad::AssignInput(unsigned char index, TBaseClass* entity)
{
    std::lock_guard guard(m_lock);
    if (index >= m_inputs.size())
        return false;
    m_inputs[index] = entity;
    return true;
}

bool TMbusKeypad::AssignOutput(unsigned char index, TBaseClass* entity)
{
    if (index != 0)
        return false;
    std::lock_guard guard(m_lock);
    m_output = entity;
    return true;
}

bool TMbusKeypad::AssignTamper(unsigned char index, TBaseClass* entity)
{
    if (index != 0)
        return false;
    std::lock_guard guard(m_lock);
    m_tamper = entity;
    return true;
}

bool TMbusKeypad::AssignCardReader(unsigned char index, TBaseClass* entity)
{
    std::lock_guard guard(m_lock);
    if (index >= m_readers.size())
        return false;
    m_readers[index] = entity;
    return true;
}

bool TMbusKeypad::SetCardReaderType(unsigned char index, E_CardReaderType type)
{
    std::lock_guard guard(m_lock);
    if (index >= m_readerTypes.size())
        return false;
    m_readerTypes[index] = type;
    return true;
}

// Output 0 is the buzzer. True means the index was accepted, not that the keypad got the message,
// since TxMessage may queue it or find the keypad disconnected.
bool TMbusKeypad::SetOutput(unsigned char index, T_OutputMode mode, unsigned char a, unsigned char b)
{
    if (index != 0)
        return false;
    UpdateBuzzer(mode, a, b);
    return true;
}

unsigned char TMbusKeypad::GetTamperState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index == 0 ? m_tamperState : 0;
}

void TMbusKeypad::Diagnostics(TBuffer* out)
{
    if (!out)
        return;
    out->Printf("<DEVICE id=\"%u\">", Index());
    // Written in decimal, unlike the hexadecimal trace in HandleData: version 0x010A reads 01.10
    // here and 01.0A there.
    out->Printf("<VERSION>%02u.%02u</VERSION>", VersionNr() >> 8, VersionNr() & 0xFFu);
    out->Printf("<STATE>%u</STATE>", Connected() ? 1u : 0u);
    // Held to the end, so the tamper object and its state are read together.
    std::lock_guard guard(m_lock);
    if (m_tamper)
    {
        out->Printf("<TAMPER id=\"%u\">", 1u);
        out->Printf("<STATE>%u</STATE>", m_tamperState);
        out->Printf("</TAMPER>");
    }
    out->Printf("</DEVICE>");
}

void TMbusKeypad::OpenRemoteSpy(const unsigned char* address, unsigned short port)
{
    m_spy->Open(address, port);
}

} // namespace KovLibrary
