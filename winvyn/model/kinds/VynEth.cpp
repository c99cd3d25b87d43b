/*
 * Ties the Ethernet interface record to its XML form. The field rows pair element tokens with
 * members, and comparing, copying, reading and writing are all handed that one list. Reading
 * enters through EthElementTable, whose rows name a text converter and ReadEthElement as the
 * setter, so a new member that is to be read needs a row in both tables. The writer is static and
 * shared by the interfaces: the constructor enters it and the destructor leaves it.
 */
#include "winvyn/model/kinds/VynEth.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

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

namespace
{
using T_Field = T_KindField<TVynEthData>;
using TFields = std::span<const T_Field>;

// "DHCP" is read as it stands but written false where the panel has no DHCP client.
constexpr T_Field fields[] = {
    {XML_IP, 0x1, IpAddress<&TVynEthData::Ip>()},
    {XML_SUBNET, 0x2, IpAddress<&TVynEthData::Subnet>()},
    {XML_DEFAULT_GATEWAY, 0x4, IpAddress<&TVynEthData::DefaultGateway>()},
    {XML_DHCP, 0x8, T_BoolField<TVynEthData>{&TVynEthData::Dhcp}, FIELD_READ},
    {XML_DHCP, 0x8,
     T_CustomField<TVynEthData>{[](TXmlParser* parser, TBuffer* buffer, const TVynEthData& record) {
                                    // A stored Dhcp of 1 goes out as true on a ModelSetA panel and
                                    // as false on another; 0 goes out as false on both. Only the
                                    // output changes, as the record is const here.
                                    parser->AddElement(buffer, XML_DHCP, TXmlPut::Bool,
                                                       record.Dhcp != 0 && LocationInModelSet(ModelSetA));
                                },
                                nullptr},
     FIELD_WRITTEN},
    {XML_ETH1_DHCP_POOL_START, 0x10, IpAddress<&TVynEthData::Eth1DhcpPoolStart>()},
    {XML_ETH1_DHCP_POOL_END, 0x20, IpAddress<&TVynEthData::Eth1DhcpPoolEnd>()},
    {XML_USE_802_1X, 0x80, T_BoolField<TVynEthData>{&TVynEthData::Use8021x}},
    {XML_CFG_802_1, 0x40, T_StringField<TVynEthData>{&TVynEthData::Cfg8021, true}},
};
} // namespace

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynEth::writer{nullptr};

bool TVynEthData::IsEqual(const TVynData* other) const
{
    // The argument other is passed on uncast: TVynData is a virtual base, and static_cast cannot
    // go down from one to TVynEthData.
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynEthData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynEthData&>(*this), other, TFields(fields));
}

// TBaseClass is a virtual base, so the most derived class has to initialise it; that is why
// className is given here and not through TVynEntity.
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
    // The parser is fetched first and then tested together with the buffer; if either is null,
    // nothing is written.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynEth::ReadEthElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    return ReadFieldElement<TVynEth>(instance, element, subBranch, final, TFields(fields));
}
