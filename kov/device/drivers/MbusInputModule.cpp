/*
 * Builds the programming block for an eight-input module in one of two layouts chosen by serial
 * number, and splits its status and event messages into input reports and tamper changes.
 */
#include "kov/device/drivers/MbusInputModule.h"

namespace KovLibrary
{

TMbusInputModule::TMbusInputModule(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue, inputs, outputs)
{
}

TMbusInputModule::~TMbusInputModule()
{
    StopMessages();
}

std::vector<unsigned char> TMbusInputModule::BuildProgram()
{
    std::lock_guard guard(m_lock);
    std::vector<unsigned char> message;
    // Both layouts carry the eight input modes first and then two bytes per output: 1 + 16 + 4 =
    // 21 bytes here, 1 + 8 + 4 = 13 in the older form.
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
            // Input number in the high four bits, mode in the low four: input 3 in mode 9 goes as
            // 0x39.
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

void TMbusInputModule::HandleStatus(const unsigned char* data, int length)
{
    if (length < 6)
        return;
    ReportStatusInputs(data + 1);
    Tamper((data[5] & 0x0F) != 0, false);
}

void TMbusInputModule::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        // The digits '0' to '9' other than '3' and '5' are ignored; other codes are taken as input
        // codes.
        if (code == '3' || code == '5')
            Tamper(code == '3', true);
        else if (code < 0x30 || code > 0x39)
            ReportInputCode(code, true);
    }
}

} // namespace KovLibrary
