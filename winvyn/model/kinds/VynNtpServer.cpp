#include "winvyn/model/kinds/VynNtpServer.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc NtpServerElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynNtpServer::ReadNtpServerElement, nullptr, false},
    {XML_DOMAIN_NAME, TXmlGet::Text, TVynNtpServer::ReadNtpServerElement, nullptr, false},
    {XML_PORTNR, TXmlGet::UnsignedDecimal, TVynNtpServer::ReadNtpServerElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynNtpServer::writer{nullptr};

bool TVynNtpServerData::IsEqual(const TVynData* other) const
{
    const auto* server = dynamic_cast<const TVynNtpServerData*>(other);
    return server && TVynData::IsEqual(other) && SameAddress(*server) && DomainName == server->DomainName;
}

bool TVynNtpServerData::Assign(const TVynData* other)
{
    const auto* server = dynamic_cast<const TVynNtpServerData*>(other);
    if (!server || !TVynData::Assign(other))
        return false;
    CopyAddress(*server);
    DomainName = server->DomainName;
    return true;
}

TVynNtpServer::TVynNtpServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_NTP_SERVER, type)
{
    writer.Enter();
}

TVynNtpServer::~TVynNtpServer()
{
    writer.Leave();
}

void TVynNtpServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_IP, TXmlPut::Ip, Ip);
    if (XmlFieldSelected(mask, 0x2))
        parser->AddElement(buffer, XML_DOMAIN_NAME, TXmlPut::Text, DomainName.c_str());
    if (XmlFieldSelected(mask, 0x1 | 0x2))
        parser->AddElement(buffer, XML_PORTNR, TXmlPut::UnsignedDecimal, PortNr);
}

std::uint16_t TVynNtpServer::ReadNtpServerElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                  bool final)
{
    auto* server = instance && element ? XmlInstanceAs<TVynNtpServer>(instance->instance) : nullptr;
    if (!server || !final || ReadAddress(instance, element, *server, std::nullopt))
        return 0;
    if (element->token == XML_DOMAIN_NAME)
    {
        if (const auto text = ElementText(instance, element))
            server->DomainName = text.get();
    }
    return 0;
}
