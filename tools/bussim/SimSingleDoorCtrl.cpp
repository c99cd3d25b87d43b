#include "SimDevice.h"

namespace BusSim
{
namespace
{
// The single-door controller (type 12): 3 inputs (zone codes input * 6 + state), a tamper
// contact (codes 0x33 and 0x35; the high half of STATUS byte 2 reads zero while open), power
// ("power SERIAL low|ok": 0x36, 0x37) and two Wiegand readers ("wiegand SERIAL READER BITS
// HEX": code 0x32 with the reader and bit count in its header byte). Its outputs take
// [7][1][index << 4 | mode][value]; it answers EXTENDED_DIAG with the line "extended SERIAL".
class TSimSingleDoorCtrl final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override { return {1, 12, 1, 3, 0, 0}; }
    void HandlePayload(const TBytes& payload) override
    {
        if (!payload.empty() && payload[0] == 14)
        {
            log("extended " + std::to_string(serial));
            return;
        }
        if (payload.size() >= 4 && payload[0] == 7 && payload[1] == 1)
        {
            log("output " + std::to_string(serial) + " " + std::to_string(payload[2] >> 4) + " " +
                std::to_string(payload[2] & 0x0F) + " " + std::to_string(payload[3]));
            Queue({8});
            return;
        }
        TSimDevice::HandlePayload(payload);
    }
    void AfterProgram() override
    {
        Queue({6, static_cast<unsigned char>(m_inputs[0] | (m_inputs[1] << 4)),
               static_cast<unsigned char>(m_inputs[2] | (m_tamper ? 0 : 0x10)),
               static_cast<unsigned char>(m_powerLow ? 0x02 : 0), 0});
    }
    bool OpenInput(unsigned input, bool open) override
    {
        if (input >= 3)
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
            Queue({11, static_cast<unsigned char>(open ? 0x33 : 0x35)});
        return true;
    }
    bool Command(const std::string& verb, std::istream& arguments) override
    {
        if (verb == "power")
        {
            std::string state;
            if (!(arguments >> state) || (state != "low" && state != "ok"))
                return false;
            m_powerLow = state == "low";
            Queue({11, static_cast<unsigned char>(m_powerLow ? 0x36 : 0x37)});
            return true;
        }
        if (verb == "wiegand")
        {
            unsigned reader = 0;
            unsigned bits = 0;
            std::string hex;
            TBytes data;
            if (!(arguments >> reader >> bits >> hex) || reader > 1 || bits == 0 || bits > 127 ||
                !FromHex(hex, data) || data.size() != (bits + 7) / 8)
                return false;
            TBytes event{11, 0x32, static_cast<unsigned char>((reader << 7) | bits)};
            event.insert(event.end(), data.begin(), data.end());
            Queue(event);
            return true;
        }
        return TSimDevice::Command(verb, arguments);
    }
    void Reset() override
    {
        m_inputs[0] = m_inputs[1] = m_inputs[2] = 1;
        m_tamper = false;
        m_powerLow = false;
    }

private:
    unsigned char m_inputs[3]{1, 1, 1};
    bool m_tamper{false};
    bool m_powerLow{false};
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimSingleDoorCtrl>(serial);
}
const bool registered = RegisterKind(12, &Make);
} // namespace
} // namespace BusSim
