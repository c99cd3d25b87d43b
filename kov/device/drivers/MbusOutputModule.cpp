#include "kov/device/drivers/MbusOutputModule.h"

#include "kov/console/Console.h"

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusOutputModule::className);
} // namespace

TMbusOutputModule::TMbusOutputModule(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue)
{
    statics.Enter();
}

TMbusOutputModule::~TMbusOutputModule()
{
    StopMessages();
    statics.Leave();
}

bool TMbusOutputModule::AssignOutput(unsigned char index, TBaseClass* entity)
{
    if (index >= outputs)
        return false;
    std::lock_guard guard(m_lock);
    m_outputObject[index] = entity;
    return true;
}

T_OutputMode TMbusOutputModule::OutputMode(unsigned char index)
{
    std::lock_guard guard(m_lock);
    return index < outputs ? m_outputMode[index] : 0;
}

bool TMbusOutputModule::SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char)
{
    if (Type() == 9 && index != 0)
        index = static_cast<unsigned char>(index * 2);
    if (index >= outputs)
        return false;
    {
        std::lock_guard guard(m_lock);
        StoreOutput(mode, value, m_outputMode[index], m_outputValue[index]);
    }
    return SendCommand(index, mode, value);
}

std::vector<unsigned char> TMbusOutputModule::BuildProgram()
{
    std::lock_guard guard(m_lock);
    std::vector<unsigned char> message{MB_PROGRAM};
    statics.Print(3, "Outout Module - Program ");
    for (unsigned i = 0; i < outputs; ++i)
    {
        message.push_back(static_cast<unsigned char>((i << 4) | (m_outputMode[i] & 0x0F)));
        message.push_back(m_outputValue[i]);
        statics.Print(3, "[ %02X %02X ] ", message[message.size() - 2], message.back());
    }
    statics.Print(3, "\n");
    return message;
}

void TMbusOutputModule::Program()
{
    ProgramModule();
}

void TMbusOutputModule::HandleData(const unsigned char* data, int length)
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
        statics.Print(3, "Output Module - STATUS [");
        for (int k = 1; k < length; ++k)
            statics.Print(3, "%02X ", data[k]);
        statics.Print(3, "]\n");
        break;
    case MB_COMMAND_CNF:
    {
        std::lock_guard guard(m_lock);
        m_command = false;
        break;
    }
    case MB_DIAG:
        statics.Print(3, "Output Module - DIAG\n");
        break;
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

void TMbusOutputModule::HandleEvent(const unsigned char* codes, int count)
{
    static constexpr const char* names[] = {"POWER_LOW",          "POWER_RESTORE", "MSG_TAMPER_ALARM",
                                            "MSG_TAMPER_RESTORE", "RESTART",       "OVERFLOW"};
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        if (code >= std::size(names))
        {
            statics.Print(3, "Output Module - UKNOWN EVENT [%02X]\n", code);
            continue;
        }
        statics.Print(3, "Output Module - %s\n", names[code]);
        if (code == 2 || code == 3)
            Tamper(code == 2, true, false);
    }
}

void TMbusOutputModule::Diagnostics(TBuffer* out)
{
    if (!out)
        return;
    DiagnosticsHead(out);
    std::lock_guard guard(m_lock);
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
