#include "winvyn/model/kinds/VynUpdateSwServer.h"

#include "kov/runtime/XmlGet.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc UpdateSwServerElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynUpdateSwServer::ReadUpdateSwServerElement, nullptr, false},
    {XML_PORTNR, TXmlGet::UnsignedDecimal, TVynUpdateSwServer::ReadUpdateSwServerElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynUpdateSwServer::writer{nullptr};

bool TVynUpdateSwServerData::IsEqual(const TVynData* other) const
{
    const auto* server = dynamic_cast<const TVynUpdateSwServerData*>(other);
    return server && TVynData::IsEqual(other) && SameAddress(*server);
}

bool TVynUpdateSwServerData::Assign(const TVynData* other)
{
    const auto* server = dynamic_cast<const TVynUpdateSwServerData*>(other);
    if (!server || !TVynData::Assign(other))
        return false;
    CopyAddress(*server);
    return true;
}

TVynUpdateSwServer::TVynUpdateSwServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_UPDATE_SW_SERVER, type)
{
    writer.Enter();
}

TVynUpdateSwServer::~TVynUpdateSwServer()
{
    writer.Leave();
}

void TVynUpdateSwServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    WriteAddress(parser, buffer, mask);
}

std::uint16_t TVynUpdateSwServer::ReadUpdateSwServerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                            bool, bool final)
{
    auto* server = instance && element ? XmlInstanceAs<TVynUpdateSwServer>(instance->instance) : nullptr;
    if (server && final)
        ReadAddress(instance, element, *server, std::nullopt);
    return 0;
}
