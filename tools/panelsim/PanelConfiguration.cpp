/*
 * Writes a configuration database as one XML document, reads such documents back, and compares two
 * databases. Writing follows KindOrderTable and puts the optional number lists last. Reading is
 * driven by tables of element rows that TPanelConfigurationReader builds once: the parser calls
 * ReadEntity or ReadNumber for the elements it meets, and these fill the database and the number
 * arrays held by reference. The file functions wrap the same two paths, with the whole document in
 * memory.
 */
#include "tools/panelsim/PanelConfiguration.h"

#include "kov/runtime/FileReplacement.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/XmlVocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace KovLibrary;

// The element's data holds the attributes followed by the content: from id="3" 555 the id is 3 and
// the text, after the closing quote and with leading spaces removed, is 555. On false, id and text
// keep their old values.
bool ReadNumberElement(const T_XmlElement* element, unsigned& id, std::string& text)
{
    if (!element || !element->data)
        return false;
    const std::string data(element->data, element->length);
    const std::size_t open = data.find("id=\"");
    const std::size_t close = open == std::string::npos ? open : data.find('"', open + 4);
    if (close == std::string::npos)
        return false;
    const unsigned long number = std::strtoul(data.c_str() + open + 4, nullptr, 10);
    if (number > 7)
        return false;
    id = static_cast<unsigned>(number);
    text = data.substr(close + 1);
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return true;
}

std::string EscapedText(const std::string& text)
{
    // The text is passed as a C string, so it ends at its first zero byte.
    TBuffer buffer(128);
    TXmlParser::EncodeData(&buffer, text.c_str());
    return buffer.Len() ? std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len())
                        : std::string();
}

void WriteEntityElement(TXmlParser& writer, TBuffer& buffer, const TVynEntity& entity)
{
    // Large enough for two ten-digit numbers with their names and quotes, 33 characters and the
    // terminator.
    char attributes[48];
    // A type of 0 is left out; FindOrMake turns an empty type text back into 0.
    if (entity.Type() != 0)
        std::snprintf(attributes, sizeof attributes, "type=\"%u\" id=\"%u\"", entity.Type(), entity.Index());
    else
        std::snprintf(attributes, sizeof attributes, "id=\"%u\"", entity.Index());
    writer.BeginElement(&buffer, ElementToken(entity.Kind()), attributes, false);
    entity.WriteXml(&buffer, 0);
    writer.EndElement(&buffer, ElementToken(entity.Kind()));
}

namespace
{
void WriteNumbers(TXmlParser& writer, TBuffer& buffer, std::uint16_t listToken, std::uint16_t token,
                  const std::array<std::string, 8>& numbers)
{
    // Eight empty numbers write nothing at all, not even an empty list element.
    if (std::all_of(numbers.begin(), numbers.end(), [](const std::string& number) { return number.empty(); }))
        return;
    writer.BeginElement(&buffer, listToken, nullptr, false);
    for (unsigned id = 0; id < numbers.size(); ++id)
    {
        if (numbers[id].empty())
            continue;
        // The id is the slot in the array, so gaps survive: with only slot 2 filled, the list
        // holds a single element with id 2.
        const std::string attributes = "id=\"" + std::to_string(id) + "\"";
        writer.BeginElement(&buffer, token, attributes.c_str(), false);
        TXmlParser::EncodeData(&buffer, numbers[id].c_str());
        writer.EndElement(&buffer, token);
    }
    writer.EndElement(&buffer, listToken);
}

// Raw control characters only come from texts: written as references they read back.
std::string ControlsAsReferences(std::string document)
{
    // Without the cast, bytes from 128 up would be negative where char is signed, and would be
    // taken for control characters.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 32; };
    if (std::none_of(document.begin(), document.end(), control))
        return document;
    std::string written;
    written.reserve(document.size() + 64);
    for (const char c : document)
    {
        // A tab becomes &#9; and a line feed &#10;.
        if (control(c))
            written += "&#" + std::to_string(static_cast<unsigned>(static_cast<unsigned char>(c))) + ";";
        else
            written += c;
    }
    return written;
}
} // namespace

std::string WritePanelConfiguration(const TVynDB& configuration, const T_PanelNumbers* numbers)
{
    // This client has no element rows, because the parser object is used only for writing and
    // needs just the keywords.
    T_XmlClient client{nullptr, XmlKeywords, nullptr};
    TXmlParser writer(&client);
    TBuffer buffer(65535);
    writer.BeginElement(&buffer, XML_CONFIGURATION, nullptr, false);
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        const TVynList* list = configuration.GetList(static_cast<T_VynClass>(row->kind));
        // A class without entities leaves no trace in the document, not even its list element.
        if (!list || !list->First())
            continue;
        // The wrapper is written only when the class has a list token of its own. The reader
        // accepts entities with or without it, so changing inList for a kind does not make older
        // documents unreadable.
        const bool inList =
            row->inList && ListToken(row->kind) && ListToken(row->kind) != ElementToken(row->kind);
        if (inList)
            writer.BeginElement(&buffer, ListToken(row->kind), nullptr, false);
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
            WriteEntityElement(writer, buffer, *entity);
        if (inList)
            writer.EndElement(&buffer, ListToken(row->kind));
    }
    if (numbers)
    {
        WriteNumbers(writer, buffer, XML_MSN_LIST, XML_MSN, numbers->msn);
        WriteNumbers(writer, buffer, XML_CLIP_LIST, XML_CLIP, numbers->clip);
    }
    writer.EndElement(&buffer, XML_CONFIGURATION);
    return ControlsAsReferences(std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len()));
}

std::vector<_xmlFnc> TPanelConfigurationReader::EntityRows(XmlElementHandler handler)
{
    std::vector<_xmlFnc> rows;
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        // A throwaway entity of type 0 and number 1 shows whether the class can be created at all;
        // classes that cannot get no row.
        const std::unique_ptr<TVynEntity> probe(TVynEntity::Create(static_cast<T_VynClass>(cls), 0, 1));
        if (probe && ElementToken(cls))
            rows.push_back({ElementToken(cls), nullptr, handler,
                            TVynEntity::ElementTable(static_cast<T_VynClass>(cls)), true});
    }
    // A row with token 0 ends each table, as the parser receives only a pointer and no length.
    rows.push_back({0, nullptr, nullptr, nullptr, false});
    return rows;
}

TPanelConfigurationReader::TPanelConfigurationReader(TVynDB& configuration, T_PanelNumbers* numbers)
    : TBaseClass("TPanelConfigurationReader"), m_configuration(configuration), m_numbers(numbers)
{
    m_numberRows = {{XML_MSN, nullptr, ReadNumber, nullptr, false},
                    {XML_CLIP, nullptr, ReadNumber, nullptr, false},
                    {0, nullptr, nullptr, nullptr, false}};
    // The list rows below point into this vector's storage, so it must not change once they are
    // built.
    m_entityRows = EntityRows(ReadEntity);
    // Bare entities stand beside the list elements, which hold the same rows.
    m_listRows = m_entityRows;
    // Drops the copied end row, which would otherwise hide the rows added after it; a new one is
    // added last.
    m_listRows.pop_back();
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        const std::uint16_t list = ListToken(cls);
        if (list && list != ElementToken(cls))
            m_listRows.push_back({list, nullptr, nullptr, m_entityRows.data(), false});
    }
    m_listRows.push_back({XML_MSN_LIST, nullptr, nullptr, m_numberRows.data(), false});
    m_listRows.push_back({XML_CLIP_LIST, nullptr, nullptr, m_numberRows.data(), false});
    m_listRows.push_back({0, nullptr, nullptr, nullptr, false});
    // The pointer to the list rows is taken only after their last push_back, since growing the
    // vector may move them. These pointers into the object's own members are also why the reader
    // cannot be copied.
    m_rootRows = {{{XML_CONFIGURATION, nullptr, nullptr, m_listRows.data(), false},
                   {0, nullptr, nullptr, nullptr, false}}};
    m_client = {m_rootRows.data(), XmlKeywords, XmlInstance(this)};
    m_parser = std::make_unique<TXmlParser>(&m_client);
    HideSecrets(*m_parser);
}

bool TPanelConfigurationReader::Read(const std::string& text)
{
    bool accepted = true;
    // AnalyseData takes its length as an unsigned short, so 70000 bytes go in as 65535 and 4465.
    // The one parser carries its state from piece to piece, and a cut may fall inside an element.
    for (std::size_t at = 0; at < text.size(); at += 65535)
    {
        const std::size_t n = std::min<std::size_t>(65535, text.size() - at);
        // The call stands before && accepted, so later pieces are still parsed after a rejected
        // one, while the result stays false. Empty text makes no call and returns true.
        accepted = m_parser->AnalyseData(text.data() + at, static_cast<unsigned short>(n)) && accepted;
    }
    return accepted;
}

TVynEntity* TPanelConfigurationReader::FindOrMake(TVynDB& configuration, T_XmlInstance* instance,
                                                  T_XmlElement* element)
{
    const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID);
    const std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
    const std::string type = XmlAttributeText(instance, element, XML_ATTR_TYPE);
    const auto cls = static_cast<T_VynClass>(ClassOfToken(element->token));
    // An id that is missing or does not start with a number reads as 0 and is refused here too.
    if (number == 0 || cls == VYN_CLASS_NONE || cls >= VYN_CLASS_COUNT)
        return nullptr;
    TVynList* list = configuration.GetOrCreateList(cls);
    // An entity already there is returned as it is, whatever type the element gives; the type
    // counts only when one is made. Reading a second document therefore updates entities instead
    // of doubling them.
    if (TVynEntity* entity = list->Get(number))
        return entity;
    TVynEntity* entity =
        TVynEntity::Create(cls, static_cast<std::uint8_t>(std::strtoul(type.c_str(), nullptr, 10)), number);
    if (!entity)
        return nullptr;
    entity->SetSynced(1);
    // The list owns the entity only once Add succeeds; until then it must be deleted here.
    if (!list->Add(entity))
    {
        delete entity;
        return nullptr;
    }
    return entity;
}

std::uint16_t TPanelConfigurationReader::ReadEntity(T_XmlInstance* instance, T_XmlElement* element,
                                                    bool subBranch, bool final)
{
    auto* reader = XmlInstanceAs<TPanelConfigurationReader>(instance->instance);
    // A call with both subBranch and final set makes no entity; it only takes the previous one
    // away from the children's level.
    if (!reader || (subBranch && final))
    {
        instance->childInstance = nullptr;
        return 0;
    }
    TVynEntity* entity = FindOrMake(reader->m_configuration, instance, element);
    // Only an element with children hands them the entity: the level's instance must not
    // stay on it for the siblings' children.
    instance->childInstance = entity && subBranch ? XmlInstance(entity) : nullptr;
    if (!entity && subBranch)
        instance->parser->FindParser(0);
    return 0;
}

std::uint16_t TPanelConfigurationReader::ReadNumber(T_XmlInstance* instance, T_XmlElement* element, bool,
                                                    bool)
{
    auto* reader = XmlInstanceAs<TPanelConfigurationReader>(instance->instance);
    unsigned id = 0;
    std::string text;
    // One handler serves both lists, and the token picks the array. The id is at most 7 here, so
    // it fits the eight slots. Without numbers to fill the elements are passed over, and a
    // repeated id keeps the last text.
    if (reader && reader->m_numbers && ReadNumberElement(element, id, text))
        (element->token == XML_MSN ? reader->m_numbers->msn : reader->m_numbers->clip)[id] = text;
    return 0;
}

bool ReadPanelConfigurationFile(TVynDB& configuration, const std::string& path, T_PanelNumbers* numbers)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::stringstream text;
    text << file.rdbuf();
    TPanelConfigurationReader reader(configuration, numbers);
    // Entities read before a rejected piece stay in the configuration, so after false the caller
    // may hold a partly filled one.
    return reader.Read(text.str());
}

bool WritePanelConfigurationFile(const TVynDB& configuration, const std::string& path)
{
    // No numbers are passed, so this file has no MSN or CLIP lists. A caller that wants them kept
    // writes the document itself and uses the other overload.
    return WritePanelConfigurationFile(WritePanelConfiguration(configuration), path);
}

bool WritePanelConfigurationFile(const std::string& document, const std::string& path)
{
    // The file holds user codes in the clear: the replacement is private to the user.
    TFileReplacement file(path);
    // Commit is reached only after the whole document was written, so a failed write never
    // replaces the old file.
    return file.Write(document.data(), document.size()) && file.Commit();
}

bool SameConfiguration(const TVynDB& a, const TVynDB& b, std::string* difference)
{
    // Returns false in every case, so that a caller can describe the difference and leave in one
    // statement.
    auto differ = [&](const std::string& text)
    {
        if (difference)
            *difference = text;
        return false;
    };
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        // A list that was never created counts the same as an empty one.
        const TVynList* left = a.GetList(static_cast<T_VynClass>(cls));
        const TVynList* right = b.GetList(static_cast<T_VynClass>(cls));
        const TVynEntity* x = left ? left->First() : nullptr;
        const TVynEntity* y = right ? right->First() : nullptr;
        // Both lists are walked in step, so their order matters. Numbers are compared before
        // contents: with 1, 2, 4 against 1, 3, 4 in class 5 the text is "class 5: number 2 against
        // 3".
        for (; x && y; x = x->Next(), y = y->Next())
        {
            if (x->Index() != y->Index())
                return differ("class " + std::to_string(cls) + ": number " + std::to_string(x->Index()) +
                              " against " + std::to_string(y->Index()));
            if (*x != *y)
            {
                std::string one;
                std::string two;
                x->Print(one, 0);
                y->Print(two, 0);
                return differ("class " + std::to_string(cls) + " number " + std::to_string(x->Index()) +
                              ":\n" + one + "\n---\n" + two);
            }
        }
        // One list ended before the other: x still set means the first configuration has more
        // entities of this class.
        if (x || y)
            return differ("class " + std::to_string(cls) + ": " + (x ? "more" : "fewer") +
                          " entities in the first");
    }
    return true;
}
