// Placeholder until the server-mode code lands: only what a link's start needs of it.
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

bool TMainFM::OpenTemporaryLocation(std::int16_t productCode)
{
    // A location in no group list belongs to the window, which deletes it.
    auto* location = new TLocation;
    location->SetProduct(productCode);
    SetCurrentLocation(location);
    return true;
}

bool TMainFM::RmsConnected() const
{
    return false;
}

void TMainFM::RemoteDisconnect() {}

void TMainFM::ResetForServer() {}

void TMainFM::ApplyServerState(std::int8_t, bool) {}
