#include "winvyn/model/kinds/VynUser.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"

#include <cstring>

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc UserElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynUser::ReadElement, nullptr, false},
    {XML_PIN, TXmlGet::Text, TVynUser::ReadElement, nullptr, false},
    {XML_CARDNUMBER, TXmlGet::Text, TVynUser::ReadElement, nullptr, false},
    {XML_METHOD, TXmlGet::UnsignedDecimal, TVynUser::ReadElement, nullptr, false},
    {XML_SCHEDULES, nullptr, TVynUser::ReadElement, ReferenceRows, false},
    {XML_WALK_ROUTE, TXmlGet::UnsignedDecimal, TVynUser::ReadElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynUser::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynUser::ReadElement, ReferenceRows, false},
    {XML_WALK_ROUTES, nullptr, TVynUser::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynUser::writer{UserElementTable};

TVynUserData::TVynUserData()
{
    SetPin(VynSettings().defaultUserPin);
}

void TVynUserData::SetPin(const char* pin)
{
    std::memset(Pin, 0, sizeof Pin);
    if (pin)
        std::memcpy(Pin, pin, strnlen(pin, pinLength));
}

void TVynUserData::SetCardNumber(const char* cardNumber)
{
    std::memset(CardNumber, 0, sizeof CardNumber);
    if (cardNumber)
        std::memcpy(CardNumber, cardNumber, strnlen(cardNumber, cardNumberLength));
}

bool TVynUserData::IsEqual(const TVynData* other) const
{
    const auto* user = dynamic_cast<const TVynUserData*>(other);
    return user && TVynData::IsEqual(other) && Options == user->Options && std::strcmp(Pin, user->Pin) == 0 &&
           std::memcmp(CardNumber, user->CardNumber, cardNumberLength) == 0 && Method == user->Method;
}

bool TVynUserData::Assign(const TVynData* other)
{
    const auto* user = dynamic_cast<const TVynUserData*>(other);
    if (!user || !TVynData::Assign(other))
        return false;
    Options = user->Options;
    std::memcpy(Pin, user->Pin, sizeof Pin);
    std::memcpy(CardNumber, user->CardNumber, sizeof CardNumber);
    Method = user->Method;
    return true;
}

void TVynUserData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, UserLabels, 1))
        PrintBitTexts(text, Options, LocationInModelSet(ModelSetA) ? UserOptionTextsA : UserOptionTexts);
    if (PrintLabel(text, mask, UserLabels, 2))
    {
        const TVynLocation* location = CurrentLocation();
        const int digits = location ? location->PinCodeLength() : 0;
        AppendSecret(text, digits, Pin);
    }
    if (PrintLabel(text, mask, UserLabels, 4))
        AppendFormat(text, "%.*s", static_cast<int>(cardNumberLength), CardNumber);
    if (PrintLabel(text, mask, UserLabels, 8))
        AppendFormat(text, "%u", Method);
}

TVynUser::TVynUser(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_USER, type)
{
    writer.Enter();
}

TVynUser::~TVynUser()
{
    writer.Leave();
}

void TVynUser::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_PIN, WriteSecretText, Pin);
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_CARDNUMBER, TXmlPut::Text, CardNumber);
    if (XmlFieldSelected(mask, 8))
        parser->AddElement(buffer, XML_METHOD, TXmlPut::UnsignedDecimal, Method);
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 16))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_SCHEDULE);
    if (XmlFieldSelected(mask, 32))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_WALK_ROUTE);
    if (XmlFieldSelected(mask, 64))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
}

std::uint16_t TVynUser::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    auto* user = instance && element ? XmlInstanceAs<TVynUser>(instance->instance) : nullptr;
    if (!user)
        return 0;
    switch (element->token)
    {
    case XML_SCHEDULES:
    case XML_AREAS:
    case XML_WALK_ROUTES:
        ReadConnectionList(user, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            user->SetName(text.get());
        break;
    case XML_PIN:
        user->SetPin(ElementText(instance, element).get());
        break;
    case XML_CARDNUMBER:
        user->SetCardNumber(ElementText(instance, element).get());
        break;
    case XML_METHOD:
        if (const auto value = ElementNumber(instance, element))
            user->Method = static_cast<std::uint8_t>(*value);
        break;
    case XML_OPTIONS:
        if (const auto value = ElementNumber(instance, element))
            user->Options = *value;
        break;
    default: // WALK_ROUTE is accepted and ignored
        break;
    }
    return 0;
}
