#include "SimDevice.h"

#include <array>

namespace BusSim
{
namespace
{
// The input module: 8 inputs (state 1, restored, when closed; 0, alarm, when open), 2 outputs
// and a tamper contact that reads non-zero when open. Input changes go out as EVENT codes.
class TSimInputModule final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override { return {1, 1, 2, 3, 0}; }
    void AfterProgram() override
    {
        TBytes status{6};
        for (unsigned k = 0; k < 4; ++k)
            status.push_back(static_cast<unsigned char>(m_inputs[2 * k] | (m_inputs[2 * k + 1] << 4)));
        status.push_back(m_tamper ? 1 : 0);
        Queue(status);
    }
    bool OpenInput(unsigned input, bool open) override
    {
        if (input >= m_inputs.size())
            return false;
        m_inputs[input] = open ? 0 : 1;
        if (address)
            Queue({11, static_cast<unsigned char>(input * 6 + m_inputs[input])});
        return true;
    }
    bool SetTamper(bool open) override
    {
        m_tamper = open;
        if (address)
            Queue({11, static_cast<unsigned char>(open ? '3' : '5')});
        return true;
    }

private:
    std::array<unsigned char, 8> m_inputs{1, 1, 1, 1, 1, 1, 1, 1};
    bool m_tamper{false};
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimInputModule>(serial);
}
const bool registered = RegisterKind(1, &Make);
} // namespace
} // namespace BusSim
