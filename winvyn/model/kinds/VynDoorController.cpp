#include "winvyn/model/kinds/VynDoorController.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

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
    const auto* controller = dynamic_cast<const TVynDoorControllerData*>(other);
    if (!controller || !TVynData::IsEqual(other))
        return false;
    for (unsigned n = 0; n < interfaceCount; ++n)
    {
        if (!(CommInterface[n] == controller->CommInterface[n]))
            return false;
    }
    return true;
}

bool TVynDoorControllerData::Assign(const TVynData* other)
{
    const auto* controller = dynamic_cast<const TVynDoorControllerData*>(other);
    if (!controller || !TVynData::Assign(other))
        return false;
    for (unsigned n = 0; n < interfaceCount; ++n)
        CommInterface[n] = controller->CommInterface[n];
    return true;
}

TVynDoorController::TVynDoorController(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_DOOR_CONTROLLER, type)
{
    writer.Enter();
}

TVynDoorController::~TVynDoorController()
{
    writer.Leave();
}

void TVynDoorController::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 0x2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_MODULE);
    if (!XmlFieldSelected(mask, 0x1))
        return;
    for (unsigned n = 0; n < interfaceCount; ++n)
    {
        char id[16];
        std::snprintf(id, sizeof id, "id=\"%u\"", n);
        parser->BeginElement(buffer, XML_COMM_INTERFACE, id, false);
        parser->AddElement(buffer, XML_SPEED, TXmlPut::UnsignedDecimal, CommInterface[n].Speed);
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, CommInterface[n].Type);
        parser->AddElement(buffer, XML_PARITY, TXmlPut::UnsignedDecimal, CommInterface[n].Parity);
        parser->EndElement(buffer, XML_COMM_INTERFACE);
    }
}

std::uint16_t TVynDoorController::ReadDoorControllerElement(T_XmlInstance* instance, T_XmlElement* element,
                                                            bool subBranch, bool final)
{
    auto* controller = instance && element ? XmlInstanceAs<TVynDoorController>(instance->instance) : nullptr;
    if (!controller)
        return 0;
    switch (element->token)
    {
    case XML_DEVICES:
        ReadConnectionList(controller, instance, VYN_CLASS_MODULE, subBranch, final);
        break;
    case XML_COMM_INTERFACE:
        if (subBranch && final)
            break;
        if (const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID); !id.empty())
        {
            const std::unique_ptr<std::uint32_t> number(static_cast<std::uint32_t*>(
                TXmlGet::UnsignedDecimal(id.c_str(), static_cast<unsigned short>(id.size()))));
            if (number)
                controller->CommInterfaceIndex = *number;
        }
        break;
    case XML_NAME:
        if (!final)
            break;
        if (const auto text = ElementText(instance, element))
            controller->SetName(text.get());
        break;
    default:
        break;
    }
    return 0;
}

std::uint16_t TVynDoorController::ReadDoorControllerInterface(T_XmlInstance* instance, T_XmlElement* element,
                                                              bool, bool final)
{
    auto* controller =
        instance && element && final ? XmlInstanceAs<TVynDoorController>(instance->instance) : nullptr;
    const auto value = controller ? ElementNumber(instance, element) : std::nullopt;
    const unsigned index = controller ? controller->CommInterfaceIndex & 0xFF : interfaceCount;
    if (!value || index >= interfaceCount)
        return 0;
    T_DoorCtrlInterface& port = controller->CommInterface[index];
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
