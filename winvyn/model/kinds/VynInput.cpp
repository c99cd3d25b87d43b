/*
 * Reads, writes, compares, copies and reports input records, with one table of fields behind these
 * jobs. InputElementTable routes an incoming element to ReadElement, which stores the value
 * through that element's row in fields; WriteXml, IsEqual, Assign and Print work from the same
 * rows. Print adds by hand the values whose text table depends on the panel model. The state byte
 * belongs to TVynInput and not to the record, so its rows cast the record down to the input.
 * Inputs share one static writer, which the constructor enters and the destructor leaves.
 */
#include "winvyn/model/kinds/VynInput.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"
#include "winvyn/model/kinds/VynGeDevice.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynInputData>;
using TFields = std::span<const T_Field>;

// "BYPASS" is the bypassed bit of the state, written whatever the mask; a value that does not
// parse leaves the input not bypassed.
constexpr T_CustomField<TVynInputData> bypass{
    [](TXmlParser* parser, TBuffer* buffer, const TVynInputData& record)
    {
        // The cast down holds only for a record that is part of a TVynInput, so this row must not
        // be run on a bare TVynInputData. Of the state only bit 7 counts: 0x83 is written as 1 and
        // 0x03 as 0.
        const bool bypassed = static_cast<const TVynInput&>(record).State() & TVynInput::bypassedBit;
        parser->AddElement(buffer, XML_BYPASS, TXmlPut::UnsignedDecimal, bypassed ? 1u : 0u);
    },
    [](TVynInputData& record, T_XmlInstance* instance, T_XmlElement* element)
    {
        auto& input = static_cast<TVynInput&>(record);
        const std::optional<std::uint32_t> value = ElementNumber(instance, element);
        // The other seven bits survive either way: state 0x83 with BYPASS 0 becomes 0x03, and 0x03
        // with BYPASS 1 becomes 0x83.
        const auto kept = static_cast<std::uint8_t>(input.State() & ~TVynInput::bypassedBit);
        input.SetState(value && *value != 0 ? kept | TVynInput::bypassedBit : kept);
    }};

// CURR_STATE is read but has no writer. It replaces the whole state byte, bypassed bit included,
// so when a document holds both this and BYPASS, the one read last decides bit 7.
constexpr T_CustomField<TVynInputData> currentState{
    nullptr, [](TVynInputData& record, T_XmlInstance* instance, T_XmlElement* element)
    {
        // Only the low eight bits are kept, so 259 is stored as 3. A value that does not parse
        // leaves the state as it was.
        if (const std::optional<std::uint32_t> value = ElementNumber(instance, element))
            static_cast<TVynInput&>(record).SetState(static_cast<std::uint8_t>(*value));
    }};

constexpr std::uint8_t setAOnly = FIELD_ALL | FIELD_SET_A_ONLY;
// Built on setAOnly, so a UVS row carries the limit on writing as well as the one on comparing.
constexpr std::uint8_t uvs = setAOnly | FIELD_SET_A_COMPARED;
// Reported by the kind itself, as texts or before the codes.
constexpr std::uint8_t ownReport = FIELD_ALL | FIELD_NOT_REPORTED;

// The fields of an input, in the order they are written. The antimask codes are
// written and reported for ModelSetA panels only, the UVS fields also compared only there;
// every field is read and copied whatever the model. "SIA_ANTIMASK" reads the armed one.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, DeviceIdField<TVynInput, TVynInputData>()},
    {XML_TERMINAL_NR, 0x4, &TVynInputData::TerminalNr, ownReport},
    {XML_TYPE, 0x8, &TVynInputData::Type, ownReport},
    {XML_CONFIG, 0x10, &TVynInputData::Config, ownReport},
    {XML_OPTIONS, 0x2, &TVynInputData::Options, ownReport},
    {XML_SIA_ALARM, 0x20, &TVynInputData::SiaAlarm},
    {XML_SIA_TAMPER, 0x40, &TVynInputData::SiaTamper},
    {XML_SIA_TROUBLE, 0x80, &TVynInputData::SiaTrouble},
    {XML_SIA_BYPASS, 0x100, &TVynInputData::SiaBypass},
    {XML_SIA_ARMED_ANTIMASK, 0x400, &TVynInputData::SiaArmedAntimask, setAOnly},
    {XML_SIA_DISARMED_ANTIMASK, 0x200, &TVynInputData::SiaDisarmedAntimask, setAOnly},
    {XML_SIA_ZONE_NR, 0x800, &TVynInputData::SiaZoneNr, FIELD_ALL | FIELD_NOT_REPORTED},
    {XML_BYPASS, fieldAlways, bypass},
    {XML_AREAS, 0x1000, T_ReferenceField{VYN_CLASS_AREA}},
    {XML_UVS_ALARM, 0x2000, &TVynInputData::UvsAlarm, uvs},
    {XML_UVS_TAMPER, 0x4000, &TVynInputData::UvsTamper, uvs},
    {XML_UVS_TROUBLE, 0x8000, &TVynInputData::UvsTrouble, uvs},
    {XML_UVS_BYPASS, 0x10000, &TVynInputData::UvsBypass, uvs},
    {XML_UVS_DISARMED_ANTIMASK, 0x20000, &TVynInputData::UvsDisarmedAntimask, uvs},
    {XML_UVS_ARMED_ANTIMASK, 0x40000, &TVynInputData::UvsArmedAntimask, uvs},
    {XML_UVS_INPUT_MODE, 0x80000, &TVynInputData::UvsInputMode, uvs | FIELD_NOT_REPORTED},
    {XML_BLOCKED_KEYPAD, 0x100000, T_ReferenceField{VYN_ROLE_BLOCKED_KEYPAD, true}, setAOnly},
    {XML_CURR_STATE, 0, currentState, FIELD_READ},
    {XML_SIA_ANTIMASK, 0, &TVynInputData::SiaArmedAntimask,
     FIELD_READ | FIELD_NOT_COMPARED | FIELD_NOT_COPIED | FIELD_NOT_REPORTED},
};

// FindText can come back with null, for instance for zone type 19, whose row has no text, and a
// null pointer must not reach a %s format.
const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}
} // namespace

// clang-format off
constinit const _xmlFnc InputElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_TERMINAL_NR, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_CONFIG, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_ZONE_NR, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_ALARM, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_TAMPER, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_TROUBLE, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_BYPASS, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_CURR_STATE, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_BYPASS, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynInput::ReadElement, ReferenceRows, false},
    {XML_SIA_DISARMED_ANTIMASK, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_ARMED_ANTIMASK, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_SIA_ANTIMASK, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_INPUT_MODE, TXmlGet::UnsignedDecimal, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_ALARM, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_TAMPER, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_TROUBLE, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_BYPASS, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_DISARMED_ANTIMASK, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_UVS_ARMED_ANTIMASK, TXmlGet::Text, TVynInput::ReadElement, nullptr, false},
    {XML_BLOCKED_KEYPAD, nullptr, TVynInput::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynInput::writer{InputElementTable};

// Comparison and copy use the same rows, so a member added to the record takes part in both once
// it has a row in fields, unless its flags say otherwise.
bool TVynInputData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynInputData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynInputData&>(*this), other, TFields(fields));
}

// The decimal keys passed to PrintLabel are the mask bits of fields: 16 is the 0x10 of CONFIG and
// 524288 the 0x80000 of UVS_INPUT_MODE. A value is appended only after PrintLabel has returned
// true for its key.
void TVynInputData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    const bool setA = LocationInModelSet(ModelSetA);
    // The model decides which codes have a name: zone type 25 has a row in the ModelSetA table and
    // none in the other.
    const T_KeyedText* zoneTypes = setA ? ZoneTypeTextsA : ZoneTypeTexts;
    if (PrintLabel(text, mask, InputLabels, 2))
        PrintBitTexts(text, Options, setA ? InputOptionTextsA : InputOptionTexts);
    if (PrintLabel(text, mask, InputLabels, 4))
        AppendFormat(text, "%u", TerminalNr);
    // A row without text shows nothing.
    if (PrintLabel(text, mask, InputLabels, 8))
        AppendFormat(text, "%s", TextOrEmpty(FindText(zoneTypes, Type, 0)));
    // Mode 0 is a real wiring, so the mode tables end with 65535 instead of 0, a key that the
    // eight-bit Config cannot hold.
    if (PrintLabel(text, mask, InputLabels, 16))
        AppendFormat(text, "%s",
                     TextOrEmpty(FindText(setA ? InputModeTextsA : InputModeTexts, Config, 65535)));
    // The values handled above are flagged FIELD_NOT_REPORTED in fields, which keeps them from
    // being reported a second time here.
    PrintFields(text, mask, InputLabels, *this, TFields(fields));
    // No table of UVS input modes exists: the zone types name them.
    if (setA && PrintLabel(text, mask, InputLabels, 524288))
        AppendFormat(text, "%s", TextOrEmpty(FindText(zoneTypes, UvsInputMode, 0)));
}

// TBaseClass is a virtual base, so this most derived constructor has to initialise it itself; an
// initialiser for it in TVynEntity would be ignored here.
TVynInput::TVynInput(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_INPUT, type)
{
    writer.Enter();
    // Replaces the record's default of 0. The number is cut to 16 bits, so input 65537 would start
    // with zone number 1.
    SiaZoneNr = static_cast<std::uint16_t>(number);
}

TVynInput::~TVynInput()
{
    writer.Leave();
}

bool TVynInput::HasZoneType() const
{
    // Type() is the identity's type byte, not the zone type of the record. Terminals 0, 1 and 2 of
    // a type-4 input go on to the module check.
    if (Type() != 4 || TerminalNr > 2)
        return true;
    const TVynEntity* module = ConnectedEntity(VYN_CLASS_MODULE, 0);
    // An input without a module passes null on, and dynamic_cast turns null into null, so a
    // missing module and a missing GE device both end as "has a zone type".
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(
        module ? module->ConnectedEntity(VYN_CLASS_GE_DEVICE, 0) : nullptr);
    // For type 4 and terminal 2, mode 3 gives false and mode 2 gives true; terminal 3 has already
    // returned true.
    return !(ge && (ge->Mode == 1 || ge->Mode == 3));
}

bool TVynInput::HasZoneConfig() const
{
    // The identity's type decides here too, so an input whose zone type is 4 is not excluded by
    // that.
    return Type() != 2 && Type() != 4 && Type() != 5;
}

void TVynInput::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer or a parser nothing is written, and the caller is not told.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynInput::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                     bool final)
{
    // Each token of InputElementTable also has a row in fields. A new element needs both: the
    // first to be routed here, the second to be stored.
    return ReadFieldElement<TVynInput>(instance, element, subBranch, final, TFields(fields));
}
