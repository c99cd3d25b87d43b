#pragma once

#include "winvyn/link/TlsClient.h"

#include <cstdint>
#include <string>

namespace Platform
{
class TRemoteAccess;
} // namespace Platform

// What the main window connects to panels with; the defaults are those the program ships with.
struct T_ConnectionOptions
{
    // The dial-up account stored into the phone-book entry for each dial; what the panel's
    // dial-in accepts decides it.
    std::string dialupUser{"QTR@LEN#WA"};
    std::string dialupPassword{"3(opensky)"};
    // Not owned, outlives the main window; null: the system's.
    Platform::TRemoteAccess* remoteAccess{nullptr};
    // The TLS route; a relative root certificate file lies in the program folder.
    T_TlsSettings tls;
    // How long closing waits for the link to report itself down.
    std::uint64_t closeWaitMs{3000};
};
