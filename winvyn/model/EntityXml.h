#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/VynClass.h"
#include "winvyn/model/XmlVocabulary.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TVynEntity;

// What every entity kind's XML form is built from: the maps between classes and element
// tokens, the mask rules of the writers, the class-wide writer parser, and the reading of
// reference lists.
//
// An entity's own element is written and read by the document around it (the shell's
// grammars): WriteXml appends the entity's child elements, and the grammar hangs the kind's
// element table (TVynEntity::ElementTable) under the entity element. The instances the
// model's setters receive, and the child instances they set, are TBaseClass pointers made
// into void* (XmlInstance); a grammar hands the entity it found or made that way.

// The element of a class ("MBUS" for modules); 0 for class 0 and above 39.
std::uint16_t ElementToken(std::uint8_t cls);
// The list element of a class or role code ("BUZZER_AREAS" for 128); 0 when it has none.
std::uint16_t ListToken(std::uint8_t index);
// The class or role code of an element or list token ("DEVICE" is a module too); 0 for the rest.
std::uint8_t ClassOfToken(std::uint16_t token);

// "NAME" is written for a mask of 0 or below, every other element for mask 0 or when the
// mask has the element's bit.
inline bool XmlNameSelected(std::int32_t mask)
{
    return mask <= 0;
}
inline bool XmlFieldSelected(std::int32_t mask, std::int32_t bit)
{
    return mask == 0 || (mask & bit) != 0;
}

inline void* XmlInstance(KovLibrary::TBaseClass* object)
{
    return object;
}
// The instance as a T, null when it is none.
template <typename T> T* XmlInstanceAs(void* instance)
{
    return instance ? dynamic_cast<T*>(static_cast<KovLibrary::TBaseClass*>(instance)) : nullptr;
}

// The class-wide parser of an entity kind: made on the kind's element table and the program's
// keyword table when the kind's first entity is made, freed with its last. It only writes.
class TVynClassParser
{
public:
    constexpr explicit TVynClassParser(const KovLibrary::_xmlFnc* table)
        : m_client{table, XmlKeywords, nullptr}
    {
    }
    TVynClassParser(const TVynClassParser&) = delete;
    TVynClassParser& operator=(const TVynClassParser&) = delete;

    // Counts an entity in and out.
    void Enter();
    void Leave();
    // Null while no entity of the kind lives.
    KovLibrary::TXmlParser* Parser() const { return m_parser.get(); }

private:
    std::mutex m_lock;
    unsigned m_count{0};
    KovLibrary::T_XmlClient m_client;
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
};

// Writes the entity's list of that class or role code (TVynElementList::WriteXml), or with
// the writer the empty list element when it has none.
void WriteConnectionList(KovLibrary::TXmlParser* writer, KovLibrary::TBuffer* buffer,
                         const TVynEntity* entity, std::uint8_t index);
// Writes a text as TXmlPut::Text does, escaped, but keeps it out of the parser's trace: for
// PINs, passwords and keys.
void WriteSecretText(KovLibrary::TBuffer* buffer, const char* text);
// Keeps the texts of PIN, password, key and community elements out of the parser's element
// trace; every parser that reads configurations calls it once.
void HideSecrets(KovLibrary::TXmlParser& parser);

// The nested table of every reference-list row: one row per entity element, each read by
// ReadReference.
inline constexpr unsigned referenceRowCount = 24;
extern const KovLibrary::_xmlFnc ReferenceRows[referenceRowCount + 1];

// A setter's handling of a reference-list element (index: the class of the list token, or the
// role code of the kind): at its start the references are gathered in a temporary list, at
// its end the entity's list is made equal to them (references it lacks removed, new ones
// added, with their reverse references); an element without children empties the list.
void ReadConnectionList(TVynEntity* entity, KovLibrary::T_XmlInstance* instance, std::uint8_t index,
                        bool subBranch, bool final);
// The setter of the reference rows: adds the entity of the element's class and its id
// attribute to the temporary list, creating it (synced) in the configuration when missing.
// Skipped without a usable id other than 0, for an entity of another class in a class list,
// and when the list's entity is in no configuration.
std::uint16_t ReadReference(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                            bool subBranch, bool final);

// The element's value as read by its row's reader, freed here as that reader made it. None
// when there is none, and when the row reads another type: ElementNumber takes the rows
// that read UnsignedDecimal, Hex or Binary, ElementText those that read Text.
std::optional<std::uint32_t> ElementNumber(KovLibrary::T_XmlInstance* instance,
                                           KovLibrary::T_XmlElement* element);
// A row may also name textReader, a reader of its own that makes a char[] text the same way.
std::unique_ptr<char[]> ElementText(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                    KovLibrary::XmlValueReader textReader = nullptr);
// The same for the rows whose reader makes one T (TXmlGet::Date, Time, DateTime, Bool).
template <typename T>
std::optional<T> ElementValue(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return std::nullopt;
    const std::unique_ptr<T> value(static_cast<T*>(instance->parser->GetElementData(element)));
    if (!value)
        return std::nullopt;
    return *value;
}
// The value of the element's attribute with that token of XmlAttributes; empty when absent.
std::string XmlAttributeText(KovLibrary::T_XmlInstance* instance, const KovLibrary::T_XmlElement* element,
                             std::uint16_t attribute);
// The keyword token named by the attribute's value; 0 when absent or no keyword.
std::uint16_t XmlAttributeToken(KovLibrary::T_XmlInstance* instance, const KovLibrary::T_XmlElement* element,
                                std::uint16_t attribute);
