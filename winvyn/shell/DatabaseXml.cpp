/*
 * Writes and reads back small pieces of the program database's XML. On the way out, one shared
 * writer puts start tag, escaped text and end tag into the caller's buffer. On the way in, an
 * element's text is copied raw into a string, or a quoted attribute is cut from its start.
 */
#include "winvyn/shell/DatabaseXml.h"

#include "winvyn/model/EntityXml.h"
#include "winvyn/model/XmlVocabulary.h"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace KovLibrary;

TXmlParser& DatabaseWriter()
{
    static T_XmlClient client{nullptr, XmlKeywords, nullptr};
    static TXmlParser writer(&client);
    return writer;
}

void BeginIdElement(TBuffer* buffer, std::uint16_t token, std::uint32_t id)
{
    // The longest id, 4294967295, takes 15 characters and the closing zero.
    char attributes[24];
    std::snprintf(attributes, sizeof attributes, "id=\"%u\"", id);
    DatabaseWriter().BeginElement(buffer, token, attributes, false);
}

void WriteTextElement(TBuffer* buffer, std::uint16_t token, const std::string& text)
{
    TXmlParser& writer = DatabaseWriter();
    writer.BeginElement(buffer, token, nullptr, false);
    TXmlParser::EncodeData(buffer, text.c_str());
    writer.EndElement(buffer, token);
}

void* ReadRawText(const char* text, unsigned short length)
{
    if (!text || length == 0)
        return nullptr;
    auto* copy = new char[length + 1u];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

std::string ElementString(T_XmlInstance* instance, T_XmlElement* element)
{
    // The array form frees with delete[], matching the new[] in ReadRawText.
    const std::unique_ptr<char[]> text = ElementText(instance, element, ReadRawText);
    return text ? std::string(text.get()) : std::string();
}

bool QuotedAttribute(const T_XmlElement* element, const char* name, std::string& value, std::string* rest)
{
    if (!element || !element->data)
        return false;
    const std::string_view data(element->data, element->length);
    std::size_t at = data.find_first_not_of(' ');
    const std::size_t nameLength = std::strlen(name);
    if (at == std::string_view::npos || data.compare(at, nameLength, name) != 0)
        return false;
    at = data.find_first_not_of(' ', at + nameLength);
    if (at == std::string_view::npos || data[at] != '=')
        return false;
    at = data.find_first_not_of(' ', at + 1);
    if (at == std::string_view::npos || data[at] != '"')
        return false;
    // With rest, the first quote after the opening one ends the value, so a="x" b="y" gives x and
    // leaves b="y" with its leading blank; without it, a="x"y" gives x"y.
    const std::size_t close = rest ? data.find('"', at + 1) : data.rfind('"');
    // Without a closing quote, rfind lands on the opening one, so close equals at.
    if (close == std::string_view::npos || close <= at)
        return false;
    value.assign(data.substr(at + 1, close - at - 1));
    if (rest)
        rest->assign(data.substr(close + 1));
    return true;
}
