#include "winvyn/model/kinds/VynInput.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/VynGeDevice.h"

using namespace KovLibrary;

namespace
{
// A code pair with its element, report bit and whether only ModelSetA panels carry it.
struct T_CodeField
{
    std::uint16_t token;
    std::int32_t bit;
    T_SiaCodes TVynInputData::*field;
    bool setAOnly;
};

// In the writer's and the report's order.
constexpr T_CodeField siaFields[] = {
    {XML_SIA_ALARM, 32, &TVynInputData::SiaAlarm, false},
    {XML_SIA_TAMPER, 64, &TVynInputData::SiaTamper, false},
    {XML_SIA_TROUBLE, 128, &TVynInputData::SiaTrouble, false},
    {XML_SIA_BYPASS, 256, &TVynInputData::SiaBypass, false},
    {XML_SIA_ARMED_ANTIMASK, 1024, &TVynInputData::SiaArmedAntimask, true},
    {XML_SIA_DISARMED_ANTIMASK, 512, &TVynInputData::SiaDisarmedAntimask, true},
};

constexpr T_CodeField uvsFields[] = {
    {XML_UVS_ALARM, 8192, &TVynInputData::UvsAlarm, true},
    {XML_UVS_TAMPER, 16384, &TVynInputData::UvsTamper, true},
    {XML_UVS_TROUBLE, 32768, &TVynInputData::UvsTrouble, true},
    {XML_UVS_BYPASS, 65536, &TVynInputData::UvsBypass, true},
    {XML_UVS_DISARMED_ANTIMASK, 131072, &TVynInputData::UvsDisarmedAntimask, true},
    {XML_UVS_ARMED_ANTIMASK, 262144, &TVynInputData::UvsArmedAntimask, true},
};

// The code pair an element reads into; null for other elements.
T_SiaCodes* CodeFieldOf(TVynInputData* input, std::uint16_t token)
{
    if (token == XML_SIA_ANTIMASK)
        return &input->SiaArmedAntimask;
    for (const auto* fields : {siaFields, uvsFields})
    {
        for (std::size_t n = 0; n < std::size(siaFields); ++n)
        {
            if (fields[n].token == token)
                return &(input->*fields[n].field);
        }
    }
    return nullptr;
}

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

bool TVynInputData::IsEqual(const TVynData* other) const
{
    const auto* input = dynamic_cast<const TVynInputData*>(other);
    if (!input || !TVynData::IsEqual(other))
        return false;
    if (Options != input->Options || TerminalNr != input->TerminalNr || Type != input->Type ||
        Config != input->Config || SiaZoneNr != input->SiaZoneNr)
        return false;
    for (const T_CodeField& field : siaFields)
    {
        if (!(this->*field.field == input->*field.field))
            return false;
    }
    if (!LocationInModelSet(ModelSetA))
        return true;
    for (const T_CodeField& field : uvsFields)
    {
        if (!(this->*field.field == input->*field.field))
            return false;
    }
    return UvsInputMode == input->UvsInputMode;
}

bool TVynInputData::Assign(const TVynData* other)
{
    const auto* input = dynamic_cast<const TVynInputData*>(other);
    if (!input || !TVynData::Assign(other))
        return false;
    Options = input->Options;
    TerminalNr = input->TerminalNr;
    Type = input->Type;
    Config = input->Config;
    SiaZoneNr = input->SiaZoneNr;
    UvsInputMode = input->UvsInputMode;
    for (const auto* fields : {siaFields, uvsFields})
    {
        for (std::size_t n = 0; n < std::size(siaFields); ++n)
            this->*fields[n].field = input->*fields[n].field;
    }
    return true;
}

void TVynInputData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    const bool setA = LocationInModelSet(ModelSetA);
    const T_KeyedText* zoneTypes = setA ? ZoneTypeTextsA : ZoneTypeTexts;
    if (PrintLabel(text, mask, InputLabels, 2))
        PrintBitTexts(text, Options, setA ? InputOptionTextsA : InputOptionTexts);
    if (PrintLabel(text, mask, InputLabels, 4))
        AppendFormat(text, "%u", TerminalNr);
    // A row without text shows nothing.
    if (PrintLabel(text, mask, InputLabels, 8))
        AppendFormat(text, "%s", TextOrEmpty(FindText(zoneTypes, Type, 0)));
    if (PrintLabel(text, mask, InputLabels, 16))
        AppendFormat(text, "%s",
                     TextOrEmpty(FindText(setA ? InputModeTextsA : InputModeTexts, Config, 65535)));
    for (const auto* fields : {siaFields, uvsFields})
    {
        for (std::size_t n = 0; n < std::size(siaFields); ++n)
        {
            if ((!fields[n].setAOnly || setA) && PrintLabel(text, mask, InputLabels, fields[n].bit))
                (this->*fields[n].field).Print(text);
        }
    }
    // No table of UVS input modes exists: the zone types name them.
    if (setA && PrintLabel(text, mask, InputLabels, 524288))
        AppendFormat(text, "%s", TextOrEmpty(FindText(zoneTypes, UvsInputMode, 0)));
}

TVynInput::TVynInput(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_INPUT, type)
{
    writer.Enter();
    SiaZoneNr = static_cast<std::uint16_t>(number);
}

TVynInput::~TVynInput()
{
    writer.Leave();
}

bool TVynInput::HasZoneType() const
{
    if (Type() != 4 || TerminalNr > 2)
        return true;
    const TVynEntity* module = ConnectedEntity(VYN_CLASS_MODULE, 0);
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(
        module ? module->ConnectedEntity(VYN_CLASS_GE_DEVICE, 0) : nullptr);
    return !(ge && (ge->Mode == 1 || ge->Mode == 3));
}

bool TVynInput::HasZoneConfig() const
{
    return Type() != 2 && Type() != 4 && Type() != 5;
}

void TVynInput::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    const bool setA = LocationInModelSet(ModelSetA);
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteDeviceId(parser, buffer, this);
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_TERMINAL_NR, TXmlPut::UnsignedDecimal, TerminalNr);
    if (XmlFieldSelected(mask, 8))
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, ZoneType());
    if (XmlFieldSelected(mask, 16))
        parser->AddElement(buffer, XML_CONFIG, TXmlPut::UnsignedDecimal, Config);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    for (const T_CodeField& field : siaFields)
    {
        if ((!field.setAOnly || setA) && XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::Text, (this->*field.field).Text().c_str());
    }
    if (XmlFieldSelected(mask, 2048))
        parser->AddElement(buffer, XML_SIA_ZONE_NR, TXmlPut::UnsignedDecimal, SiaZoneNr);
    parser->AddElement(buffer, XML_BYPASS, TXmlPut::UnsignedDecimal, (m_state & bypassedBit) ? 1u : 0u);
    if (XmlFieldSelected(mask, 4096))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
    if (!setA)
        return;
    for (const T_CodeField& field : uvsFields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::Text, (this->*field.field).Text().c_str());
    }
    if (XmlFieldSelected(mask, 524288))
        parser->AddElement(buffer, XML_UVS_INPUT_MODE, TXmlPut::UnsignedDecimal, UvsInputMode);
    if (XmlFieldSelected(mask, 1048576))
        WriteFilledList(parser, buffer, this, VYN_ROLE_BLOCKED_KEYPAD);
}

std::uint16_t TVynInput::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                     bool final)
{
    auto* input = instance && element ? XmlInstanceAs<TVynInput>(instance->instance) : nullptr;
    if (!input)
        return 0;
    switch (element->token)
    {
    case XML_AREAS:
    case XML_BLOCKED_KEYPAD:
        ReadConnectionList(input, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    if (T_SiaCodes* codes = CodeFieldOf(input, element->token))
    {
        codes->Set(ElementText(instance, element).get());
        return 0;
    }
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            input->SetName(text.get());
        return 0;
    case XML_DEVICE_ID:
        ReadDeviceId(input, instance, element);
        return 0;
    case XML_BYPASS:
    {
        // A value that does not parse leaves the input not bypassed.
        const std::optional<std::uint32_t> value = ElementNumber(instance, element);
        input->m_state &= static_cast<std::uint8_t>(~bypassedBit);
        if (value && *value != 0)
            input->m_state |= bypassedBit;
        return 0;
    }
    default:
        break;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_TERMINAL_NR:
        input->TerminalNr = byte;
        break;
    case XML_TYPE:
        input->TVynInputData::Type = byte;
        break;
    case XML_CONFIG:
        input->Config = byte;
        break;
    case XML_OPTIONS:
        input->Options = *value;
        break;
    case XML_SIA_ZONE_NR:
        input->SiaZoneNr = static_cast<std::uint16_t>(*value);
        break;
    case XML_CURR_STATE:
        input->m_state = byte;
        break;
    case XML_UVS_INPUT_MODE:
        input->UvsInputMode = byte;
        break;
    default:
        break;
    }
    return 0;
}
