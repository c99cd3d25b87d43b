/*
 * Stores, compares and transfers the IP address and port of the update server. A single field
 * table serves comparing, copying, writing and reading, so the operations stay in step. The
 * element table names the converter for incoming text and hands the result to
 * ReadUpdateSwServerElement, which looks up the field by its token.
 */
#include "winvyn/model/kinds/VynUpdateSwServer.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynUpdateSwServerData>;
using TFields = std::span<const T_Field>;

// The fields of the update server, in the order of the server's elements.
constexpr T_Field fields[] = {
    {XML_IP, 0x1,
     T_IpField<TVynUpdateSwServerData>{[](TVynUpdateSwServerData& record) -> std::uint8_t (&)[4]
                                       { return record.Ip; }}},
    {XML_PORTNR, 0x2, &TVynUpdateSwServerData::PortNr},
};
} // namespace

// clang-format off
constinit const _xmlFnc UpdateSwServerElementTable[] = {
    {XML_IP, TXmlGet::Ip, TVynUpdateSwServer::ReadUpdateSwServerElement, nullptr, false},
    {XML_PORTNR, TXmlGet::UnsignedDecimal, TVynUpdateSwServer::ReadUpdateSwServerElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynUpdateSwServer::writer{nullptr};

// A member added to the record takes part here only once it has an entry in the field table.
bool TVynUpdateSwServerData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynUpdateSwServerData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynUpdateSwServerData&>(*this), other, TFields(fields));
}

TVynUpdateSwServer::TVynUpdateSwServer(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_UPDATE_SW_SERVER, type)
{
    // Paired with Leave in the destructor, so each server holds the shared writer for its whole
    // lifetime.
    writer.Enter();
}

TVynUpdateSwServer::~TVynUpdateSwServer()
{
    writer.Leave();
}

void TVynUpdateSwServer::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Does nothing without a buffer or a parser. Mask bit 0x1 stands for the address and 0x2 for
    // the port, so a mask of 3 covers both.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynUpdateSwServer::ReadUpdateSwServerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                            bool subBranch, bool final)
{
    return ReadFieldElement<TVynUpdateSwServer>(instance, element, subBranch, final, TFields(fields));
}
