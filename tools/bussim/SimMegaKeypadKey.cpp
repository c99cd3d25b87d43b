#include "SimDevice.h"

#include <cstdlib>

namespace BusSim
{
namespace
{
// The key module of a keypad (type 254, version 04.01): "key SERIAL CODE" sends the raw key
// code as an EVENT; it has no tamper contact.
class TSimMegaKeypadKey final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override { return {1, 0xFE, 4, 1, 0}; }
    bool SetTamper(bool) override { return false; }
    bool Command(const std::string& verb, std::istream& arguments) override
    {
        std::string code;
        if (verb != "key" || !(arguments >> code))
            return TSimDevice::Command(verb, arguments);
        char* end = nullptr;
        const unsigned long value = std::strtoul(code.c_str(), &end, 0);
        if (!end || *end || value > 255)
            return false;
        Queue({11, static_cast<unsigned char>(value)});
        return true;
    }
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimMegaKeypadKey>(serial);
}
const bool registered = RegisterKind(254, &Make);
} // namespace
} // namespace BusSim
