#include "kov/device/drivers/MbusModule.h"

#include <cstdio>

namespace KovLibrary
{
namespace
{
constexpr std::uint32_t valueId = 0x520000;
}

TMbusModule::TMbusModule(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TBusDevice(serial, reportQueue), m_serial(static_cast<std::uint32_t>(serial))
{
}

std::int16_t TMbusModule::InputEvent(std::uint8_t state)
{
    static constexpr std::int16_t events[8] = {EV_ZONE_ALARM,
                                               EV_ZONE_ALARM_RESTORE,
                                               EV_ZONE_TROUBLE,
                                               EV_ZONE_TAMPER,
                                               EV_ZONE_TROUBLE_RESTORE,
                                               EV_ZONE_TAMPER_RESTORE,
                                               562,
                                               564};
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

void TMbusModule::SetConnected(bool connected)
{
    if (!connected)
    {
        std::lock_guard guard(m_lock);
        m_ready = true;
        m_reprogram = false;
        m_command = false;
    }
    RaiseEvent(connected ? EV_DEVICE_CONNECTED : EV_DEVICE_DISCONNECTED, 0);
    TBusDevice::SetConnected(connected);
}

bool TMbusModule::AssignTamper(unsigned char index, TBaseClass* entity)
{
    if (index != 0)
        return false;
    std::lock_guard guard(m_lock);
    m_tamperObject = entity;
    return true;
}

unsigned char TMbusModule::GetTamperState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index == 0 ? m_tamperState : 0;
}

void TMbusModule::ProgramModule()
{
    if (!Connected())
        return;
    std::vector<unsigned char> message;
    {
        std::lock_guard guard(m_lock);
        if (m_ready)
            message = BuildProgram();
        m_reprogram = true;
    }
    if (!message.empty())
        SendProgram(message);
}

void TMbusModule::SendProgram(const std::vector<unsigned char>& message)
{
    if (Send(message.data(), static_cast<unsigned short>(message.size())))
    {
        std::lock_guard guard(m_lock);
        m_ready = false;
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
        std::lock_guard guard(m_lock);
        m_reprogram = false;
    }
}

bool TMbusModule::SendCommand(unsigned char index, T_OutputMode mode, unsigned char value)
{
    const unsigned char command[3] = {MB_COMMAND, static_cast<unsigned char>((index << 4) | (mode & 0x0F)),
                                      value};
    if (!Send(command, sizeof command))
        return false;
    std::lock_guard guard(m_lock);
    m_command = true;
    return true;
}

void TMbusModule::StoreOutput(T_OutputMode mode, unsigned char value, T_OutputMode& storedMode,
                              unsigned char& storedValue)
{
    if (mode == 1)
    {
        storedMode = 1;
        storedValue = 0;
    }
    else if (mode == 3 || mode == 4)
    {
        storedMode = mode;
        storedValue = value;
    }
    else
    {
        storedMode = 0;
        storedValue = 0;
    }
}

void TMbusModule::Tamper(bool open, bool always, bool needObject)
{
    TBaseClass* object;
    {
        std::lock_guard guard(m_lock);
        const std::uint8_t state = open ? 1 : 0;
        if (!always && m_tamperState == state)
            return;
        m_tamperState = state;
        object = m_tamperObject;
    }
    if (!ReportQueue() || (needObject && !object))
        return;
    Post(open ? MSG_TAMPER_ALARM : MSG_TAMPER_RESTORE, 0, object);
    RaiseEvent(open ? EV_TAMPER : EV_TAMPER_RESTORE, 0);
}

void TMbusModule::ReportInput(unsigned char index, std::uint8_t state, TBaseClass* object,
                              std::uint8_t& stored, bool onlyChange, bool printLine)
{
    {
        std::lock_guard guard(m_lock);
        if (onlyChange && stored == state)
            return;
        stored = state;
    }
    if (!ReportQueue() || !object)
        return;
    const std::uint16_t id = static_cast<std::uint16_t>(MSG_INPUT_STATE + state);
    Post(id, index, object);
    if (printLine)
        std::printf("=+++++++++++++++++++ alarm: %u,  inputNr: %u\n", id, index);
    if (const std::int16_t event = InputEvent(state))
        RaiseEvent(event, index + 1);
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

void TMbusModule::DiagnosticsHead(TBuffer* out)
{
    out->Printf("<DEVICE id=\"%u\">", Index());
    out->Printf("<VERSION>%02u.%02u</VERSION>", VersionNr() >> 8, VersionNr() & 0xFFu);
    out->Printf("<STATE>%u</STATE>", Connected() ? 1u : 0u);
    std::lock_guard guard(m_lock);
    if (m_tamperObject)
    {
        out->Printf("<TAMPER id=\"%u\">", 1u);
        out->Printf("<STATE>%u</STATE>", m_tamperState);
        out->Printf("</TAMPER>");
    }
}

} // namespace KovLibrary
