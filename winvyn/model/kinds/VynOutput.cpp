/*
 * Turns the outputs of a panel into XML and back, compares and copies them, prints them as a text
 * report and builds the right class for a type number. Field tables drive most of this: a row ties
 * an XML token and a mask bit to a member, and the same table serves writing, reading, comparing
 * and copying. Incoming elements reach the static setters through OutputElementTable, whose X10
 * and LED_OUTPUT rows lead to child tables with setters of their own. All kinds share one static
 * writer, entered on construction and left on destruction; without its parser WriteXml writes
 * nothing.
 */
#include "winvyn/model/kinds/VynOutput.h"

#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
// A span carries the length of the table with it, so rows can be added to a field table without
// touching the calls that use it.
template <typename Record> using TFields = std::span<const T_KindField<Record>>;

// The output is a virtual base of its entity: the custom rows reach the entity by a dynamic cast.
constexpr T_CustomField<TVynOutputData> module{
    [](TXmlParser* parser, TBuffer* buffer, const TVynOutputData& record)
    { WriteDeviceId(parser, buffer, &dynamic_cast<const TVynOutput&>(record)); },
    [](TVynOutputData& record, T_XmlInstance* instance, T_XmlElement* element)
    { ReadDeviceId(&dynamic_cast<TVynOutput&>(record), instance, element); }};

// The number of the first trigger, written in place of the SourceId read.
constexpr T_CustomField<TVynOutputData> trigger{
    [](TXmlParser* parser, TBuffer* buffer, const TVynOutputData& record)
    {
        // Casting to a reference throws std::bad_cast when the record is not part of a TVynOutput,
        // so this row can write an entity but not a bare TVynOutputData. An output without a
        // trigger writes 0.
        const TVynEntity* first =
            dynamic_cast<const TVynOutput&>(record).ConnectedEntity(VYN_ROLE_OUTPUT_TRIGGER, 0);
        parser->AddElement(buffer, XML_SOURCE_ID, TXmlPut::UnsignedDecimal, first ? first->Index() : 0u);
    },
    nullptr};

// The fields of an output, in the order they are written; SourceId is read and
// copied but not compared, and CURR_STATE is read and ignored.
constexpr T_KindField<TVynOutputData> outputFields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, module},
    {XML_TERMINAL_NR, 0x4, &TVynOutputData::TerminalNr},
    {XML_FUNCTION, 0x8, &TVynOutputData::Function},
    {XML_TIME, 0x10, &TVynOutputData::Time},
    {XML_OPTIONS, 0x2, &TVynOutputData::Options},
    {XML_OUTPUT_TRIGGER, 0x20, T_ReferenceField{VYN_ROLE_OUTPUT_TRIGGER, true}},
    {XML_SOURCE_ID, 0x20, trigger, FIELD_WRITTEN},
    {XML_SOURCE_ID, 0x20, &TVynOutputData::SourceId, FIELD_READ | FIELD_NOT_COMPARED},
    {XML_EXT_OUTPUT_COMMAND_ID, 0x20, &TVynOutputData::ExtOutputCommandId},
    {XML_AREAS, 0x40, T_ReferenceField{VYN_CLASS_AREA}},
    {XML_UID, 0x200, &TVynOutputData::Uid},
};

// The fields under "X10" and "LED_OUTPUT", in the writers' order.
constexpr T_KindField<TVynX10OutputData> x10Fields[] = {
    {XML_OUTPUT_TYPE, 0x100, &TVynX10OutputData::OutputType},
    {XML_DIM_VALUE, 0x80, &TVynX10OutputData::DimValue},
    {XML_HOUSE_CODE, 0x200, &TVynX10OutputData::HouseCode},
    {XML_DEVICE_CODE, 0x400, &TVynX10OutputData::DeviceCode},
};

// These bits overlap those of outputFields: 0x1 is the colour when on here and the device id
// there. That works because the two tables are written by separate calls, each with its own mask.
constexpr T_KindField<TVynLedOutputData> ledFields[] = {
    {XML_LED_COLOR_ON, 0x1, &TVynLedOutputData::LedColorOn},
    {XML_LED_COLOR_OFF, 0x2, &TVynLedOutputData::LedColorOff},
    {XML_TRANSITION_TIME, 0x4, &TVynLedOutputData::TransitionTime},
};

// These rows hang under the X10 row of OutputElementTable. A new X10 field needs a row here as
// well as in x10Fields: this one brings the element to the setter, the other tells the setter
// which member to fill.
constinit const _xmlFnc x10Rows[] = {
    {XML_OUTPUT_TYPE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {XML_DIM_VALUE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {XML_HOUSE_CODE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {XML_DEVICE_CODE, TXmlGet::UnsignedDecimal, TVynOutput::ReadX10Element, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// The children of LED_OUTPUT, kept in step with ledFields in the same way; the row with token 0
// closes the table.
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
    // Assign and WriteOutputXml use the same table, so a row added to outputFields takes part in
    // all three unless its flags exclude it.
    return EqualRecords(*this, other, TFields<TVynOutputData>(outputFields));
}

bool TVynOutputData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynOutputData&>(*this), other, TFields<TVynOutputData>(outputFields));
}

void TVynOutputData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // The label bits match the mask bits of outputFields for these four fields: 2 options, 4
    // terminal, 8 function, 16 time. Options is shown as the texts of its set bits, not as a
    // number.
    if (PrintLabel(text, mask, OutputLabels, 2))
        PrintBitTexts(text, Options, OutputOptionTexts);
    if (PrintLabel(text, mask, OutputLabels, 4))
        AppendFormat(text, "%u", TerminalNr);
    // A function without a row shows nothing.
    if (PrintLabel(text, mask, OutputLabels, 8))
    {
        // The tables give some numbers different meanings: function 18 is "Afwezig ingeschakeld"
        // for ModelSetA and "Blok ingeschakeld" for the rest, while 36 has a text in the first
        // table alone.
        const T_KeyedText* functions =
            LocationInModelSet(ModelSetA) ? OutputFunctionTextsA : OutputFunctionTexts;
        // The end key must be -1 because 0 is a real function, "Geen functie", with further rows
        // after it.
        const char* function = FindText(functions, Function, -1);
        AppendFormat(text, "%s", function ? function : "");
    }
    if (PrintLabel(text, mask, OutputLabels, 16))
        AppendFormat(text, "%u", Time);
}

bool TVynX10OutputData::IsEqual(const TVynData* other) const
{
    // The template argument names the base record, since x10Fields lists just the four members
    // that an X10 output adds.
    return EqualRecords<TVynOutputData>(*this, other, TFields<TVynX10OutputData>(x10Fields));
}

bool TVynX10OutputData::Assign(const TVynData* other)
{
    return AssignRecord<TVynOutputData>(static_cast<TVynX10OutputData&>(*this), other,
                                        TFields<TVynX10OutputData>(x10Fields));
}

void TVynX10OutputData::Print(std::string& text, std::int32_t mask) const
{
    // The common report comes first. The X10 part then looks its bits up in X10OutputLabels, where
    // 1024 labels the device code; in OutputLabels the same bit labels the external command.
    TVynOutputData::Print(text, mask);
    // An output type without a name shows its number.
    if (PrintLabel(text, mask, X10OutputLabels, 256))
    {
        // Type 2 prints "Dimmer", while a type 3, having no row, prints "3".
        if (const char* type = FindText(X10OutputTypeTexts, OutputType))
            AppendFormat(text, "%s", type);
        else
            AppendFormat(text, "%u", OutputType);
    }
    if (PrintLabel(text, mask, X10OutputLabels, 128))
        AppendFormat(text, "%u", DimValue);
    // The house code is reported as a character, so 65 appears as "A", although its XML row reads
    // a decimal number.
    if (PrintLabel(text, mask, X10OutputLabels, 512))
        AppendFormat(text, "%c", HouseCode);
    if (PrintLabel(text, mask, X10OutputLabels, 1024))
        AppendFormat(text, "%u", DeviceCode);
}

bool TVynLedOutputData::IsEqual(const TVynData* other) const
{
    return EqualRecords<TVynOutputData>(*this, other, TFields<TVynLedOutputData>(ledFields));
}

bool TVynLedOutputData::Assign(const TVynData* other)
{
    return AssignRecord<TVynOutputData>(static_cast<TVynLedOutputData&>(*this), other,
                                        TFields<TVynLedOutputData>(ledFields));
}

TVynOutput::TVynOutput(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_OUTPUT, type)
{
    // The writer is static and shared with the X10 and LED outputs, which pass through this
    // constructor, so this call must stay paired with Leave in the destructor.
    writer.Enter();
    if (TTimerList* timers = TimerList())
    {
        // The cast gives null when the observer is not a message queue. Without a timer list this
        // block is skipped and m_timer stays null.
        m_timer = timers->Add("Output timer", dynamic_cast<TMessageQueue*>(Observer()));
        m_timer->SetOwner(this);
    }
}

TVynOutput::~TVynOutput()
{
    // The timer has this output as its owner, so it has to leave the list before the output is
    // gone. The list is fetched again because there may be none at this point.
    if (TTimerList* timers = TimerList())
        timers->Delete(m_timer);
    writer.Leave();
}

TVynEntity* TVynOutput::Make(std::uint8_t type, std::uint32_t number)
{
    // The X10 and LED constructors set their own type number, which keeps Type() in step with the
    // class; ReadX10Element and ReadLedElement test for that. Mind the argument order: Make takes
    // the type first, the constructor the number first, and swapped integers would still compile.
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
    // The cast yields null both at the end of the list and for a neighbour that is not an output.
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
    // The answer depends on the current TerminalNr, so it has to be asked again after the terminal
    // changes. For type 5, function 23 is allowed on terminal 2 but not on terminal 1, and
    // terminal 4 allows any function.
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
    // Buffer and parser are not tested here; the WriteXml methods do that before they call.
    WriteFields(parser, buffer, mask, *this, TFields<TVynOutputData>(outputFields));
}

void TVynOutput::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteOutputXml(parser, buffer, mask);
}

// TBaseClass is a virtual base, so the most derived class initialises it. The name given here is
// the one that counts, and the one in TVynOutput's constructor is skipped for an X10 output.
TVynX10Output::TVynX10Output(std::uint32_t number) : TBaseClass(className), TVynOutput(number, x10Type) {}

void TVynX10Output::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    // The caller's mask speaks of X10 fields and would pick the wrong elements here: 0x200 is the
    // house code in x10Fields but Uid in outputFields. Mask 0 writes the whole output part
    // instead.
    WriteOutputXml(parser, buffer, 0);
    // The enclosing element is opened and closed whatever the mask selects, with the same token in
    // both calls. Mask 0x80 puts the dim value inside it.
    parser->BeginElement(buffer, XML_X10, nullptr, false);
    WriteFields(parser, buffer, mask, *this, TFields<TVynX10OutputData>(x10Fields));
    parser->EndElement(buffer, XML_X10);
}

TVynLedOutput::TVynLedOutput(std::uint32_t number) : TBaseClass(className), TVynOutput(number, ledType) {}

void TVynLedOutput::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    // As for X10, the mask is kept for the kind's own fields, since 0x1 would otherwise select the
    // device id.
    WriteOutputXml(parser, buffer, 0);
    parser->BeginElement(buffer, XML_LED_OUTPUT, nullptr, false);
    WriteFields(parser, buffer, mask, *this, TFields<TVynLedOutputData>(ledFields));
    parser->EndElement(buffer, XML_LED_OUTPUT);
}

std::uint16_t TVynOutput::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    // Triggers read from the list replace the number an older panel gave.
    auto* output = instance && element ? XmlInstanceAs<TVynOutput>(instance->instance) : nullptr;
    // This clears a number read earlier in the same output; a SourceId element that follows the
    // trigger list sets it again.
    if (output && element->token == XML_OUTPUT_TRIGGER)
        output->SourceId = 0;
    return ReadFieldElement<TVynOutput>(instance, element, subBranch, final,
                                        TFields<TVynOutputData>(outputFields));
}

std::uint16_t TVynOutput::ReadX10Element(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    // The X10 rows belong to the table shared by all outputs, so an X10 element can turn up under
    // another kind. It is then ignored, because the members to fill do not exist there.
    auto* x10 = instance && element ? XmlInstanceAs<TVynX10Output>(instance->instance) : nullptr;
    if (!x10 || x10->Type() != x10Type)
        return 0;
    return ReadFieldElement<TVynX10Output>(instance, element, subBranch, final,
                                           TFields<TVynX10OutputData>(x10Fields));
}

std::uint16_t TVynOutput::ReadLedElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    // The same guard for LED elements: a missing instance or element, or an output of another
    // type, leaves everything unchanged.
    auto* led = instance && element ? XmlInstanceAs<TVynLedOutput>(instance->instance) : nullptr;
    if (!led || led->Type() != ledType)
        return 0;
    return ReadFieldElement<TVynLedOutput>(instance, element, subBranch, final,
                                           TFields<TVynLedOutputData>(ledFields));
}
