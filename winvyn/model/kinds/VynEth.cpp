#include "winvyn/model/kinds/VynEth.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

using namespace KovLibrary;

namespace
{
struct T_AddressField
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint8_t (TVynEthData::*field)[4];
};

constexpr T_AddressField addressFields[] = {
    {XML_IP, 0x1, &TVynEthData::Ip},
    {XML_SUBNET, 0x2, &TVynEthData::Subnet},
    {XML_DEFAULT_GATEWAY, 0x4, &TVynEthData::DefaultGateway},
    {XML_ETH1_DHCP_POOL_START, 0x10, &TVynEthData::Eth1DhcpPoolStart},
    {XML_ETH1_DHCP_POOL_END, 0x20, &TVynEthData::Eth1DhcpPoolEnd},
};
} // namespace

// clang-format off
constinit const _xmlFnc EthElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynEth::ReadEthElement, nullptr, false},
    {XML_SUBNET, TXmlGet::Ip, TVynEth::ReadEthElement, nullptr, false},
    {XML_DEFAULT_GATEWAY, TXmlGet::Ip, TVynEth::ReadEthElement, nullptr, false},
    {XML_DHCP, TXmlGet::Bool, TVynEth::ReadEthElement, nullptr, false},
    {XML_ETH1_DHCP_POOL_START, TXmlGet::Ip, TVynEth::ReadEthElement, nullptr, false},
    {XML_ETH1_DHCP_POOL_END, TXmlGet::Ip, TVynEth::ReadEthElement, nullptr, false},
    {XML_CFG_802_1, TXmlGet::Text, TVynEth::ReadEthElement, nullptr, false},
    {XML_USE_802_1X, TXmlGet::Bool, TVynEth::ReadEthElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynEth::writer{nullptr};

bool TVynEthData::IsEqual(const TVynData* other) const
{
    const auto* eth = dynamic_cast<const TVynEthData*>(other);
    if (!eth || !TVynData::IsEqual(other))
        return false;
    for (const T_AddressField& field : addressFields)
    {
        if (std::memcmp(this->*field.field, eth->*field.field, 4) != 0)
            return false;
    }
    return Dhcp == eth->Dhcp && Use8021x == eth->Use8021x && Cfg8021 == eth->Cfg8021;
}

bool TVynEthData::Assign(const TVynData* other)
{
    const auto* eth = dynamic_cast<const TVynEthData*>(other);
    if (!eth || !TVynData::Assign(other))
        return false;
    for (const T_AddressField& field : addressFields)
        std::memcpy(this->*field.field, eth->*field.field, 4);
    Dhcp = eth->Dhcp;
    Use8021x = eth->Use8021x;
    Cfg8021 = eth->Cfg8021;
    return true;
}

TVynEth::TVynEth(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_ETH, type)
{
    writer.Enter();
}

TVynEth::~TVynEth()
{
    writer.Leave();
}

void TVynEth::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    for (const T_AddressField& field : addressFields)
    {
        if (field.token == XML_ETH1_DHCP_POOL_START && XmlFieldSelected(mask, 0x8))
            parser->AddElement(buffer, XML_DHCP, TXmlPut::Bool, Dhcp != 0 && LocationInModelSet(ModelSetA));
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::Ip, this->*field.field);
    }
    if (XmlFieldSelected(mask, 0x80))
        parser->AddElement(buffer, XML_USE_802_1X, TXmlPut::Bool, Use8021x != 0);
    if (XmlFieldSelected(mask, 0x40))
        parser->AddElement(buffer, XML_CFG_802_1, WriteSecretText, Cfg8021.c_str());
}

std::uint16_t TVynEth::ReadEthElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* eth = instance && element ? XmlInstanceAs<TVynEth>(instance->instance) : nullptr;
    if (!eth || !final)
        return 0;
    for (const T_AddressField& field : addressFields)
    {
        if (field.token == element->token)
        {
            ReadElementIp(instance, element, eth->*field.field);
            return 0;
        }
    }
    switch (element->token)
    {
    case XML_DHCP:
        if (const auto value = ElementBool(instance, element))
            eth->Dhcp = *value ? 1 : 0;
        break;
    case XML_USE_802_1X:
        if (const auto value = ElementBool(instance, element))
            eth->Use8021x = *value ? 1 : 0;
        break;
    case XML_CFG_802_1:
        if (const auto text = ElementText(instance, element))
            eth->Cfg8021 = text.get();
        break;
    default:
        break;
    }
    return 0;
}
