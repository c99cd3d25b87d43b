#include "SimDevice.h"

#include <cstdio>
#include <map>

namespace BusSim
{
namespace
{
std::map<std::uint8_t, TSimFactory>& Kinds()
{
    static std::map<std::uint8_t, TSimFactory> kinds;
    return kinds;
}
} // namespace

bool RegisterKind(std::uint8_t type, TSimFactory factory)
{
    Kinds()[type] = factory;
    return true;
}

std::unique_ptr<TSimDevice> MakeDevice(std::uint32_t serial)
{
    const auto found = Kinds().find(static_cast<std::uint8_t>(serial >> 24));
    return found == Kinds().end() ? nullptr : found->second(serial);
}

std::string Hex(const TBytes& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char b : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

void TSimDevice::HandlePayload(const TBytes& payload)
{
    if (payload.empty())
        return;
    switch (payload[0])
    {
    case 0: // TYPE_CHECK
        Queue(TypeResponse());
        break;
    case 2:  // PROGRAM
    case 13: // PROGRAM_EXT
        Queue({3});
        AfterProgram();
        break;
    case 7: // COMMAND
        if (payload.size() >= 3)
        {
            log("output " + std::to_string(serial) + " " + std::to_string(payload[1] >> 4) + " " +
                std::to_string(payload[1] & 0x0F) + " " + std::to_string(payload[2]));
            Queue({8});
        }
        break;
    default:
        break;
    }
}

bool TSimDevice::OpenInput(unsigned, bool)
{
    return false;
}

} // namespace BusSim
