#include "kov/device/drivers/InputMode.h"

namespace KovLibrary
{

// Constant-initialised, so it is complete before any caller can reach it.
constinit const TInputModeSet AntimaskInputModes =
    TInputModeSet().Add(IM_5K6_DEOL_2K2_ANTIMASK).Add(IM_5K6_DEOL_3K3_ANTIMASK);

} // namespace KovLibrary

extern "C" __attribute__((visibility("default"))) bool IsAntimaskInputMode(std::uint8_t mode)
{
    return KovLibrary::AntimaskInputModes.Contains(mode);
}
