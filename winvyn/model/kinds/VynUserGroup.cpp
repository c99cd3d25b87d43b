#include "winvyn/model/kinds/VynUserGroup.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc UserGroupElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynUserGroup::ReadElement, nullptr, false},
    {XML_USERS, nullptr, TVynUserGroup::ReadElement, ReferenceRows, false},
    {XML_DOOR_GROUPS, nullptr, TVynUserGroup::ReadElement, ReferenceRows, false},
    {XML_DUTY_SCHEDULES, nullptr, TVynUserGroup::ReadElement, ReferenceRows, false},
    {XML_AREAS, nullptr, TVynUserGroup::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynUserGroup::writer{UserGroupElementTable};

TVynUserGroup::TVynUserGroup(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_USER_GROUP, type)
{
    writer.Enter();
}

TVynUserGroup::~TVynUserGroup()
{
    writer.Leave();
}

void TVynUserGroup::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_USER);
    if (XmlFieldSelected(mask, 4))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_DOOR_GROUP);
    if (XmlFieldSelected(mask, 2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_DUTY_SCHEDULE);
    if (XmlFieldSelected(mask, 128))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
}

std::uint16_t TVynUserGroup::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    auto* group = instance && element ? XmlInstanceAs<TVynUserGroup>(instance->instance) : nullptr;
    if (!group)
        return 0;
    if (element->token == XML_NAME)
    {
        if (!final)
            return 0;
        if (const auto text = ElementText(instance, element))
            group->SetName(text.get());
        return 0;
    }
    ReadConnectionList(group, instance, ClassOfToken(element->token), subBranch, final);
    return 0;
}
