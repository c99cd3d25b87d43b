#pragma once

#include "kov/device/drivers/MbusModule.h"

#include <array>

namespace KovLibrary
{

// The module with 6 inputs, 4 outputs and a tamper contact (type 10). It is never sent
// programming data: its outputs are driven by COMMAND only.
class TMbusInput6Output4 : public TMbusModule
{
public:
    static constexpr const char* className = "TMbusInput6Output4";
    static constexpr unsigned inputs = 6;
    static constexpr unsigned outputs = 4;

    TMbusInput6Output4(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusInput6Output4() override;

    // Sends nothing.
    void Program() override {}
    void HandleData(const unsigned char* data, int length) override;
    bool AssignInput(unsigned char index, TBaseClass* entity) override;
    bool AssignOutput(unsigned char index, TBaseClass* entity) override;
    bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char extra) override;
    bool SetInputMode(unsigned char index, T_InputMode mode) override;
    unsigned char GetInputState(unsigned char index) override;
    void Diagnostics(TBuffer* out) override;

    T_OutputMode OutputMode(unsigned char index);
    unsigned char OutputValue(unsigned char index);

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
