#include "SimDevice.h"

#include <algorithm>

namespace BusSim
{
namespace
{
// The Mifare card reader (type 11): a tamper contact (codes 3 and 4, STATUS bit 1), power
// ("power SERIAL low|ok": codes 1 and 2, STATUS bit 2) and cards: "card SERIAL HEX" sends the
// number (most significant byte first as typed) least significant byte first with a check
// byte (code 7), "cardbcd SERIAL HEX" packed BCD as typed (code 9), "carderror SERIAL ERROR
// HEX" a card it could not read (code 8). Its LED and buzzer commands are written as "led
// SERIAL R G B TIME FAST" and "buzzer SERIAL MODE TIME COUNT".
class TSimMifareCardreader final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override { return {1, 11, 1, 4, Status()}; }
    void HandlePayload(const TBytes& payload) override
    {
        if (payload.size() >= 2 && payload[0] == 7 && payload[1] == 4)
        {
            std::string line = payload.size() == 8 && payload[2] == 0x81 ? "led " : "buzzer ";
            line += std::to_string(serial);
            for (std::size_t k = payload.size() == 8 ? 3 : 2; k < payload.size(); ++k)
                line += " " + std::to_string(payload[k]);
            log(line);
            Queue({8});
            return;
        }
        TSimDevice::HandlePayload(payload);
    }
    void AfterProgram() override { Queue({6, Status()}); }
    bool SetTamper(bool open) override
    {
        m_tamper = open;
        if (address)
            Queue({11, static_cast<unsigned char>(open ? 3 : 4)});
        return true;
    }
    bool Command(const std::string& verb, std::istream& arguments) override
    {
        std::string word;
        TBytes bytes;
        if (verb == "power" && arguments >> word && (word == "low" || word == "ok"))
        {
            m_powerLow = word == "low";
            Queue({11, static_cast<unsigned char>(m_powerLow ? 1 : 2)});
            return true;
        }
        if ((verb == "card" || verb == "cardbcd") && arguments >> word && FromHex(word, bytes) &&
            !bytes.empty() && bytes.size() < 100)
        {
            TBytes event{11};
            if (verb == "card")
            {
                event.insert(event.end(), {7, static_cast<unsigned char>(bytes.size() + 1)});
                event.insert(event.end(), bytes.rbegin(), bytes.rend());
                event.push_back(0x5A);
            }
            else
            {
                event.insert(event.end(), {9, static_cast<unsigned char>(bytes.size())});
                event.insert(event.end(), bytes.begin(), bytes.end());
            }
            Queue(event);
            return true;
        }
        unsigned error = 0;
        if (verb == "carderror" && arguments >> error >> word && FromHex(word, bytes) && bytes.size() < 100)
        {
            TBytes event{11, 8, static_cast<unsigned char>(error), static_cast<unsigned char>(bytes.size())};
            event.insert(event.end(), bytes.begin(), bytes.end());
            Queue(event);
            return true;
        }
        return TSimDevice::Command(verb, arguments);
    }
    void Reset() override
    {
        m_tamper = false;
        m_powerLow = false;
    }

private:
    unsigned char Status() const
    {
        return static_cast<unsigned char>((m_tamper ? 0x02 : 0) | (m_powerLow ? 0x04 : 0));
    }

    bool m_tamper{false};
    bool m_powerLow{false};
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimMifareCardreader>(serial);
}
const bool registered = RegisterKind(11, &Make);
} // namespace
} // namespace BusSim
