#pragma once

#include "kov/net/UdpSocket.h"

#include <cstdio>

namespace KovLibrary
{

// An IPv4 address as trace lines write it: "%03u.%03u.%03u.%03u".
struct T_Dotted
{
    explicit T_Dotted(const T_IpInfo& info)
    {
        std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", info.Address[0], info.Address[1],
                      info.Address[2], info.Address[3]);
    }
    char text[16];
};

} // namespace KovLibrary
