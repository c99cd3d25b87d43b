#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/VynData.h"

#include <cstdint>
#include <optional>

// What the remote management, update, NTP and UVS server records share: the server's address
// and port, their comparison, copy and reading. Each record still compares and copies only
// records of its own kind.
class TVynServerAddress : public virtual TVynData
{
public:
    std::uint8_t Ip[4]{};
    std::uint16_t PortNr;

protected:
    explicit TVynServerAddress(std::uint16_t port) : PortNr(port) {}

    bool SameAddress(const TVynServerAddress& other) const;
    void CopyAddress(const TVynServerAddress& other);
    // "IP" (mask bit 0x1) and "PORTNR" (0x2).
    void WriteAddress(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer, std::int32_t mask) const;
    // Reads "IP" and "PORTNR" into the record; a port without a number becomes emptyPort,
    // or stays when there is none. False for any other element.
    static bool ReadAddress(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                            TVynServerAddress& record, std::optional<std::uint16_t> emptyPort);
};
