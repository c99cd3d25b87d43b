#include "kov/device/drivers/MbusInput6Output4.h"

namespace KovLibrary
{
TMbusInput6Output4::TMbusInput6Output4(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue)
{
    m_inputState.fill(255);
    m_inputMode.fill(IM_INITIAL);
}

TMbusInput6Output4::~TMbusInput6Output4()
{
    StopMessages();
}

bool TMbusInput6Output4::AssignInput(unsigned char index, TBaseClass* entity)
{
    if (index >= inputs)
        return false;
    std::lock_guard guard(m_lock);
    m_inputObject[index] = entity;
    return true;
}

bool TMbusInput6Output4::AssignOutput(unsigned char index, TBaseClass* entity)
{
    if (index >= outputs)
        return false;
    std::lock_guard guard(m_lock);
    m_outputObject[index] = entity;
    return true;
}

bool TMbusInput6Output4::SetInputMode(unsigned char index, T_InputMode mode)
{
    if (index >= inputs)
        return false;
    {
        std::lock_guard guard(m_lock);
        m_inputMode[index] = mode;
    }
    Program();
    return true;
}

unsigned char TMbusInput6Output4::GetInputState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < inputs ? m_inputState[index] : 255;
}

bool TMbusInput6Output4::SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char)
{
    if (index >= outputs)
        return false;
    {
        std::lock_guard guard(m_lock);
        StoreOutput(mode, value, m_outputMode[index], m_outputValue[index]);
    }
    return SendCommand(index, mode, value);
}

T_OutputMode TMbusInput6Output4::OutputMode(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < outputs ? m_outputMode[index] : 0;
}

unsigned char TMbusInput6Output4::OutputValue(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < outputs ? m_outputValue[index] : 0;
}

void TMbusInput6Output4::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
        if (length >= 3)
            SetVersion(static_cast<std::uint16_t>((data[1] << 8) | data[2]));
        Program();
        break;
    case MB_PROGRAM_CNF:
        ProgramConfirmed();
        break;
    case MB_STATUS:
        if (length < 5)
            return;
        for (unsigned i = 0; i < inputs; ++i)
        {
            const unsigned char byte = data[1 + i / 2];
            const std::uint8_t state = (i % 2) ? byte >> 4 : byte & 0x0F;
            TBaseClass* object;
            {
                std::lock_guard guard(m_lock);
                object = m_inputObject[i];
            }
            ReportInput(static_cast<unsigned char>(i), state, object, m_inputState[i], true, false);
        }
        // This module's contact reads the other way round: zero is open.
        Tamper((data[4] & 0x0F) == 0, false);
        break;
    case MB_COMMAND_CNF:
    {
        std::lock_guard guard(m_lock);
        m_command = false;
        break;
    }
    case MB_COMMAND_CNF_WITH_EVENT:
    {
        {
            std::lock_guard guard(m_lock);
            m_command = false;
        }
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

void TMbusInput6Output4::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        unsigned input;
        std::uint8_t state;
        if (code < 0x24)
        {
            input = code / 6u;
            state = static_cast<std::uint8_t>(code % 6u);
        }
        else if (code <= 0x39)
        {
            switch (code)
            {
            case '3':
            case '5':
                Tamper(code == '3', true);
                break;
            case '6':
                Post(MSG_POWER_LOW, 0, this);
                break;
            case '7':
                Post(MSG_POWER_LOW_RESTORE, 0, this);
                break;
            case '8':
                Post(MSG_MODULE_RESTART, 0, this);
                break;
            case '9':
                Post(MSG_MODULE_OVERFLOW, 0, this);
                break;
            default:
                break;
            }
            continue;
        }
        else
        {
            input = (code - 0x3Au) / 2u;
            state = static_cast<std::uint8_t>(6 + (code - 0x3Au) % 2u);
        }
        if (input >= inputs)
            continue;
        TBaseClass* object;
        {
            std::lock_guard guard(m_lock);
            object = m_inputObject[input];
        }
        ReportInput(static_cast<unsigned char>(input), state, object, m_inputState[input], false, false);
    }
}

void TMbusInput6Output4::Diagnostics(TBuffer* out)
{
    if (!out)
        return;
    DiagnosticsHead(out);
    std::lock_guard guard(m_lock);
    for (unsigned i = 0; i < inputs; ++i)
        if (m_inputObject[i])
        {
            out->Printf("<INPUT id=\"%u\">", i + 1);
            out->Printf("<STATE>%u</STATE>", m_inputState[i]);
            out->Printf("</INPUT>");
        }
    for (unsigned j = 0; j < outputs; ++j)
        if (m_outputObject[j])
        {
            out->Printf("<OUTPUT id=\"%u\">", j + 1);
            out->Printf("<STATE>%u</STATE>", m_outputMode[j]);
            out->Printf("</OUTPUT>");
        }
    out->Printf("</DEVICE>");
}

} // namespace KovLibrary
