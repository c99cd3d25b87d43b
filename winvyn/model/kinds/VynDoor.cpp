#include "winvyn/model/kinds/VynDoor.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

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

bool TVynDoorData::IsEqual(const TVynData* other) const
{
    const auto* door = dynamic_cast<const TVynDoorData*>(other);
    return door && TVynData::IsEqual(other) && Options == door->Options &&
           LockActivationTime == door->LockActivationTime;
}

bool TVynDoorData::Assign(const TVynData* other)
{
    const auto* door = dynamic_cast<const TVynDoorData*>(other);
    if (!door || !TVynData::Assign(other))
        return false;
    Options = door->Options;
    LockActivationTime = door->LockActivationTime;
    return true;
}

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
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 0x1))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
    if (XmlFieldSelected(mask, 0x2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_CARD_READER);
    if (XmlFieldSelected(mask, 0x4))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_OUTPUT);
    if (XmlFieldSelected(mask, 0x8))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 0x10))
        parser->AddElement(buffer, XML_LOCK_ACTIVATION_TIME, TXmlPut::UnsignedDecimal, LockActivationTime);
}

std::uint16_t TVynDoor::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    auto* door = instance && element ? XmlInstanceAs<TVynDoor>(instance->instance) : nullptr;
    if (!door)
        return 0;
    switch (element->token)
    {
    case XML_AREAS:
    case XML_CARD_READERS:
    case XML_OUTPUTS:
        ReadConnectionList(door, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            door->SetName(text.get());
    }
    else if (const auto value = ElementNumber(instance, element))
    {
        if (element->token == XML_OPTIONS)
            door->Options = *value;
        else if (element->token == XML_LOCK_ACTIVATION_TIME)
            door->LockActivationTime = static_cast<std::uint8_t>(*value);
    }
    return 0;
}
