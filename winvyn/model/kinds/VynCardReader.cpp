/*
 * Compares, copies, writes and reads card readers by a field list, with hand-written parts for the
 * ambient colour and the four sounds, which are nested elements. Writing goes through WriteXml and
 * the list, whose custom entries call WriteColour and WriteSounds. Reading splits: plain elements
 * reach ReadCardReaderElement and the list, while the children of the nested elements go through
 * rows of their own to setters that store straight into the record. The sounds therefore stand in
 * the list twice, once to be written together and once each, under XML_NONE, to be compared and
 * copied.
 */
#include "winvyn/model/kinds/VynCardReader.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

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

// All four sounds have the same child element, so its token can't tell which sound is being read.
// Each sound therefore has its own rows with its own setter, and a new sound needs both.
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

using T_Field = T_KindField<TVynCardReaderData>;
using TFields = std::span<const T_Field>;
using CardReader = TVynCardReaderData;

void WriteColour(TXmlParser* parser, TBuffer* buffer, const CardReader& reader)
{
    // The nesting has to match colourRows, which expects the three components as children of this
    // element.
    parser->BeginElement(buffer, XML_COLOR_AMB_ACTIVE, nullptr, false);
    parser->AddElement(buffer, XML_RED, TXmlPut::UnsignedDecimal, reader.ColorAmbActive.red);
    parser->AddElement(buffer, XML_GREEN, TXmlPut::UnsignedDecimal, reader.ColorAmbActive.green);
    parser->AddElement(buffer, XML_BLUE, TXmlPut::UnsignedDecimal, reader.ColorAmbActive.blue);
    parser->EndElement(buffer, XML_COLOR_AMB_ACTIVE);
}

// A custom field names no member that the shared templates could compare or copy, so the colour
// brings its own functions for both.
bool SameColour(const CardReader& a, const CardReader& b)
{
    return a.ColorAmbActive == b.ColorAmbActive;
}

void CopyColour(CardReader& to, const CardReader& from)
{
    to.ColorAmbActive = from.ColorAmbActive;
}

// The panel takes the sounds only all together.
void WriteSounds(TXmlParser* parser, TBuffer* buffer, const CardReader& reader)
{
    // Writes one sound as an element with a single frequency child, the form in which the sound
    // rows read it back.
    const auto sound = [&](std::uint16_t token, std::uint16_t frequency)
    {
        parser->BeginElement(buffer, token, nullptr, false);
        parser->AddElement(buffer, XML_XML_FREQUENCY, TXmlPut::UnsignedDecimal, frequency);
        parser->EndElement(buffer, token);
    };
    // The list has a single entry for writing, under the token of the first sound, and it stands
    // for all four. A sound added to the record must be written here too.
    sound(XML_SND_COMM_FAIL, reader.SndCommFail);
    sound(XML_XML_SND_BEEP_CMD, reader.SndBeepCmd);
    sound(XML_XML_SND_KEY, reader.SndKey);
    sound(XML_XML_SND_CARD, reader.SndCard);
}

// The fields of a card reader, in the order they are written; the colour and the sounds are written as
// elements of their own and read by their nested rows. The terminal number is copied but not compared: a
// reader is the same wherever it is wired.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_TYPE, 0x1, &CardReader::Type},
    {XML_TERMINAL_NR, 0x10, &CardReader::TerminalNr, FIELD_ALL | FIELD_NOT_COMPARED},
    {XML_OPTIONS, 0x4, &CardReader::Options},
    {XML_DEVICES, 0x2, T_ReferenceField{VYN_CLASS_MODULE}},
    {XML_COLOR_AMB_ACTIVE, 0x40000, T_CustomField<CardReader>{WriteColour, nullptr, SameColour, CopyColour},
     FIELD_WRITTEN},
    {XML_SND_COMM_FAIL, fieldAlways, T_CustomField<CardReader>{WriteSounds, nullptr}, FIELD_WRITTEN},
    {XML_AREAS, 0x20, T_ReferenceField{VYN_CLASS_AREA}},
    {XML_BLANK_DELAY, 0x40, &CardReader::BlankDelay},
    {XML_NONE, 0, &CardReader::SndCommFail},
    {XML_NONE, 0, &CardReader::SndBeepCmd},
    {XML_NONE, 0, &CardReader::SndKey},
    {XML_NONE, 0, &CardReader::SndCard},
};

TVynCardReader* Reader(T_XmlInstance* instance, T_XmlElement* element, bool final)
{
    // Yields the reader only on the final call for an element; on the earlier calls the setters
    // get null and store nothing.
    return instance && element && final ? XmlInstanceAs<TVynCardReader>(instance->instance) : nullptr;
}

// Does the work of the four sound setters; the pointer to member says which frequency is stored.
std::uint16_t ReadSound(T_XmlInstance* instance, T_XmlElement* element, bool final,
                        std::uint16_t TVynCardReaderData::*frequency)
{
    if (TVynCardReader* reader = Reader(instance, element, final))
    {
        // An element that yields no number leaves the frequency as it was. The field has 16 bits,
        // so larger values lose their upper bits: 65537 would be stored as 1.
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
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynCardReaderData::Assign(const TVynData* other)
{
    // The colour is copied through CopyColour and the sounds through their XML_NONE entries, since
    // the entries that write them copy nothing themselves.
    return AssignRecord(static_cast<TVynCardReaderData&>(*this), other, TFields(fields));
}

TVynCardReader::TVynCardReader(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_CARD_READER, type)
{
    writer.Enter();
}

TVynCardReader::~TVynCardReader()
{
    // Balances the constructor's Enter, once per object.
    writer.Leave();
}

void TVynCardReader::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynCardReader::ReadCardReaderElement(T_XmlInstance* instance, T_XmlElement* element,
                                                    bool subBranch, bool final)
{
    // The list also has the colour and the first sound, but marked FIELD_WRITTEN, so they are not
    // read on this path; their nested rows lead to the setters below.
    return ReadFieldElement<TVynCardReader>(instance, element, subBranch, final, TFields(fields));
}

std::uint16_t TVynCardReader::ReadCardReaderColour(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                   bool final)
{
    TVynCardReader* reader = Reader(instance, element, final);
    // The value is asked for only when there is a reader, because Reader has then found instance
    // and element to be non-null. The switch below relies on that when it reads the token.
    const auto value = reader ? ElementNumber(instance, element) : std::nullopt;
    if (!value)
        return 0;
    // Keeps the low eight bits: 254 stays 254, while 256 becomes 0.
    const auto byte = static_cast<std::uint8_t>(*value);
    // The three colour rows share this setter, so the token decides which component is set; the
    // other two keep their values.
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
