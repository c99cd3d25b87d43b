#pragma once

#include "kov/device/drivers/MbusModule.h"

namespace KovLibrary
{

// The input module (type 1): 8 inputs, 2 outputs and a tamper contact. Programs the inputs'
// wiring modes and the outputs, reports input and tamper changes to the owner and as events.
class TMbusInputModule : public TMbusModule
{
public:
    static constexpr const char* className = "TMbusInputModule";
    static constexpr unsigned inputs = 8;
    static constexpr unsigned outputs = 2;
    // From this serial number on the module takes PROGRAM_EXT, a byte per mode.
    static constexpr std::uint32_t firstExtendedSerial = 0x010006BE;

    TMbusInputModule(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusInputModule() override;

    void Program() override { ProgramModule(); }
    // The PROGRAM or PROGRAM_EXT block the driver sends now.
    std::vector<unsigned char> BuildProgram() override;

protected:
    void HandleStatus(const unsigned char* data, int length) override;
    void HandleEvent(const unsigned char* codes, int count) override;
};

} // namespace KovLibrary
