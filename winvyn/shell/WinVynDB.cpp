/*
 * Writes the users, location groups and settings as XML and reads them back through tables of
 * element handlers. ParseBuffer feeds the text to the parser, which starts at rootRows and calls
 * the TDatabaseReader functions; these fill the TWinVynDB directly. Which object a handler gets
 * depends on the childInstance its parent set, so the unchecked casts hold only for the rows in
 * which the handlers stand. A user is kept aside until its element ends, while groups and
 * locations join their lists at once.
 */
#include "winvyn/shell/WinVynDB.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/DatabaseXml.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace KovLibrary;

namespace
{
// AnalyseData is given its length in 16 bits, so longer blocks are cut up: 70000 bytes go as
// 32768, 32768 and 4464.
constexpr std::uint16_t pieceLength = 32768;

std::string Escaped(const std::string& text)
{
    TBuffer buffer;
    buffer.Append("", 0);
    TXmlParser::EncodeData(&buffer, text.c_str());
    const unsigned char* data = buffer.Data();
    // A std::string must not be built from a null pointer, so a buffer without data gives an empty
    // string.
    return data ? std::string(reinterpret_cast<const char*>(data), buffer.Len()) : std::string();
}

void LineEnd(TBuffer* buffer)
{
    buffer->AppendBytes("\n", 1);
}

// The item of the id in the list, made and added when missing (id 0: the next free id).
template <typename TItem, typename TList> TItem* GetOrCreateIn(TList& list, std::uint32_t id)
{
    // Id 0 skips the lookup, so each such call makes a new item.
    if (TItem* existing = id ? list.Get(id) : nullptr)
        return existing;
    auto item = std::make_unique<TItem>(id);
    // The item is released only after the list has taken it. When the list refuses it, the
    // unique_ptr deletes it and the caller gets null.
    return list.Add(item.get()) ? item.release() : nullptr;
}
} // namespace

TCustomer::TCustomer(std::uint32_t id) : TBaseClass(className)
{
    SetIndex(id);
}

void TCustomer::WriteXml(TBuffer* buffer) const
{
    TXmlParser& writer = DatabaseWriter();
    BeginIdElement(buffer, XML_CUSTOMER, Index());
    WriteTextElement(buffer, XML_USERNAME, m_userName);
    WriteTextElement(buffer, XML_PASSWORD, m_password);
    WriteTextElement(buffer, XML_KEY, m_key);
    // The bit set goes out as one decimal number (bits 0 and 2 give 5), the form the XML_RIGHTS
    // row reads.
    writer.AddElement(buffer, XML_RIGHTS, TXmlPut::UnsignedDecimal, m_rights);
    m_naw.WriteXml(buffer);
    writer.EndElement(buffer, XML_CUSTOMER);
    LineEnd(buffer);
}

TCustomerDB::TCustomerDB() : TBaseClass(className), TElementList(true) {}

bool TCustomerDB::Add(TCustomer* customer)
{
    return customer && TElementList::Add(customer) != 0;
}

TCustomer* TCustomerDB::GetOrCreateCustomer(std::uint32_t id)
{
    return GetOrCreateIn<TCustomer>(*this, id);
}

void TCustomerDB::WriteXml(TBuffer* buffer) const
{
    for (const TCustomer* customer = First(); customer; customer = customer->Next())
        customer->WriteXml(buffer);
}

TLocationDB::TLocationDB(std::uint32_t id, const std::string& name)
    : TBaseClass(className), TElementList(true), m_name(name)
{
    SetIndex(id);
}

bool TLocationDB::Add(TLocation* location)
{
    return location && TElementList::Add(location) != 0;
}

TLocation* TLocationDB::GetOrCreateLocation(std::uint32_t id)
{
    return GetOrCreateIn<TLocation>(*this, id);
}

void TLocationDB::WriteXml(TBuffer* buffer) const
{
    TXmlParser& writer = DatabaseWriter();
    // The attribute is put together by hand, so the name is escaped here first. The string is a
    // named local because the pointer from c_str() must stay valid during BeginElement.
    const std::string attributes = m_name.empty() ? std::string() : "name=\"" + Escaped(m_name) + "\"";
    writer.BeginElement(buffer, XML_LOCATIONS, m_name.empty() ? nullptr : attributes.c_str(), false);
    // The group's own id is not written: on reading, groups are numbered afresh in document order.
    // Location ids are a matter for the locations themselves.
    for (const TLocation* location = First(); location; location = location->Next())
    {
        location->WriteXml(buffer);
        LineEnd(buffer);
    }
    writer.EndElement(buffer, XML_LOCATIONS);
}

TLocationGroup::TLocationGroup() : TBaseClass(className), TElementList(true) {}

bool TLocationGroup::Add(TLocationDB* group)
{
    return group && TElementList::Add(group) != 0;
}

TLocationDB* TLocationGroup::GetOrCreateGroup(std::uint32_t id)
{
    return GetOrCreateIn<TLocationDB>(*this, id);
}

void TLocationGroup::WriteXml(TBuffer* buffer) const
{
    for (const TLocationDB* group = First(); group; group = group->Next())
        group->WriteXml(buffer);
}

// The handlers of the database grammar. Instances: the database at the top, a group under
// LOCATIONS, a location under LOCATION, a user under CUSTOMER. A null child instance hands
// the children the parent's own instance, so every handler that has children sets one.
struct TDatabaseReader
{
    // Right only where the instance is the database: for WinVyn and for the handlers named in
    // winVynRows. The cast checks nothing at run time.
    static TWinVynDB* Db(T_XmlInstance* instance) { return static_cast<TWinVynDB*>(instance->instance); }

    static std::uint16_t WinVyn(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
    {
        // The start hands the database on to the child handlers. A final call marks the document
        // complete, which ParseBuffer needs for its result.
        if (subBranch && !final)
            instance->childInstance = instance->instance;
        else if (final)
            Db(instance)->m_complete = true;
        return 0;
    }

    static std::optional<std::uint32_t> Id(T_XmlInstance* instance, const T_XmlElement* element)
    {
        const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID);
        // Nine digits stay at or below 999999999 and so fit in 32 bits. A sign, a space or empty
        // text gives no id, while "007" gives 7.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 9)
            return std::nullopt;
        return static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
    }

    static std::uint16_t Customer(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
    {
        TWinVynDB* db = Db(instance);
        // An element without children has its start and end in one call, and then both blocks run.
        if (!subBranch || !final)
        {
            db->m_pendingCustomer.reset();
            const std::optional<std::uint32_t> id = Id(instance, element);
            // Without an id the children go to a user that is never added: a null child
            // instance would hand them the database itself.
            TCustomer* customer = id ? db->m_customers.Get(*id) : nullptr;
            // A known id fills the existing user again: what the element names is replaced, the
            // rest keeps its value. Only a user that is not found is built aside.
            if (!customer)
            {
                db->m_pendingCustomer = TCustomerDB::NewCustomer(id.value_or(0));
                db->m_pendingAdded = id.has_value();
                customer = db->m_pendingCustomer.get();
            }
            instance->childInstance = customer;
        }
        if (final)
        {
            // Added only now, with its fields filled. After a successful Add the list owns the
            // user, so the pointer must be released first, or the reset below would delete a user
            // in the list. For a refused user or one without id, that reset is the clean-up.
            if (db->m_pendingCustomer && db->m_pendingAdded &&
                db->m_customers.Add(db->m_pendingCustomer.get()))
                db->m_pendingCustomer.release();
            db->m_pendingCustomer.reset();
            instance->childInstance = nullptr;
        }
        return 0;
    }

    static std::uint16_t CustomerText(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        auto* customer = static_cast<TCustomer*>(instance->instance);
        std::string text = ElementString(instance, element);
        // One handler serves three rows; the token picks the field. A new text row for users needs
        // a branch here as well.
        if (element->token == XML_USERNAME)
            customer->m_userName = std::move(text);
        else if (element->token == XML_PASSWORD)
            customer->m_password = std::move(text);
        else if (element->token == XML_KEY)
            customer->m_key = std::move(text);
        return 0;
    }

    static std::uint16_t Rights(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        // Text that gives no number leaves the rights as they were, which is 0 for a new user.
        if (const std::optional<std::uint32_t> rights = ElementNumber(instance, element))
            static_cast<TCustomer*>(instance->instance)->m_rights = *rights;
        return 0;
    }

    static std::uint16_t CustomerNaw(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
    {
        return ReadNawElement(instance, &static_cast<TCustomer*>(instance->instance)->m_naw, subBranch,
                              final);
    }

    // Groups are never merged by name: each element is a new group. Once its locations have
    // been handled and freed, a group's end comes without children; the open group tells it
    // from an empty group.
    static std::uint16_t Group(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
    {
        TWinVynDB* db = Db(instance);
        // A final call without children and without an open group falls through: it is an empty
        // element and still makes a group.
        if (final && (subBranch || db->m_openGroup))
        {
            db->m_openGroup = nullptr;
            instance->childInstance = nullptr;
            return 0;
        }
        TLocationDB* group = db->m_groups.GetOrCreateGroup(0);
        if (!group)
            return 0;
        std::string name;
        if (!QuotedAttribute(element, "name", name))
        {
            char fallback[64];
            // The list has already numbered the group, so the name can end in its index: group 3
            // gets the text and " 3". snprintf cuts it at 63 characters.
            std::snprintf(fallback, sizeof fallback, "%s %u", FindText(CustomerGroupTexts, 1),
                          group->Index());
            name = fallback;
        }
        group->SetName(name);
        // Set only when children follow. Were it set for an empty element, the next empty group
        // would be taken for this one's end and be lost.
        db->m_openGroup = subBranch ? group : nullptr;
        instance->childInstance = db->m_openGroup;
        return 0;
    }

    static std::uint16_t Location(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
    {
        auto* group = static_cast<TLocationDB*>(instance->instance);
        if (subBranch && final)
        {
            instance->childInstance = nullptr;
            return 0;
        }
        const std::optional<std::uint32_t> id = Id(instance, element);
        // A missing or malformed id becomes 0 and gives a location with the next free id, whereas
        // a user without id is dropped. An id already in this group gives the existing location.
        TLocation* location = group->GetOrCreateLocation(id.value_or(0));
        instance->childInstance = subBranch ? location : nullptr;
        return 0;
    }

    static std::uint16_t DialUp(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        // The parsed address is owned here and freed as an array. Its four bytes fill
        // dialUpAddress exactly; null leaves the old address.
        const std::unique_ptr<unsigned char[]> address(
            static_cast<unsigned char*>(instance->parser->GetElementData(element)));
        if (address)
            std::copy(address.get(), address.get() + 4, Db(instance)->dialUpAddress.begin());
        return 0;
    }

    static std::uint16_t Setting(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
    {
        TWinVynDB* db = Db(instance);
        // The reader in the row decides what GetElementData yields, so a row in winVynRows and its
        // case here must change together. A value that cannot be read leaves a flag or port
        // unchanged, while the text settings are assigned in any case.
        switch (element->token)
        {
        case XML_DAT_PSWD:
            db->dataPassword = ElementString(instance, element);
            break;
        case XML_ADAPTER_NAME:
            db->adapterName = ElementString(instance, element);
            break;
        case XML_PUBLIC_IP:
            db->publicIp = ElementString(instance, element);
            break;
        case XML_RMS_USER:
            db->rmsUser = ElementString(instance, element);
            break;
        case XML_RMS_PASS:
            db->rmsPassword = ElementString(instance, element);
            break;
        case XML_FORCE_PUBLIC_IP:
            if (const std::unique_ptr<bool> value{
                    static_cast<bool*>(instance->parser->GetElementData(element))})
                db->forcePublicIp = *value;
            break;
        case XML_VK_PORT:
            if (const std::optional<std::uint32_t> port = ElementNumber(instance, element))
                db->vkPort = *port;
            break;
        default:
            break;
        }
        return 0;
    }
};

namespace
{
// clang-format off
constexpr _xmlFnc customerRows[] = {
    {XML_USERNAME, ReadRawText, TDatabaseReader::CustomerText, nullptr, false},
    {XML_PASSWORD, ReadRawText, TDatabaseReader::CustomerText, nullptr, false},
    {XML_RIGHTS, TXmlGet::UnsignedDecimal, TDatabaseReader::Rights, nullptr, false},
    {XML_KEY, ReadRawText, TDatabaseReader::CustomerText, nullptr, false},
    {XML_NAW, nullptr, TDatabaseReader::CustomerNaw, NawRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// Each location is handled and freed as soon as it has been read.
constexpr _xmlFnc groupRows[] = {
    {XML_LOCATION, nullptr, TDatabaseReader::Location, LocationRows, true},
    {0, nullptr, nullptr, nullptr, false},
};
// A setting that WriteXml puts out needs a row here, with a reader for the same form, or it is not
// read back. The row with token 0 ends the table.
constexpr _xmlFnc winVynRows[] = {
    {XML_CUSTOMER, nullptr, TDatabaseReader::Customer, customerRows, true},
    {XML_LOCATIONS, nullptr, TDatabaseReader::Group, groupRows, false},
    {XML_PPP_DIALER, TXmlGet::Ip, TDatabaseReader::DialUp, nullptr, false},
    {XML_DAT_PSWD, ReadRawText, TDatabaseReader::Setting, nullptr, false},
    {XML_ADAPTER_NAME, ReadRawText, TDatabaseReader::Setting, nullptr, false},
    {XML_PUBLIC_IP, ReadRawText, TDatabaseReader::Setting, nullptr, false},
    {XML_FORCE_PUBLIC_IP, TXmlGet::Bool, TDatabaseReader::Setting, nullptr, false},
    {XML_VK_PORT, TXmlGet::UnsignedDecimal, TDatabaseReader::Setting, nullptr, false},
    {XML_RMS_USER, ReadRawText, TDatabaseReader::Setting, nullptr, false},
    {XML_RMS_PASS, ReadRawText, TDatabaseReader::Setting, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
constexpr _xmlFnc rootRows[] = {
    {XML_WINVYN, nullptr, TDatabaseReader::WinVyn, winVynRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on
} // namespace

TWinVynDB::TWinVynDB(const std::string& programFolder)
    : TBaseClass(className), m_programFolder(programFolder), m_client{rootRows, XmlKeywords, this}
{
    // The parser keeps to m_client, which in turn holds this object as top instance. That is why
    // the database cannot be copied, and why m_client is declared before m_parser and so outlives
    // it.
    m_parser = std::make_unique<TXmlParser>(&m_client);
    HideSecrets(*m_parser);
    m_parser->HideText(XML_DAT_PSWD);
    m_parser->HideText(XML_RMS_PASS);
    m_parser->HideText(XML_KEY);
}

TWinVynDB::~TWinVynDB() = default;

bool TWinVynDB::ParseBuffer(TBuffer* buffer)
{
    // Without this, the end of an earlier document would count for a new one that stops short.
    m_complete = false;
    bool accepted = true;
    while (buffer && buffer->Count() > 0)
    {
        const TBufferData* block = buffer->First();
        const char* data = reinterpret_cast<const char*>(block->Data());
        for (std::uint32_t done = 0; done < block->Length();)
        {
            const auto piece =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(pieceLength, block->Length() - done));
            // The call stands left of the && so that later pieces are still parsed after a refused
            // one; the refusal stays in the result.
            accepted = m_parser->AnalyseData(data + done, piece) && accepted;
            done += piece;
        }
        // The block and data pointers belong to the removed block and must not be used after this.
        buffer->Remove();
    }
    // A document that stops inside an element leaves these set. A stale open group would make the
    // first empty group of the next document pass for an end.
    m_pendingCustomer.reset();
    m_openGroup = nullptr;
    return accepted && m_complete;
}

void TWinVynDB::WriteXml(TBuffer* buffer) const
{
    TXmlParser& writer = DatabaseWriter();
    writer.BeginElement(buffer, XML_WINVYN, nullptr, false);
    writer.AddElement(buffer, XML_PPP_DIALER, TXmlPut::Ip, dialUpAddress.data());
    m_customers.WriteXml(buffer);
    m_groups.WriteXml(buffer);
    WriteTextElement(buffer, XML_ADAPTER_NAME, adapterName);
    WriteTextElement(buffer, XML_DAT_PSWD, dataPassword);
    WriteTextElement(buffer, XML_PUBLIC_IP, publicIp);
    writer.AddElement(buffer, XML_FORCE_PUBLIC_IP, TXmlPut::Bool, forcePublicIp);
    writer.AddElement(buffer, XML_VK_PORT, TXmlPut::UnsignedDecimal, vkPort);
    WriteTextElement(buffer, XML_RMS_USER, rmsUser);
    WriteTextElement(buffer, XML_RMS_PASS, rmsPassword);
    writer.EndElement(buffer, XML_WINVYN);
}
