#include "winvyn/model/kinds/VynWalkroute.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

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
    const auto* route = dynamic_cast<const TVynWalkrouteData*>(other);
    return route && TVynData::IsEqual(other) && Timeout == route->Timeout;
}

bool TVynWalkrouteData::Assign(const TVynData* other)
{
    const auto* route = dynamic_cast<const TVynWalkrouteData*>(other);
    if (!route || !TVynData::Assign(other))
        return false;
    Timeout = route->Timeout;
    return true;
}

void TVynWalkrouteData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, WalkrouteLabels, 1))
        AppendFormat(text, "%u", Timeout);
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
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_TIMEOUT, TXmlPut::UnsignedDecimal, Timeout);
    if (XmlFieldSelected(mask, 2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_INPUT);
}

std::uint16_t TVynWalkroute::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    auto* route = instance && element ? XmlInstanceAs<TVynWalkroute>(instance->instance) : nullptr;
    if (!route)
        return 0;
    if (element->token == XML_INPUTS)
    {
        ReadConnectionList(route, instance, VYN_CLASS_INPUT, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            route->SetName(text.get());
    }
    else if (element->token == XML_TIMEOUT)
    {
        if (const auto value = ElementNumber(instance, element))
            route->Timeout = static_cast<std::uint8_t>(*value);
    }
    return 0;
}
