/*
 * Manages a user's PIN, card number, access method, options and references to schedules, walk
 * routes and areas. Comparing, copying and XML transfer run through one field table; incoming
 * elements reach it by way of the element table and ReadElement. Print is written out by hand
 * instead, because the option texts depend on the panel model and the PIN length on the open
 * location.
 */
#include "winvyn/model/kinds/VynUser.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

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

namespace
{
using T_Field = T_KindField<TVynUserData>;
using TFields = std::span<const T_Field>;

// "WALK_ROUTE" is read and ignored.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_PIN, 0x2, FixedText<&TVynUserData::Pin>(TEXT_BY_TEXT | TEXT_SECRET | TEXT_EMPTY_CLEARS)},
    {XML_CARDNUMBER, 0x4, FixedText<&TVynUserData::CardNumber>(TEXT_EMPTY_CLEARS)},
    {XML_METHOD, 0x8, &TVynUserData::Method},
    {XML_OPTIONS, 0x1, &TVynUserData::Options},
    {XML_SCHEDULES, 0x10, T_ReferenceField{VYN_CLASS_SCHEDULE}},
    {XML_WALK_ROUTES, 0x20, T_ReferenceField{VYN_CLASS_WALK_ROUTE}},
    {XML_AREAS, 0x40, T_ReferenceField{VYN_CLASS_AREA}},
};
} // namespace

constinit TVynClassParser TVynUser::writer{UserElementTable};

TVynUserData::TVynUserData()
{
    // Going through SetPin applies the length limit to the configured PIN as well.
    SetPin(VynSettings().defaultUserPin);
}

// Pin has seven bytes, six for characters and one for the terminator, so "12345678" is kept as
// "123456".
void TVynUserData::SetPin(const char* pin)
{
    SetFixedText(Pin, pin);
}

void TVynUserData::SetCardNumber(const char* cardNumber)
{
    SetFixedText(CardNumber, cardNumber);
}

bool TVynUserData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynUserData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynUserData&>(*this), other, TFields(fields));
}

void TVynUserData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // The label numbers 1, 2, 4 and 8 are the mask bits of the same fields in the field table and
    // must stay equal to them. The default Options, 32780, are 0x800C, so bits 0x4, 0x8 and 0x8000
    // are looked up in the chosen table.
    if (PrintLabel(text, mask, UserLabels, 1))
        PrintBitTexts(text, Options, LocationInModelSet(ModelSetA) ? UserOptionTextsA : UserOptionTexts);
    if (PrintLabel(text, mask, UserLabels, 2))
    {
        const TVynLocation* location = CurrentLocation();
        // The location may be null, and a length of 0 then stands in for it.
        const int digits = location ? location->PinCodeLength() : 0;
        // The length comes from the location and not from the stored text: with four-digit codes,
        // a stored "123456" counts for its first four digits only.
        AppendSecret(text, digits, Pin);
    }
    // The precision argument of "%.*s" must be an int, hence the cast from size_t; it stops the
    // output after 17 characters.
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
    // Balances the Enter of the constructor; the writer is shared by all users, so the calls must
    // stay paired.
    writer.Leave();
}

void TVynUser::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Both pointers are tested before use, so a call without a buffer or a parser writes nothing.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynUser::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    // The instance must be a TVynUser, the type under which the template fills the fields.
    return ReadFieldElement<TVynUser>(instance, element, subBranch, final, TFields(fields));
}
