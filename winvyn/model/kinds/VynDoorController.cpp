/*
 * Loads, saves, compares and copies a door controller, whose two communication interfaces need
 * more than the shared field table. Name and devices go through the common helpers, while the
 * interfaces have their own write, compare and copy functions. Reading them takes two steps that
 * share CommInterfaceIndex: ReadDoorControllerElement stores the id of a COMM_INTERFACE element,
 * then ReadDoorControllerInterface puts the nested speed, type and parity into the interface with
 * that index. The id must therefore be handled before the nested values.
 */
#include "winvyn/model/kinds/VynDoorController.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

#include <algorithm>

#include <cstdio>
#include <memory>
#include <string>

using namespace KovLibrary;

namespace
{
// clang-format off
constinit const _xmlFnc interfaceRows[] = {
    {XML_SPEED, TXmlGet::UnsignedDecimal, TVynDoorController::ReadDoorControllerInterface, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynDoorController::ReadDoorControllerInterface, nullptr, false},
    {XML_PARITY, TXmlGet::UnsignedDecimal, TVynDoorController::ReadDoorControllerInterface, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

using T_Field = T_KindField<TVynDoorControllerData>;
using TFields = std::span<const T_Field>;

// Writes both interfaces, whatever their values, with the array index as the id, so that reading
// can put each one back in its place.
void WriteInterfaces(TXmlParser* parser, TBuffer* buffer, const TVynDoorControllerData& controller)
{
    for (unsigned n = 0; n < TVynDoorControllerData::interfaceCount; ++n)
    {
        // Even the largest 32-bit number fits: four characters before it, ten digits, the closing
        // quote and the terminator make 16.
        char id[16];
        std::snprintf(id, sizeof id, "id=\"%u\"", n);
        const T_DoorCtrlInterface& port = controller.CommInterface[n];
        parser->BeginElement(buffer, XML_COMM_INTERFACE, id, false);
        parser->AddElement(buffer, XML_SPEED, TXmlPut::UnsignedDecimal, port.Speed);
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, port.Type);
        parser->AddElement(buffer, XML_PARITY, TXmlPut::UnsignedDecimal, port.Parity);
        parser->EndElement(buffer, XML_COMM_INTERFACE);
    }
}

// Compares speed, parity and type of both interfaces through the defaulted operator==; one
// different byte makes the records unequal.
bool SameInterfaces(const TVynDoorControllerData& a, const TVynDoorControllerData& b)
{
    return std::equal(std::begin(a.CommInterface), std::end(a.CommInterface), b.CommInterface);
}

// CommInterfaceIndex is a member of the entity, not of the record, so a copy leaves the target's
// read position alone.
void CopyInterfaces(TVynDoorControllerData& to, const TVynDoorControllerData& from)
{
    std::copy(std::begin(from.CommInterface), std::end(from.CommInterface), to.CommInterface);
}

// The fields of a door controller, in the order they are written: both interfaces as "COMM_INTERFACE"
// elements with their id, read by their nested rows.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICES, 0x2, T_ReferenceField{VYN_CLASS_MODULE}},
    {XML_COMM_INTERFACE, 0x1,
     T_CustomField<TVynDoorControllerData>{WriteInterfaces, nullptr, SameInterfaces, CopyInterfaces},
     FIELD_WRITTEN},
};
} // namespace

// clang-format off
constinit const _xmlFnc DoorControllerElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynDoorController::ReadDoorControllerElement, nullptr, false},
    {XML_DEVICES, nullptr, TVynDoorController::ReadDoorControllerElement, ReferenceRows, false},
    {XML_COMM_INTERFACE, nullptr, TVynDoorController::ReadDoorControllerElement, interfaceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynDoorController::writer{DoorControllerElementTable};

bool TVynDoorControllerData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynDoorControllerData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynDoorControllerData&>(*this), other, TFields(fields));
}

TVynDoorController::TVynDoorController(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DOOR_CONTROLLER, type)
{
    // Paired with the Leave in the destructor; the writer is shared by the door controllers, so
    // the two calls have to stay balanced.
    writer.Enter();
}

TVynDoorController::~TVynDoorController()
{
    writer.Leave();
}

void TVynDoorController::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

// Takes only COMM_INTERFACE itself, because its row in fields has no read function; other tokens
// go to the shared field reader.
std::uint16_t TVynDoorController::ReadDoorControllerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                            bool subBranch, bool final)
{
    auto* controller = instance && element ? XmlInstanceAs<TVynDoorController>(instance->instance) : nullptr;
    // A missing instance or element, or an instance that is no door controller, also ends up in
    // the shared reader, so element is not dereferenced here when it is null.
    if (!controller || element->token != XML_COMM_INTERFACE)
        return ReadFieldElement<TVynDoorController>(instance, element, subBranch, final, TFields(fields));
    // With both flags set there is no id to take, and the index stays as it is.
    if (subBranch && final)
        return 0;
    if (const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID); !id.empty())
    {
        // The parsed number comes back as a pointer that this function owns; the unique_ptr frees
        // it on leaving the block.
        const std::unique_ptr<std::uint32_t> number(static_cast<std::uint32_t*>(
            TXmlGet::UnsignedDecimal(id.c_str(), static_cast<unsigned short>(id.size()))));
        // An id that gives no number leaves the previous index in force.
        if (number)
            controller->CommInterfaceIndex = *number;
    }
    return 0;
}

// Acts on the final call for an element only; earlier calls change nothing.
std::uint16_t TVynDoorController::ReadDoorControllerInterface(T_XmlInstance* instance, T_XmlElement* element,
                                                              bool, bool final)
{
    auto* controller =
        instance && element && final ? XmlInstanceAs<TVynDoorController>(instance->instance) : nullptr;
    const auto value = controller ? ElementNumber(instance, element) : std::nullopt;
    // Without a controller the index is set to interfaceCount, which the range check below
    // refuses. Otherwise the low byte counts: id 1 selects the second interface, id 257 does too,
    // and id 2 is dropped.
    const unsigned index = controller ? controller->CommInterfaceIndex & 0xFF : interfaceCount;
    if (!value || index >= interfaceCount)
        return 0;
    T_DoorCtrlInterface& port = controller->CommInterface[index];
    // The fields are single bytes, so only the low byte is kept: 300 is stored as 44.
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_SPEED:
        port.Speed = byte;
        break;
    case XML_TYPE:
        port.Type = byte;
        break;
    case XML_PARITY:
        port.Parity = byte;
        break;
    default:
        break;
    }
    return 0;
}
