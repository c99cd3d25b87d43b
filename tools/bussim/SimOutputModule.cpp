#include "SimDevice.h"

namespace BusSim
{
namespace
{
// The output module (type 2) and its relay variant (type 9): outputs driven by PROGRAM and
// COMMAND, a tamper contact reported as EVENT codes 2 (open) and 3 (closed).
class TSimOutputModule final : public TSimDevice
{
public:
    using TSimDevice::TSimDevice;

    TBytes TypeResponse() const override { return {1, 2, 1, 4, 0}; }
    bool SetTamper(bool open) override
    {
        if (address)
            Queue({11, static_cast<unsigned char>(open ? 2 : 3)});
        return true;
    }
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimOutputModule>(serial);
}
const bool registeredOutput = RegisterKind(2, &Make);
const bool registeredRelay = RegisterKind(9, &Make);
} // namespace
} // namespace BusSim
