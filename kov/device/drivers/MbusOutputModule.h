#pragma once

#include "kov/device/drivers/MbusModule.h"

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

    void Program() override { ProgramModule(); }
    // PROGRAM with the mode and value of every output.
    std::vector<unsigned char> BuildProgram() override;

protected:
    unsigned OutputOf(unsigned char index) const override;
    void HandleStatus(const unsigned char* data, int length) override;
    void HandleEvent(const unsigned char* codes, int count) override;
    void HandleOther(const unsigned char* data, int length) override;
};

} // namespace KovLibrary
