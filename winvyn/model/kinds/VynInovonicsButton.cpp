/*
 * Describes an Inovonics button, with its identifier, device type, supervision time, key functions
 * and users, and exchanges it with XML. The field rows are shared by comparison, copying, reading
 * and writing; the element table adds the converters and routes the children of USERS through
 * ReferenceRows. SetUid is the way for code to replace the identifier, apart from reading or
 * assigning a record. The static writer is entered and left in step with object lifetime.
 */
#include "winvyn/model/kinds/VynInovonicsButton.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynInovonicsButtonData>;
using TFields = std::span<const T_Field>;

// The fields of an Inovonics button, in the order its writer writes them. The identifier
// compares as text and holds at most uidLength characters.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_UID, 0x1,
     T_TextField<TVynInovonicsButtonData>{[](TVynInovonicsButtonData& record) -> char* { return record.Uid; },
                                          TVynInovonicsButtonData::uidLength + 1, TEXT_BY_TEXT}},
    {XML_DEVICE_TYPE, 0x4, &TVynInovonicsButtonData::DeviceType},
    {XML_SUPERVISION_TIME, 0x80, &TVynInovonicsButtonData::SupervisionTime},
    {XML_KEY1_FNC, 0x8, &TVynInovonicsButtonData::Key1Fnc},
    {XML_KEY2_FNC, 0x10, &TVynInovonicsButtonData::Key2Fnc},
    {XML_KEY3_FNC, 0x20, &TVynInovonicsButtonData::Key3Fnc},
    {XML_KEY4_FNC, 0x40, &TVynInovonicsButtonData::Key4Fnc},
    {XML_USERS, 0x2, T_ReferenceField{VYN_CLASS_USER}},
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

// Cuts to 12 characters without checking their form: "ABCDEFGHIJKLMN" is kept as "ABCDEFGHIJKL".
void TVynInovonicsButtonData::SetUid(const char* uid)
{
    // All 15 bytes are cleared first and at most 12 are copied, so the text stays NUL-terminated
    // and nothing of a longer old identifier remains. Because of this order, uid must not point
    // into Uid itself. The strnlen limit also means that a source without a NUL needs only 12
    // readable bytes.
    std::memset(Uid, 0, sizeof Uid);
    if (uid)
        std::memcpy(Uid, uid, strnlen(uid, uidLength));
}

bool TVynInovonicsButtonData::IsEqual(const TVynData* other) const
{
    // The identifier's row is marked TEXT_BY_TEXT, so bytes after its NUL do not make two buttons
    // differ.
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynInovonicsButtonData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynInovonicsButtonData&>(*this), other, TFields(fields));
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
    // Rows are written in list order, not by bit: the supervision time has 0x80 but precedes the
    // keys, and the users have 0x2 but come last. The four key rows together make 0x78 (0x8 + 0x10
    // + 0x20 + 0x40).
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynInovonicsButton::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                               bool final)
{
    // Key functions and device type are stored as plain bytes through these rows; this method does
    // not test whether a code is known.
    return ReadFieldElement<TVynInovonicsButton>(instance, element, subBranch, final, TFields(fields));
}
