/*
 * Turns the status and event messages of a six-input module into input reports, tamper changes and
 * posts to the owner, through helpers of its base class.
 */
#include "kov/device/drivers/MbusInput6Output4.h"

namespace KovLibrary
{

TMbusInput6Output4::TMbusInput6Output4(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue, inputs, outputs)
{
}

TMbusInput6Output4::~TMbusInput6Output4()
{
    StopMessages();
}

void TMbusInput6Output4::HandleStatus(const unsigned char* data, int length)
{
    // Byte 4 is the last one this method reads itself, so a shorter report is dropped whole.
    if (length < 5)
        return;
    ReportStatusInputs(data + 1);
    // This module's contact reads the other way round: zero is open.
    Tamper((data[4] & 0x0F) == 0, false);
}

void TMbusInput6Output4::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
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
            // Codes 0x24 to 0x39 without a case above are ignored: 0x34 ('4') does nothing, while
            // 0x3A goes on as an input code.
            if (code < 0x24 || code >= 0x3A)
                ReportInputCode(code, false);
            break;
        }
    }
}

} // namespace KovLibrary
