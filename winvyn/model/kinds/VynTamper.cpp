/*
 * Keeps the terminal, the alarm-cancel flag and the state byte of a tamper circuit and carries
 * them to and from XML. One field table drives comparing, copying, printing, writing and reading,
 * while the element table routes incoming child elements to ReadElement. The bypass is no member
 * of the record but a part of the state held by TVynTamper, so its field entry uses custom
 * functions that go from the record back to the entity.
 */
#include "winvyn/model/kinds/VynTamper.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

// clang-format off
constinit const T_KeyedText TamperLabels[] = {
    {2, "Aansluit nr"},
    {0, nullptr},
};

// The rows share one setter, which finds the field by its token, so a new element needs a row here
// and an entry in the field table. The zero token ends the list.
constinit const _xmlFnc TamperElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynTamper::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {XML_TERMINAL_NR, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {XML_BYPASS, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {XML_CANCEL_ALARM_AT_RESTORE, TXmlGet::Bool, TVynTamper::ReadElement, nullptr, false},
    {XML_CURR_STATE, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

namespace
{
using T_Field = T_KindField<TVynTamperData>;
using TFields = std::span<const T_Field>;

const TVynTamper& Tamper(const TVynTamperData& record)
{
    // An unchecked downcast: the record must be the base part of a TVynTamper, since a
    // TVynTamperData standing alone has no state to read.
    return static_cast<const TVynTamper&>(record);
}

// The bypass is the state's, written whatever the mask; the state is only read.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, DeviceIdField<TVynTamper, TVynTamperData>()},
    {XML_TERMINAL_NR, 0x2, &TVynTamperData::TerminalNr},
    {XML_BYPASS, fieldAlways,
     T_CustomField<TVynTamperData>{[](TXmlParser* parser, TBuffer* buffer, const TVynTamperData& record)
                                   {
                                       // The high four bits are masked off because a bypassed
                                       // state may carry wasState2: 0x25 & 0x0F gives 5, which
                                       // counts as bypassed.
                                       const bool bypassed =
                                           (Tamper(record).State() & 0x0F) == TVynTamper::bypassed;
                                       parser->AddElement(buffer, XML_BYPASS, TXmlPut::UnsignedDecimal,
                                                          bypassed ? 1u : 0u);
                                   },
                                   [](TVynTamperData& record, T_XmlInstance* instance, T_XmlElement* element)
                                   {
                                       // An element without a number leaves the bypass as it was;
                                       // any number other than 0 bypasses.
                                       if (const auto value = ElementNumber(instance, element))
                                           static_cast<TVynTamper&>(record).SetBypass(*value != 0);
                                   }}},
    {XML_CANCEL_ALARM_AT_RESTORE, fieldAlways,
     T_BoolField<TVynTamperData>{&TVynTamperData::CancelAlarmAtRestore}},
    {XML_CURR_STATE, 0,
     T_CustomField<TVynTamperData>{nullptr,
                                   [](TVynTamperData& record, T_XmlInstance* instance, T_XmlElement* element)
                                   {
                                       // Replaces the whole state byte, wasState2 included, and
                                       // keeps only the low eight bits of the number: 261 becomes
                                       // 5.
                                       if (const auto value = ElementNumber(instance, element))
                                           static_cast<TVynTamper&>(record).SetState(
                                               static_cast<std::uint8_t>(*value));
                                   }},
     FIELD_READ},
};
} // namespace

constinit TVynClassParser TVynTamper::writer{TamperElementTable};

bool TVynTamperData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynTamperData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynTamperData&>(*this), other, TFields(fields));
}

void TVynTamperData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    PrintFields(text, mask, TamperLabels, *this, TFields(fields));
}

// TBaseClass is a virtual base, so this most derived constructor has to pass it the class name.
TVynTamper::TVynTamper(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_TAMPER, type)
{
    writer.Enter();
    // The result is dropped; the call is made so that the list of connected areas exists from
    // construction on.
    Connections()->GetOrCreateList(VYN_CLASS_AREA);
}

TVynTamper::~TVynTamper()
{
    writer.Leave();
}

// From state 2, bypassing gives 0x25 (wasState2 plus 5) and lifting it gives 2 again. A bypass
// from any other state is lifted to 1, so a state 3 does not come back. Repeating a call with the
// same argument changes nothing more.
void TVynTamper::SetBypass(bool bypass)
{
    std::uint8_t low = m_state & 0x0F;
    if (low == bypassed)
    {
        low = (m_state & wasState2) ? 2 : 1;
        // The bit is used up once the state is restored; left set, it would turn a later bypass
        // from state 1 into state 2 on lifting.
        m_state &= static_cast<std::uint8_t>(~wasState2);
    }
    if (bypass)
    {
        // Tests the state after the restore above, so bypassing an already bypassed 0x25 sets the
        // bit again instead of losing it.
        if (low == 2)
            m_state |= wasState2;
        low = bypassed;
    }
    // wasState2 lies in the high four bits, so this mask keeps it while the low four are replaced.
    m_state = static_cast<std::uint8_t>((m_state & 0xF0) | low);
}

void TVynTamper::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynTamper::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    return ReadFieldElement<TVynTamper>(instance, element, subBranch, final, TFields(fields));
}
