#pragma once

#include "kov/device/drivers/MbusModule.h"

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

protected:
    // Its type response has no product-type byte.
    int VersionOffset() const override { return 1; }
    void HandleStatus(const unsigned char* data, int length) override;
    void HandleEvent(const unsigned char* codes, int count) override;
};

} // namespace KovLibrary
