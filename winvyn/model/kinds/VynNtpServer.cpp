#include "winvyn/model/kinds/VynNtpServer.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynNtpServerData>;
using TFields = std::span<const T_Field>;

// The fields of the time server, in the order they are written; the port goes with
// either of the others, and a port without a number leaves it.
constexpr T_Field fields[] = {
    {XML_IP, 0x1, IpAddress<&TVynServerAddress::Ip, TVynNtpServerData>()},
    {XML_DOMAIN_NAME, 0x2, T_StringField<TVynNtpServerData>{&TVynNtpServerData::DomainName, false}},
    {XML_PORTNR, 0x1 | 0x2, &TVynServerAddress::PortNr},
};
} // namespace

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
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynNtpServerData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynNtpServerData&>(*this), other, TFields(fields));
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
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynNtpServer::ReadNtpServerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                  bool subBranch, bool final)
{
    return ReadFieldElement<TVynNtpServer>(instance, element, subBranch, final, TFields(fields));
}
