/*
 * Drives a module with eight outputs and no inputs, on top of the shared handshake and command
 * handling of TMbusModule. Programming sends the stored mode and value of each output; of what
 * comes back, only the tamper codes change state or reach the owner, while status, diagnostics and
 * the other event codes are just logged.
 */
#include "kov/device/drivers/MbusOutputModule.h"

#include "kov/console/Console.h"

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusOutputModule::className);
} // namespace

TMbusOutputModule::TMbusOutputModule(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue, 0, outputs)
{
    statics.Enter();
}

TMbusOutputModule::~TMbusOutputModule()
{
    // Done while the object is still whole: after this body virtual calls no longer reach this
    // class, and HandleStatus is pure in the base.
    StopMessages();
    statics.Leave();
}

unsigned TMbusOutputModule::OutputOf(unsigned char index) const
{
    // On type 9, index 3 becomes output 6; index 4 becomes 8, which SetOutput refuses as past the
    // outputs.
    return Type() == 9 && index != 0 ? index * 2u : index;
}

std::vector<unsigned char> TMbusOutputModule::BuildProgram()
{
    std::lock_guard guard(m_lock);
    std::vector<unsigned char> message{MB_PROGRAM};
    statics.Print(3, "Outout Module - Program ");
    for (unsigned i = 0; i < outputs; ++i)
    {
        // Output 2 with mode 3 and value 5 becomes 23 05; the whole block is 17 bytes.
        message.push_back(static_cast<unsigned char>((i << 4) | (m_outputMode[i] & 0x0F)));
        message.push_back(m_outputValue[i]);
        statics.Print(3, "[ %02X %02X ] ", message[message.size() - 2], message.back());
    }
    statics.Print(3, "\n");
    return message;
}

void TMbusOutputModule::HandleStatus(const unsigned char* data, int length)
{
    statics.Print(3, "Output Module - STATUS [");
    for (int k = 1; k < length; ++k)
        statics.Print(3, "%02X ", data[k]);
    statics.Print(3, "]\n");
}

void TMbusOutputModule::HandleOther(const unsigned char* data, int)
{
    if (data[0] == MB_DIAG)
        statics.Print(3, "Output Module - DIAG\n");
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
        // Reported on every code, changed or not, and even without an assigned tamper object.
        if (code == 2 || code == 3)
            Tamper(code == 2, true, false);
    }
}

} // namespace KovLibrary
