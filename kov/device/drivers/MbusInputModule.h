#pragma once

#include "kov/device/drivers/MbusModule.h"

#include <array>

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

    void Program() override;
    void HandleData(const unsigned char* data, int length) override;
    bool AssignInput(unsigned char index, TBaseClass* entity) override;
    bool AssignOutput(unsigned char index, TBaseClass* entity) override;
    bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char extra) override;
    bool SetInputMode(unsigned char index, T_InputMode mode) override;
    unsigned char GetInputState(unsigned char index) override;
    void Diagnostics(TBuffer* out) override;

    // The PROGRAM or PROGRAM_EXT block the driver sends now.
    std::vector<unsigned char> BuildProgram() override;

private:
    void HandleEvent(const unsigned char* codes, int count);

    std::array<TBaseClass*, inputs> m_inputObject{};
    std::array<std::uint8_t, inputs> m_inputState;
    std::array<T_InputMode, inputs> m_inputMode;
    std::array<TBaseClass*, outputs> m_outputObject{};
    std::array<T_OutputMode, outputs> m_outputMode{};
    std::array<unsigned char, outputs> m_outputValue{};
};

} // namespace KovLibrary
