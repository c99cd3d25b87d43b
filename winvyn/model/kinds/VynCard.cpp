/*
 * Gives an access card its number, its type and its references to users, all described by one
 * field list from which it is compared, copied, written and read. The parser finds the row in the
 * element table and calls ReadElement, which looks the element up in that list. The record adds
 * nothing to the report, as it has no Print of its own.
 */
#include "winvyn/model/kinds/VynCard.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynCardData>;
using TFields = std::span<const T_Field>;

// The second value is the mask bit: 0x5 selects the card number and the users.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_CARDNUMBER, 0x1, FixedText<&TVynCardData::CardNumber>(TEXT_BY_TEXT)},
    {XML_TYPE, 0x2, &TVynCardData::Type},
    {XML_USERS, 0x4, T_ReferenceField{VYN_CLASS_USER}},
};
} // namespace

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
    // The array sets the limit: 21 bytes, for 20 characters and the closing zero.
    SetFixedText(CardNumber, number);
}

bool TVynCardData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynCardData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynCardData&>(*this), other, TFields(fields));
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
    // Nothing is written when the buffer or the parser is missing.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynCard::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    return ReadFieldElement<TVynCard>(instance, element, subBranch, final, TFields(fields));
}
