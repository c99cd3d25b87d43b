#pragma once

#include "kov/device/drivers/MbusModule.h"

#include <array>

namespace KovLibrary
{

// The output modules: 8 outputs and a tamper contact (type 2), and the relay variant (type 9)
// whose outputs 0 to 3 are the module's outputs 0, 2, 4 and 6.
class TMbusOutputModule : public TMbusModule
{
public:
    static constexpr const char* className = "TMbusOutputModule";
    static constexpr unsigned outputs = 8;

    TMbusOutputModule(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusOutputModule() override;

    void Program() override;
    void HandleData(const unsigned char* data, int length) override;
    bool AssignOutput(unsigned char index, TBaseClass* entity) override;
    bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char extra) override;
    void Diagnostics(TBuffer* out) override;
    // PROGRAM with the mode and value of every output.
    std::vector<unsigned char> BuildProgram() override;

    T_OutputMode OutputMode(unsigned char index);

private:
    void HandleEvent(const unsigned char* codes, int count);

    std::array<TBaseClass*, outputs> m_outputObject{};
    std::array<T_OutputMode, outputs> m_outputMode{};
    std::array<unsigned char, outputs> m_outputValue{};
};

} // namespace KovLibrary
