#include "winvyn/model/kinds/VynCardReader.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

namespace
{
// clang-format off
constinit const _xmlFnc colourRows[] = {
    {XML_RED, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderColour, nullptr, false},
    {XML_GREEN, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderColour, nullptr, false},
    {XML_BLUE, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderColour, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc sndCommFailRows[] = {
    {XML_XML_FREQUENCY, TXmlGet::UnsignedDecimal, TVynCardReader::ReadSndCommFail, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc sndBeepCmdRows[] = {
    {XML_XML_FREQUENCY, TXmlGet::UnsignedDecimal, TVynCardReader::ReadSndBeepCmd, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc sndKeyRows[] = {
    {XML_XML_FREQUENCY, TXmlGet::UnsignedDecimal, TVynCardReader::ReadSndKey, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc sndCardRows[] = {
    {XML_XML_FREQUENCY, TXmlGet::UnsignedDecimal, TVynCardReader::ReadSndCard, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The sounds in the order they are written, each with its element.
struct T_Sound
{
    std::uint16_t token;
    std::uint16_t TVynCardReaderData::*frequency;
};

constexpr T_Sound sounds[] = {
    {XML_SND_COMM_FAIL, &TVynCardReaderData::SndCommFail},
    {XML_XML_SND_BEEP_CMD, &TVynCardReaderData::SndBeepCmd},
    {XML_XML_SND_KEY, &TVynCardReaderData::SndKey},
    {XML_XML_SND_CARD, &TVynCardReaderData::SndCard},
};

TVynCardReader* Reader(T_XmlInstance* instance, T_XmlElement* element, bool final)
{
    return instance && element && final ? XmlInstanceAs<TVynCardReader>(instance->instance) : nullptr;
}

std::uint16_t ReadSound(T_XmlInstance* instance, T_XmlElement* element, bool final,
                        std::uint16_t TVynCardReaderData::*frequency)
{
    if (TVynCardReader* reader = Reader(instance, element, final))
    {
        if (const auto value = ElementNumber(instance, element))
            reader->*frequency = static_cast<std::uint16_t>(*value);
    }
    return 0;
}
} // namespace

// clang-format off
constinit const _xmlFnc CardReaderElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynCardReader::ReadCardReaderElement, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderElement, nullptr, false},
    {XML_TERMINAL_NR, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderElement, nullptr, false},
    {XML_DEVICES, nullptr, TVynCardReader::ReadCardReaderElement, ReferenceRows, false},
    {XML_COLOR_AMB_ACTIVE, nullptr, nullptr, colourRows, false},
    {XML_SND_COMM_FAIL, nullptr, nullptr, sndCommFailRows, false},
    {XML_XML_SND_BEEP_CMD, nullptr, nullptr, sndBeepCmdRows, false},
    {XML_XML_SND_KEY, nullptr, nullptr, sndKeyRows, false},
    {XML_XML_SND_CARD, nullptr, nullptr, sndCardRows, false},
    {XML_AREAS, nullptr, TVynCardReader::ReadCardReaderElement, ReferenceRows, false},
    {XML_BLANK_DELAY, TXmlGet::UnsignedDecimal, TVynCardReader::ReadCardReaderElement, nullptr, false},
    {0, nullptr, TVynCardReader::ReadCardReaderElement, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynCardReader::writer{CardReaderElementTable};

bool TVynCardReaderData::IsEqual(const TVynData* other) const
{
    const auto* reader = dynamic_cast<const TVynCardReaderData*>(other);
    return reader && TVynData::IsEqual(other) && BlankDelay == reader->BlankDelay && Type == reader->Type &&
           Options == reader->Options && ColorAmbActive == reader->ColorAmbActive &&
           SndCommFail == reader->SndCommFail && SndBeepCmd == reader->SndBeepCmd &&
           SndKey == reader->SndKey && SndCard == reader->SndCard;
}

bool TVynCardReaderData::Assign(const TVynData* other)
{
    const auto* reader = dynamic_cast<const TVynCardReaderData*>(other);
    if (!reader || !TVynData::Assign(other))
        return false;
    TerminalNr = reader->TerminalNr;
    BlankDelay = reader->BlankDelay;
    Type = reader->Type;
    Options = reader->Options;
    ColorAmbActive = reader->ColorAmbActive;
    SndCommFail = reader->SndCommFail;
    SndBeepCmd = reader->SndBeepCmd;
    SndKey = reader->SndKey;
    SndCard = reader->SndCard;
    return true;
}

TVynCardReader::TVynCardReader(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_CARD_READER, type)
{
    writer.Enter();
}

TVynCardReader::~TVynCardReader()
{
    writer.Leave();
}

void TVynCardReader::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, TVynCardReaderData::Type);
    if (XmlFieldSelected(mask, 0x10))
        parser->AddElement(buffer, XML_TERMINAL_NR, TXmlPut::UnsignedDecimal, TerminalNr);
    if (XmlFieldSelected(mask, 0x4))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 0x2))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_MODULE);
    if (XmlFieldSelected(mask, 0x40000))
    {
        parser->BeginElement(buffer, XML_COLOR_AMB_ACTIVE, nullptr, false);
        parser->AddElement(buffer, XML_RED, TXmlPut::UnsignedDecimal, ColorAmbActive.red);
        parser->AddElement(buffer, XML_GREEN, TXmlPut::UnsignedDecimal, ColorAmbActive.green);
        parser->AddElement(buffer, XML_BLUE, TXmlPut::UnsignedDecimal, ColorAmbActive.blue);
        parser->EndElement(buffer, XML_COLOR_AMB_ACTIVE);
    }
    // The panel takes the sounds only all together.
    for (const T_Sound& sound : sounds)
    {
        parser->BeginElement(buffer, sound.token, nullptr, false);
        parser->AddElement(buffer, XML_XML_FREQUENCY, TXmlPut::UnsignedDecimal, this->*sound.frequency);
        parser->EndElement(buffer, sound.token);
    }
    if (XmlFieldSelected(mask, 0x20))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
    if (XmlFieldSelected(mask, 0x40))
        parser->AddElement(buffer, XML_BLANK_DELAY, TXmlPut::UnsignedDecimal, BlankDelay);
}

std::uint16_t TVynCardReader::ReadCardReaderElement(T_XmlInstance* instance, T_XmlElement* element,
                                                    bool subBranch, bool final)
{
    auto* reader = instance && element ? XmlInstanceAs<TVynCardReader>(instance->instance) : nullptr;
    if (!reader)
        return 0;
    switch (element->token)
    {
    case XML_DEVICES:
    case XML_AREAS:
        ReadConnectionList(reader, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    case XML_NAME:
        if (!final)
            return 0;
        if (const auto text = ElementText(instance, element))
            reader->SetName(text.get());
        return 0;
    case XML_TYPE:
    case XML_OPTIONS:
    case XML_TERMINAL_NR:
    case XML_BLANK_DELAY:
        break;
    default:
        return 0;
    }
    const std::optional<std::uint32_t> value = final ? ElementNumber(instance, element) : std::nullopt;
    if (!value)
        return 0;
    switch (element->token)
    {
    case XML_TYPE:
        reader->TVynCardReaderData::Type = static_cast<E_CardReaderType>(*value);
        break;
    case XML_OPTIONS:
        reader->Options = *value;
        break;
    case XML_TERMINAL_NR:
        reader->TerminalNr = static_cast<std::uint8_t>(*value);
        break;
    default:
        reader->BlankDelay = static_cast<std::uint8_t>(*value);
        break;
    }
    return 0;
}

std::uint16_t TVynCardReader::ReadCardReaderColour(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                   bool final)
{
    TVynCardReader* reader = Reader(instance, element, final);
    const auto value = reader ? ElementNumber(instance, element) : std::nullopt;
    if (!value)
        return 0;
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_RED:
        reader->ColorAmbActive.red = byte;
        break;
    case XML_GREEN:
        reader->ColorAmbActive.green = byte;
        break;
    case XML_BLUE:
        reader->ColorAmbActive.blue = byte;
        break;
    default:
        break;
    }
    return 0;
}

std::uint16_t TVynCardReader::ReadSndCommFail(T_XmlInstance* instance, T_XmlElement* element, bool,
                                              bool final)
{
    return ReadSound(instance, element, final, &TVynCardReaderData::SndCommFail);
}

std::uint16_t TVynCardReader::ReadSndBeepCmd(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    return ReadSound(instance, element, final, &TVynCardReaderData::SndBeepCmd);
}

std::uint16_t TVynCardReader::ReadSndKey(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    return ReadSound(instance, element, final, &TVynCardReaderData::SndKey);
}

std::uint16_t TVynCardReader::ReadSndCard(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    return ReadSound(instance, element, final, &TVynCardReaderData::SndCard);
}
