/*
 * Drives a power supply module: it programs input modes, outputs, charge current and grade, and
 * turns status, event and diagnostics payloads into stored values, messages and events. HandleData
 * logs and picks out a status byte, then passes every payload to TMbusModule, which runs the
 * handshake and calls back the handlers here. Status payloads report inputs and tampers only on a
 * change, event codes each time they arrive. Diagnostics payloads are merely stored, and the
 * battery test event later quotes the measurements last stored. Setters store under m_lock and
 * call Program after releasing it.
 */
#include "kov/device/drivers/MbusPowerSupply.h"

#include "kov/console/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusPowerSupply::className);

constexpr std::uint32_t serialValueId = 0x520000;
constexpr std::uint32_t measurementValueId = 0x520004;
// Offsets within the record, not the payload, whose type byte comes first. The last word takes
// bytes 26 and 27, so 28 is the first offset past the words.
constexpr unsigned firstWord = 8;
constexpr unsigned lastWord = 26;
} // namespace

TMbusPowerSupply::TMbusPowerSupply(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue, inputs, outputs, tampers)
{
    statics.Enter();
}

TMbusPowerSupply::~TMbusPowerSupply()
{
    // Done before the members of this class go away, and while HandleStatus and HandleEvent still
    // resolve to it.
    StopMessages();
    statics.Leave();
}

bool TMbusPowerSupply::AssignInput(unsigned char index, TBaseClass* entity)
{
    if (!TMbusModule::AssignInput(index, entity))
        return false;
    // Until the module has reported the input there is no state to tell.
    const std::uint8_t state = GetInputState(index);
    // Status payloads report only changes, so without this a newly assigned object would hear
    // nothing until its input next changed or sent an event code.
    if (Connected() && ReportQueue() && entity && state != 255)
        ReportInputTo(entity, index, state, false, false);
    return true;
}

void TMbusPowerSupply::ReportInputTo(TBaseClass* object, unsigned input, std::uint8_t state, bool, bool)
{
    Post(static_cast<std::uint16_t>(MSG_INPUT_STATE + state), input, object);
    // InputEvent also knows events for states 6 and 7, but this module raises none for them; the
    // message is posted for every state.
    if (state <= 5)
        Event(InputEvent(state), nullptr, 0);
}

std::vector<unsigned char> TMbusPowerSupply::BuildProgram()
{
    std::lock_guard guard(m_lock);
    std::vector<unsigned char> message{MB_PROGRAM};
    // Four bits a mode: a mode the module cannot hold goes as the initial mode rather than
    // spill into its neighbour's half of the byte.
    const auto mode = [this](unsigned i) -> unsigned {
        return m_inputMode[i] <= 15 ? static_cast<unsigned>(m_inputMode[i])
                                    : static_cast<unsigned>(IM_INITIAL);
    };
    // The lower input takes the low half: mode 1 on input 0 and mode 2 on input 1 give 0x21. Eight
    // inputs fill four bytes.
    for (unsigned i = 0; i < inputs; i += 2)
        message.push_back(static_cast<unsigned char>(mode(i) | (mode(i + 1) << 4)));
    for (unsigned j = 0; j < outputs; ++j)
    {
        // The output number needs only bits 4 and 5, which leaves the top bit free for the tamper
        // watch of outputs 2 and 3. Output 3 with mode 1 and the watch on gives 0xB1.
        unsigned char first = static_cast<unsigned char>((m_outputMode[j] & 0x0F) | (j << 4));
        if (j >= 2 && m_outputTamper[j - 2])
            first |= 0x80;
        message.push_back(first);
        message.push_back(m_outputValue[j]);
    }
    // Only two bits of the charge current are sent, so a stored 5 goes out as 1. The defaults,
    // grade 2 and current 3, give 0x0B.
    message.push_back(static_cast<unsigned char>((m_grade << 2) | (m_chargeCurrent & 0x03)));
    return message;
}

bool TMbusPowerSupply::ResetOutput(unsigned char index)
{
    if (index >= outputs)
        return false;
    // Output 2 gives 07 2F. The stored mode and value are left alone, so the next program block
    // still carries them.
    const unsigned char command[2] = {MB_COMMAND, static_cast<unsigned char>((index << 4) | 0x0F)};
    return SendCommand(command, sizeof command);
}

void TMbusPowerSupply::SetChargeCurrent(T_MaxChargeCurrent current)
{
    {
        std::lock_guard guard(m_lock);
        m_chargeCurrent = current;
    }
    Program();
}

void TMbusPowerSupply::SetGrade(T_PsuGrade grade)
{
    {
        std::lock_guard guard(m_lock);
        m_grade = grade;
    }
    Program();
}

void TMbusPowerSupply::EnableOutputTamper(unsigned char output, bool enable)
{
    if (output != 2 && output != 3)
        return;
    {
        std::lock_guard guard(m_lock);
        // Outputs 2 and 3 map to slots 0 and 1, the same shift BuildProgram uses; both start
        // enabled.
        m_outputTamper[output - 2] = enable ? 1 : 0;
    }
    Program();
}

TMbusPowerSupply::T_PsuDiagnostics TMbusPowerSupply::PsuDiagnostics()
{
    std::lock_guard guard(m_lock);
    return m_diagnostics;
}

std::uint16_t TMbusPowerSupply::DiagnosticsWord(unsigned offset)
{
    // Both bytes must lie in the record: offset 28 is the last that does, and 29 gives 0.
    if (offset + 1 >= diagnosticsSize)
        return 0;
    std::lock_guard guard(m_lock);
    std::uint16_t word;
    // Copied bytewise because the array need not be aligned for a 16-bit read. Only even offsets
    // from 8 to 26 were converted to host order; elsewhere the bytes stand as received.
    std::memcpy(&word, &m_diagnostics[offset], sizeof word);
    return word;
}

std::uint8_t TMbusPowerSupply::StatusByte(unsigned index)
{
    std::lock_guard guard(m_lock);
    return index < 4 ? m_status[index] : 0;
}

std::uint16_t TMbusPowerSupply::StatusWord()
{
    std::lock_guard guard(m_lock);
    return m_statusWord;
}

void TMbusPowerSupply::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
        if (length >= 4)
            statics.Print(1, "[%u] Software version : %02X.%02X\n", Index(), data[2], data[3]);
        if (length >= 5)
        {
            std::lock_guard guard(m_lock);
            m_status[2] = data[4];
        }
        break;
    case MB_PROGRAM_CNF:
        statics.Print(2, "[%u] Program confirm\n", Index());
        break;
    case MB_COMMAND_CNF:
        statics.Print(2, "[%u] Command confirm\n", Index());
        break;
    default:
        break;
    }
    // Called for every type, logged or not: the base sets the version, clears the command flag and
    // runs the programming handshake, none of which happens above.
    TMbusModule::HandleData(data, length);
}

void TMbusPowerSupply::HandleOther(const unsigned char* data, int length)
{
    if (data[0] != MB_DIAG)
        return;
    std::lock_guard guard(m_lock);
    // The type byte is not part of the record, and bytes past 30 are dropped.
    unsigned count = std::min<unsigned>(static_cast<unsigned>(length - 1), diagnosticsSize);
    // A word cut off keeps the last report's value rather than half of a new one.
    if (count > firstWord && count < lastWord + 2 && (count - firstWord) % 2)
        --count;
    std::memcpy(m_diagnostics.data(), data + 1, count);
    // The words arrive high byte first: 01 2C is stored as 300 in host order, over the raw bytes
    // just copied. Only words received whole are converted, since the older ones behind them are
    // already in host order.
    for (unsigned offset = firstWord; offset <= lastWord && offset + 2 <= count; offset += 2)
    {
        const std::uint16_t word = static_cast<std::uint16_t>((data[1 + offset] << 8) | data[2 + offset]);
        std::memcpy(&m_diagnostics[offset], &word, sizeof word);
    }
    // Copied under the same lock as the record, so BatteryTest never sees a half-updated set. The
    // first 28 bytes hold all ten words.
    std::copy_n(m_diagnostics.begin(), m_measurements.size(), m_measurements.begin());
}

void TMbusPowerSupply::HandleStatus(const unsigned char* data, int length)
{
    // The type byte, four bytes of input states, four status bytes and a two-byte word make 11; a
    // shorter payload changes nothing.
    if (length < 11)
        return;
    ReportStatusInputs(data + 1);
    {
        std::lock_guard guard(m_lock);
        m_status[0] = data[5];
        m_status[1] = data[6];
        m_status[2] = data[7];
        m_status[3] = data[8];
        m_statusWord = static_cast<std::uint16_t>((data[9] << 8) | data[10]);
    }
    // Contacts 0 to 2 are bits 4 to 6 of the first status byte: 0x20 means contact 1 is open and
    // the other two closed.
    for (unsigned n = 0; n < tampers; ++n)
        TamperContact(n, (data[5] & (0x10 << n)) != 0, false);
}

void TMbusPowerSupply::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        // Keeps the index inside eventNames, whose last code is 0x5A; the codes after an unknown
        // one are still handled.
        if (code >= eventCodes)
            continue;
        statics.Print(2, "[%u] Event : %s\n", Index(), eventNames[code]);
        // Eight inputs of six states end at 0x2F. Codes from 0x3A on mean other things here than
        // in ReportInputCode, so they must not get there.
        if (code < 0x30)
        {
            ReportInputCode(code, false);
            continue;
        }
        if (code < 0x36)
        {
            // Codes come in pairs, the even one for open: 0x32 opens contact 1 and 0x33 closes it.
            TamperContact((code - 0x30u) / 2u, (code & 1) == 0, true);
            continue;
        }
        switch (code)
        {
        case 0x38:
        case 0x39:
            PostDevice(code == 0x38 ? MSG_AC_FAIL : MSG_AC_RESTORE);
            RaiseEvent(code == 0x38 ? EV_220V_FAIL : EV_220V_RESTORE, 0);
            break;
        case 0x3C:
            PostDevice(MSG_OUTPUT_LOW);
            break;
        case 0x3D:
            PostDevice(MSG_OUTPUT_RESTORE);
            break;
        case 0x3E:
        case 0x3F:
            // The pairs from 0x3E, 0x40 and 0x42 belong to the switched outputs, hence the 2
            // added: 0x3F is output 3. The current codes further down cover all four outputs and
            // start at 0.
            PostOutput(MSG_VOLTAGE_TAMPER, code - 0x3Eu + 2u);
            break;
        case 0x40:
        case 0x41:
            PostOutput(MSG_VOLTAGE_TROUBLE, code - 0x40u + 2u);
            break;
        case 0x42:
        case 0x43:
            PostOutput(MSG_VOLTAGE_RESTORE, code - 0x42u + 2u);
            break;
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x47:
            PostOutput(MSG_CURRENT_TROUBLE, code - 0x44u);
            break;
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
            PostOutput(MSG_CURRENT_RESTORE, code - 0x4Cu);
            break;
        case 0x50:
            PostDevice(MSG_BATTERY_CURRENT_HIGH);
            break;
        case 0x51:
            PostDevice(MSG_BATTERY_CURRENT_RESTORE);
            break;
        case 0x52:
        case 0x53:
            BatteryTest(code == 0x52);
            break;
        case 0x54:
            PostDevice(MSG_BATTERY_TEMP_HIGH);
            break;
        case 0x55:
            PostDevice(MSG_BATTERY_TEMP_RESTORE);
            break;
        case 0x56:
            PostDevice(MSG_PSU_REBOOT);
            break;
        case 0x57:
            PostDevice(MSG_PSU_VCC_LOW);
            break;
        case 0x5A:
            PostDevice(MSG_PSU_OVERFLOW);
            break;
        // Codes that have a name but no case end here, having only been logged.
        default:
            break;
        }
    }
}

void TMbusPowerSupply::PostDevice(std::uint16_t id)
{
    Post(id, Serial(), this);
}

void TMbusPowerSupply::PostOutput(std::uint16_t id, unsigned output)
{
    // An output without an assigned object is not reported, as the message needs that object as
    // its sender.
    if (TBaseClass* object = OutputObject(output))
        Post(id, output, object);
}

void TMbusPowerSupply::BatteryTest(bool failed)
{
    PostDevice(failed ? MSG_BATTERY_TEST_FAIL : MSG_BATTERY_TEST_RESTORE);
    std::array<unsigned char, 28> measured;
    {
        // The set is copied so that formatting and the event run without the lock. Before the
        // first diagnostics payload the values are all 0.
        std::lock_guard guard(m_lock);
        measured = m_measurements;
    }
    // Reads the words as HandleOther left them, in host order, and widens them to match the %lu of
    // the texts.
    const auto word = [&measured](unsigned offset)
    {
        std::uint16_t value;
        std::memcpy(&value, &measured[offset], sizeof value);
        return static_cast<unsigned long>(value);
    };
    char texts[6][40];
    std::snprintf(texts[0], sizeof texts[0], "DEVICE S/N = %lu", static_cast<unsigned long>(Serial()));
    std::snprintf(texts[1], sizeof texts[1], "Vswitch = %lu", word(DIAG_VSWITCH));
    std::snprintf(texts[2], sizeof texts[2], "Iext1 = %lu", word(DIAG_IEXT1));
    std::snprintf(texts[3], sizeof texts[3], "Iext2 = %lu", word(DIAG_IEXT2));
    std::snprintf(texts[4], sizeof texts[4], "Isw1 = %lu", word(DIAG_ISW1));
    std::snprintf(texts[5], sizeof texts[5], "Isw2 = %lu", word(DIAG_ISW2));
    const T_SnmpValue values[6] = {{serialValueId, texts[0]},      {measurementValueId, texts[1]},
                                   {measurementValueId, texts[2]}, {measurementValueId, texts[3]},
                                   {measurementValueId, texts[4]}, {measurementValueId, texts[5]}};
    Event(failed ? EV_BATTERY_TEST_FAIL : EV_BATTERY_TEST_RESTORE, values, 6);
}

} // namespace KovLibrary
