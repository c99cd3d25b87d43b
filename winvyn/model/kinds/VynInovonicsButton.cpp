#include "winvyn/model/kinds/VynInovonicsButton.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

#include <cstring>

using namespace KovLibrary;

namespace
{
// The keys and their elements, in the writer's order, with their mask bits.
struct T_Key
{
    std::uint16_t token;
    std::int32_t bit;
    E_InovonicsFunctionKeys TVynInovonicsButtonData::*function;
};

constexpr T_Key keys[] = {
    {XML_KEY1_FNC, 8, &TVynInovonicsButtonData::Key1Fnc},
    {XML_KEY2_FNC, 16, &TVynInovonicsButtonData::Key2Fnc},
    {XML_KEY3_FNC, 32, &TVynInovonicsButtonData::Key3Fnc},
    {XML_KEY4_FNC, 64, &TVynInovonicsButtonData::Key4Fnc},
};
} // namespace

// clang-format off
constinit const _xmlFnc InovonicsButtonElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_UID, TXmlGet::Text, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_DEVICE_TYPE, TXmlGet::UnsignedDecimal, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_SUPERVISION_TIME, TXmlGet::UnsignedDecimal, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_KEY1_FNC, TXmlGet::UnsignedDecimal, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_KEY2_FNC, TXmlGet::UnsignedDecimal, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_KEY3_FNC, TXmlGet::UnsignedDecimal, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_KEY4_FNC, TXmlGet::UnsignedDecimal, TVynInovonicsButton::ReadElement, nullptr, false},
    {XML_USERS, nullptr, TVynInovonicsButton::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynInovonicsButton::writer{InovonicsButtonElementTable};

void TVynInovonicsButtonData::SetUid(const char* uid)
{
    std::memset(Uid, 0, sizeof Uid);
    if (uid)
        std::memcpy(Uid, uid, strnlen(uid, uidLength));
}

bool TVynInovonicsButtonData::IsEqual(const TVynData* other) const
{
    const auto* button = dynamic_cast<const TVynInovonicsButtonData*>(other);
    if (!button || !TVynData::IsEqual(other) || std::strcmp(Uid, button->Uid) != 0 ||
        SupervisionTime != button->SupervisionTime || DeviceType != button->DeviceType)
        return false;
    for (const T_Key& key : keys)
    {
        if (this->*key.function != button->*key.function)
            return false;
    }
    return true;
}

bool TVynInovonicsButtonData::Assign(const TVynData* other)
{
    const auto* button = dynamic_cast<const TVynInovonicsButtonData*>(other);
    if (!button || !TVynData::Assign(other))
        return false;
    SetUid(button->Uid);
    SupervisionTime = button->SupervisionTime;
    DeviceType = button->DeviceType;
    for (const T_Key& key : keys)
        this->*key.function = button->*key.function;
    return true;
}

TVynInovonicsButton::TVynInovonicsButton(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_INOVONICS_BUTTON, type)
{
    writer.Enter();
}

TVynInovonicsButton::~TVynInovonicsButton()
{
    writer.Leave();
}

void TVynInovonicsButton::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_UID, TXmlPut::Text, Uid);
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_DEVICE_TYPE, TXmlPut::UnsignedDecimal, DeviceType);
    if (XmlFieldSelected(mask, 128))
        parser->AddElement(buffer, XML_SUPERVISION_TIME, TXmlPut::UnsignedDecimal, SupervisionTime);
    for (const T_Key& key : keys)
    {
        if (XmlFieldSelected(mask, key.bit))
            parser->AddElement(buffer, key.token, TXmlPut::UnsignedDecimal, this->*key.function);
    }
    if (XmlFieldSelected(mask, 2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_USER);
}

std::uint16_t TVynInovonicsButton::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                               bool final)
{
    auto* button = instance && element ? XmlInstanceAs<TVynInovonicsButton>(instance->instance) : nullptr;
    if (!button)
        return 0;
    if (element->token == XML_USERS)
    {
        ReadConnectionList(button, instance, VYN_CLASS_USER, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME || element->token == XML_UID)
    {
        if (const auto text = ElementText(instance, element))
            element->token == XML_NAME ? button->SetName(text.get()) : button->SetUid(text.get());
        return 0;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    for (const T_Key& key : keys)
    {
        if (key.token == element->token)
        {
            button->*key.function = static_cast<E_InovonicsFunctionKeys>(*value);
            return 0;
        }
    }
    if (element->token == XML_DEVICE_TYPE)
        button->DeviceType = static_cast<E_InovonicsButtonType>(*value);
    else if (element->token == XML_SUPERVISION_TIME)
        button->SupervisionTime = *value;
    return 0;
}
