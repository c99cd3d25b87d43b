/*
 * Carries the two supervision times of the Inovonics receiver between the record, its XML and its
 * text report. One pair of field rows drives all of this, and the element table adds the decimal
 * converters for reading. Unlike a kind with a name row, this one has only the two numbers to
 * exchange. The shared writer is entered by the constructor and left by the destructor.
 */
#include "winvyn/model/kinds/VynInovonics.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynInovonicsData>;
using TFields = std::span<const T_Field>;

// The fields of the Inovonics receiver, in the order they are written.
constexpr T_Field fields[] = {
    {XML_XML_SUPERVISION_RECEIVER, 0x1, &TVynInovonicsData::XmlSupervisionReceiver},
    {XML_XML_SUPERVISION_REPEATER, 0x2, &TVynInovonicsData::XmlSupervisionRepeater},
};
} // namespace

// clang-format off
constinit const _xmlFnc InovonicsElementTable[] = {
    {XML_XML_SUPERVISION_RECEIVER, TXmlGet::UnsignedDecimal, TVynInovonics::ReadElement, nullptr, false},
    {XML_XML_SUPERVISION_REPEATER, TXmlGet::UnsignedDecimal, TVynInovonics::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynInovonics::writer{InovonicsElementTable};

bool TVynInovonicsData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynInovonicsData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynInovonicsData&>(*this), other, TFields(fields));
}

// The base report comes first and the supervision times follow, with their captions taken from
// InovonicsLabels. The same mask goes to both parts.
void TVynInovonicsData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    PrintFields(text, mask, InovonicsLabels, *this, TFields(fields));
}

TVynInovonics::TVynInovonics(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_INOVONICS, type)
{
    writer.Enter();
}

TVynInovonics::~TVynInovonics()
{
    writer.Leave();
}

void TVynInovonics::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // The two rows have bits 0x1 and 0x2, so a mask of 0x3 names both times.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynInovonics::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    // Values arrive here after the element table's UnsignedDecimal conversion; no range is checked
    // in this method.
    return ReadFieldElement<TVynInovonics>(instance, element, subBranch, final, TFields(fields));
}
