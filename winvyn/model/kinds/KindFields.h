#pragma once
// Small helpers the records of the system, PAC, communication-path and server kinds share:
// fixed text buffers and the element values that ElementNumber and ElementText do not read.

#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

// Keeps the first N - 1 characters and clears the rest of the buffer, so buffers compare
// byte for byte; null empties it.
template <std::size_t N> void SetFixedText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    if (text)
        std::memcpy(field, text, strnlen(text, N - 1));
}

// The value of an element whose row reads Bool; none when there is none.
inline std::optional<bool> ElementBool(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return std::nullopt;
    const std::unique_ptr<bool> value(static_cast<bool*>(instance->parser->GetElementData(element)));
    if (!value)
        return std::nullopt;
    return *value;
}

// Stores the four bytes of an element whose row reads Ip; false (field unchanged) when the
// element holds no address.
inline bool ReadElementIp(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                          std::uint8_t (&field)[4])
{
    if (!instance || !instance->parser || !element)
        return false;
    const std::unique_ptr<unsigned char[]> value(
        static_cast<unsigned char*>(instance->parser->GetElementData(element)));
    if (!value)
        return false;
    std::memcpy(field, value.get(), sizeof field);
    return true;
}

// An 8-bit field of a record with its element and its mask bit (0 where it has none).
template <typename Record> struct T_ByteField
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint8_t Record::*field;
};

template <typename Record>
bool SameByteFields(const Record& a, const Record& b, std::span<const T_ByteField<Record>> fields)
{
    for (const T_ByteField<Record>& field : fields)
    {
        if (a.*field.field != b.*field.field)
            return false;
    }
    return true;
}

template <typename Record>
void CopyByteFields(Record& to, const Record& from, std::span<const T_ByteField<Record>> fields)
{
    for (const T_ByteField<Record>& field : fields)
        to.*field.field = from.*field.field;
}

// The field of the element; null when none.
template <typename Record>
const T_ByteField<Record>* FindByteField(std::span<const T_ByteField<Record>> fields, std::uint16_t token)
{
    for (const T_ByteField<Record>& field : fields)
    {
        if (field.token != 0 && field.token == token)
            return &field;
    }
    return nullptr;
}

// Each field the mask selects as an unsigned decimal element, in the given order.
template <typename Record>
void WriteByteFields(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer, std::int32_t mask,
                     const Record& record, std::span<const T_ByteField<Record>> fields)
{
    for (const T_ByteField<Record>& field : fields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::UnsignedDecimal,
                               record.*field.field);
    }
}

// Each field the mask selects as a "%u" report value under its label (TVynData::PrintLabel).
template <typename Record>
void PrintByteFields(std::string& text, std::int32_t mask, const T_KeyedText* labels, const Record& record,
                     std::span<const T_ByteField<Record>> fields)
{
    for (const T_ByteField<Record>& field : fields)
    {
        if (TVynData::PrintLabel(text, mask, labels, field.bit))
            TVynData::AppendFormat(text, "%u", record.*field.field);
    }
}
