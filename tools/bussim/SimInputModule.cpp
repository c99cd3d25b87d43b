#include "SimDevice.h"

namespace BusSim
{
namespace
{
// The input module: 8 inputs, 2 outputs and a tamper contact that reads non-zero when open.
class TSimInputModule final : public TSimInputs
{
public:
    explicit TSimInputModule(std::uint32_t serial) : TSimInputs(serial, 8, false) {}
    TBytes TypeResponse() const override { return {1, 1, 2, 3, 0}; }
};

std::unique_ptr<TSimDevice> Make(std::uint32_t serial)
{
    return std::make_unique<TSimInputModule>(serial);
}
const bool registered = RegisterKind(1, &Make);
} // namespace
} // namespace BusSim
