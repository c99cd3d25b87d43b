#include "SimDevice.h"

#include <array>

namespace BusSim
{
namespace
{
// The 6-input/4-output module: never programmed, it reports its status after its type
// response; its tamper byte reads zero when open.
class TSimInput6Output4 final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override { return {1, 2, 5, 0}; }
    void HandlePayload(const TBytes& payload) override
    {
        TSimDevice::HandlePayload(payload);
        if (!payload.empty() && payload[0] == 0)
            AfterProgram();
    }
    void AfterProgram() override
    {
        TBytes status{6};
        for (unsigned k = 0; k < 3; ++k)
            status.push_back(static_cast<unsigned char>(m_inputs[2 * k] | (m_inputs[2 * k + 1] << 4)));
        status.push_back(m_tamper ? 0 : 1);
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
    std::array<unsigned char, 6> m_inputs{1, 1, 1, 1, 1, 1};
    bool m_tamper{false};
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimInput6Output4>(serial);
}
const bool registered = RegisterKind(10, &Make);
} // namespace
} // namespace BusSim
