#include "winvyn/model/kinds/VynOutput.h"

#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindXml.h"

using namespace KovLibrary;

namespace
{
// An 8-bit X10 field with its element and mask bit, in the writer's order.
struct T_X10Field
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint8_t TVynX10OutputData::*field;
};

constexpr T_X10Field x10Fields[] = {
    {XML_OUTPUT_TYPE, 256, &TVynX10OutputData::OutputType},
    {XML_DIM_VALUE, 128, &TVynX10OutputData::DimValue},
    {XML_HOUSE_CODE, 512, &TVynX10OutputData::HouseCode},
    {XML_DEVICE_CODE, 1024, &TVynX10OutputData::DeviceCode},
};

struct T_LedField
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint32_t TVynLedOutputData::*field;
};

constexpr T_LedField ledFields[] = {
    {XML_LED_COLOR_ON, 1, &TVynLedOutputData::LedColorOn},
    {XML_LED_COLOR_OFF, 2, &TVynLedOutputData::LedColorOff},
    {XML_TRANSITION_TIME, 4, &TVynLedOutputData::TransitionTime},
};

constinit const _xmlFnc x10Rows[] = {
    {XML_OUTPUT_TYPE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {XML_DIM_VALUE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {XML_HOUSE_CODE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {XML_DEVICE_CODE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc ledRows[] = {
    {XML_LED_COLOR_ON, TXmlGet::UnsignedDecimal, TVynOutput::ReadLedElement, nullptr, false},
    {XML_LED_COLOR_OFF, TXmlGet::UnsignedDecimal, TVynOutput::ReadLedElement, nullptr, false},
    {XML_TRANSITION_TIME, TXmlGet::UnsignedDecimal, TVynOutput::ReadLedElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
} // namespace

// clang-format off
constinit const _xmlFnc OutputElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynOutput::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_TERMINAL_NR, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_FUNCTION, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_SOURCE_ID, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_TIME, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_CURR_STATE, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynOutput::ReadElement, ReferenceRows, false},
    {XML_OUTPUT_TRIGGER, nullptr, TVynOutput::ReadElement, ReferenceRows, false},
    {XML_EXT_OUTPUT_COMMAND_ID, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {XML_X10, nullptr, TVynOutput::ReadElement, x10Rows, false},
    {XML_LED_OUTPUT, nullptr, TVynOutput::ReadElement, ledRows, false},
    {XML_UID, TXmlGet::UnsignedDecimal, TVynOutput::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynOutput::writer{OutputElementTable};

bool TVynOutputData::IsEqual(const TVynData* other) const
{
    const auto* output = dynamic_cast<const TVynOutputData*>(other);
    return output && TVynData::IsEqual(other) && Options == output->Options &&
           TerminalNr == output->TerminalNr && Function == output->Function && Time == output->Time &&
           ExtOutputCommandId == output->ExtOutputCommandId && Uid == output->Uid;
}

bool TVynOutputData::Assign(const TVynData* other)
{
    const auto* output = dynamic_cast<const TVynOutputData*>(other);
    if (!output || !TVynData::Assign(other))
        return false;
    Options = output->Options;
    TerminalNr = output->TerminalNr;
    Function = output->Function;
    Time = output->Time;
    SourceId = output->SourceId;
    ExtOutputCommandId = output->ExtOutputCommandId;
    Uid = output->Uid;
    return true;
}

void TVynOutputData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, OutputLabels, 2))
        PrintBitTexts(text, Options, OutputOptionTexts);
    if (PrintLabel(text, mask, OutputLabels, 4))
        AppendFormat(text, "%u", TerminalNr);
    // A function without a row shows nothing.
    if (PrintLabel(text, mask, OutputLabels, 8))
    {
        const T_KeyedText* functions =
            LocationInModelSet(ModelSetA) ? OutputFunctionTextsA : OutputFunctionTexts;
        const char* function = FindText(functions, Function, -1);
        AppendFormat(text, "%s", function ? function : "");
    }
    if (PrintLabel(text, mask, OutputLabels, 16))
        AppendFormat(text, "%u", Time);
}

bool TVynX10OutputData::IsEqual(const TVynData* other) const
{
    const auto* x10 = dynamic_cast<const TVynX10OutputData*>(other);
    if (!x10 || !TVynOutputData::IsEqual(other))
        return false;
    for (const T_X10Field& field : x10Fields)
    {
        if (this->*field.field != x10->*field.field)
            return false;
    }
    return true;
}

bool TVynX10OutputData::Assign(const TVynData* other)
{
    const auto* x10 = dynamic_cast<const TVynX10OutputData*>(other);
    if (!x10 || !TVynOutputData::Assign(other))
        return false;
    for (const T_X10Field& field : x10Fields)
        this->*field.field = x10->*field.field;
    return true;
}

void TVynX10OutputData::Print(std::string& text, std::int32_t mask) const
{
    TVynOutputData::Print(text, mask);
    // An output type without a name shows its number.
    if (PrintLabel(text, mask, X10OutputLabels, 256))
    {
        if (const char* type = FindText(X10OutputTypeTexts, OutputType))
            AppendFormat(text, "%s", type);
        else
            AppendFormat(text, "%u", OutputType);
    }
    if (PrintLabel(text, mask, X10OutputLabels, 128))
        AppendFormat(text, "%u", DimValue);
    if (PrintLabel(text, mask, X10OutputLabels, 512))
        AppendFormat(text, "%c", HouseCode);
    if (PrintLabel(text, mask, X10OutputLabels, 1024))
        AppendFormat(text, "%u", DeviceCode);
}

bool TVynLedOutputData::IsEqual(const TVynData* other) const
{
    const auto* led = dynamic_cast<const TVynLedOutputData*>(other);
    if (!led || !TVynOutputData::IsEqual(other))
        return false;
    for (const T_LedField& field : ledFields)
    {
        if (this->*field.field != led->*field.field)
            return false;
    }
    return true;
}

bool TVynLedOutputData::Assign(const TVynData* other)
{
    const auto* led = dynamic_cast<const TVynLedOutputData*>(other);
    if (!led || !TVynOutputData::Assign(other))
        return false;
    for (const T_LedField& field : ledFields)
        this->*field.field = led->*field.field;
    return true;
}

TVynOutput::TVynOutput(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_OUTPUT, type)
{
    writer.Enter();
    if (TTimerList* timers = TimerList())
    {
        m_timer = timers->Add("Output timer", dynamic_cast<TMessageQueue*>(Observer()));
        m_timer->SetOwner(this);
    }
}

TVynOutput::~TVynOutput()
{
    if (TTimerList* timers = TimerList())
        timers->Delete(m_timer);
    writer.Leave();
}

TVynEntity* TVynOutput::Make(std::uint8_t type, std::uint32_t number)
{
    switch (type)
    {
    case x10Type:
        return new TVynX10Output(number);
    case ledType:
        return new TVynLedOutput(number);
    default:
        return new TVynOutput(number, type);
    }
}

TVynOutput* TVynOutput::Next() const
{
    return dynamic_cast<TVynOutput*>(TVynEntity::Next());
}

TVynOutput* TVynOutput::Prev() const
{
    return dynamic_cast<TVynOutput*>(TListElement::Prev());
}

bool TVynOutput::IsFunctionAllowed(std::uint8_t function) const
{
    if (Type() != 5)
        return true;
    switch (TerminalNr)
    {
    case 0:
    case 2:
        return function == 0 || function == 2 || function == 23 || function == 25;
    case 1:
    case 3:
        return function == 0 || function == 1;
    default:
        return true;
    }
}

void TVynOutput::WriteOutputXml(TXmlParser* parser, TBuffer* buffer, std::int32_t mask) const
{
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteDeviceId(parser, buffer, this);
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_TERMINAL_NR, TXmlPut::UnsignedDecimal, TerminalNr);
    if (XmlFieldSelected(mask, 8))
        parser->AddElement(buffer, XML_FUNCTION, TXmlPut::UnsignedDecimal, Function);
    if (XmlFieldSelected(mask, 16))
        parser->AddElement(buffer, XML_TIME, TXmlPut::UnsignedDecimal, Time);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 32))
    {
        WriteFilledList(parser, buffer, this, VYN_ROLE_OUTPUT_TRIGGER);
        const TVynEntity* trigger = ConnectedEntity(VYN_ROLE_OUTPUT_TRIGGER, 0);
        parser->AddElement(buffer, XML_SOURCE_ID, TXmlPut::UnsignedDecimal, trigger ? trigger->Index() : 0u);
        parser->AddElement(buffer, XML_EXT_OUTPUT_COMMAND_ID, TXmlPut::UnsignedDecimal, ExtOutputCommandId);
    }
    if (XmlFieldSelected(mask, 64))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
    if (XmlFieldSelected(mask, 512))
        parser->AddElement(buffer, XML_UID, TXmlPut::UnsignedDecimal, Uid);
}

void TVynOutput::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteOutputXml(parser, buffer, mask);
}

TVynX10Output::TVynX10Output(std::uint32_t number) : TBaseClass(className), TVynOutput(number, x10Type) {}

void TVynX10Output::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    WriteOutputXml(parser, buffer, 0);
    parser->BeginElement(buffer, XML_X10, nullptr, false);
    for (const T_X10Field& field : x10Fields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::UnsignedDecimal, this->*field.field);
    }
    parser->EndElement(buffer, XML_X10);
}

TVynLedOutput::TVynLedOutput(std::uint32_t number) : TBaseClass(className), TVynOutput(number, ledType) {}

void TVynLedOutput::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    WriteOutputXml(parser, buffer, 0);
    parser->BeginElement(buffer, XML_LED_OUTPUT, nullptr, false);
    for (const T_LedField& field : ledFields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::UnsignedDecimal, this->*field.field);
    }
    parser->EndElement(buffer, XML_LED_OUTPUT);
}

std::uint16_t TVynOutput::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    auto* output = instance && element ? XmlInstanceAs<TVynOutput>(instance->instance) : nullptr;
    if (!output)
        return 0;
    switch (element->token)
    {
    case XML_OUTPUT_TRIGGER:
        output->SourceId = 0;
        ReadConnectionList(output, instance, VYN_ROLE_OUTPUT_TRIGGER, subBranch, final);
        return 0;
    case XML_AREAS:
        ReadConnectionList(output, instance, VYN_CLASS_AREA, subBranch, final);
        return 0;
    case XML_NAME:
        if (const auto text = final ? ElementText(instance, element) : nullptr)
            output->SetName(text.get());
        return 0;
    case XML_DEVICE_ID:
        if (final)
            ReadDeviceId(output, instance, element);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_TERMINAL_NR:
        output->TerminalNr = byte;
        break;
    case XML_FUNCTION:
        output->Function = byte;
        break;
    case XML_SOURCE_ID:
        output->SourceId = *value;
        break;
    case XML_TIME:
        output->Time = static_cast<std::uint16_t>(*value);
        break;
    case XML_OPTIONS:
        output->Options = *value;
        break;
    case XML_EXT_OUTPUT_COMMAND_ID:
        output->ExtOutputCommandId = byte;
        break;
    case XML_UID:
        output->Uid = byte;
        break;
    default: // CURR_STATE is accepted and ignored
        break;
    }
    return 0;
}

std::uint16_t TVynOutput::ReadX10Element(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* x10 = instance && element ? XmlInstanceAs<TVynX10Output>(instance->instance) : nullptr;
    if (!x10 || !final || x10->Type() != x10Type)
        return 0;
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    for (const T_X10Field& field : x10Fields)
    {
        if (value && field.token == element->token)
            x10->*field.field = static_cast<std::uint8_t>(*value);
    }
    return 0;
}

std::uint16_t TVynOutput::ReadLedElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* led = instance && element ? XmlInstanceAs<TVynLedOutput>(instance->instance) : nullptr;
    if (!led || !final || led->Type() != ledType)
        return 0;
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    for (const T_LedField& field : ledFields)
    {
        if (value && field.token == element->token)
            led->*field.field = *value;
    }
    return 0;
}
