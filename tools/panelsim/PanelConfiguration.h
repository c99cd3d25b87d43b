#pragma once
// The configuration document of the simulated panel, in the panel link's own form: a
// CONFIGURATION element holding the classes in the kind order, each inside its list element
// (or bare, as the kind order says), every entity as its element with its type (when not 0)
// and id attributes around what the entity writes.

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/model/VynDB.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The panel's MSN and CLIP lists (numbers 0 to 7), kept in its configuration document after
// the entities.
struct T_PanelNumbers
{
    std::array<std::string, 8> msn;
    std::array<std::string, 8> clip;
};

// An MSN or CLIP element's number and text, as the link and the file write them; false when
// it has no number from 0 to 7.
bool ReadNumberElement(const KovLibrary::T_XmlElement* element, unsigned& id, std::string& text);

// Text as an element's content, the XML's special characters escaped.
std::string EscapedText(const std::string& text);
// One entity's element, as the panel sends it.
void WriteEntityElement(KovLibrary::TXmlParser& writer, KovLibrary::TBuffer& buffer,
                        const TVynEntity& entity);
// The whole configuration document, with the MSN and CLIP lists when they are given. Control
// characters in texts are written as references: the parser drops them when they come raw,
// and what the panel was sent must come back from its file.
std::string WritePanelConfiguration(const TVynDB& configuration, const T_PanelNumbers* numbers = nullptr);

// Reads configuration documents into a configuration: each entity element finds or makes its
// entity (synced) and is read by its class's element table; the MSN and CLIP lists go to the
// numbers, when they are given.
class TPanelConfigurationReader : public KovLibrary::TBaseClass
{
public:
    explicit TPanelConfigurationReader(TVynDB& configuration, T_PanelNumbers* numbers = nullptr);
    TPanelConfigurationReader(const TPanelConfigurationReader&) = delete;
    TPanelConfigurationReader& operator=(const TPanelConfigurationReader&) = delete;

    // False when the parser rejected the text.
    bool Read(const std::string& text);

    // The element rows of every class that has an entity class: the children table a reader
    // hangs under a request or list element, entity rows with the given handler.
    static std::vector<KovLibrary::_xmlFnc> EntityRows(KovLibrary::XmlElementHandler handler);

    // Finds or makes the entity of the element's class, type and id in the configuration;
    // null for a class without entities or an id of 0.
    static TVynEntity* FindOrMake(TVynDB& configuration, KovLibrary::T_XmlInstance* instance,
                                  KovLibrary::T_XmlElement* element);

private:
    static std::uint16_t ReadEntity(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                    bool subBranch, bool final);
    static std::uint16_t ReadNumber(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                    bool subBranch, bool final);

    TVynDB& m_configuration;
    T_PanelNumbers* m_numbers;
    std::vector<KovLibrary::_xmlFnc> m_numberRows;
    std::vector<KovLibrary::_xmlFnc> m_entityRows;
    std::vector<KovLibrary::_xmlFnc> m_listRows;
    std::array<KovLibrary::_xmlFnc, 2> m_rootRows{};
    KovLibrary::T_XmlClient m_client{};
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
};

// Reads a configuration file into the configuration (and the numbers, when given); false when
// it cannot be read or parsed.
bool ReadPanelConfigurationFile(TVynDB& configuration, const std::string& path,
                                T_PanelNumbers* numbers = nullptr);
// Writes it through a temporary file renamed over the old one, private to the user (0600);
// false on failure, the old file then untouched.
bool WritePanelConfigurationFile(const TVynDB& configuration, const std::string& path);
// The same with the document written already (WritePanelConfiguration).
bool WritePanelConfigurationFile(const std::string& document, const std::string& path);

// Whether the two configurations hold the same entities (class, number, type, record and
// references); the first difference is described in difference when it is not null.
bool SameConfiguration(const TVynDB& a, const TVynDB& b, std::string* difference = nullptr);
