/*
 * Holds a walk route's time allowance and exchanges the route with XML. The field list is the
 * common input for comparing, copying, reporting, writing and reading; ReadElement receives the
 * parsed elements through the element table, which the writer is built on as well. The writer is
 * one static object for all routes, so the Enter at construction and the Leave at destruction must
 * stay paired.
 */
#include "winvyn/model/kinds/VynWalkroute.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynWalkrouteData>;
using TFields = std::span<const T_Field>;

// The fields of a walk route, in the order of its writer; the inputs are not reported.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_TIMEOUT, 0x1, &TVynWalkrouteData::Timeout},
    {XML_INPUTS, 0x2, T_ReferenceField{VYN_CLASS_INPUT}},
};
} // namespace

// clang-format off
constinit const _xmlFnc WalkrouteElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynWalkroute::ReadElement, nullptr, false},
    {XML_TIMEOUT, TXmlGet::UnsignedDecimal, TVynWalkroute::ReadElement, nullptr, false},
    {XML_INPUTS, nullptr, TVynWalkroute::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynWalkroute::writer{WalkrouteElementTable};

bool TVynWalkrouteData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynWalkrouteData::Assign(const TVynData* other)
{
    // A static_cast down from the virtual base TVynData does not compile, so other is handed to
    // AssignRecord still typed as the base.
    return AssignRecord(static_cast<TVynWalkrouteData&>(*this), other, TFields(fields));
}

void TVynWalkrouteData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    PrintFields(text, mask, WalkrouteLabels, *this, TFields(fields));
}

TVynWalkroute::TVynWalkroute(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_WALK_ROUTE, type)
{
    writer.Enter();
}

TVynWalkroute::~TVynWalkroute()
{
    writer.Leave();
}

void TVynWalkroute::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // The parser can come back null, as can the buffer argument; in either case the call writes
    // nothing and reports nothing.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynWalkroute::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    return ReadFieldElement<TVynWalkroute>(instance, element, subBranch, final, TFields(fields));
}
