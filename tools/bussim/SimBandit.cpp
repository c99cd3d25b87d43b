#include "SimDevice.h"

#include <cstdlib>

namespace BusSim
{
namespace
{
// The Bandit fog generator (type 0, version 01.02). Its fail word and status byte go out with
// its type response, STATUS and DIAG ("fail SERIAL HEX" sets the fail word and reports it,
// "diag SERIAL" sends a DIAG with the set point it was programmed with). Arm and disarm
// commands set its armed bit and report it; a fog start ("fog SERIAL T" is written) is
// confirmed with evSTART_FOG_EMISSION unless "confirm SERIAL off"; the test-mode commands
// set fail bit 13. "restart SERIAL" reports a reboot; tamper and "door SERIAL open|closed"
// the two contacts. Every command is written as "command SERIAL HEX".
class TSimBandit final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override
    {
        return {
            1,       0, 1, 2, static_cast<unsigned char>(m_fails >> 8), static_cast<unsigned char>(m_fails),
            m_status};
    }
    void HandlePayload(const TBytes& payload) override
    {
        if (payload.size() >= 3 && payload[0] == 2)
            m_setPoint = static_cast<unsigned short>((payload[1] << 8) | payload[2]);
        if (payload.size() < 2 || payload[0] != 7)
        {
            TSimDevice::HandlePayload(payload);
            return;
        }
        log("command " + std::to_string(serial) + " " + Hex(payload));
        Queue({8});
        switch (payload[1])
        {
        case 0:
        case 10:
            m_status |= 0x01;
            Queue(Status(6));
            Queue({11, 18});
            break;
        case 1:
            m_status &= static_cast<unsigned char>(~0x01);
            Queue(Status(6));
            Queue({11, 19});
            break;
        case 2:
        case 11:
            if (payload.size() >= 3)
                log("fog " + std::to_string(serial) + " " + std::to_string(payload[2]));
            if (m_confirm)
                Queue({11, 15});
            break;
        case 8:
        case 9:
            m_fails = static_cast<unsigned short>(payload[1] == 8 ? m_fails | 0x2000 : m_fails & ~0x2000);
            break;
        default:
            break;
        }
    }
    bool SetTamper(bool open) override
    {
        if (address)
            Queue({11, static_cast<unsigned char>(open ? 28 : 29)});
        return true;
    }
    bool Command(const std::string& verb, std::istream& arguments) override
    {
        std::string word;
        if (verb == "confirm" && arguments >> word && (word == "on" || word == "off"))
        {
            m_confirm = word == "on";
            return true;
        }
        if (verb == "door" && arguments >> word && (word == "open" || word == "closed"))
        {
            Queue({11, static_cast<unsigned char>(word == "open" ? 23 : 22)});
            return true;
        }
        if (verb == "fail" && arguments >> word)
        {
            char* end = nullptr;
            const unsigned long fails = std::strtoul(word.c_str(), &end, 16);
            if (!end || *end || fails > 0xFFFF)
                return false;
            m_fails = static_cast<unsigned short>(fails);
            Queue(Status(6));
            return true;
        }
        if (verb == "restart")
        {
            Queue({11, 37});
            return true;
        }
        if (verb == "diag")
        {
            TBytes diag = Status(10);
            diag.resize(27, 0);
            diag[24] = static_cast<unsigned char>(m_setPoint >> 8);
            diag[25] = static_cast<unsigned char>(m_setPoint);
            Queue(diag);
            return true;
        }
        return TSimDevice::Command(verb, arguments);
    }
    void Reset() override
    {
        m_fails = 0x0004;
        m_status = 0;
        m_confirm = true;
    }

private:
    TBytes Status(unsigned char type) const
    {
        return {type, static_cast<unsigned char>(m_fails >> 8), static_cast<unsigned char>(m_fails),
                m_status};
    }

    // Mains low until it is told otherwise.
    unsigned short m_fails{0x0004};
    unsigned char m_status{0};
    unsigned short m_setPoint{0};
    bool m_confirm{true};
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimBandit>(serial);
}
const bool registered = RegisterKind(0, &Make);
} // namespace
} // namespace BusSim
