#include "winvyn/model/kinds/VynVopServer.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc VopServerElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynVopServer::ReadVopServerElement, nullptr, false},
    {XML_VOP_VSN, TXmlGet::Text, TVynVopServer::ReadVopServerElement, nullptr, false},
    {XML_VOP_PORT_NR, TXmlGet::UnsignedDecimal, TVynVopServer::ReadVopServerElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynVopServer::writer{nullptr};

void TVynVopServerData::SetVopVsn(const char* vsn)
{
    SetFixedText(VopVsn, vsn);
}

bool TVynVopServerData::IsEqual(const TVynData* other) const
{
    const auto* server = dynamic_cast<const TVynVopServerData*>(other);
    return server && TVynData::IsEqual(other) && std::memcmp(Ip, server->Ip, sizeof Ip) == 0 &&
           VopPortNr == server->VopPortNr && std::memcmp(VopVsn, server->VopVsn, sizeof VopVsn) == 0;
}

bool TVynVopServerData::Assign(const TVynData* other)
{
    const auto* server = dynamic_cast<const TVynVopServerData*>(other);
    if (!server || !TVynData::Assign(other))
        return false;
    std::memcpy(Ip, server->Ip, sizeof Ip);
    VopPortNr = server->VopPortNr;
    std::memcpy(VopVsn, server->VopVsn, sizeof VopVsn);
    return true;
}

TVynVopServer::TVynVopServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_VOP_SERVER, type)
{
    writer.Enter();
}

TVynVopServer::~TVynVopServer()
{
    writer.Leave();
}

void TVynVopServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_IP, TXmlPut::Ip, Ip);
    if (XmlFieldSelected(mask, 0x2))
        parser->AddElement(buffer, XML_VOP_VSN, TXmlPut::Text, VopVsn);
    if (XmlFieldSelected(mask, 0x1 | 0x2))
        parser->AddElement(buffer, XML_VOP_PORT_NR, TXmlPut::UnsignedDecimal, VopPortNr);
}

std::uint16_t TVynVopServer::ReadVopServerElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                  bool final)
{
    auto* server = instance && element ? XmlInstanceAs<TVynVopServer>(instance->instance) : nullptr;
    if (!server || !final)
        return 0;
    switch (element->token)
    {
    case XML_IP:
        ReadElementIp(instance, element, server->Ip);
        break;
    case XML_VOP_VSN:
        if (const auto text = ElementText(instance, element))
            server->SetVopVsn(text.get());
        break;
    case XML_VOP_PORT_NR:
        server->VopPortNr =
            static_cast<std::uint16_t>(ElementNumber(instance, element).value_or(defaultPort));
        break;
    default:
        break;
    }
    return 0;
}
