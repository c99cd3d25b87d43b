/*
 * Moves a user group between the XML configuration and the model. One field list drives both
 * directions: WriteXml passes it on to emit the elements a mask selects, and ReadElement hands it
 * to the shared reader that stores a parsed element. The element table names ReadElement as the
 * setter in every row but its last, and the writer is built on that same table. The static writer
 * is shared by all groups, which enter it on construction and leave it on destruction.
 */
#include "winvyn/model/kinds/VynUserGroup.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynUserGroupData>;
using TFields = std::span<const T_Field>;

// The elements of a user group, in the order they are written: the name and its references.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_USERS, 0x1, T_ReferenceField{VYN_CLASS_USER}},
    {XML_DOOR_GROUPS, 0x4, T_ReferenceField{VYN_CLASS_DOOR_GROUP}},
    {XML_DUTY_SCHEDULES, 0x2, T_ReferenceField{VYN_CLASS_DUTY_SCHEDULE}},
    {XML_AREAS, 0x80, T_ReferenceField{VYN_CLASS_AREA}},
};
} // namespace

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

// TBaseClass is a virtual base, so the most derived class must hand it the class name itself.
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
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynUserGroup::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    return ReadFieldElement<TVynUserGroup>(instance, element, subBranch, final, TFields(fields));
}
