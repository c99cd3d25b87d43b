#pragma once

#include "kov/device/drivers/KeypadKeys.h"
#include "kov/device/drivers/MbusModule.h"

namespace KovLibrary
{

// The key module of a keypad (type 254): reports keys, translated as the keypad's, power and
// restarts, and programs one LED colour with the handshake of the other modules. It has no
// inputs, outputs or tamper contact, and raises no connection events.
class TMbusMegaKeypadKey : public TMbusModule
{
public:
    static constexpr const char* className = "TMbusMegaKeypadKey";

    TMbusMegaKeypadKey(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusMegaKeypadKey() override;

    void SetConnected(bool connected) override;
    // PROGRAM [2][colour] when connected and ready; one more after the confirmation.
    void Program() override { ProgramModule(); }
    std::vector<unsigned char> BuildProgram() override;
    void HandleData(const unsigned char* data, int length) override;

    // A colour other than the stored one replaces it and is programmed; null changes nothing.
    void SetColor(const T_KeypadLedColor* colour);

    T_KeypadLedColor Color();
    std::uint8_t StatusByte();

protected:
    void HandleStatus(const unsigned char* data, int length) override;
    void HandleEvent(const unsigned char* codes, int count) override;
    void HandleOther(const unsigned char* data, int length) override;

private:
    std::uint8_t m_status{0};
    T_KeypadLedColor m_colour{0, 0, 254};
};

} // namespace KovLibrary
