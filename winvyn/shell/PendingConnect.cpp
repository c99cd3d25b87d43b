// Placeholder until the connection code lands: no lookup, as when it fails.
#include "winvyn/shell/MainFM.h"

std::string TMainFM::ResolveHostAddress(const std::string&) const
{
    return {};
}
