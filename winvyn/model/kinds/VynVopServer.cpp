/*
 * Keeps the voice server's IP address, VSN and port as a record and carries them to and from XML.
 * One field list serves comparing, copying, writing and reading, so a new field belongs there and,
 * to be parsed, also in the element table. Reading goes through ReadVopServerElement, which
 * settles the port itself and leaves the rest to the shared reader. The static writer is shared by
 * all servers, each entering it when constructed and leaving it when destroyed.
 */
#include "winvyn/model/kinds/VynVopServer.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynVopServerData>;
using TFields = std::span<const T_Field>;

// The port goes with either of the others.
constexpr T_Field fields[] = {
    {XML_IP, 0x1, IpAddress<&TVynVopServerData::Ip>()},
    {XML_VOP_VSN, 0x2, FixedText<&TVynVopServerData::VopVsn>()},
    {XML_VOP_PORT_NR, 0x1 | 0x2, &TVynVopServerData::VopPortNr},
};
} // namespace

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
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynVopServerData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynVopServerData&>(*this), other, TFields(fields));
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
    // With mask 0x1 the address and port go out, with 0x2 the VSN and port; without a buffer or a
    // parser nothing is written.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynVopServer::ReadVopServerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                  bool subBranch, bool final)
{
    // An empty port is the default port, not the last one read.
    auto* server = instance && element ? XmlInstanceAs<TVynVopServer>(instance->instance) : nullptr;
    // The port is settled only at the final call for its element; earlier calls, the other
    // elements and a null instance or element fall through to the shared reader.
    if (server && final && element->token == XML_VOP_PORT_NR)
    {
        server->VopPortNr =
            static_cast<std::uint16_t>(ElementNumber(instance, element).value_or(defaultPort));
        return 0;
    }
    return ReadFieldElement<TVynVopServer>(instance, element, subBranch, final, TFields(fields));
}
