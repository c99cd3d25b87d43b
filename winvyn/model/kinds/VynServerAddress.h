#pragma once

#include "winvyn/model/VynData.h"

#include <cstdint>

// What the remote management, update, NTP and UVS server records share: the server's address
// and port. Each kind's field table writes, reads, compares and copies them.
class TVynServerAddress : public virtual TVynData
{
public:
    std::uint8_t Ip[4]{};
    std::uint16_t PortNr;

protected:
    explicit TVynServerAddress(std::uint16_t port) : PortNr(port) {}
};
