#include "winvyn/model/kinds/VynKeypad.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"

using namespace KovLibrary;

namespace
{
struct T_ByteField
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint8_t TVynKeypadData::*field;
};

// In the writer's order, from KEY1_FNC to BLANK_DELAY, with OPTIONS between them.
constexpr T_ByteField functionKeys[] = {
    {XML_KEY1_FNC, 32, &TVynKeypadData::Key1Fnc},  {XML_KEY2_FNC, 64, &TVynKeypadData::Key2Fnc},
    {XML_KEY3_FNC, 128, &TVynKeypadData::Key3Fnc}, {XML_KEY4_FNC, 256, &TVynKeypadData::Key4Fnc},
    {XML_KEY5_FNC, 512, &TVynKeypadData::Key5Fnc},
};
constexpr T_ByteField displayFields[] = {
    {XML_BACKLIGHT, 2048, &TVynKeypadData::Backlight},
    {XML_CONTRAST, 1024, &TVynKeypadData::Contrast},
    {XML_BUZZER_FREQ, 16384, &TVynKeypadData::BuzzerFreq},
    {XML_CARDREADER, 4096, &TVynKeypadData::Cardreader},
};
constexpr T_ByteField blankDelay{XML_BLANK_DELAY, 32768, &TVynKeypadData::BlankDelay};
constexpr T_ByteField autoBlockTime{XML_AUTO_BLOCK_TIME, 2097152, &TVynKeypadData::AutoBlockTime};
// Pulse time of key n: bit 134217728 << (n - 1), so the fifth is bit 31.
constexpr T_ByteField pulseTimes[] = {
    {XML_F1KEY_PULSE_TIME, 1 << 27, &TVynKeypadData::F1KeyPulseTime},
    {XML_F2KEY_PULSE_TIME, 1 << 28, &TVynKeypadData::F2KeyPulseTime},
    {XML_F3KEY_PULSE_TIME, 1 << 29, &TVynKeypadData::F3KeyPulseTime},
    {XML_F4KEY_PULSE_TIME, 1 << 30, &TVynKeypadData::F4KeyPulseTime},
    {XML_F5KEY_PULSE_TIME, INT32_MIN, &TVynKeypadData::F5KeyPulseTime},
};

struct T_CodeField
{
    std::uint16_t token;
    std::int32_t bit;
    T_SiaCodes TVynKeypadData::*field;
};

constexpr T_CodeField keySias[] = {
    {XML_KEY1_SIA, 4, &TVynKeypadData::Key1Sia},
    {XML_KEY2_SIA, 8, &TVynKeypadData::Key2Sia},
    {XML_KEY3_SIA, 16, &TVynKeypadData::Key3Sia},
};

struct T_ColourField
{
    std::uint16_t token;
    std::int32_t bit;
    T_Rgb TVynKeypadData::*field;
};

constexpr T_ColourField colours[] = {
    {XML_COLOR_KEY_ACTIVE, 65536, &TVynKeypadData::ColorKeyActive},
    {XML_COLOR_KEY_DEACTIVE, 131072, &TVynKeypadData::ColorKeyDeactive},
    {XML_COLOR_AMB_ACTIVE, 262144, &TVynKeypadData::ColorAmbActive},
    {XML_COLOR_AMB_DEACTIVE, 524288, &TVynKeypadData::ColorAmbDeactive},
};

struct T_SoundField
{
    std::uint16_t token;
    std::uint16_t TVynKeypadData::*field;
};

constexpr T_SoundField sounds[] = {
    {XML_SND_COMM_FAIL, &TVynKeypadData::SndCommFail},
    {XML_XML_SND_BEEP_CMD, &TVynKeypadData::SndBeepCmd},
    {XML_XML_SND_KEY, &TVynKeypadData::SndKey},
    {XML_XML_SND_CARD, &TVynKeypadData::SndCard},
};

// Every byte field the reader sets by its element.
constexpr const T_ByteField* byteFieldGroups[][2] = {
    {std::begin(functionKeys), std::end(functionKeys)},
    {std::begin(displayFields), std::end(displayFields)},
    {&blankDelay, &blankDelay + 1},
    {&autoBlockTime, &autoBlockTime + 1},
    {std::begin(pulseTimes), std::end(pulseTimes)},
};

constinit const _xmlFnc colourRows[] = {
    {XML_RED, TXmlGet::UnsignedDecimal, TVynKeypad::ReadColour, nullptr, false},
    {XML_GREEN, TXmlGet::UnsignedDecimal, TVynKeypad::ReadColour, nullptr, false},
    {XML_BLUE, TXmlGet::UnsignedDecimal, TVynKeypad::ReadColour, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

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

bool TVynKeypadData::IsEqual(const TVynData* other) const
{
    const auto* keypad = dynamic_cast<const TVynKeypadData*>(other);
    if (!keypad || !TVynData::IsEqual(other) || Options != keypad->Options)
        return false;
    for (const auto& group : byteFieldGroups)
    {
        for (const T_ByteField* field = group[0]; field != group[1]; ++field)
        {
            if (this->*field->field != keypad->*field->field)
                return false;
        }
    }
    for (const T_CodeField& field : keySias)
    {
        if (!(this->*field.field == keypad->*field.field))
            return false;
    }
    for (const T_ColourField& field : colours)
    {
        if (!(this->*field.field == keypad->*field.field))
            return false;
    }
    for (const T_SoundField& field : sounds)
    {
        if (this->*field.field != keypad->*field.field)
            return false;
    }
    return true;
}

bool TVynKeypadData::Assign(const TVynData* other)
{
    const auto* keypad = dynamic_cast<const TVynKeypadData*>(other);
    if (!keypad || !TVynData::Assign(other))
        return false;
    Options = keypad->Options;
    for (const auto& group : byteFieldGroups)
    {
        for (const T_ByteField* field = group[0]; field != group[1]; ++field)
            this->*field->field = keypad->*field->field;
    }
    for (const T_CodeField& field : keySias)
        this->*field.field = keypad->*field.field;
    for (const T_ColourField& field : colours)
        this->*field.field = keypad->*field.field;
    for (const T_SoundField& field : sounds)
        this->*field.field = keypad->*field.field;
    return true;
}

void TVynKeypadData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    const bool setA = LocationInModelSet(ModelSetA);
    if (PrintLabel(text, mask, KeypadLabels, 2))
    {
        const T_KeyedText* first = setA ? KeypadOptionTextsA : KeypadOptionTexts;
        const T_KeyedText* second = setA ? KeypadMoreOptionTextsA : KeypadMoreOptionTexts;
        for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
        {
            if (!(Options & bit))
                continue;
            const auto key = static_cast<std::int32_t>(bit);
            const char* option = FindText(first, key);
            if (!option)
                option = FindText(second, key);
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
    for (std::size_t n = 0; n < 3; ++n)
    {
        if (!PrintLabel(text, mask, KeypadLabels, functionKeys[n].bit))
            continue;
        const char* function = FindText(functions, this->*functionKeys[n].field);
        AppendFormat(text, "%s", function ? function : FindText(functions, 0));
    }
    if (PrintLabel(text, mask, KeypadLabels, 1024))
        AppendFormat(text, "%u", Contrast);
    if (PrintLabel(text, mask, KeypadLabels, 16384))
        AppendFormat(text, "%u", BuzzerFreq);
    // A reader type without a name is shown as its number.
    if (PrintLabel(text, mask, KeypadLabels, 4096))
    {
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
    writer.Enter();
}

TVynKeypad::~TVynKeypad()
{
    writer.Leave();
}

void TVynKeypad::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    const auto writeByte = [&](const T_ByteField& field)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::UnsignedDecimal, this->*field.field);
    };
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteDeviceId(parser, buffer, this);
    for (const T_CodeField& field : keySias)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::Text, (this->*field.field).Text().c_str());
    }
    for (const T_ByteField& field : functionKeys)
        writeByte(field);
    for (const T_ByteField& field : displayFields)
        writeByte(field);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    writeByte(blankDelay);
    for (const T_ColourField& field : colours)
    {
        if (!XmlFieldSelected(mask, field.bit))
            continue;
        const T_Rgb& colour = this->*field.field;
        parser->BeginElement(buffer, field.token, nullptr, false);
        parser->AddElement(buffer, XML_RED, TXmlPut::UnsignedDecimal, colour.Red);
        parser->AddElement(buffer, XML_GREEN, TXmlPut::UnsignedDecimal, colour.Green);
        parser->AddElement(buffer, XML_BLUE, TXmlPut::UnsignedDecimal, colour.Blue);
        parser->EndElement(buffer, field.token);
    }
    for (const T_SoundField& field : sounds)
    {
        parser->BeginElement(buffer, field.token, nullptr, false);
        parser->AddElement(buffer, XML_XML_FREQUENCY, TXmlPut::UnsignedDecimal, this->*field.field);
        parser->EndElement(buffer, field.token);
    }
    if (XmlFieldSelected(mask, 1048576))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
    if (XmlFieldSelected(mask, 8192))
        WriteConnectionList(parser, buffer, this, VYN_ROLE_BUZZER_AREAS);
    writeByte(autoBlockTime);
    if (!LocationInModelSet(ModelSetA))
        return;
    for (std::uint8_t n = 0; n < 5; ++n)
    {
        if (XmlFieldSelected(mask, 4194304 << n))
            WriteConnectionList(parser, buffer, this,
                                static_cast<std::uint8_t>(VYN_ROLE_F1KEY_DRIVEN_ENT + n));
        if (mask == 0)
            WriteConnectionList(parser, buffer, this, static_cast<std::uint8_t>(VYN_ROLE_FNC_KEY1_AREAS + n));
        writeByte(pulseTimes[n]);
    }
}

std::uint16_t TVynKeypad::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    auto* keypad = instance && element ? XmlInstanceAs<TVynKeypad>(instance->instance) : nullptr;
    if (!keypad)
        return 0;
    const std::uint16_t token = element->token;
    if (token == XML_AREAS || token == XML_BUZZER_AREAS ||
        (token >= XML_F1KEY_DRIVEN_ENT && token <= XML_FNC_KEY5_AREAS))
    {
        ReadConnectionList(keypad, instance, ClassOfToken(token), subBranch, final);
        return 0;
    }
    for (const T_ColourField& field : colours)
    {
        if (field.token == token)
            keypad->m_colour = subBranch && !final ? &(keypad->*field.field) : nullptr;
    }
    for (const T_SoundField& field : sounds)
    {
        if (field.token == token)
            keypad->m_sound = subBranch && !final ? &(keypad->*field.field) : nullptr;
    }
    if (!final)
        return 0;
    for (const T_CodeField& field : keySias)
    {
        if (field.token == token)
            (keypad->*field.field).Set(ElementText(instance, element).get());
    }
    switch (token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            keypad->SetName(text.get());
        return 0;
    case XML_DEVICE_ID:
        ReadDeviceId(keypad, instance, element);
        return 0;
    case XML_OPTIONS:
        if (const auto value = ElementNumber(instance, element))
            keypad->Options = *value;
        return 0;
    default:
        break;
    }
    for (const auto& group : byteFieldGroups)
    {
        for (const T_ByteField* field = group[0]; field != group[1]; ++field)
        {
            if (field->token != token)
                continue;
            if (const auto value = ElementNumber(instance, element))
                keypad->*field->field = static_cast<std::uint8_t>(*value);
            return 0;
        }
    }
    return 0;
}

std::uint16_t TVynKeypad::ReadColour(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* keypad = instance && element ? XmlInstanceAs<TVynKeypad>(instance->instance) : nullptr;
    if (!keypad || !final || !keypad->m_colour)
        return 0;
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    const auto byte = static_cast<std::uint8_t>(*value);
    if (element->token == XML_RED)
        keypad->m_colour->Red = byte;
    else if (element->token == XML_GREEN)
        keypad->m_colour->Green = byte;
    else if (element->token == XML_BLUE)
        keypad->m_colour->Blue = byte;
    return 0;
}

std::uint16_t TVynKeypad::ReadFrequency(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* keypad = instance && element ? XmlInstanceAs<TVynKeypad>(instance->instance) : nullptr;
    if (!keypad || !final || !keypad->m_sound)
        return 0;
    if (const std::optional<std::uint32_t> value = ElementNumber(instance, element))
        *keypad->m_sound = static_cast<std::uint16_t>(*value);
    return 0;
}
