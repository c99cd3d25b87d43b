/*
 * Compares, copies, writes and reads the remote management server's record through one field
 * table, in which a row ties an XML token and a mask bit to a member. Parsed elements arrive at
 * ReadRmsServerElement by way of RmsServerElementTable; it stores the port itself and leaves the
 * other tokens to the field table. The servers share one static writer, entered on construction
 * and left on destruction, whose parser WriteXml borrows.
 */
#include "winvyn/model/kinds/VynRmsServer.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynRmsServerData>;
using TFields = std::span<const T_Field>;

// The fields of the remote management server, in the order they are written.
constexpr T_Field fields[] = {
    {XML_IP, 0x1, IpAddress<&TVynServerAddress::Ip, TVynRmsServerData>()},
    {XML_PORTNR, 0x2, &TVynServerAddress::PortNr},
    {XML_RMS_ID, 0x4, FixedText<&TVynRmsServerData::RmsId>()},
    {XML_HOSTNAME, 0x8, FixedText<&TVynRmsServerData::Hostname>()},
};
} // namespace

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
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynRmsServerData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynRmsServerData&>(*this), other, TFields(fields));
}

TVynRmsServer::TVynRmsServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_RMS_SERVER, type)
{
    // Must stay paired with the Leave in the destructor, because the writer is shared by the
    // servers.
    writer.Enter();
}

TVynRmsServer::~TVynRmsServer()
{
    writer.Leave();
}

void TVynRmsServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer, or when the writer has no parser to give, nothing is written and the
    // caller gets no sign of it.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynRmsServer::ReadRmsServerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                  bool subBranch, bool final)
{
    // A port without a number is 0.
    auto* server = instance && element ? XmlInstanceAs<TVynRmsServer>(instance->instance) : nullptr;
    // Only a final call for the port is taken here; an earlier one falls through to
    // ReadFieldElement.
    if (server && final && element->token == XML_PORTNR)
    {
        // The cast keeps the low 16 bits, so 65537 would be stored as 1.
        server->PortNr = static_cast<std::uint16_t>(ElementNumber(instance, element).value_or(0));
        return 0;
    }
    return ReadFieldElement<TVynRmsServer>(instance, element, subBranch, final, TFields(fields));
}
