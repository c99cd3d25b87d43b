#include "winvyn/model/kinds/VynCard.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

#include <cstring>

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc CardElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynCard::ReadElement, nullptr, false},
    {XML_CARDNUMBER, TXmlGet::Text, TVynCard::ReadElement, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynCard::ReadElement, nullptr, false},
    {XML_USERS, nullptr, TVynCard::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynCard::writer{CardElementTable};

void TVynCardData::SetCardNumber(const char* number)
{
    std::memset(CardNumber, 0, sizeof CardNumber);
    if (number)
        std::memcpy(CardNumber, number, strnlen(number, cardNumberLength));
}

bool TVynCardData::IsEqual(const TVynData* other) const
{
    const auto* card = dynamic_cast<const TVynCardData*>(other);
    return card && TVynData::IsEqual(other) && std::strcmp(CardNumber, card->CardNumber) == 0 &&
           Type == card->Type;
}

bool TVynCardData::Assign(const TVynData* other)
{
    const auto* card = dynamic_cast<const TVynCardData*>(other);
    if (!card || !TVynData::Assign(other))
        return false;
    std::memcpy(CardNumber, card->CardNumber, sizeof CardNumber);
    Type = card->Type;
    return true;
}

TVynCard::TVynCard(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_CARD, type)
{
    writer.Enter();
}

TVynCard::~TVynCard()
{
    writer.Leave();
}

void TVynCard::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_CARDNUMBER, TXmlPut::Text, CardNumber);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, TVynCardData::Type);
    if (XmlFieldSelected(mask, 4))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_USER);
}

std::uint16_t TVynCard::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    auto* card = instance && element ? XmlInstanceAs<TVynCard>(instance->instance) : nullptr;
    if (!card)
        return 0;
    if (element->token == XML_USERS)
    {
        ReadConnectionList(card, instance, VYN_CLASS_USER, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            card->SetName(text.get());
        break;
    case XML_CARDNUMBER:
        if (const auto text = ElementText(instance, element))
            card->SetCardNumber(text.get());
        break;
    case XML_TYPE:
        if (const auto value = ElementNumber(instance, element))
            card->TVynCardData::Type = static_cast<E_CardType>(*value);
        break;
    default:
        break;
    }
    return 0;
}
