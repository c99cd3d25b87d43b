#include "SimDevice.h"

#include <algorithm>

namespace BusSim
{
namespace
{
// The power supply (type 4): 8 inputs reported as zone codes (input * 6 + state), three
// tamper contacts (codes 0x30 to 0x35, bits 4 to 6 of status byte A), mains ("mains SERIAL
// off|on": codes 0x38, 0x39) and the battery test ("battery SERIAL fail|ok"), which sends its
// DIAG record with the measurements before the test's code.
class TSimPowerSupply final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    // Vswitch, Iext1, Iext2, Isw1 and Isw2 as the test reports them.
    static constexpr unsigned short measurements[5] = {300, 120, 80, 40, 20};

    TBytes TypeResponse() const override { return {1, 4, 1, 5, 0x21}; }
    void HandlePayload(const TBytes& payload) override
    {
        if (payload.size() == 2 && payload[0] == 7)
        {
            log("reset " + std::to_string(serial) + " " + std::to_string(payload[1] >> 4));
            Queue({8});
            return;
        }
        TSimDevice::HandlePayload(payload);
    }
    void AfterProgram() override
    {
        TBytes status{6};
        for (unsigned k = 0; k < 8; k += 2)
            status.push_back(static_cast<unsigned char>(m_inputs[k] | (m_inputs[k + 1] << 4)));
        unsigned char a = 0;
        for (unsigned n = 0; n < 3; ++n)
            if (m_tamper[n])
                a |= static_cast<unsigned char>(0x10 << n);
        status.insert(status.end(), {a, 0, 0x21, 0, 0x01, 0x2C});
        Queue(status);
    }
    bool OpenInput(unsigned input, bool open) override
    {
        if (input >= 8)
            return false;
        m_inputs[input] = open ? 0 : 1;
        if (address)
            Queue({11, static_cast<unsigned char>(input * 6 + m_inputs[input])});
        return true;
    }
    bool SetTamper(bool open) override { return SetContact(0, open); }
    bool Command(const std::string& verb, std::istream& arguments) override
    {
        std::string word;
        if (verb == "battery" && arguments >> word && (word == "fail" || word == "ok"))
        {
            TBytes diag(31, 0);
            diag[0] = 10;
            for (unsigned k = 0; k < 5; ++k)
            {
                // Vswitch at record offset 10, the currents from 14 on, big-endian.
                const unsigned offset = 1 + (k == 0 ? 10 : 12 + 2 * k);
                diag[offset] = static_cast<unsigned char>(measurements[k] >> 8);
                diag[offset + 1] = static_cast<unsigned char>(measurements[k]);
            }
            Queue(diag);
            Queue({11, static_cast<unsigned char>(word == "fail" ? 0x52 : 0x53)});
            return true;
        }
        if (verb == "mains" && arguments >> word && (word == "off" || word == "on"))
        {
            Queue({11, static_cast<unsigned char>(word == "off" ? 0x38 : 0x39)});
            return true;
        }
        if (verb == "contact")
        {
            unsigned n = 0;
            if (arguments >> n >> word && n < 3 && (word == "on" || word == "off"))
                return SetContact(n, word == "on");
            return false;
        }
        return TSimDevice::Command(verb, arguments);
    }
    void Reset() override
    {
        std::fill(std::begin(m_inputs), std::end(m_inputs), 1);
        std::fill(std::begin(m_tamper), std::end(m_tamper), false);
    }

private:
    bool SetContact(unsigned n, bool open)
    {
        m_tamper[n] = open;
        if (address)
            Queue({11, static_cast<unsigned char>(0x30 + 2 * n + (open ? 0 : 1))});
        return true;
    }

    unsigned char m_inputs[8]{1, 1, 1, 1, 1, 1, 1, 1};
    bool m_tamper[3]{};
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimPowerSupply>(serial);
}
const bool registered = RegisterKind(4, &Make);
} // namespace
} // namespace BusSim
