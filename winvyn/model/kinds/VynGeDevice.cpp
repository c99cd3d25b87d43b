#include "winvyn/model/kinds/VynGeDevice.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

namespace
{
// The byte fields and their elements, in the writer's order.
struct T_ByteField
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint8_t TVynGeDeviceData::*field;
};

constexpr T_ByteField byteFields[] = {
    {XML_SMOKE_SUPERVISION_MINUTES, 1, &TVynGeDeviceData::SmokeSupervisionMinutes},
    {XML_SMOKE_SUPERVISION_HOURS, 2, &TVynGeDeviceData::SmokeSupervisionHours},
    {XML_SHORT_SUPERVISION_MINUTES, 4, &TVynGeDeviceData::ShortSupervisionMinutes},
    {XML_SHORT_SUPERVISION_HOURS, 8, &TVynGeDeviceData::ShortSupervisionHours},
    {XML_LONG_SUPERVISION_MINUTES, 16, &TVynGeDeviceData::LongSupervisionMinutes},
    {XML_LONG_SUPERVISION_HOURS, 32, &TVynGeDeviceData::LongSupervisionHours},
    {XML_MODE, 64, &TVynGeDeviceData::Mode},
};
} // namespace

// clang-format off
constinit const _xmlFnc GeDeviceElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SMOKE_SUPERVISION_MINUTES, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SMOKE_SUPERVISION_HOURS, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SHORT_SUPERVISION_MINUTES, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SHORT_SUPERVISION_HOURS, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_LONG_SUPERVISION_MINUTES, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_LONG_SUPERVISION_HOURS, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_MODE, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SENSITIVITY, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_DEVICES, nullptr, TVynGeDevice::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynGeDevice::writer{GeDeviceElementTable};

bool TVynGeDeviceData::IsEqual(const TVynData* other) const
{
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(other);
    if (!ge || !TVynData::IsEqual(other))
        return false;
    for (const T_ByteField& field : byteFields)
    {
        if (this->*field.field != ge->*field.field)
            return false;
    }
    return Sensitivity == ge->Sensitivity;
}

bool TVynGeDeviceData::Assign(const TVynData* other)
{
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(other);
    if (!ge || !TVynData::Assign(other))
        return false;
    for (const T_ByteField& field : byteFields)
        this->*field.field = ge->*field.field;
    Sensitivity = ge->Sensitivity;
    return true;
}

TVynGeDevice::TVynGeDevice(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_GE_DEVICE, type)
{
    writer.Enter();
}

TVynGeDevice::~TVynGeDevice()
{
    writer.Leave();
}

void TVynGeDevice::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 256))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_MODULE);
    for (const T_ByteField& field : byteFields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::UnsignedDecimal, this->*field.field);
    }
    if (XmlFieldSelected(mask, 128))
        parser->AddElement(buffer, XML_SENSITIVITY, TXmlPut::UnsignedDecimal, Sensitivity ? 1u : 0u);
}

std::uint16_t TVynGeDevice::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                        bool final)
{
    auto* ge = instance && element ? XmlInstanceAs<TVynGeDevice>(instance->instance) : nullptr;
    if (!ge)
        return 0;
    if (element->token == XML_DEVICES)
    {
        ReadConnectionList(ge, instance, VYN_CLASS_MODULE, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            ge->SetName(text.get());
        return 0;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    if (element->token == XML_SENSITIVITY)
        ge->Sensitivity = *value != 0;
    for (const T_ByteField& field : byteFields)
    {
        if (field.token == element->token)
            ge->*field.field = static_cast<std::uint8_t>(*value);
    }
    return 0;
}
