/*
 * Compares, copies, writes and reads the IP address and port that server records share.
 */
#include "winvyn/model/kinds/VynServerAddress.h"

#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

using namespace KovLibrary;

bool TVynServerAddress::SameAddress(const TVynServerAddress& other) const
{
    return std::memcmp(Ip, other.Ip, sizeof Ip) == 0 && PortNr == other.PortNr;
}

void TVynServerAddress::CopyAddress(const TVynServerAddress& other)
{
    std::memcpy(Ip, other.Ip, sizeof Ip);
    PortNr = other.PortNr;
}

void TVynServerAddress::WriteAddress(TXmlParser* parser, TBuffer* buffer, std::int32_t mask) const
{
    if (XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_IP, TXmlPut::Ip, Ip);
    if (XmlFieldSelected(mask, 0x2))
        parser->AddElement(buffer, XML_PORTNR, TXmlPut::UnsignedDecimal, PortNr);
}

// Returns whether the token was one of these two, so a caller can try its own tokens after false.
// The element must not be null. A port element without a number takes emptyPort when that has a
// value; otherwise the old port stays.
bool TVynServerAddress::ReadAddress(T_XmlInstance* instance, T_XmlElement* element, TVynServerAddress& record,
                                    std::optional<std::uint16_t> emptyPort)
{
    switch (element->token)
    {
    case XML_IP:
        ReadElementIp(instance, element, record.Ip);
        return true;
    case XML_PORTNR:
        if (const auto value = ElementNumber(instance, element))
            record.PortNr = static_cast<std::uint16_t>(*value);
        else if (emptyPort)
            record.PortNr = *emptyPort;
        // True even when no number was found, since the token itself was recognised.
        return true;
    default:
        return false;
    }
}
