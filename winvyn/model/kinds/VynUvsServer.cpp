#include "winvyn/model/kinds/VynUvsServer.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynUvsServerData>;
using TFields = std::span<const T_Field>;

// The fields of the UVS server, in the order of the server's elements.
constexpr T_Field fields[] = {
    {XML_IP, 0x1, IpAddress<&TVynServerAddress::Ip, TVynUvsServerData>()},
    {XML_PORTNR, 0x2, &TVynUvsServerData::PortNr},
};
} // namespace

// clang-format off
constinit const _xmlFnc UvsServerElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynUvsServer::ReadUvsServerElement, nullptr, false},
    {XML_PORTNR, TXmlGet::UnsignedDecimal, TVynUvsServer::ReadUvsServerElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynUvsServer::writer{nullptr};

bool TVynUvsServerData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynUvsServerData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynUvsServerData&>(*this), other, TFields(fields));
}

TVynUvsServer::TVynUvsServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_UVS_SERVER, type)
{
    writer.Enter();
}

TVynUvsServer::~TVynUvsServer()
{
    writer.Leave();
}

void TVynUvsServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynUvsServer::ReadUvsServerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                  bool subBranch, bool final)
{
    // An empty port is port 0, not the last one read.
    auto* server = instance && element ? XmlInstanceAs<TVynUvsServer>(instance->instance) : nullptr;
    if (server && final && element->token == XML_PORTNR)
    {
        server->PortNr = static_cast<std::uint16_t>(ElementNumber(instance, element).value_or(0));
        return 0;
    }
    return ReadFieldElement<TVynUvsServer>(instance, element, subBranch, final, TFields(fields));
}
