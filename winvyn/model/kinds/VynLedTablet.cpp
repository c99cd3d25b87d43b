/*
 * Compares, copies, writes and reads an LED tablet through one table of fields, which ties an XML
 * element and a mask bit to a member or reference. When reading, the element table converts the
 * content and hands it to ReadElement, which looks up the same fields. A new member therefore
 * needs a row in both tables to be read, and without a field row it takes no part in comparing or
 * copying either.
 */
#include "winvyn/model/kinds/VynLedTablet.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynLedTabletData>;
using TFields = std::span<const T_Field>;

// The tablet reads its areas but never writes them.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICES, 0x1, T_ReferenceField{VYN_CLASS_MODULE}},
    {XML_COLOR_AMB_ACTIVE, 0x2, &TVynLedTabletData::ColorAmbActive},
    {XML_AREAS, 0, T_ReferenceField{VYN_CLASS_AREA}, FIELD_READ},
};
} // namespace

// clang-format off
constinit const _xmlFnc LedTabletElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynLedTablet::ReadElement, nullptr, false},
    {XML_DEVICES, nullptr, TVynLedTablet::ReadElement, ReferenceRows, false},
    {XML_COLOR_AMB_ACTIVE, TXmlGet::UnsignedDecimal, TVynLedTablet::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynLedTablet::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynLedTablet::writer{LedTabletElementTable};

bool TVynLedTabletData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynLedTabletData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynLedTabletData&>(*this), other, TFields(fields));
}

// TBaseClass is a virtual base, so this most derived class has to pass it the class name itself.
TVynLedTablet::TVynLedTablet(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_LED_TABLET, type)
{
    // The parser is shared by all LED tablets, so this call must stay paired with Leave in the
    // destructor.
    writer.Enter();
}

TVynLedTablet::~TVynLedTablet()
{
    writer.Leave();
}

void TVynLedTablet::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer or a parser nothing is written, and the caller gets no sign of it.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynLedTablet::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    return ReadFieldElement<TVynLedTablet>(instance, element, subBranch, final, TFields(fields));
}
