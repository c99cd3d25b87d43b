/*
 * Describes fog generators and smoke devices by one field list each, and has shared templates
 * compare, copy, report, write and read the records from that list. Reading goes from the parser
 * through a row of the element table to ReadElement, which hands the element on to the list;
 * writing goes from WriteXml straight to the list. An element that is to be read therefore needs
 * an entry in both places. Each constructor enters the class's static writer and each destructor
 * leaves it, and WriteXml writes only while that writer yields a parser.
 */
#include "winvyn/model/kinds/VynBandit.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

// clang-format off
constinit const T_KeyedText FogLabels[] = {
    {2, "Mist uitstoot tijd"},
    {0, nullptr},
};

// The areas row has no value getter because its content is child elements, which ReferenceRows
// describes. The row with token 0 closes the table.
constinit const _xmlFnc BanditElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynBandit::ReadElement, nullptr, false},
    {XML_FOG_TIME, TXmlGet::UnsignedDecimal, TVynBandit::ReadElement, nullptr, false},
    {XML_IN_TEST, TXmlGet::Bool, TVynBandit::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynBandit::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynBandit::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc SmokeElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynSmoke::ReadElement, nullptr, false},
    {XML_FOG_TIME, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_PANIC_FOG_TIME, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_UID, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynSmoke::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

namespace
{
using T_BanditField = T_KindField<TVynBanditData>;
using TBanditFields = std::span<const T_BanditField>;
using T_SmokeField = T_KindField<TVynSmokeData>;
using TSmokeFields = std::span<const T_SmokeField>;

// The bandit's test flag is the entity's, written whatever the mask and never compared.
constexpr T_BanditField banditFields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, DeviceIdField<TVynBandit, TVynBanditData>()},
    {XML_FOG_TIME, 0x2, &TVynBanditData::FogTime},
    {XML_IN_TEST, fieldAlways,
     T_CustomField<TVynBanditData>{[](TXmlParser* parser, TBuffer* buffer, const TVynBanditData& record) {
                                       // InTest belongs to TVynBandit and not to the record, hence
                                       // the cast. It holds because WriteXml passes a whole
                                       // TVynBandit; a bare TVynBanditData must not come here.
                                       parser->AddElement(buffer, XML_IN_TEST, TXmlPut::Bool,
                                                          static_cast<const TVynBandit&>(record).InTest);
                                   },
                                   [](TVynBanditData& record, T_XmlInstance* instance, T_XmlElement* element)
                                   {
                                       // An element that yields no bool leaves the flag as it was.
                                       if (const auto value = ElementBool(instance, element))
                                           static_cast<TVynBandit&>(record).InTest = *value;
                                   }}},
    {XML_AREAS, 0x4, T_ReferenceField{VYN_CLASS_AREA}},
};

// The mask bits select fields when writing: 0x6, for example, covers both fog times. Only 0x2 also
// has a label in FogLabels, which is why the panic time stays out of the report.
constexpr T_SmokeField smokeFields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, DeviceIdField<TVynSmoke, TVynSmokeData>()},
    {XML_FOG_TIME, 0x2, &TVynSmokeData::FogTime},
    {XML_PANIC_FOG_TIME, 0x4, &TVynSmokeData::PanicFogTime},
    {XML_UID, 0x8, &TVynSmokeData::Uid},
    {XML_AREAS, 0x10, T_ReferenceField{VYN_CLASS_AREA}},
};
} // namespace

// With constinit the writer is ready before any code runs, so even a static object could construct
// a fog generator.
constinit TVynClassParser TVynBandit::writer{BanditElementTable};
constinit TVynClassParser TVynSmoke::writer{SmokeElementTable};

bool TVynBanditData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TBanditFields(banditFields));
}

bool TVynBanditData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynBanditData&>(*this), other, TBanditFields(banditFields));
}

void TVynBanditData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // The label with key 2 belongs to FogTime because that field has mask bit 0x2 in the list; the
    // two must change together.
    PrintFields(text, mask, FogLabels, *this, TBanditFields(banditFields));
}

// TBaseClass is not a direct base but a virtual one, which C++ has the most derived class
// construct. A class derived from this one would have to name it again.
TVynBandit::TVynBandit(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_BANDIT, type)
{
    writer.Enter();
}

TVynBandit::~TVynBandit()
{
    // Pairs with the Enter in the constructor, so there must be one of each per object.
    writer.Leave();
}

void TVynBandit::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer or a parser nothing is written, and the caller gets no sign of it.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TBanditFields(banditFields));
}

std::uint16_t TVynBandit::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    return ReadFieldElement<TVynBandit>(instance, element, subBranch, final, TBanditFields(banditFields));
}

bool TVynSmokeData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TSmokeFields(smokeFields));
}

bool TVynSmokeData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynSmokeData&>(*this), other, TSmokeFields(smokeFields));
}

void TVynSmokeData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // One label table serves both kinds only because FogTime has bit 0x2 in both field lists.
    PrintFields(text, mask, FogLabels, *this, TSmokeFields(smokeFields));
}

TVynSmoke::TVynSmoke(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SMOKE, type)
{
    writer.Enter();
}

TVynSmoke::~TVynSmoke()
{
    writer.Leave();
}

void TVynSmoke::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TSmokeFields(smokeFields));
}

std::uint16_t TVynSmoke::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                     bool final)
{
    return ReadFieldElement<TVynSmoke>(instance, element, subBranch, final, TSmokeFields(smokeFields));
}
