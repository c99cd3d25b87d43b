#include "SimDevice.h"

namespace BusSim
{
namespace
{
// The 6-input/4-output module: never programmed, it reports its status after its type
// response; its tamper byte reads zero when open.
class TSimInput6Output4 final : public TSimInputs
{
public:
    explicit TSimInput6Output4(std::uint32_t serial) : TSimInputs(serial, 6, true) {}
    TBytes TypeResponse() const override { return {1, 2, 5, 0}; }
    void HandlePayload(const TBytes& payload) override
    {
        TSimDevice::HandlePayload(payload);
        if (!payload.empty() && payload[0] == 0)
            AfterProgram();
    }
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimInput6Output4>(serial);
}
const bool registered = RegisterKind(10, &Make);
} // namespace
} // namespace BusSim
