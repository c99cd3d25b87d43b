/*
 * Reads, writes, compares, copies and reports keypad records. Plain values and references go
 * through one table of fields, as in the other kinds. A colour or sound is an element with values
 * inside, so reading it takes two steps: ReadElement sees the outer element and points m_colour or
 * m_sound at the member meant, then ReadColour or ReadFrequency stores the inner value through
 * that pointer. That only works when the outer element is announced before its values. Print does
 * not use fields but writes its values one by one.
 */
#include "winvyn/model/kinds/VynKeypad.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

#include <type_traits>

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynKeypadData>;
using TFields = std::span<const T_Field>;

// The colours and sounds, each an element of its own around its values.
template <typename T> struct T_Nested
{
    // The outer element's token, which serves both to write the element and to recognise it in
    // ReadElement.
    std::uint16_t token;
    // A pointer to member, so one constant table serves any keypad: ReadElement applies it to the
    // keypad being read, NestedRow to the record it is given.
    T TVynKeypadData::*member;
};
// The position counts: fields names these rows by index in NestedRow<colours, 0> to
// NestedRow<colours, 3>. After a change of order the index there must again belong to the token
// beside it, or a colour would be written under another's mask bit.
constexpr T_Nested<T_Rgb> colours[] = {
    {XML_COLOR_KEY_ACTIVE, &TVynKeypadData::ColorKeyActive},
    {XML_COLOR_KEY_DEACTIVE, &TVynKeypadData::ColorKeyDeactive},
    {XML_COLOR_AMB_ACTIVE, &TVynKeypadData::ColorAmbActive},
    {XML_COLOR_AMB_DEACTIVE, &TVynKeypadData::ColorAmbDeactive},
};

// Bound by position to NestedRow<sounds, 0> to NestedRow<sounds, 3> in the same way as the
// colours. T here is a plain 16-bit number, so a sound has a single inner value.
constexpr T_Nested<std::uint16_t> sounds[] = {
    {XML_SND_COMM_FAIL, &TVynKeypadData::SndCommFail},
    {XML_XML_SND_BEEP_CMD, &TVynKeypadData::SndBeepCmd},
    {XML_XML_SND_KEY, &TVynKeypadData::SndKey},
    {XML_XML_SND_CARD, &TVynKeypadData::SndCard},
};

// The row of a colour or sound: written with its values inside, read by ReadColour and
// ReadFrequency. The table and the index are the template's arguments, not the element: clang
// takes no array element as a reference template argument.
template <const auto& Table, std::size_t Index> constexpr T_CustomField<TVynKeypadData> NestedRow()
{
    // Gives four functions in the order write, read, compare, copy. The reader is null because the
    // values arrive one at a time through handlers of their own. The lambdas need no capture, as
    // Table and Index are fixed at compile time, which lets them serve as plain function pointers.
    return {[](TXmlParser* parser, TBuffer* buffer, const TVynKeypadData& record)
            {
                parser->BeginElement(buffer, Table[Index].token, nullptr, false);
                // The record is const and decltype of a member access through a pointer is a
                // reference, so the type to test against is const T_Rgb&; a plain T_Rgb would
                // match no row. With if constexpr the branch not taken is dropped, which is needed
                // because a 16-bit number has no Red and a colour is not a single number.
                if constexpr (std::is_same_v<decltype(record.*Table[Index].member), const T_Rgb&>)
                {
                    const T_Rgb& colour = record.*Table[Index].member;
                    parser->AddElement(buffer, XML_RED, TXmlPut::UnsignedDecimal, colour.Red);
                    parser->AddElement(buffer, XML_GREEN, TXmlPut::UnsignedDecimal, colour.Green);
                    parser->AddElement(buffer, XML_BLUE, TXmlPut::UnsignedDecimal, colour.Blue);
                }
                else
                    parser->AddElement(buffer, XML_XML_FREQUENCY, TXmlPut::UnsignedDecimal,
                                       record.*Table[Index].member);
                // Closes the element opened above with the same token, so the colour parts or the
                // frequency lie between the two.
                parser->EndElement(buffer, Table[Index].token);
            },
            nullptr,
            [](const TVynKeypadData& a, const TVynKeypadData& b)
            { return a.*Table[Index].member == b.*Table[Index].member; },
            [](TVynKeypadData& to, const TVynKeypadData& from)
            { to.*Table[Index].member = from.*Table[Index].member; }};
}

// Written for ModelSetA panels only, read and compared for all.
constexpr std::uint8_t setAOnly = FIELD_ALL | FIELD_SET_A_ONLY;

// The fields of a keypad, in the order they are written: the sounds are written
// whatever the mask, and a function key's areas only with mask 0. The report is the kind's.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, DeviceIdField<TVynKeypad, TVynKeypadData>()},
    {XML_KEY1_SIA, 0x4, &TVynKeypadData::Key1Sia},
    {XML_KEY2_SIA, 0x8, &TVynKeypadData::Key2Sia},
    {XML_KEY3_SIA, 0x10, &TVynKeypadData::Key3Sia},
    {XML_KEY1_FNC, 0x20, &TVynKeypadData::Key1Fnc},
    {XML_KEY2_FNC, 0x40, &TVynKeypadData::Key2Fnc},
    {XML_KEY3_FNC, 0x80, &TVynKeypadData::Key3Fnc},
    {XML_KEY4_FNC, 0x100, &TVynKeypadData::Key4Fnc},
    {XML_KEY5_FNC, 0x200, &TVynKeypadData::Key5Fnc},
    {XML_BACKLIGHT, 0x800, &TVynKeypadData::Backlight},
    {XML_CONTRAST, 0x400, &TVynKeypadData::Contrast},
    {XML_BUZZER_FREQ, 0x4000, &TVynKeypadData::BuzzerFreq},
    {XML_CARDREADER, 0x1000, &TVynKeypadData::Cardreader},
    {XML_OPTIONS, 0x2, &TVynKeypadData::Options},
    {XML_BLANK_DELAY, 0x8000, &TVynKeypadData::BlankDelay},
    {XML_COLOR_KEY_ACTIVE, 0x10000, NestedRow<colours, 0>(), FIELD_WRITTEN},
    {XML_COLOR_KEY_DEACTIVE, 0x20000, NestedRow<colours, 1>(), FIELD_WRITTEN},
    {XML_COLOR_AMB_ACTIVE, 0x40000, NestedRow<colours, 2>(), FIELD_WRITTEN},
    {XML_COLOR_AMB_DEACTIVE, 0x80000, NestedRow<colours, 3>(), FIELD_WRITTEN},
    {XML_SND_COMM_FAIL, fieldAlways, NestedRow<sounds, 0>(), FIELD_WRITTEN},
    {XML_XML_SND_BEEP_CMD, fieldAlways, NestedRow<sounds, 1>(), FIELD_WRITTEN},
    {XML_XML_SND_KEY, fieldAlways, NestedRow<sounds, 2>(), FIELD_WRITTEN},
    {XML_XML_SND_CARD, fieldAlways, NestedRow<sounds, 3>(), FIELD_WRITTEN},
    {XML_AREAS, 0x100000, T_ReferenceField{VYN_CLASS_AREA}},
    {XML_BUZZER_AREAS, 0x2000, T_ReferenceField{VYN_ROLE_BUZZER_AREAS}},
    {XML_AUTO_BLOCK_TIME, 0x200000, &TVynKeypadData::AutoBlockTime},
    {XML_F1KEY_DRIVEN_ENT, 0x400000, T_ReferenceField{VYN_ROLE_F1KEY_DRIVEN_ENT}, setAOnly},
    {XML_FNC_KEY1_AREAS, 0, T_ReferenceField{VYN_ROLE_FNC_KEY1_AREAS}, setAOnly},
    {XML_F1KEY_PULSE_TIME, 0x8000000, &TVynKeypadData::F1KeyPulseTime, setAOnly},
    {XML_F2KEY_DRIVEN_ENT, 0x800000, T_ReferenceField{VYN_ROLE_F1KEY_DRIVEN_ENT + 1}, setAOnly},
    {XML_FNC_KEY2_AREAS, 0, T_ReferenceField{VYN_ROLE_FNC_KEY1_AREAS + 1}, setAOnly},
    {XML_F2KEY_PULSE_TIME, 0x10000000, &TVynKeypadData::F2KeyPulseTime, setAOnly},
    {XML_F3KEY_DRIVEN_ENT, 0x1000000, T_ReferenceField{VYN_ROLE_F1KEY_DRIVEN_ENT + 2}, setAOnly},
    {XML_FNC_KEY3_AREAS, 0, T_ReferenceField{VYN_ROLE_FNC_KEY1_AREAS + 2}, setAOnly},
    {XML_F3KEY_PULSE_TIME, 0x20000000, &TVynKeypadData::F3KeyPulseTime, setAOnly},
    {XML_F4KEY_DRIVEN_ENT, 0x2000000, T_ReferenceField{VYN_ROLE_F1KEY_DRIVEN_ENT + 3}, setAOnly},
    {XML_FNC_KEY4_AREAS, 0, T_ReferenceField{VYN_ROLE_FNC_KEY1_AREAS + 3}, setAOnly},
    {XML_F4KEY_PULSE_TIME, 0x40000000, &TVynKeypadData::F4KeyPulseTime, setAOnly},
    {XML_F5KEY_DRIVEN_ENT, 0x4000000, T_ReferenceField{VYN_ROLE_F1KEY_DRIVEN_ENT + 4}, setAOnly},
    {XML_FNC_KEY5_AREAS, 0, T_ReferenceField{VYN_ROLE_FNC_KEY1_AREAS + 4}, setAOnly},
    {XML_F5KEY_PULSE_TIME, INT32_MIN, &TVynKeypadData::F5KeyPulseTime, setAOnly},
};

// Used for the four colour elements alike, so a row here cannot tell which colour it belongs to;
// ReadColour learns that from m_colour. The row with token 0 ends the table.
constinit const _xmlFnc colourRows[] = {
    {XML_RED, TXmlGet::UnsignedDecimal, TVynKeypad::ReadColour, nullptr, false},
    {XML_GREEN, TXmlGet::UnsignedDecimal, TVynKeypad::ReadColour, nullptr, false},
    {XML_BLUE, TXmlGet::UnsignedDecimal, TVynKeypad::ReadColour, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// Shared by the four sound elements; m_sound says which of them is being read.
constinit const _xmlFnc soundRows[] = {
    {XML_XML_FREQUENCY, TXmlGet::UnsignedDecimal, TVynKeypad::ReadFrequency, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
} // namespace

// clang-format off
constinit const _xmlFnc KeypadElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynKeypad::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY1_SIA, TXmlGet::Text, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY2_SIA, TXmlGet::Text, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY3_SIA, TXmlGet::Text, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY1_FNC, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY2_FNC, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY3_FNC, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY4_FNC, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_KEY5_FNC, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_BACKLIGHT, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_CONTRAST, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_BUZZER_FREQ, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_BLANK_DELAY, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_AUTO_BLOCK_TIME, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_CARDREADER, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_BUZZER_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_COLOR_KEY_ACTIVE, nullptr, TVynKeypad::ReadElement, colourRows, false},
    {XML_COLOR_KEY_DEACTIVE, nullptr, TVynKeypad::ReadElement, colourRows, false},
    {XML_COLOR_AMB_ACTIVE, nullptr, TVynKeypad::ReadElement, colourRows, false},
    {XML_COLOR_AMB_DEACTIVE, nullptr, TVynKeypad::ReadElement, colourRows, false},
    {XML_SND_COMM_FAIL, nullptr, TVynKeypad::ReadElement, soundRows, false},
    {XML_XML_SND_BEEP_CMD, nullptr, TVynKeypad::ReadElement, soundRows, false},
    {XML_XML_SND_KEY, nullptr, TVynKeypad::ReadElement, soundRows, false},
    {XML_XML_SND_CARD, nullptr, TVynKeypad::ReadElement, soundRows, false},
    {XML_F1KEY_DRIVEN_ENT, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_F2KEY_DRIVEN_ENT, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_F3KEY_DRIVEN_ENT, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_F4KEY_DRIVEN_ENT, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_F5KEY_DRIVEN_ENT, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_FNC_KEY1_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_FNC_KEY2_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_FNC_KEY3_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_FNC_KEY4_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_FNC_KEY5_AREAS, nullptr, TVynKeypad::ReadElement, ReferenceRows, false},
    {XML_F1KEY_PULSE_TIME, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_F2KEY_PULSE_TIME, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_F3KEY_PULSE_TIME, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_F4KEY_PULSE_TIME, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {XML_F5KEY_PULSE_TIME, TXmlGet::UnsignedDecimal, TVynKeypad::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynKeypad::writer{KeypadElementTable};

// A colour or sound is compared by the function in its nested row, the colour as a whole and not
// per part.
bool TVynKeypadData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

// A colour is copied with one assignment of its T_Rgb, so red, green and blue stay together.
bool TVynKeypadData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynKeypadData&>(*this), other, TFields(fields));
}

// A new member does not appear in the report through its row in fields; it needs a block of its
// own here. The decimal keys equal the mask bits in fields, for example 1024 for the 0x400 of
// CONTRAST and 2097152 for the 0x200000 of AUTO_BLOCK_TIME.
void TVynKeypadData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    const bool setA = LocationInModelSet(ModelSetA);
    if (PrintLabel(text, mask, KeypadLabels, 2))
    {
        // The option names are spread over two tables per model. Both pairs are chosen by the same
        // flag, so names of different models do not mix.
        const T_KeyedText* first = setA ? KeypadOptionTextsA : KeypadOptionTexts;
        const T_KeyedText* second = setA ? KeypadMoreOptionTextsA : KeypadMoreOptionTexts;
        // Walks the 32 bits from low to high. Shifting the highest bit out of the unsigned value
        // gives 0, which ends the loop; a signed counter would not make that as plain.
        for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
        {
            if (!(Options & bit))
                continue;
            // The keys of the text tables are signed, so the bit is converted; bit 31 becomes the
            // lowest negative number.
            const auto key = static_cast<std::int32_t>(bit);
            // The first table wins: the second is asked only when the first has no text for the
            // bit.
            const char* option = FindText(first, key);
            if (!option)
                option = FindText(second, key);
            // Each option gets a line of its own. The empty string padded to two places plus the
            // two spaces indents it by four. A set bit without a name in either table is passed
            // over.
            if (option)
                AppendFormat(text, "\n%-2s  %s", "", option);
        }
    }
    if (PrintLabel(text, mask, KeypadLabels, 4))
        Key1Sia.Print(text);
    if (PrintLabel(text, mask, KeypadLabels, 16))
        Key3Sia.Print(text);
    // A function without a text of its own is shown as unused, as a value without a row is.
    const T_KeyedText* functions = setA ? KeypadFunctionTextsA : KeypadFunctionTexts;
    // The order must follow the mask bits, because the loop derives the bit from the position.
    const E_FncKeys keys[] = {Key1Fnc, Key2Fnc, Key3Fnc};
    for (std::size_t n = 0; n < std::size(keys); ++n)
    {
        // Shifting 0x20 by 0, 1 and 2 gives 0x20, 0x40 and 0x80, the bits of KEY1_FNC, KEY2_FNC
        // and KEY3_FNC in fields.
        if (!PrintLabel(text, mask, KeypadLabels, 0x20 << n))
            continue;
        const char* function = FindText(functions, keys[n]);
        // The fallback is the text under key 0 and goes straight into the format, so both function
        // tables have to carry one.
        AppendFormat(text, "%s", function ? function : FindText(functions, 0));
    }
    if (PrintLabel(text, mask, KeypadLabels, 1024))
        AppendFormat(text, "%u", Contrast);
    if (PrintLabel(text, mask, KeypadLabels, 16384))
        AppendFormat(text, "%u", BuzzerFreq);
    // A reader type without a name is shown as its number.
    if (PrintLabel(text, mask, KeypadLabels, 4096))
    {
        // The search is given 255 as its end key here, where the function lookup above relies on
        // the default.
        if (const char* reader = FindText(CardreaderTexts, Cardreader, 255))
            AppendFormat(text, "%s", reader);
        else
            AppendFormat(text, "%u", Cardreader);
    }
    if (PrintLabel(text, mask, KeypadLabels, 32768))
        AppendFormat(text, "%u", BlankDelay);
    if (PrintLabel(text, mask, KeypadLabels, 2097152))
        AppendFormat(text, "%u", AutoBlockTime);
}

TVynKeypad::TVynKeypad(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_KEYPAD, type)
{
    // Matched by the Leave in the destructor. The writer is static and thus common to the keypads,
    // so an Enter without its Leave would outlast the object.
    writer.Enter();
}

TVynKeypad::~TVynKeypad()
{
    writer.Leave();
}

void TVynKeypad::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // WriteFields runs only when there is both a buffer and a parser; otherwise the buffer stays
    // as it was.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

// Called for an outer element more than once. The call with subBranch set and final clear selects
// the target, a later one clears it, and the inner handlers run in between. The return value is 0
// for a missing keypad, as in the inner handlers.
std::uint16_t TVynKeypad::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    // Inside a colour or a sound element its values go to that colour or sound.
    auto* keypad = instance && element ? XmlInstanceAs<TVynKeypad>(instance->instance) : nullptr;
    // Must come before the tables are searched, since the pointers set below are members of the
    // keypad.
    if (!keypad)
        return 0;
    // True while a nested element is being opened. On its final call, or when it comes without a
    // branch, this is false and the pointer is cleared, so that a stray value later does not land
    // in the last colour or sound.
    const bool inside = subBranch && !final;
    // The pointer is taken by reference, so the assignment changes the keypad's own member. The
    // types are left open because one call works on T_Rgb and the other on a 16-bit number.
    const auto enter = [&](const auto& nested, auto*& current)
    {
        for (const auto& row : nested)
        {
            // Other elements match no row and leave the pointer alone. Opening COLOR_AMB_ACTIVE,
            // for instance, points m_colour at ColorAmbActive, and a RED of 10 that follows is
            // stored there.
            if (row.token == element->token)
                current = inside ? &(keypad->*row.member) : nullptr;
        }
    };
    // Both tables are searched for each element, but a colour's token is not in the sound table or
    // the other way round, so at most one pointer changes.
    enter(colours, keypad->m_colour);
    enter(sounds, keypad->m_sound);
    // Nested elements go on to the common reader as well, though their rows have no read function
    // and their values were dealt with by the pointers.
    return ReadFieldElement<TVynKeypad>(instance, element, subBranch, final, TFields(fields));
}

// Handles the three parts of a colour. Which part is meant follows from the element's token, which
// colour from m_colour.
std::uint16_t TVynKeypad::ReadColour(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* keypad = instance && element ? XmlInstanceAs<TVynKeypad>(instance->instance) : nullptr;
    // The value is taken on the final call only. A null m_colour means that no colour element is
    // open, and the value is then dropped.
    if (!keypad || !final || !keypad->m_colour)
        return 0;
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    // A part that does not parse leaves its old value in place, while the other parts can still be
    // read.
    if (!value)
        return 0;
    // Only the low eight bits are kept: 255 stays 255, but 300 becomes 44.
    const auto byte = static_cast<std::uint8_t>(*value);
    if (element->token == XML_RED)
        keypad->m_colour->Red = byte;
    else if (element->token == XML_GREEN)
        keypad->m_colour->Green = byte;
    else if (element->token == XML_BLUE)
        keypad->m_colour->Blue = byte;
    return 0;
}

// The counterpart of ReadColour for sounds. No token is tested, because soundRows routes nothing
// but the frequency to it.
std::uint16_t TVynKeypad::ReadFrequency(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* keypad = instance && element ? XmlInstanceAs<TVynKeypad>(instance->instance) : nullptr;
    // Without an open sound element m_sound is null, and this check keeps the store below from
    // going through it.
    if (!keypad || !final || !keypad->m_sound)
        return 0;
    // The number is cut to 16 bits, so 65537 would be stored as 1. One that does not parse leaves
    // the sound unchanged.
    if (const std::optional<std::uint32_t> value = ElementNumber(instance, element))
        *keypad->m_sound = static_cast<std::uint16_t>(*value);
    return 0;
}
