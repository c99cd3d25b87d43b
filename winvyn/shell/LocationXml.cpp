/*
 * Reads and writes a location's site data as a LOCATION element. Reading is driven by
 * LocationRows, which pairs a child's token with a converter and a reader function; the readers
 * store straight into the private fields of the location that the parse instance carries. A
 * product name, number or flag that cannot be converted leaves its field as it was. Writing puts
 * out the same children in a fixed order, and the configuration is not among them. The MSN and
 * CLIP lists are written with all their slots and matched by id when read back.
 */
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/DatabaseXml.h"
#include "winvyn/shell/Location.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace KovLibrary;

namespace
{
// The value of a block-aligned element: a stored file may have blanks in front of it.
std::string TrimmedFront(const std::string& text)
{
    // Blanks at the end stay: "  12 " becomes "12 ". A text of blanks alone has no start, and
    // substr would throw for npos, so it gives an empty string.
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Returns -1 for a name the table does not hold, which Product takes as a reason to leave the
// location's code alone.
std::int16_t ProductCodeOf(const std::string& name)
{
    // Exact names of the rows after the "invalid" row; the first row of a name wins.
    for (unsigned row = 1; row < modelTableRows && ModelTable[row].name; ++row)
    {
        if (name == ModelTable[row].name)
            return ModelTable[row].code;
    }
    return -1;
}

// Writes every slot, an empty one as a closed element with just its id, so that the position of a
// number in the list never depends on the slots before it.
void WriteNumberedList(TBuffer* buffer, std::uint16_t listToken, std::uint16_t token,
                       const std::array<std::string, TLocation::isdnNumbers>& texts)
{
    TXmlParser& writer = DatabaseWriter();
    writer.BeginElement(buffer, listToken, nullptr, false);
    for (unsigned i = 0; i < texts.size(); ++i)
    {
        // The longest text, id = "7", is 8 characters and a terminator, well within the 24.
        char attributes[24];
        std::snprintf(attributes, sizeof attributes, "id = \"%u\"", i);
        if (texts[i].empty())
        {
            writer.BeginElement(buffer, token, attributes, true);
            continue;
        }
        writer.BeginElement(buffer, token, attributes, false);
        TXmlParser::EncodeData(buffer, texts[i].c_str());
        writer.EndElement(buffer, token);
    }
    writer.EndElement(buffer, listToken);
}
} // namespace

// The readers of the location's elements; the instance is the location.
struct TLocationReader
{
    // The pointer comes through void*, so a TLocation* must have been stored. A TVynLocation* to
    // the same object can hold another address and would give a wrong location here.
    static TLocation* Of(T_XmlInstance* instance) { return static_cast<TLocation*>(instance->instance); }

    // One reader serves the six plain texts and tells them apart by token. The text is kept with
    // its leading blanks, unlike the product name and the numbered entries.
    static std::uint16_t Text(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        TLocation* location = Of(instance);
        std::string text = ElementString(instance, element);
        switch (element->token)
        {
        case XML_NAME:
            location->m_name = std::move(text);
            break;
        case XML_TEXT:
            location->m_text = std::move(text);
            break;
        case XML_IP_ADDRESS:
            location->m_ip = std::move(text);
            break;
        case XML_MAC_ADDRESS:
            location->m_mac = std::move(text);
            break;
        case XML_KEY:
            location->m_key = std::move(text);
            break;
        case XML_ISDN_ADDRESS:
            location->m_isdn = std::move(text);
            break;
        default:
            break;
        }
        return 0;
    }

    // An unknown name keeps the code the location already had, so a file with a model this table
    // lacks does not reset the product.
    static std::uint16_t Product(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        const std::int16_t code = ProductCodeOf(TrimmedFront(ElementString(instance, element)));
        if (code >= 0)
            Of(instance)->m_productCode = code;
        return 0;
    }

    static std::uint16_t Version(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        Of(instance)->m_version = ReadProductVersion(ElementString(instance, element).c_str());
        return 0;
    }

    static std::uint16_t Range(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        // An empty optional means there was no usable number; the range then stays.
        if (const std::optional<std::uint32_t> range = ElementNumber(instance, element))
            Of(instance)->m_versionRange = *range;
        return 0;
    }

    static std::uint16_t Rms(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        // The bool is handed over on the heap and has to be deleted here, which the unique_ptr
        // does on both paths. Null means no value and keeps the flag.
        const std::unique_ptr<bool> value(static_cast<bool*>(instance->parser->GetElementData(element)));
        if (value)
            Of(instance)->m_rms = *value;
        return 0;
    }

    static std::uint16_t Naw(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
    {
        // The contact record has its own reader, working on the location's member in place; the
        // flags go through unchanged so that it can tell the stages of the element apart.
        return ReadNawElement(instance, &Of(instance)->m_naw, subBranch, final);
    }

    // The list element hands its children the location; each child picks its entry by id.
    static std::uint16_t List(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
    {
        // Set before the children are read, because Numbered finds its location there; at the
        // closing call nothing is left to hand down.
        if (subBranch && !final)
            instance->childInstance = instance->instance;
        return 0;
    }

    static std::uint16_t Numbered(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        std::string id;
        std::string rest;
        // Only digits pass, since strtoul alone would also take " 3", "+3" or "3x" as 3. An entry
        // without such an id is passed over.
        if (!QuotedAttribute(element, "id", id, &rest) || id.empty() ||
            id.find_first_not_of("0123456789") != id.npos)
            return 0;
        const unsigned long index = std::strtoul(id.c_str(), nullptr, 10);
        // A digit string too long for the type comes back from strtoul as its largest value, so
        // this test drops it as well.
        if (index >= TLocation::isdnNumbers)
            return 0;
        // Both lists use this reader, so the token decides which array gets the text. With a
        // repeated id the later entry replaces the earlier one.
        auto& texts = element->token == XML_MSN ? Of(instance)->m_msn : Of(instance)->m_clip;
        texts[index] = TrimmedFront(rest);
        return 0;
    }
};

namespace
{
// clang-format off
constexpr _xmlFnc msnRows[] = {
    {XML_MSN, nullptr, TLocationReader::Numbered, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
constexpr _xmlFnc clipRows[] = {
    {XML_CLIP, nullptr, TLocationReader::Numbered, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
} // namespace

// The columns used here are token, converter, reader and child rows. Rows with child rows have no
// converter: their readers pass the location, or its contact record, down. Token 0 ends the table.
constinit const _xmlFnc LocationRows[] = {
    {XML_NAME, ReadRawText, TLocationReader::Text, nullptr, false},
    {XML_TEXT, ReadRawText, TLocationReader::Text, nullptr, false},
    {XML_IP_ADDRESS, ReadRawText, TLocationReader::Text, nullptr, false},
    {XML_MAC_ADDRESS, ReadRawText, TLocationReader::Text, nullptr, false},
    {XML_KEY, ReadRawText, TLocationReader::Text, nullptr, false},
    {XML_ISDN_ADDRESS, ReadRawText, TLocationReader::Text, nullptr, false},
    {XML_PRODUCT, ReadRawText, TLocationReader::Product, nullptr, false},
    {XML_VERSION, ReadRawText, TLocationReader::Version, nullptr, false},
    {XML_VERSION_RANGE, TXmlGet::UnsignedDecimal, TLocationReader::Range, nullptr, false},
    {XML_RMS_LOCATION, TXmlGet::Bool, TLocationReader::Rms, nullptr, false},
    {XML_NAW, nullptr, TLocationReader::Naw, NawRows, false},
    {XML_MSN_LIST, nullptr, TLocationReader::List, msnRows, false},
    {XML_CLIP_LIST, nullptr, TLocationReader::List, clipRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

void TLocation::WriteXml(TBuffer* buffer) const
{
    TXmlParser& writer = DatabaseWriter();
    BeginIdElement(buffer, XML_LOCATION, Index());
    WriteTextElement(buffer, XML_NAME, m_name);
    WriteTextElement(buffer, XML_IP_ADDRESS, m_ip);
    WriteTextElement(buffer, XML_ISDN_ADDRESS, m_isdn);
    WriteTextElement(buffer, XML_TEXT, m_text);
    WriteTextElement(buffer, XML_KEY, m_key);
    // The product is stored by name, not by code. Codes that share a name therefore read back as
    // the code of the first such row in ModelTable.
    WriteTextElement(buffer, XML_PRODUCT, ModelName(m_productCode));
    writer.AddElement(buffer, XML_VERSION_RANGE, TXmlPut::UnsignedDecimal, m_versionRange);
    WriteTextElement(buffer, XML_MAC_ADDRESS, m_mac);
    writer.AddElement(buffer, XML_RMS_LOCATION, TXmlPut::Bool, m_rms);
    // Only major and minor are stored; the rest of the version is lost over a write and a read.
    WriteTextElement(buffer, XML_VERSION, ProductVersionText(m_version.major, m_version.minor));
    WriteNumberedList(buffer, XML_MSN_LIST, XML_MSN, m_msn);
    WriteNumberedList(buffer, XML_CLIP_LIST, XML_CLIP, m_clip);
    m_naw.WriteXml(buffer);
    writer.EndElement(buffer, XML_LOCATION);
}
