#pragma once

#include "kov/device/bus/BusDevice.h"
#include "kov/device/drivers/KeypadKeys.h"

#include <mutex>

namespace KovLibrary
{

// The key module of a keypad (type 254): reports keys, translated as the keypad's, power and
// restarts, and programs one LED colour. Its state is guarded by its own lock, never held
// while it sends or reports.
class TMbusMegaKeypadKey : public TBusDevice
{
public:
    static constexpr const char* className = "TMbusMegaKeypadKey";

    TMbusMegaKeypadKey(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusMegaKeypadKey() override;

    void SetConnected(bool connected) override;
    // PROGRAM [2][colour] when connected and ready; one more after the confirmation.
    void Program() override;
    void HandleData(const unsigned char* data, int length) override;

    // A colour other than the stored one replaces it and is programmed; null changes nothing.
    void SetColor(const T_KeypadLedColor* colour);

    T_KeypadLedColor Color();
    std::uint8_t StatusByte();
    bool Ready();
    bool Reprogram();
    bool CommandOutstanding();

private:
    void HandleEvent(const unsigned char* codes, int count);
    void Post(std::uint16_t id, std::uint32_t param);

    std::mutex m_lock;
    std::uint8_t m_status{0};
    T_KeypadLedColor m_colour{0, 0, 254};
    bool m_ready{true};
    bool m_reprogram{false};
    bool m_command{false};
};

} // namespace KovLibrary
