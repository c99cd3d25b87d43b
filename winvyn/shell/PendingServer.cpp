// Placeholder until the server-mode code lands: only what a link's start needs of it.
#include "winvyn/shell/MainFM.h"

bool TMainFM::OpenTemporaryLocation(std::int16_t productCode)
{
    static std::unique_ptr<TLocation> temporary;
    auto location = std::make_unique<TLocation>();
    location->SetProduct(productCode);
    SetCurrentLocation(location.get());
    temporary = std::move(location);
    return true;
}

bool TMainFM::RmsConnected() const
{
    return false;
}
