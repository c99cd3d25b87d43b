#include "kov/device/drivers/MbusMegaKeypadKey.h"

#include "kov/console/Console.h"
#include "kov/device/drivers/MbusModule.h"

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusMegaKeypadKey::className);

constexpr const char* eventNames[] = {"RESTART",        "POWER_LOW",   "POWER_RESTORE", "TAMPER",
                                      "TAMPER_RESTORE", "CARD_NUMBER", "OVERFLOW",      "KEY"};
} // namespace

TMbusMegaKeypadKey::TMbusMegaKeypadKey(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TBusDevice(serial, reportQueue)
{
    statics.Enter();
}

TMbusMegaKeypadKey::~TMbusMegaKeypadKey()
{
    StopMessages();
    statics.Leave();
}

T_KeypadLedColor TMbusMegaKeypadKey::Color()
{
    std::lock_guard guard(m_lock);
    return m_colour;
}

std::uint8_t TMbusMegaKeypadKey::StatusByte()
{
    std::lock_guard guard(m_lock);
    return m_status;
}

bool TMbusMegaKeypadKey::Ready()
{
    std::lock_guard guard(m_lock);
    return m_ready;
}

bool TMbusMegaKeypadKey::Reprogram()
{
    std::lock_guard guard(m_lock);
    return m_reprogram;
}

bool TMbusMegaKeypadKey::CommandOutstanding()
{
    std::lock_guard guard(m_lock);
    return m_command;
}

void TMbusMegaKeypadKey::SetConnected(bool connected)
{
    if (!connected)
    {
        std::lock_guard guard(m_lock);
        m_ready = true;
        m_reprogram = false;
        m_command = false;
    }
    TBusDevice::SetConnected(connected);
}

void TMbusMegaKeypadKey::Program()
{
    const bool connected = Connected();
    unsigned char message[4] = {MB_PROGRAM};
    bool send = false;
    {
        std::lock_guard guard(m_lock);
        if (connected && m_ready)
        {
            message[1] = m_colour.red;
            message[2] = m_colour.green;
            message[3] = m_colour.blue;
            // Claimed before sending, so that a second caller waits for the confirmation.
            m_ready = false;
            send = true;
        }
        m_reprogram = true;
    }
    if (send && !Send(message, sizeof message))
    {
        std::lock_guard guard(m_lock);
        m_ready = true;
    }
}

void TMbusMegaKeypadKey::SetColor(const T_KeypadLedColor* colour)
{
    if (!colour)
        return;
    {
        std::lock_guard guard(m_lock);
        if (*colour == m_colour)
            return;
        m_colour = *colour;
    }
    Program();
}

void TMbusMegaKeypadKey::Post(std::uint16_t id, std::uint32_t param)
{
    if (TMessageQueue* queue = ReportQueue())
        queue->PostMessageA(id, param, static_cast<const T_MessageData*>(nullptr), this);
}

void TMbusMegaKeypadKey::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
    {
        if (length < 4 || data[1] != Type())
            return;
        SetVersion(static_cast<std::uint16_t>((data[2] << 8) | data[3]));
        statics.Print(1, "[%u] Software version : %02X.%02X\n", Index(), data[2], data[3]);
        bool program;
        {
            std::lock_guard guard(m_lock);
            if (length >= 5)
                m_status = data[4];
            program = !m_ready || !(m_status & 0x01);
        }
        if (program)
            Program();
        break;
    }
    case MB_PROGRAM_CNF:
    {
        statics.Print(2, "[%u] Program confirm\n", Index());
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
        break;
    }
    case MB_STATUS:
        statics.Print(3, "[%u] Status\n", Index());
        break;
    case MB_DIAG:
        statics.Print(2, "[%u] Diagnostics\n", Index());
        break;
    case MB_COMMAND_CNF:
    case MB_COMMAND_CNF_WITH_EVENT:
    {
        {
            std::lock_guard guard(m_lock);
            m_command = false;
        }
        if (data[0] == MB_COMMAND_CNF_WITH_EVENT)
            HandleEvent(data + 1, length - 1);
        break;
    }
    case MB_EVENT:
        HandleEvent(data + 1, length - 1);
        break;
    default:
        break;
    }
}

void TMbusMegaKeypadKey::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        if (code < std::size(eventNames))
            statics.Print(2, "[%u] Event : %s\n", Index(), eventNames[code]);
        switch (code)
        {
        case 0:
            Post(MSG_MODULE_RESTART, 0);
            break;
        case 1:
            Post(MSG_POWER_LOW, 0);
            break;
        case 2:
            Post(MSG_POWER_LOW_RESTORE, 0);
            break;
        case 6:
            Post(MSG_MODULE_OVERFLOW, 0);
            break;
        default:
        {
            const auto major = static_cast<std::uint8_t>(VersionNr() >> 8);
            statics.Print(2, "[%u] KEY %s\n", Index(), KeypadKeyName(KeypadTableKey(code, major)));
            Post(MSG_KEYPAD_KEY, TranslateKeypadKey(code, major));
            break;
        }
        }
    }
}

} // namespace KovLibrary
