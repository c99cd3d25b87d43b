#include "winvyn/model/kinds/VynDoorGroup.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc DoorGroupElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynDoorGroup::ReadElement, nullptr, false},
    {XML_DOORS, nullptr, TVynDoorGroup::ReadElement, ReferenceRows, false},
    {XML_DUTY_SCHEDULES, nullptr, TVynDoorGroup::ReadElement, ReferenceRows, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynDoorGroup::ReadElement, nullptr, false},
    {XML_PACS, nullptr, TVynDoorGroup::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynDoorGroup::writer{DoorGroupElementTable};

bool TVynDoorGroupData::IsEqual(const TVynData* other) const
{
    const auto* group = dynamic_cast<const TVynDoorGroupData*>(other);
    return group && TVynData::IsEqual(other) && Options == group->Options;
}

bool TVynDoorGroupData::Assign(const TVynData* other)
{
    const auto* group = dynamic_cast<const TVynDoorGroupData*>(other);
    if (!group || !TVynData::Assign(other))
        return false;
    Options = group->Options;
    return true;
}

TVynDoorGroup::TVynDoorGroup(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DOOR_GROUP, type)
{
    writer.Enter();
}

TVynDoorGroup::~TVynDoorGroup()
{
    writer.Leave();
}

void TVynDoorGroup::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 0x1))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_DOOR);
    if (XmlFieldSelected(mask, 0x2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_DUTY_SCHEDULE);
    if (XmlFieldSelected(mask, 0x4))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 0x8))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_PAC);
}

std::uint16_t TVynDoorGroup::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    auto* group = instance && element ? XmlInstanceAs<TVynDoorGroup>(instance->instance) : nullptr;
    if (!group)
        return 0;
    switch (element->token)
    {
    case XML_DOORS:
    case XML_DUTY_SCHEDULES:
    case XML_PACS:
        ReadConnectionList(group, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            group->SetName(text.get());
    }
    else if (element->token == XML_OPTIONS)
    {
        if (const auto value = ElementNumber(instance, element))
            group->Options = *value;
    }
    return 0;
}
