#include "kov/device/drivers/MbusInputModule.h"

namespace KovLibrary
{
TMbusInputModule::TMbusInputModule(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue)
{
    m_inputState.fill(255);
    m_inputMode.fill(IM_INITIAL);
}

TMbusInputModule::~TMbusInputModule()
{
    StopMessages();
}

bool TMbusInputModule::AssignInput(unsigned char index, TBaseClass* entity)
{
    if (index >= inputs)
        return false;
    std::lock_guard guard(m_lock);
    m_inputObject[index] = entity;
    return true;
}

bool TMbusInputModule::AssignOutput(unsigned char index, TBaseClass* entity)
{
    if (index >= outputs)
        return false;
    std::lock_guard guard(m_lock);
    m_outputObject[index] = entity;
    return true;
}

bool TMbusInputModule::SetInputMode(unsigned char index, T_InputMode mode)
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

unsigned char TMbusInputModule::GetInputState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < inputs ? m_inputState[index] : 255;
}

bool TMbusInputModule::SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char)
{
    if (index >= outputs)
        return false;
    {
        std::lock_guard guard(m_lock);
        StoreOutput(mode, value, m_outputMode[index], m_outputValue[index]);
    }
    return SendCommand(index, mode, value);
}

std::vector<unsigned char> TMbusInputModule::BuildProgram()
{
    std::lock_guard guard(m_lock);
    std::vector<unsigned char> message;
    if (Serial() >= firstExtendedSerial)
    {
        message.push_back(MB_PROGRAM_EXT);
        for (unsigned i = 0; i < inputs; ++i)
        {
            message.push_back(static_cast<unsigned char>(i));
            message.push_back(m_inputMode[i]);
        }
    }
    else
    {
        message.push_back(MB_PROGRAM);
        // The older form has four bits for the mode: a mode it cannot hold goes as the
        // initial mode rather than as the unrelated mode its low bits would name.
        for (unsigned i = 0; i < inputs; ++i)
        {
            const unsigned mode = m_inputMode[i] <= 15 ? m_inputMode[i] : IM_INITIAL;
            message.push_back(static_cast<unsigned char>((i << 4) | mode));
        }
    }
    for (unsigned j = 0; j < outputs; ++j)
    {
        message.push_back(static_cast<unsigned char>((j << 4) | (m_outputMode[j] & 0x0F)));
        message.push_back(m_outputValue[j]);
    }
    return message;
}

void TMbusInputModule::Program()
{
    ProgramModule();
}

void TMbusInputModule::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
        if (length >= 4)
            SetVersion(static_cast<std::uint16_t>((data[2] << 8) | data[3]));
        Program();
        break;
    case MB_PROGRAM_CNF:
        ProgramConfirmed();
        break;
    case MB_STATUS:
        if (length < 6)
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
        Tamper((data[5] & 0x0F) != 0, false);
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

void TMbusInputModule::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        unsigned input;
        std::uint8_t state;
        if (code == '3' || code == '5')
        {
            Tamper(code == '3', true);
            continue;
        }
        if (code >= 0x30 && code <= 0x39)
            continue;
        if (code < 0x30)
        {
            input = code / 6u;
            state = static_cast<std::uint8_t>(code % 6u);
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
        ReportInput(static_cast<unsigned char>(input), state, object, m_inputState[input], false, true);
    }
}

void TMbusInputModule::Diagnostics(TBuffer* out)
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
