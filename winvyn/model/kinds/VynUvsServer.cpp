#include "winvyn/model/kinds/VynUvsServer.h"

#include "kov/runtime/XmlGet.h"

using namespace KovLibrary;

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
    const auto* server = dynamic_cast<const TVynUvsServerData*>(other);
    return server && TVynData::IsEqual(other) && SameAddress(*server);
}

bool TVynUvsServerData::Assign(const TVynData* other)
{
    const auto* server = dynamic_cast<const TVynUvsServerData*>(other);
    if (!server || !TVynData::Assign(other))
        return false;
    CopyAddress(*server);
    return true;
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
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    WriteAddress(parser, buffer, mask);
}

std::uint16_t TVynUvsServer::ReadUvsServerElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                  bool final)
{
    auto* server = instance && element ? XmlInstanceAs<TVynUvsServer>(instance->instance) : nullptr;
    if (server && final)
        ReadAddress(instance, element, *server, 0);
    return 0;
}
