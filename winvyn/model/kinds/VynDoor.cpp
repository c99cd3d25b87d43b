/*
 * Loads, saves, compares and copies a door through one field table. DoorElementTable routes the
 * elements of a door to ReadElement, and ReadElement, WriteXml, IsEqual and Assign hand the same
 * rows to shared helpers. The doors share one static writer, which the constructor enters and the
 * destructor leaves; WriteXml takes its parser from there.
 */
#include "winvyn/model/kinds/VynDoor.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynDoorData>;
using TFields = std::span<const T_Field>;

// An element that is both read and written has a row here and one with the same token in
// DoorElementTable: this one tells where the value lives, the other how its text is parsed.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_AREAS, 0x1, T_ReferenceField{VYN_CLASS_AREA}},
    {XML_CARD_READERS, 0x2, T_ReferenceField{VYN_CLASS_CARD_READER}},
    {XML_OUTPUTS, 0x4, T_ReferenceField{VYN_CLASS_OUTPUT}},
    {XML_OPTIONS, 0x8, &TVynDoorData::Options},
    {XML_LOCK_ACTIVATION_TIME, 0x10, &TVynDoorData::LockActivationTime},
};
} // namespace

// clang-format off
constinit const _xmlFnc DoorElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynDoor::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynDoor::ReadElement, ReferenceRows, false},
    {XML_CARD_READERS, nullptr, TVynDoor::ReadElement, ReferenceRows, false},
    {XML_OUTPUTS, nullptr, TVynDoor::ReadElement, ReferenceRows, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynDoor::ReadElement, nullptr, false},
    {XML_LOCK_ACTIVATION_TIME, TXmlGet::UnsignedDecimal, TVynDoor::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynDoor::writer{DoorElementTable};

// TVynData is a virtual base, so other cannot be static_cast to a door record; it goes to the
// helper as it came.
bool TVynDoorData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynDoorData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynDoorData&>(*this), other, TFields(fields));
}

// TBaseClass is a virtual base, so this most derived constructor has to pass the class name
// itself.
TVynDoor::TVynDoor(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DOOR, type)
{
    writer.Enter();
}

TVynDoor::~TVynDoor()
{
    writer.Leave();
}

void TVynDoor::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer or a parser nothing is written.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynDoor::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    return ReadFieldElement<TVynDoor>(instance, element, subBranch, final, TFields(fields));
}
