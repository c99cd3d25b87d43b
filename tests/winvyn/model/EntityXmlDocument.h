#pragma once
// A configuration document for the model's tests and benchmarks, shaped as the shell's:
// <CONFIGURATION>, then every class of the kind order that has an XML form inside its list
// element (or bare, for the classes the kind order keeps out of lists), each entity as its
// element with the id attribute (and the type attribute when its type is not 0) around what
// WriteXml writes.
// The reader finds or makes each entity in the configuration (synced, like a download) and
// hangs the class's element table under its element, with execute on the entity rows.

#include "kov/runtime/Buffer.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/XmlVocabulary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace EntityXmlDocument
{
using namespace KovLibrary;

// The classes with an XML form, in the kind order.
inline std::vector<T_VynClass> Classes()
{
    std::vector<T_VynClass> classes;
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        const auto cls = static_cast<T_VynClass>(row->kind);
        if (TVynEntity::ElementTable(cls))
            classes.push_back(cls);
    }
    return classes;
}

// Whether the kind order keeps the class's entities inside its list element.
inline bool InList(T_VynClass cls)
{
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        if (row->kind == cls)
            return row->inList != 0;
    }
    return true;
}

// A document of other classes (the log entries' LOGBUFFER) is written and read by naming them.
inline void Write(const TVynDB& db, TBuffer& buffer, std::int32_t mask = 0,
                  const std::vector<T_VynClass>& classes = Classes())
{
    T_XmlClient client{nullptr, XmlKeywords, nullptr};
    TXmlParser writer(&client);
    writer.BeginElement(&buffer, XML_CONFIGURATION, nullptr, false);
    for (T_VynClass cls : classes)
    {
        const TVynList* list = db.GetList(cls);
        if (!list || !list->First())
            continue;
        const bool inList = InList(cls);
        if (inList)
            writer.BeginElement(&buffer, ListToken(cls), nullptr, false);
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            char id[32];
            if (entity->Type() != 0)
                std::snprintf(id, sizeof id, "type=\"%u\" id=\"%u\"", entity->Type(), entity->Index());
            else
                std::snprintf(id, sizeof id, "id=\"%u\"", entity->Index());
            writer.BeginElement(&buffer, ElementToken(cls), id, false);
            entity->WriteXml(&buffer, mask);
            writer.EndElement(&buffer, ElementToken(cls));
        }
        if (inList)
            writer.EndElement(&buffer, ListToken(cls));
    }
    writer.EndElement(&buffer, XML_CONFIGURATION);
}

inline std::string Write(const TVynDB& db, std::int32_t mask = 0,
                         const std::vector<T_VynClass>& classes = Classes())
{
    TBuffer buffer(65535);
    Write(db, buffer, mask, classes);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

class TReader
{
public:
    explicit TReader(TVynDB& db, const std::vector<T_VynClass>& classes = Classes())
    {
        m_entityRows.reserve(classes.size());
        for (T_VynClass cls : classes)
        {
            const _xmlFnc entityRow{ElementToken(cls), nullptr, ReadEntity, TVynEntity::ElementTable(cls),
                                    true};
            if (!InList(cls))
            {
                m_listRows.push_back(entityRow);
                continue;
            }
            m_entityRows.push_back({{entityRow, {0, nullptr, nullptr, nullptr, false}}});
            m_listRows.push_back({ListToken(cls), nullptr, nullptr, m_entityRows.back().data(), false});
        }
        m_listRows.push_back({0, nullptr, nullptr, nullptr, false});
        m_rootRows = {{{XML_CONFIGURATION, nullptr, nullptr, m_listRows.data(), false},
                       {0, nullptr, nullptr, nullptr, false}}};
        m_client = {m_rootRows.data(), XmlKeywords, XmlInstance(&db)};
        m_parser = std::make_unique<TXmlParser>(&m_client);
        HideSecrets(*m_parser);
    }

    // Feeds the text in pieces of at most piece bytes; false when the parser rejected it.
    bool Read(const std::string& text, std::size_t piece = 65535)
    {
        bool accepted = true;
        for (std::size_t at = 0; at < text.size(); at += piece)
        {
            const std::size_t n = std::min(piece, text.size() - at);
            accepted = m_parser->AnalyseData(text.data() + at, static_cast<unsigned short>(n)) && accepted;
        }
        return accepted;
    }

    TXmlParser& Parser() { return *m_parser; }

private:
    // Finds or makes the entity of the element's class and id, and hands it to the class's rows.
    static std::uint16_t ReadEntity(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
    {
        auto* db = XmlInstanceAs<TVynDB>(instance->instance);
        if (subBranch && final)
        {
            // The entity's rows are done: its siblings (bare entities beside lists) read into
            // the configuration again.
            instance->childInstance = nullptr;
            return 0;
        }
        if (!db)
            return 0;
        const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID);
        std::uint32_t number = 0;
        const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
        instance->childInstance = nullptr;
        if (error != std::errc{} || end != id.data() + id.size() || number == 0)
            return 0;
        // The type byte, as the shell's files carry it; 0 when absent.
        const std::string typeText = XmlAttributeText(instance, element, XML_ATTR_TYPE);
        std::uint32_t type = 0;
        std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
        const auto cls = static_cast<T_VynClass>(ClassOfToken(element->token));
        TVynList* list = db->GetOrCreateList(cls);
        TVynEntity* entity = list->Get(number);
        if (!entity)
        {
            entity = TVynEntity::Create(cls, static_cast<std::uint8_t>(type), number);
            if (!entity)
                return 0;
            entity->SetSynced(1);
            if (!list->Add(entity))
            {
                delete entity;
                return 0;
            }
        }
        instance->childInstance = XmlInstance(entity);
        return 0;
    }

    std::vector<std::array<_xmlFnc, 2>> m_entityRows;
    std::vector<_xmlFnc> m_listRows;
    std::array<_xmlFnc, 2> m_rootRows{};
    T_XmlClient m_client{};
    std::unique_ptr<TXmlParser> m_parser;
};

// The document read into the configuration; false when the parser rejected it.
inline bool Read(TVynDB& db, const std::string& text, std::size_t piece = 65535,
                 const std::vector<T_VynClass>& classes = Classes())
{
    TReader reader(db, classes);
    return reader.Read(text, piece);
}
} // namespace EntityXmlDocument
