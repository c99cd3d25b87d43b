/*
 * Turns class and role codes into XML tokens and back, and uses them to write an entity's
 * reference lists and to read them again. On reading, ReadConnectionList hangs a temporary list
 * under the list element at its start, ReadReference fills it from the child elements, and
 * ReadConnectionList hands the result to the entity's own list at the end. ReadReference may add
 * missing entities to the configuration on the way. The value helpers run the reader of an
 * element's own row and settle who frees what it made.
 */
#include "winvyn/model/EntityXml.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace KovLibrary;

std::uint16_t ElementToken(std::uint8_t cls)
{
    // Role codes lie above the class range, so they give XML_NONE here instead of reading past the
    // table.
    return cls < VYN_CLASS_COUNT ? ClassElementTokens[cls] : std::uint16_t{XML_NONE};
}

std::uint16_t ListToken(std::uint8_t index)
{
    if (index < VYN_CLASS_COUNT)
        return ClassListTokens[index];
    switch (index)
    {
    case VYN_ROLE_BUZZER_AREAS:
        return XML_BUZZER_AREAS;
    case VYN_ROLE_OUTPUT_TRIGGER:
        return XML_OUTPUT_TRIGGER;
    case VYN_ROLE_BLOCKED_KEYPAD:
        return XML_BLOCKED_KEYPAD;
    default:
        break;
    }
    // Both groups of five are mapped by offset, so codes and tokens must each run on without gaps:
    // role VYN_ROLE_F1KEY_DRIVEN_ENT + 2 gives token XML_F1KEY_DRIVEN_ENT + 2.
    if (index >= VYN_ROLE_F1KEY_DRIVEN_ENT && index < VYN_ROLE_F1KEY_DRIVEN_ENT + 5)
        return static_cast<std::uint16_t>(XML_F1KEY_DRIVEN_ENT + (index - VYN_ROLE_F1KEY_DRIVEN_ENT));
    if (index >= VYN_ROLE_FNC_KEY1_AREAS && index < VYN_ROLE_FNC_KEY1_AREAS + 5)
        return static_cast<std::uint16_t>(XML_FNC_KEY1_AREAS + (index - VYN_ROLE_FNC_KEY1_AREAS));
    return XML_NONE;
}

std::uint8_t ClassOfToken(std::uint16_t token)
{
    switch (token)
    {
    // Answered before the search, so that a table slot holding XML_NONE cannot turn it into a
    // class.
    case XML_NONE:
        return VYN_CLASS_NONE;
    case XML_DEVICE:
        return VYN_CLASS_MODULE;
    case XML_BUZZER_AREAS:
        return VYN_ROLE_BUZZER_AREAS;
    case XML_OUTPUT_TRIGGER:
        return VYN_ROLE_OUTPUT_TRIGGER;
    case XML_BLOCKED_KEYPAD:
        return VYN_ROLE_BLOCKED_KEYPAD;
    default:
        break;
    }
    // One range covers both groups of five. It agrees with ListToken as long as the area codes
    // follow the driven ones at the same distance in the roles as in the tokens.
    if (token >= XML_F1KEY_DRIVEN_ENT && token <= XML_FNC_KEY5_AREAS)
        return static_cast<std::uint8_t>(VYN_ROLE_F1KEY_DRIVEN_ENT + (token - XML_F1KEY_DRIVEN_ENT));
    // Element and list tokens are searched together, and the lowest class that matches wins.
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        if (ClassElementTokens[cls] == token || ClassListTokens[cls] == token)
            return cls;
    }
    return VYN_CLASS_NONE;
}

void TVynClassParser::Enter()
{
    std::lock_guard guard(m_lock);
    // The old count is tested, so the first entity makes the parser and later ones share it.
    // Parser() reads the pointer without this lock: use it while an entity of the kind is counted
    // in.
    if (m_count++ == 0)
        m_parser = std::make_unique<TXmlParser>(&m_client);
}

void TVynClassParser::Leave()
{
    std::lock_guard guard(m_lock);
    // The test for zero keeps an extra Leave from wrapping the unsigned count, after which the
    // next Enter would find it nonzero and make no parser.
    if (m_count > 0 && --m_count == 0)
        m_parser.reset();
}

void WriteConnectionList(TXmlParser* writer, TBuffer* buffer, const TVynEntity* entity, std::uint8_t index)
{
    if (!buffer || !entity)
        return;
    // An existing list writes itself and needs no writer; with neither a list nor a writer nothing
    // is appended.
    if (const TVynElementList* list = entity->Connections()->GetList(index))
        list->WriteXml(buffer);
    else if (writer)
        writer->AddElement(buffer, ListToken(index));
}

void HideSecrets(TXmlParser& parser)
{
    // Hiding goes by token, so a new element that carries a secret has to be named here as well.
    for (std::uint16_t token : {XML_PIN, XML_INST_PIN, XML_MASTER_PIN, XML_PIN_CODE, XML_PASSWORD,
                                XML_PPP_PASSWORD, XML_DES3_PASSWORD, XML_CFG_802_1, XML_UPS_COM_STR})
        parser.HideText(token);
}

void WriteSecretText(TBuffer* buffer, const char* text)
{
    TXmlParser::EncodeData(buffer, text);
}

// clang-format off
constinit const _xmlFnc ReferenceRows[referenceRowCount + 1] = {
    {XML_DEVICE, nullptr, ReadReference, nullptr, false},
    {XML_MBUS, nullptr, ReadReference, nullptr, false},
    {XML_SYSTEM, nullptr, ReadReference, nullptr, false},
    {XML_AREA, nullptr, ReadReference, nullptr, false},
    {XML_USER, nullptr, ReadReference, nullptr, false},
    {XML_KEYPAD, nullptr, ReadReference, nullptr, false},
    {XML_LED_TABLET, nullptr, ReadReference, nullptr, false},
    {XML_INPUT, nullptr, ReadReference, nullptr, false},
    {XML_OUTPUT, nullptr, ReadReference, nullptr, false},
    {XML_TAMPER, nullptr, ReadReference, nullptr, false},
    {XML_SCHEDULE, nullptr, ReadReference, nullptr, false},
    {XML_DUTY_SCHEDULE, nullptr, ReadReference, nullptr, false},
    {XML_TASK, nullptr, ReadReference, nullptr, false},
    {XML_ACTION, nullptr, ReadReference, nullptr, false},
    {XML_WALK_ROUTE, nullptr, ReadReference, nullptr, false},
    {XML_PAC, nullptr, ReadReference, nullptr, false},
    {XML_BANDIT, nullptr, ReadReference, nullptr, false},
    {XML_CARD, nullptr, ReadReference, nullptr, false},
    {XML_CARD_READER, nullptr, ReadReference, nullptr, false},
    {XML_DOOR, nullptr, ReadReference, nullptr, false},
    {XML_DOOR_GROUP, nullptr, ReadReference, nullptr, false},
    {XML_USER_GROUP, nullptr, ReadReference, nullptr, false},
    {XML_GE_DEVICE, nullptr, ReadReference, nullptr, false},
    {XML_DOOR_CONTROLLER, nullptr, ReadReference, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

void ReadConnectionList(TVynEntity* entity, T_XmlInstance* instance, std::uint8_t index, bool subBranch,
                        bool final)
{
    if (!entity || !instance)
        return;
    TVynConnectionDB* connections = entity->Connections();
    TVynElementList* list = connections->GetOrCreateList(index);
    if (!subBranch)
    {
        list->DisconnectAll();
        return;
    }
    // The entity's own list stays as it was while the children are read; they go into the
    // temporary one.
    if (!final)
    {
        instance->childInstance = XmlInstance(connections->CreateTemporaryList(index));
        return;
    }
    auto* gathered = XmlInstanceAs<TVynElementList>(instance->childInstance);
    // Type and owner are both checked, so a list gathered for another entity is neither assigned
    // nor destroyed here.
    if (gathered && gathered->GatheringFor() == connections)
    {
        list->Assign(gathered);
        connections->DestroyTemporaryList(gathered);
    }
    // The temporary list is gone after Assign and must not be reached through the instance any
    // more.
    instance->childInstance = nullptr;
}

std::uint16_t ReadReference(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    auto* gathering = instance ? XmlInstanceAs<TVynElementList>(instance->instance) : nullptr;
    TXmlParser* parser = TVynElementList::ReferenceParser();
    if (!gathering || !element || !element->data || !parser)
        return 0;
    char* items[2];
    // There is room for one name and its value, so the id has to be the element's first attribute;
    // behind another one it is not seen and the reference is skipped.
    if (parser->ParseArguments(element->data, element->length, items, nullptr, 2) < 2)
        return 0;
    const auto nameLength = static_cast<unsigned short>(std::strlen(items[0]));
    if (parser->LookupToken(XmlAttributes, items[0], nameLength, nullptr) != XML_ATTR_ID)
        return 0;
    // The reader hands back an allocated number, which the unique_ptr frees on every way out.
    const std::unique_ptr<std::uint32_t> number(static_cast<std::uint32_t*>(
        TXmlGet::UnsignedDecimal(items[1], static_cast<unsigned short>(std::strlen(items[1])))));
    // No entity has number 0: the factory's list would give it a number of its own choosing.
    if (!number || *number == 0)
        return 0;
    const TVynConnectionDB* connections = gathering->GatheringFor();
    const TVynEntity* owner = connections ? connections->Entity() : nullptr;
    TVynDB* configuration = owner ? owner->Configuration() : nullptr;
    const std::uint8_t cls = ClassOfToken(element->token);
    // Role codes are turned away too: entities are looked up and created by class.
    if (!configuration || cls == VYN_CLASS_NONE || cls >= VYN_CLASS_COUNT)
        return 0;
    // A class list holds its own class only; a user group inside "AREAS" would end up as an
    // area reference of the user and give the group a user in its area list.
    if (gathering->ListIndex() < VYN_CLASS_COUNT && gathering->ListIndex() != cls)
        return 0;
    TVynList* targets = configuration->GetOrCreateList(static_cast<T_VynClass>(cls));
    // An entity that is already in the configuration is used as it is, so references to one number
    // share one object.
    TVynEntity* target = targets->Get(*number);
    if (!target)
    {
        target = TVynEntity::Create(static_cast<T_VynClass>(cls), 0, *number);
        if (!target)
            return 0;
        target->SetSynced(1);
        // Until Add succeeds the new entity belongs to this function, hence the delete when the
        // list refuses it.
        if (!targets->Add(target))
        {
            delete target;
            return 0;
        }
    }
    gathering->Add(target);
    return 0;
}

namespace
{
// The element's value as its row's reader made it, with that reader; none without a row.
std::pair<XmlValueReader, void*> ElementValue(T_XmlInstance* instance, T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return {nullptr, nullptr};
    const _xmlFnc* row = instance->parser->GetElementRow(element);
    if (!row || !row->reader)
        return {nullptr, nullptr};
    // The reader goes back along with the value, because TXmlGet::Delete needs it to free the
    // value as the right type.
    return {row->reader, row->reader(element->data, element->length)};
}
} // namespace

std::optional<std::uint32_t> ElementNumber(T_XmlInstance* instance, T_XmlElement* element)
{
    const auto [reader, value] = ElementValue(instance, element);
    std::optional<std::uint32_t> number;
    // The three readers accepted here make a std::uint32_t; a value of another reader must not be
    // read through this cast.
    if (value && (reader == TXmlGet::UnsignedDecimal || reader == TXmlGet::Hex || reader == TXmlGet::Binary))
        number = *static_cast<const std::uint32_t*>(value);
    // The value is freed even when it was no number, since the row's reader made it all the same.
    TXmlGet::Delete(reader, value);
    return number;
}

std::unique_ptr<char[]> ElementText(T_XmlInstance* instance, T_XmlElement* element, XmlValueReader textReader)
{
    const auto [reader, value] = ElementValue(instance, element);
    // A text changes owner here and so must not reach the Delete below, which is for values of
    // other readers.
    if (reader == TXmlGet::Text || (textReader && reader == textReader))
        return std::unique_ptr<char[]>(static_cast<char*>(value));
    TXmlGet::Delete(reader, value);
    return nullptr;
}

std::string XmlAttributeText(T_XmlInstance* instance, const T_XmlElement* element, std::uint16_t attribute)
{
    if (!instance || !instance->parser || !element || !element->data)
        return {};
    // Split a copy: the element's text stays as the other handlers see it.
    const std::string original(element->data, element->length);
    std::string text = original;
    // An item takes at least one character and items need a separator, so 15 characters hold at
    // most 8 items; the array then has 15 / 2 + 2 = 9 places.
    std::vector<char*> items(original.size() / 2 + 2);
    const int count = instance->parser->ParseArguments(text.data(), element->length, items.data(), nullptr,
                                                       static_cast<int>(items.size()));
    for (int i = 0; i < count;)
    {
        const char* name = items[i];
        const std::size_t length = std::strlen(name);
        const std::size_t end = static_cast<std::size_t>(name - text.data()) + length;
        // The split ends the names inside the copy, so the untouched original tells whether an
        // equals sign followed. In a id="5" the name a ends at offset 1, on a space, and i moves
        // by 1; id ends at offset 4, on the equals sign, and its value is the next item.
        const bool valued = end < original.size() && original[end] == '=' && i + 1 < count;
        if (valued && LookupToken(XmlAttributes, name, static_cast<unsigned short>(length)) == attribute)
            return items[i + 1];
        i += valued ? 2 : 1;
    }
    return {};
}

std::uint16_t XmlAttributeToken(T_XmlInstance* instance, const T_XmlElement* element, std::uint16_t attribute)
{
    const std::string text = XmlAttributeText(instance, element, attribute);
    // An absent attribute and an empty one both end here, without a keyword lookup on a text of
    // length 0.
    return text.empty() ? std::uint16_t{0}
                        : LookupToken(XmlKeywords, text.c_str(), static_cast<unsigned short>(text.size()));
}
