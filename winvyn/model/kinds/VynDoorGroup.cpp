/*
 * Loads, saves, compares and copies a door group through one field table. DoorGroupElementTable
 * routes the elements to ReadElement, which looks up the same rows that WriteXml, IsEqual and
 * Assign use. Options is the one value in the record itself; doors, duty schedules and PACs are
 * references to other entities. The constructor and destructor enter and leave the static writer
 * that supplies the parser.
 */
#include "winvyn/model/kinds/VynDoorGroup.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynDoorGroupData>;
using TFields = std::span<const T_Field>;

// The mask bits are separate powers of two, so a mask can combine them: 0x5 selects the doors and
// the options. A new row needs a bit that is still free.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DOORS, 0x1, T_ReferenceField{VYN_CLASS_DOOR}},
    {XML_DUTY_SCHEDULES, 0x2, T_ReferenceField{VYN_CLASS_DUTY_SCHEDULE}},
    {XML_OPTIONS, 0x4, &TVynDoorGroupData::Options},
    {XML_PACS, 0x8, T_ReferenceField{VYN_CLASS_PAC}},
};
} // namespace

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
    return EqualRecords(*this, other, TFields(fields));
}

// Uses the same rows as IsEqual, so a field added to the table takes part in both.
bool TVynDoorGroupData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynDoorGroupData&>(*this), other, TFields(fields));
}

TVynDoorGroup::TVynDoorGroup(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DOOR_GROUP, type)
{
    writer.Enter();
}

TVynDoorGroup::~TVynDoorGroup()
{
    // Balances the Enter of the constructor on the writer that the door groups share.
    writer.Leave();
}

void TVynDoorGroup::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // A null buffer or a missing parser makes this a silent no-op.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynDoorGroup::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    return ReadFieldElement<TVynDoorGroup>(instance, element, subBranch, final, TFields(fields));
}
