/*
 * Turns the payloads of a bus module into stored input and tamper states, posted messages and
 * events, and turns mode and output changes into program and command payloads. HandleData is the
 * way in: it dispatches on the first byte, and the derived class decodes status and event bytes,
 * calling back into the report helpers here. A type response or a changed input mode leads through
 * Program to ProgramModule, whose confirmation comes back through ProgramConfirmed. The handshake
 * flags and the state lists share m_lock, which is released before anything is sent, posted or
 * raised.
 */
#include "kov/device/drivers/MbusModule.h"

#include <cstdio>

namespace KovLibrary
{
namespace
{
constexpr std::uint32_t valueId = 0x520000;
}

// Inputs start at 255, which no four-bit status value can equal, so the first status report of an
// input counts as a change. Tampers start at 0, closed, so a first status with the contact closed
// stays silent. The lists keep the sizes given here, and the index checks rely on them.
TMbusModule::TMbusModule(unsigned long serial, TMessageQueue* reportQueue, unsigned inputs, unsigned outputs,
                         unsigned tampers)
    : TBaseClass(className), TBusDevice(serial, reportQueue), m_inputMode(inputs, IM_INITIAL),
      m_outputMode(outputs, 0), m_outputValue(outputs, 0), m_tamperObject(tampers, nullptr),
      m_tamperState(tampers, 0), m_inputObject(inputs, nullptr), m_inputState(inputs, 255),
      m_outputObject(outputs, nullptr), m_serial(static_cast<std::uint32_t>(serial))
{
}

std::int16_t TMbusModule::InputEvent(std::uint8_t state)
{
    // Ordered by state number, not by event number: state 3 gives EV_ZONE_TAMPER (554) and state 4
    // gives EV_ZONE_TROUBLE_RESTORE (553).
    static constexpr std::int16_t events[8] = {EV_ZONE_ALARM,
                                               EV_ZONE_ALARM_RESTORE,
                                               EV_ZONE_TROUBLE,
                                               EV_ZONE_TAMPER,
                                               EV_ZONE_TROUBLE_RESTORE,
                                               EV_ZONE_TAMPER_RESTORE,
                                               562,
                                               564};
    // States 8 to 15 fit in a status nibble but have no event; the 0 makes ReportInputTo raise
    // nothing.
    return state < 8 ? events[state] : 0;
}

bool TMbusModule::Ready()
{
    std::lock_guard guard(m_lock);
    return m_ready;
}

bool TMbusModule::Reprogram()
{
    std::lock_guard guard(m_lock);
    return m_reprogram;
}

bool TMbusModule::CommandOutstanding()
{
    std::lock_guard guard(m_lock);
    return m_command;
}

TBaseClass* TMbusModule::InputObject(unsigned input)
{
    std::lock_guard guard(m_lock);
    return input < m_inputObject.size() ? m_inputObject[input] : nullptr;
}

TBaseClass* TMbusModule::OutputObject(unsigned output)
{
    std::lock_guard guard(m_lock);
    return output < m_outputObject.size() ? m_outputObject[output] : nullptr;
}

T_OutputMode TMbusModule::OutputMode(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < m_outputMode.size() ? m_outputMode[index] : 0;
}

unsigned char TMbusModule::OutputValue(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < m_outputValue.size() ? m_outputValue[index] : 0;
}

void TMbusModule::ResetHandshake()
{
    std::lock_guard guard(m_lock);
    m_ready = true;
    m_reprogram = false;
    m_command = false;
}

void TMbusModule::SetConnected(bool connected)
{
    // A confirmation awaited from a lost module may not come. Without the reset m_ready could stay
    // false, and ProgramModule would build no block after the reconnect.
    if (!connected)
        ResetHandshake();
    RaiseEvent(connected ? EV_DEVICE_CONNECTED : EV_DEVICE_DISCONNECTED, 0);
    TBusDevice::SetConnected(connected);
}

bool TMbusModule::AssignInput(unsigned char index, TBaseClass* entity)
{
    std::lock_guard guard(m_lock);
    if (index >= m_inputObject.size())
        return false;
    // The pointer is not owned. Null empties the slot: later states are still stored but no longer
    // reported.
    m_inputObject[index] = entity;
    return true;
}

bool TMbusModule::AssignOutput(unsigned char index, TBaseClass* entity)
{
    std::lock_guard guard(m_lock);
    if (index >= m_outputObject.size())
        return false;
    m_outputObject[index] = entity;
    return true;
}

bool TMbusModule::AssignTamper(unsigned char index, TBaseClass* entity)
{
    std::lock_guard guard(m_lock);
    if (index >= m_tamperObject.size())
        return false;
    m_tamperObject[index] = entity;
    return true;
}

bool TMbusModule::SetInputMode(unsigned char index, T_InputMode mode)
{
    {
        // The lock ends with this block because Program sends. While the module is not connected
        // the mode just stays stored and goes out with the programming that a later type response
        // starts, so true means stored, not sent.
        std::lock_guard guard(m_lock);
        if (index >= m_inputMode.size())
            return false;
        m_inputMode[index] = mode;
    }
    Program();
    return true;
}

unsigned char TMbusModule::GetInputState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    // An index past the inputs reads the same as an input that has not reported yet.
    return index < m_inputState.size() ? m_inputState[index] : 255;
}

unsigned char TMbusModule::GetTamperState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < m_tamperState.size() ? m_tamperState[index] : 0;
}

bool TMbusModule::SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char)
{
    const unsigned output = OutputOf(index);
    {
        std::lock_guard guard(m_lock);
        if (output >= m_outputMode.size())
            return false;
        T_OutputMode& storedMode = m_outputMode[output];
        unsigned char& storedValue = m_outputValue[output];
        storedMode = mode == 1 || mode == 3 || mode == 4 ? mode : 0;
        storedValue = mode == 3 || mode == 4 ? value : 0;
    }
    // Output 2 with mode 3 and value 5 gives 07 23 05. The caller's mode and value go out as
    // passed, so a mode stored as 0 still reaches the module here, while the next program block
    // carries 0.
    const unsigned char command[3] = {MB_COMMAND, static_cast<unsigned char>((output << 4) | (mode & 0x0F)),
                                      value};
    return SendCommand(command, sizeof command);
}

bool TMbusModule::SendCommand(const unsigned char* command, unsigned short length)
{
    if (!Send(command, length))
        return false;
    std::lock_guard guard(m_lock);
    m_command = true;
    return true;
}

void TMbusModule::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
        // With the default offset of 2 this takes at least 4 bytes; bytes 01 05 there become
        // 0x0105, which Diagnostics prints as 01.05.
        if (length >= VersionOffset() + 2)
            SetVersion(static_cast<std::uint16_t>((data[VersionOffset()] << 8) | data[VersionOffset() + 1]));
        Program();
        break;
    case MB_PROGRAM_CNF:
        ProgramConfirmed();
        break;
    case MB_STATUS:
        HandleStatus(data, length);
        break;
    case MB_COMMAND_CNF:
    case MB_COMMAND_CNF_WITH_EVENT:
    {
        {
            std::lock_guard guard(m_lock);
            m_command = false;
        }
        // The combined answer is a confirmation followed by event codes from the second byte on. A
        // payload of the type byte alone gives a count of 0.
        if (data[0] == MB_COMMAND_CNF_WITH_EVENT)
            HandleEvent(data + 1, length - 1);
        break;
    }
    case MB_EVENT:
        HandleEvent(data + 1, length - 1);
        break;
    default:
        HandleOther(data, length);
        break;
    }
}

void TMbusModule::ProgramModule()
{
    if (!Connected())
        return;
    std::vector<unsigned char> message;
    {
        std::lock_guard guard(m_lock);
        // BuildProgram may take m_lock again, which works because the mutex is recursive. An empty
        // block leaves m_ready set, since nothing goes out that could be confirmed.
        if (m_ready)
            message = BuildProgram();
        // Claimed before the send, so that a second caller meanwhile sends nothing and only
        // asks for once more after the confirmation.
        if (!message.empty())
            m_ready = false;
        // Set by the sending call too, so a single Program sends the block twice, the second time
        // from ProgramConfirmed. Several calls made while a confirmation is awaited collapse into
        // this one flag.
        m_reprogram = true;
    }
    if (!message.empty() && !Send(message.data(), static_cast<unsigned short>(message.size())))
    {
        // Nothing went out, so no confirmation will follow to set the flag; left false, it would
        // hold back later programming.
        std::lock_guard guard(m_lock);
        m_ready = true;
    }
}

void TMbusModule::ProgramConfirmed()
{
    bool again;
    {
        std::lock_guard guard(m_lock);
        m_ready = true;
        again = m_reprogram;
    }
    if (again)
    {
        Program();
        // Cleared after Program because ProgramModule sets the flag itself. Cleared before, it
        // would be set again at once, and each confirmation would start another block without end.
        std::lock_guard guard(m_lock);
        m_reprogram = false;
    }
}

void TMbusModule::ReportStatusInputs(const unsigned char* bytes)
{
    for (unsigned i = 0; i < Inputs(); ++i)
    {
        // A first byte of 0x31 gives input 0 state 1 and input 1 state 3. The caller must supply
        // one byte for every two inputs.
        const unsigned char byte = bytes[i / 2];
        ReportInput(i, static_cast<std::uint8_t>((i % 2) ? byte >> 4 : byte & 0x0F), true, false);
    }
}

bool TMbusModule::ReportInputCode(unsigned char code, bool printLine)
{
    // Below 0x3A each input has six codes for states 0 to 5: 0x0F is 15, so input 2, state 3. From
    // 0x3A on each has two, for states 6 and 7: 0x3D is 3 past the base, so input 1, state 7.
    const unsigned input = code < 0x3A ? code / 6u : (code - 0x3Au) / 2u;
    const auto state = static_cast<std::uint8_t>(code < 0x3A ? code % 6u : 6 + (code - 0x3Au) % 2u);
    if (input >= Inputs())
        return false;
    ReportInput(input, state, false, printLine);
    return true;
}

// The state is stored before the queue and object are checked, so GetInputState is right even for
// an unassigned input. Status reports pass onlyChange and stay silent on a repeat; event codes
// report every time. The input is not checked here: callers keep it below Inputs().
void TMbusModule::ReportInput(unsigned input, std::uint8_t state, bool onlyChange, bool printLine)
{
    TBaseClass* object;
    {
        std::lock_guard guard(m_lock);
        if (onlyChange && m_inputState[input] == state)
            return;
        m_inputState[input] = state;
        object = m_inputObject[input];
    }
    if (!ReportQueue() || !object)
        return;
    ReportInputTo(object, input, state, !onlyChange, printLine);
}

void TMbusModule::ReportInputTo(TBaseClass* object, unsigned input, std::uint8_t state, bool, bool printLine)
{
    const std::uint16_t id = static_cast<std::uint16_t>(MSG_INPUT_STATE + state);
    Post(id, input, object);
    if (printLine)
        std::printf("=+++++++++++++++++++ alarm: %u,  inputNr: %u\n", id, input);
    // The event text counts inputs from 1, as RaiseEvent takes 0 to mean no input; the posted
    // message keeps the index from 0.
    if (const std::int16_t event = InputEvent(state))
        RaiseEvent(event, static_cast<int>(input) + 1);
}

// The new state is kept even when no report follows, so a later status with the same state is no
// change. With needObject false the message may go out with a null sender. The contact number
// travels only in the message; the event text names just the device.
void TMbusModule::TamperContact(unsigned n, bool open, bool always, bool needObject)
{
    TBaseClass* object;
    {
        std::lock_guard guard(m_lock);
        if (n >= m_tamperState.size())
            return;
        const std::uint8_t state = open ? 1 : 0;
        if (!always && m_tamperState[n] == state)
            return;
        m_tamperState[n] = state;
        object = m_tamperObject[n];
    }
    if (!ReportQueue() || (needObject && !object))
        return;
    Post(open ? MSG_TAMPER_ALARM : MSG_TAMPER_RESTORE, n, object);
    RaiseEvent(open ? EV_TAMPER : EV_TAMPER_RESTORE, 0);
}

void TMbusModule::Post(std::uint16_t id, std::uint32_t param, TBaseClass* sender)
{
    if (TMessageQueue* queue = ReportQueue())
        queue->PostMessageA(id, param, static_cast<const T_MessageData*>(nullptr), sender);
}

void TMbusModule::RaiseEvent(std::int16_t event, int input)
{
    char text[64];
    if (input > 0)
        std::snprintf(text, sizeof text, "DEVICE S/N = %lu, INPUT = %u", static_cast<unsigned long>(m_serial),
                      static_cast<unsigned>(input));
    else
        std::snprintf(text, sizeof text, "DEVICE S/N = %lu", static_cast<unsigned long>(m_serial));
    const T_SnmpValue value{valueId, text};
    Event(event, &value, 1);
}

void TMbusModule::Diagnostics(TBuffer* out)
{
    if (!out)
        return;
    out->Printf("<DEVICE id=\"%u\">", Index());
    out->Printf("<VERSION>%02u.%02u</VERSION>", VersionNr() >> 8, VersionNr() & 0xFFu);
    out->Printf("<STATE>%u</STATE>", Connected() ? 1u : 0u);
    // Taken for the lists from here on. Only entries with an assigned object are printed, numbered
    // from 1; an input that has not reported shows 255, and an output's STATE is its stored mode,
    // not its value.
    std::lock_guard guard(m_lock);
    for (unsigned n = 0; n < m_tamperObject.size(); ++n)
        if (m_tamperObject[n])
        {
            out->Printf("<TAMPER id=\"%u\">", n + 1);
            out->Printf("<STATE>%u</STATE>", m_tamperState[n]);
            out->Printf("</TAMPER>");
        }
    for (unsigned i = 0; i < m_inputObject.size(); ++i)
        if (m_inputObject[i])
        {
            out->Printf("<INPUT id=\"%u\">", i + 1);
            out->Printf("<STATE>%u</STATE>", m_inputState[i]);
            out->Printf("</INPUT>");
        }
    for (unsigned j = 0; j < m_outputObject.size(); ++j)
        if (m_outputObject[j])
        {
            out->Printf("<OUTPUT id=\"%u\">", j + 1);
            out->Printf("<STATE>%u</STATE>", m_outputMode[j]);
            out->Printf("</OUTPUT>");
        }
    out->Printf("</DEVICE>");
}

} // namespace KovLibrary
