#pragma once
// The field tables of the entity kinds and the one reader, writer, compare, copy and report
// over them, with the helpers for fixed text buffers and the element values that
// ElementNumber and ElementText do not read.

#include "kov/runtime/DateTime.h"
#include "kov/runtime/Schedule.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynData.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindXml.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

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

// The forms a row of a kind's field table may take besides a plain number.
struct T_NameField
{
};
// A reference list of that class or role code; filled: written as WriteFilledList writes it.
struct T_ReferenceField
{
    std::uint8_t index;
    bool filled{false};
};

// How a fixed text row is compared, written and read.
enum : std::uint8_t
{
    TEXT_BY_TEXT = 0x1,     // compared up to its end, not byte for byte
    TEXT_SECRET = 0x2,      // kept out of the parser's trace (WriteSecretText)
    TEXT_EMPTY_CLEARS = 0x4 // an element without a value empties it
};
// A fixed text buffer of the record.
template <typename Record> struct T_TextField
{
    char* (*buffer)(Record&);
    std::size_t size;
    std::uint8_t form;
};
// The four bytes of an IP address.
template <typename Record> struct T_IpField
{
    std::uint8_t (&(*bytes)(Record&))[4];
};

// A byte holding 0 or 1, written and read as a Bool.
template <typename Record> struct T_BoolField
{
    std::uint8_t Record::*member;
};
// A text of any length; secret keeps it out of the parser's trace (WriteSecretText).
template <typename Record> struct T_StringField
{
    std::string Record::*member;
    bool secret;
};
// A row the kind writes and reads itself, at its place in the table; compared and copied only
// by its own same and copy, where it has them. The record is the kind's entity.
template <typename Record> struct T_CustomField
{
    void (*write)(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer, const Record& record);
    void (*read)(Record& record, KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);
    bool (*same)(const Record& a, const Record& b){nullptr};
    void (*copy)(Record& to, const Record& from){nullptr};
};

// The "DEVICE_ID" row of a kind on the module bus (WriteDeviceId, ReadDeviceId).
template <typename Entity, typename Record> constexpr T_CustomField<Record> DeviceIdField()
{
    return {[](KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer, const Record& record)
            { WriteDeviceId(parser, buffer, &static_cast<const Entity&>(record)); },
            [](Record& record, KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element)
            { ReadDeviceId(&static_cast<Entity&>(record), instance, element); }};
}

// A date and time, written and read as a DateTime value.
template <typename Record> struct T_DateTimeField
{
    KovLibrary::T_DateTime Record::*member;
};

// The date or the time of day of a schedule date: written, read, compared, copied and
// reported as that part alone ("%02u-%02u" month and day, "%02u:%02u" hour and minute).
template <typename Record> struct T_ScheduleDateField
{
    KovLibrary::T_ScheduleDate Record::*member;
    bool time;
};

// The mask bit of a row written whatever the mask.
inline constexpr std::int32_t fieldAlways = -1;

template <typename T> struct T_ArrayMember;
template <typename R, typename E, std::size_t N> struct T_ArrayMember<E (R::*)[N]>
{
    using Record = R;
    static constexpr std::size_t size = N;
};

// The row forms of a fixed text and an address member: FixedText<&TData::Vsn>().
template <auto Member> constexpr auto FixedText(std::uint8_t form = 0)
{
    using R = typename T_ArrayMember<decltype(Member)>::Record;
    return T_TextField<R>{[](R& record) -> char* { return record.*Member; },
                          T_ArrayMember<decltype(Member)>::size, form};
}
// A member of a base class names the record it is read from: IpAddress<&TBase::Ip, TData>().
template <auto Member, typename R = typename T_ArrayMember<decltype(Member)>::Record>
constexpr auto IpAddress()
{
    return T_IpField<R>{[](R& record) -> std::uint8_t(&)[4] { return record.*Member; }};
}

// A member that holds a number: an integer, a bool or a class byte.
template <typename M> inline constexpr bool numberMember = false;
template <typename R, typename T>
inline constexpr bool numberMember<T R::*> = std::is_integral_v<T> || std::is_enum_v<T>;

// What a kind does with a row of its table.
enum : std::uint8_t
{
    FIELD_WRITTEN = 0x1,
    FIELD_READ = 0x2,
    FIELD_ALL = FIELD_WRITTEN | FIELD_READ,
    FIELD_NOT_COMPARED = 0x4,   // IsEqual skips it
    FIELD_NOT_COPIED = 0x8,     // Assign skips it
    FIELD_NOT_REPORTED = 0x10,  // the report skips it
    FIELD_SET_A_ONLY = 0x20,    // written and reported only for ModelSetA panels; read for all
    FIELD_SET_A_COMPARED = 0x40 // compared only for ModelSetA panels
};

// Whether the open location's panel is in ModelSetA, asked once a walk and only when a row
// depends on it.
class TSetAQuestion
{
public:
    bool operator()()
    {
        if (!m_answer)
            m_answer = LocationInModelSet(ModelSetA);
        return *m_answer;
    }

private:
    std::optional<bool> m_answer;
};
// A number row written in hexadecimal and reported with six hexadecimal digits ("%06X").
inline constexpr std::uint8_t FIELD_HEX = 0x80;

// A row of a kind's field table: the element, the mask bit (0 where it has none), what it
// holds (an unsigned number of the member's width or one of the forms above) and whether
// the kind writes and reads it. Tables list a kind's elements in the order it
// writes them; XML_NONE marks fields that are only compared and copied.
template <typename Record> struct T_KindField
{
    std::uint16_t token;
    std::int32_t bit;
    std::variant<std::uint8_t Record::*, std::uint16_t Record::*, std::uint32_t Record::*, T_NameField,
                 T_ReferenceField, T_TextField<Record>, T_IpField<Record>, T_BoolField<Record>,
                 T_StringField<Record>, T_CustomField<Record>, bool Record::*, T_VynClass Record::*,
                 T_DateTimeField<Record>, T_SiaCodes Record::*, T_ScheduleDateField<Record>>
        field;
    std::uint8_t uses{FIELD_ALL};
    // Null where the row is written whenever the mask selects it; else written only when it
    // says so (the panel generation, or another field of the record).
    bool (*writtenWhen)(const Record& record){nullptr};

    // A bool member is a number 0 or 1; any value but 0 reads as 1. A class byte is a number.
    bool IsNumber() const
    {
        return field.index() < 3 || std::holds_alternative<bool Record::*>(field) ||
               std::holds_alternative<T_VynClass Record::*>(field);
    }
    std::uint32_t Value(const Record& record) const
    {
        return std::visit(
            [&](auto member) -> std::uint32_t
            {
                if constexpr (numberMember<decltype(member)>)
                    return record.*member;
                else
                    return 0;
            },
            field);
    }
    void Store(Record& record, std::uint32_t value) const
    {
        std::visit(
            [&](auto member)
            {
                if constexpr (numberMember<decltype(member)>)
                    record.*member = static_cast<std::remove_reference_t<decltype(record.*member)>>(value);
            },
            field);
    }
};

// Every row the record holds; the name and references are compared and copied by TVynData
// and the entity.
template <typename Record>
bool SameFields(const Record& a, const Record& b, std::span<const T_KindField<Record>> fields)
{
    TSetAQuestion setA;
    for (const T_KindField<Record>& field : fields)
    {
        if ((field.uses & FIELD_NOT_COMPARED) || ((field.uses & FIELD_SET_A_COMPARED) && !setA()))
            continue;
        if (field.IsNumber() && field.Value(a) != field.Value(b))
            return false;
        if (const auto* text = std::get_if<T_TextField<Record>>(&field.field))
        {
            const char* x = text->buffer(const_cast<Record&>(a));
            const char* y = text->buffer(const_cast<Record&>(b));
            if ((text->form & TEXT_BY_TEXT) ? std::strcmp(x, y) != 0 : std::memcmp(x, y, text->size) != 0)
                return false;
        }
        if (const auto* flag = std::get_if<T_BoolField<Record>>(&field.field))
        {
            if (a.*flag->member != b.*flag->member)
                return false;
        }
        if (const auto* string = std::get_if<T_StringField<Record>>(&field.field))
        {
            if (a.*string->member != b.*string->member)
                return false;
        }
        if (const auto* ip = std::get_if<T_IpField<Record>>(&field.field))
        {
            if (std::memcmp(ip->bytes(const_cast<Record&>(a)), ip->bytes(const_cast<Record&>(b)), 4) != 0)
                return false;
        }
        if (const auto* date = std::get_if<T_DateTimeField<Record>>(&field.field))
        {
            if (!(a.*date->member == b.*date->member))
                return false;
        }
        if (const auto* codes = std::get_if<T_SiaCodes Record::*>(&field.field))
        {
            if (!(a.*(*codes) == b.*(*codes)))
                return false;
        }
        if (const auto* date = std::get_if<T_ScheduleDateField<Record>>(&field.field))
        {
            const KovLibrary::T_ScheduleDate& x = a.*date->member;
            const KovLibrary::T_ScheduleDate& y = b.*date->member;
            if (date->time ? x.time != y.time : x.date != y.date)
                return false;
        }
        if (const auto* custom = std::get_if<T_CustomField<Record>>(&field.field))
        {
            if (custom->same && !custom->same(a, b))
                return false;
        }
    }
    return true;
}

template <typename Record>
void CopyFields(Record& to, const Record& from, std::span<const T_KindField<Record>> fields)
{
    for (const T_KindField<Record>& field : fields)
    {
        if (field.uses & FIELD_NOT_COPIED)
            continue;
        if (field.IsNumber())
            field.Store(to, field.Value(from));
        else if (const auto* text = std::get_if<T_TextField<Record>>(&field.field))
            std::memcpy(text->buffer(to), text->buffer(const_cast<Record&>(from)), text->size);
        else if (const auto* ip = std::get_if<T_IpField<Record>>(&field.field))
            std::memcpy(ip->bytes(to), ip->bytes(const_cast<Record&>(from)), 4);
        else if (const auto* flag = std::get_if<T_BoolField<Record>>(&field.field))
            to.*flag->member = from.*flag->member;
        else if (const auto* string = std::get_if<T_StringField<Record>>(&field.field))
            to.*string->member = from.*string->member;
        else if (const auto* date = std::get_if<T_DateTimeField<Record>>(&field.field))
            to.*date->member = from.*date->member;
        else if (const auto* codes = std::get_if<T_SiaCodes Record::*>(&field.field))
            to.*(*codes) = from.*(*codes);
        else if (const auto* date = std::get_if<T_ScheduleDateField<Record>>(&field.field))
        {
            if (date->time)
                (to.*date->member).time = (from.*date->member).time;
            else
                (to.*date->member).date = (from.*date->member).date;
        }
        else if (const auto* custom = std::get_if<T_CustomField<Record>>(&field.field);
                 custom && custom->copy)
            custom->copy(to, from);
    }
}

// A kind's IsEqual and Assign over its table, after TVynData's (or the base record's).
template <typename Base = TVynData, typename Record>
bool EqualRecords(const Record& record, const TVynData* other, std::span<const T_KindField<Record>> fields)
{
    const auto* same = dynamic_cast<const Record*>(other);
    return same && record.Base::IsEqual(other) && SameFields(record, *same, fields);
}
template <typename Base = TVynData, typename Record>
bool AssignRecord(Record& record, const TVynData* other, std::span<const T_KindField<Record>> fields)
{
    const auto* from = dynamic_cast<const Record*>(other);
    if (!from || !record.Base::Assign(other))
        return false;
    CopyFields(record, *from, fields);
    return true;
}

// The row of the element; null when none.
template <typename Record>
const T_KindField<Record>* FindField(std::span<const T_KindField<Record>> fields, std::uint16_t token)
{
    for (const T_KindField<Record>& field : fields)
    {
        if (field.token != 0 && field.token == token)
            return &field;
    }
    return nullptr;
}

// Each row the mask selects, in the table's order: numbers as unsigned decimals, the name
// under "NAME" and reference lists as WriteConnectionList writes them (source: the entity,
// or only the record where the table holds numbers alone).
template <typename Record, typename Source>
void WriteFields(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer, std::int32_t mask,
                 const Source& source, std::span<const T_KindField<Record>> fields)
{
    const Record& record = source;
    TSetAQuestion setA;
    for (const T_KindField<Record>& field : fields)
    {
        if (field.token == XML_NONE || !(field.uses & FIELD_WRITTEN) ||
            ((field.uses & FIELD_SET_A_ONLY) && !setA()) || (field.writtenWhen && !field.writtenWhen(record)))
            continue;
        if (std::holds_alternative<T_NameField>(field.field))
        {
            if (XmlNameSelected(mask))
                parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::Text, source.Name());
        }
        else if (!XmlFieldSelected(mask, field.bit))
            continue;
        else if (const auto* list = std::get_if<T_ReferenceField>(&field.field))
        {
            if constexpr (std::is_base_of_v<TVynEntity, Source>)
                (list->filled ? WriteFilledList : WriteConnectionList)(parser, buffer, &source, list->index);
        }
        else if (const auto* text = std::get_if<T_TextField<Record>>(&field.field))
            parser->AddElement(buffer, field.token,
                               (text->form & TEXT_SECRET) ? WriteSecretText : KovLibrary::TXmlPut::Text,
                               static_cast<const char*>(text->buffer(const_cast<Record&>(record))));
        else if (const auto* flag = std::get_if<T_BoolField<Record>>(&field.field))
            parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::Bool, record.*flag->member != 0);
        else if (const auto* custom = std::get_if<T_CustomField<Record>>(&field.field))
            custom->write(parser, buffer, record);
        else if (const auto* string = std::get_if<T_StringField<Record>>(&field.field))
            parser->AddElement(buffer, field.token,
                               string->secret ? WriteSecretText : KovLibrary::TXmlPut::Text,
                               (record.*string->member).c_str());
        else if (const auto* ip = std::get_if<T_IpField<Record>>(&field.field))
            parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::Ip,
                               static_cast<const std::uint8_t*>(ip->bytes(const_cast<Record&>(record))));
        else if (const auto* date = std::get_if<T_DateTimeField<Record>>(&field.field))
            parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::DateTime, &(record.*date->member));
        else if (const auto* codes = std::get_if<T_SiaCodes Record::*>(&field.field))
            parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::Text,
                               (record.*(*codes)).Text().c_str());
        else if (const auto* date = std::get_if<T_ScheduleDateField<Record>>(&field.field))
        {
            if (date->time)
                parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::Time,
                                   &(record.*date->member).time);
            else
                parser->AddElement(buffer, field.token, KovLibrary::TXmlPut::Date,
                                   &(record.*date->member).date);
        }
        else
            parser->AddElement(buffer, field.token,
                               (field.uses & FIELD_HEX) ? KovLibrary::TXmlPut::Hex
                                                        : KovLibrary::TXmlPut::UnsignedDecimal,
                               field.Value(record));
    }
}

// The setter of an element table whose rows are all in the kind's field table: reference
// lists at every step, the name and numbers at the element's end. Returns 0.
template <typename Entity, typename Record>
std::uint16_t ReadFieldElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                               bool subBranch, bool final, std::span<const T_KindField<Record>> fields)
{
    auto* entity = instance && element ? XmlInstanceAs<Entity>(instance->instance) : nullptr;
    const T_KindField<Record>* field = nullptr;
    for (const T_KindField<Record>& row : entity ? fields : std::span<const T_KindField<Record>>())
    {
        if (row.token == element->token && (row.uses & FIELD_READ))
        {
            field = &row;
            break;
        }
    }
    if (!field)
        return 0;
    if (const auto* list = std::get_if<T_ReferenceField>(&field->field))
        ReadConnectionList(entity, instance, list->index, subBranch, final);
    else if (!final)
        return 0;
    else if (std::holds_alternative<T_NameField>(field->field))
    {
        if (const auto text = ElementText(instance, element))
            entity->SetName(text.get());
    }
    else if (const auto* text = std::get_if<T_TextField<Record>>(&field->field))
    {
        const auto value = ElementText(instance, element);
        if (value || (text->form & TEXT_EMPTY_CLEARS))
        {
            char* buffer = text->buffer(*entity);
            std::memset(buffer, 0, text->size);
            if (value)
                std::memcpy(buffer, value.get(), strnlen(value.get(), text->size - 1));
        }
    }
    else if (const auto* ip = std::get_if<T_IpField<Record>>(&field->field))
        ReadElementIp(instance, element, ip->bytes(*entity));
    else if (const auto* flag = std::get_if<T_BoolField<Record>>(&field->field))
    {
        if (const auto value = ElementBool(instance, element))
            (*entity).*flag->member = *value ? 1 : 0;
    }
    else if (const auto* custom = std::get_if<T_CustomField<Record>>(&field->field))
        custom->read(*entity, instance, element);
    else if (const auto* string = std::get_if<T_StringField<Record>>(&field->field))
    {
        if (const auto text = ElementText(instance, element))
            (*entity).*string->member = text.get();
    }
    else if (const auto* date = std::get_if<T_DateTimeField<Record>>(&field->field))
    {
        if (const auto value = ElementValue<KovLibrary::T_DateTime>(instance, element))
            (*entity).*date->member = *value;
    }
    else if (const auto* codes = std::get_if<T_SiaCodes Record::*>(&field->field))
        ((*entity).*(*codes)).Set(ElementText(instance, element).get());
    else if (const auto* date = std::get_if<T_ScheduleDateField<Record>>(&field->field))
    {
        KovLibrary::T_ScheduleDate& value = (*entity).*date->member;
        if (!date->time)
        {
            if (const auto read = ElementValue<KovLibrary::T_Date>(instance, element))
                value.date = *read;
        }
        else if (const auto read = ElementValue<KovLibrary::T_Time>(instance, element))
            value.time = *read;
    }
    else if (const auto value = ElementNumber(instance, element))
        field->Store(*entity, *value);
    return 0;
}

// Each number row the mask selects as a "%u" report value under its label
// (TVynData::PrintLabel), or "%06X" for a hexadecimal row, each SIA code row as
// T_SiaCodes::Print shows it and each schedule date row as its date or time.
template <typename Record>
void PrintFields(std::string& text, std::int32_t mask, const T_KeyedText* labels, const Record& record,
                 std::span<const T_KindField<Record>> fields)
{
    TSetAQuestion setA;
    for (const T_KindField<Record>& field : fields)
    {
        const auto* codes = std::get_if<T_SiaCodes Record::*>(&field.field);
        const auto* date = std::get_if<T_ScheduleDateField<Record>>(&field.field);
        if (!(field.IsNumber() || codes || date) || (field.uses & FIELD_NOT_REPORTED) ||
            ((field.uses & FIELD_SET_A_ONLY) && !setA()) ||
            !TVynData::PrintLabel(text, mask, labels, field.bit))
            continue;
        if (codes)
            (record.*(*codes)).Print(text);
        else if (date)
        {
            const KovLibrary::T_ScheduleDate& value = record.*date->member;
            if (date->time)
                TVynData::AppendFormat(text, "%02u:%02u", value.time.hour, value.time.minute);
            else
                TVynData::AppendFormat(text, "%02u-%02u", value.date.month, value.date.day);
        }
        else
            TVynData::AppendFormat(text, (field.uses & FIELD_HEX) ? "%06X" : "%u", field.Value(record));
    }
}
