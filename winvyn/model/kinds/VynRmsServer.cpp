#include "winvyn/model/kinds/VynRmsServer.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc RmsServerElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynRmsServer::ReadRmsServerElement, nullptr, false},
    {XML_HOSTNAME, TXmlGet::Text, TVynRmsServer::ReadRmsServerElement, nullptr, false},
    {XML_PORTNR, TXmlGet::UnsignedDecimal, TVynRmsServer::ReadRmsServerElement, nullptr, false},
    {XML_RMS_ID, TXmlGet::Text, TVynRmsServer::ReadRmsServerElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynRmsServer::writer{nullptr};

void TVynRmsServerData::SetHostname(const char* hostname)
{
    SetFixedText(Hostname, hostname);
}

void TVynRmsServerData::SetRmsId(const char* id)
{
    SetFixedText(RmsId, id);
}

bool TVynRmsServerData::IsEqual(const TVynData* other) const
{
    const auto* server = dynamic_cast<const TVynRmsServerData*>(other);
    return server && TVynData::IsEqual(other) && SameAddress(*server) &&
           std::memcmp(Hostname, server->Hostname, sizeof Hostname) == 0 &&
           std::memcmp(RmsId, server->RmsId, sizeof RmsId) == 0;
}

bool TVynRmsServerData::Assign(const TVynData* other)
{
    const auto* server = dynamic_cast<const TVynRmsServerData*>(other);
    if (!server || !TVynData::Assign(other))
        return false;
    CopyAddress(*server);
    std::memcpy(Hostname, server->Hostname, sizeof Hostname);
    std::memcpy(RmsId, server->RmsId, sizeof RmsId);
    return true;
}

TVynRmsServer::TVynRmsServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_RMS_SERVER, type)
{
    writer.Enter();
}

TVynRmsServer::~TVynRmsServer()
{
    writer.Leave();
}

void TVynRmsServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    WriteAddress(parser, buffer, mask);
    if (XmlFieldSelected(mask, 0x4))
        parser->AddElement(buffer, XML_RMS_ID, TXmlPut::Text, RmsId);
    if (XmlFieldSelected(mask, 0x8))
        parser->AddElement(buffer, XML_HOSTNAME, TXmlPut::Text, Hostname);
}

std::uint16_t TVynRmsServer::ReadRmsServerElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                  bool final)
{
    auto* server = instance && element ? XmlInstanceAs<TVynRmsServer>(instance->instance) : nullptr;
    if (!server || !final || ReadAddress(instance, element, *server, 0))
        return 0;
    if (element->token == XML_HOSTNAME || element->token == XML_RMS_ID)
    {
        if (const auto text = ElementText(instance, element))
            element->token == XML_HOSTNAME ? server->SetHostname(text.get()) : server->SetRmsId(text.get());
    }
    return 0;
}
