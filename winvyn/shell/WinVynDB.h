#pragma once

#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/Naw.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// A program user: login name, password and key in the forms the login keeps them, rights
// (a bit set), contact record. Its index is the user id.
class TCustomer final : public KovLibrary::TListElement
{
public:
    static constexpr const char* className = "TCustomer";

    explicit TCustomer(std::uint32_t id = 0);

    TCustomer* Next() const { return static_cast<TCustomer*>(TListElement::Next()); }

    const std::string& UserName() const { return m_userName; }
    void SetUserName(const std::string& name) { m_userName = name; }
    const std::string& Password() const { return m_password; }
    void SetPassword(const std::string& password) { m_password = password; }
    const std::string& Key() const { return m_key; }
    void SetKey(const std::string& key) { m_key = key; }
    std::uint32_t Rights() const { return m_rights; }
    void SetRights(std::uint32_t rights) { m_rights = rights; }
    TNaw& Naw() { return m_naw; }
    const TNaw& Naw() const { return m_naw; }

    // Appends the CUSTOMER element and a line end.
    void WriteXml(KovLibrary::TBuffer* buffer) const;

private:
    friend struct TDatabaseReader;

    std::string m_userName;
    std::string m_password;
    std::uint32_t m_rights{0};
    std::string m_key;
    TNaw m_naw;
};

// The program users, owned, in id order.
class TCustomerDB final : public KovLibrary::TElementList
{
public:
    static constexpr const char* className = "TCustomerDB";

    TCustomerDB();

    TCustomer* Get(std::uint32_t id) const { return static_cast<TCustomer*>(TElementList::Get(id)); }
    TCustomer* First() const { return static_cast<TCustomer*>(GetFirst()); }
    // Takes the user over; id 0 gets the next free id. Refused (false, the caller keeps it)
    // for null, a user in a list and a taken id.
    bool Add(TCustomer* customer);
    // The user of the id, made and added when missing (id 0: a new one with the next free id).
    TCustomer* GetOrCreateCustomer(std::uint32_t id);
    // A user not yet in the list.
    static std::unique_ptr<TCustomer> NewCustomer(std::uint32_t id)
    {
        return std::make_unique<TCustomer>(id);
    }

    void WriteXml(KovLibrary::TBuffer* buffer) const;
};

// One named group of locations, owned, in id order. Its index is the group id.
class TLocationDB final : public KovLibrary::TElementList, public KovLibrary::TListElement
{
public:
    static constexpr const char* className = "TLocationDB";

    explicit TLocationDB(std::uint32_t id = 0, const std::string& name = {});

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    TLocationDB* Next() const { return static_cast<TLocationDB*>(TListElement::Next()); }

    TLocation* Get(std::uint32_t id) const { return static_cast<TLocation*>(TElementList::Get(id)); }
    TLocation* First() const { return static_cast<TLocation*>(GetFirst()); }
    // As TCustomerDB::Add.
    bool Add(TLocation* location);
    TLocation* GetOrCreateLocation(std::uint32_t id);
    static std::unique_ptr<TLocation> NewLocation(std::uint32_t id)
    {
        return std::make_unique<TLocation>(id);
    }

    // Appends the LOCATIONS element: name="..." when the group has a name (escaped), then
    // each location followed by a line end.
    void WriteXml(KovLibrary::TBuffer* buffer) const;

private:
    using TElementList::Add;
    std::string m_name;
};

// Every group, owned, in id order.
class TLocationGroup final : public KovLibrary::TElementList
{
public:
    static constexpr const char* className = "TLocationGroup";

    TLocationGroup();

    TLocationDB* Get(std::uint32_t id) const { return static_cast<TLocationDB*>(TElementList::Get(id)); }
    TLocationDB* First() const { return static_cast<TLocationDB*>(GetFirst()); }
    bool Add(TLocationDB* group);
    // The group of the id, made and added when missing (id 0: the next free id).
    TLocationDB* GetOrCreateGroup(std::uint32_t id);
    static std::unique_ptr<TLocationDB> NewGroup(std::uint32_t id)
    {
        return std::make_unique<TLocationDB>(id);
    }

    void WriteXml(KovLibrary::TBuffer* buffer) const;

private:
    using TElementList::Add;
};

// The program database: users, location groups and a few settings, kept in Customers.db.
// Owned by the main window; GUI thread only.
class TWinVynDB final : public KovLibrary::TListElement
{
public:
    static constexpr const char* className = "TWinVynDB";
    static constexpr std::uint32_t defaultVkPort = 23456;

    explicit TWinVynDB(const std::string& programFolder);
    ~TWinVynDB() override;
    TWinVynDB(const TWinVynDB&) = delete;
    TWinVynDB& operator=(const TWinVynDB&) = delete;

    const std::string& ProgramFolder() const { return m_programFolder; }
    TLocationGroup& Groups() { return m_groups; }
    const TLocationGroup& Groups() const { return m_groups; }
    TCustomerDB& Customers() { return m_customers; }
    const TCustomerDB& Customers() const { return m_customers; }

    // Reads a whole database document: every block of the buffer goes to the parser, first
    // to last, and is removed. True only when the WINVYN element was read to its end; what
    // was read of a document that stops short stays, so the caller drops the database then.
    bool ParseBuffer(KovLibrary::TBuffer* buffer);
    // Appends the whole document.
    void WriteXml(KovLibrary::TBuffer* buffer) const;

    std::array<std::uint8_t, 4> dialUpAddress{0, 0, 0, 0};
    std::string adapterName;
    std::string dataPassword; // enciphered, two hex digits per character
    std::string rmsUser;
    std::string rmsPassword; // as dataPassword
    std::string publicIp{"0.0.0.0"};
    bool forcePublicIp{false};
    std::uint32_t vkPort{defaultVkPort};

private:
    friend struct TDatabaseReader;

    std::string m_programFolder;
    TLocationGroup m_groups;
    TCustomerDB m_customers;
    KovLibrary::T_XmlClient m_client;
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
    // While a document is read: the user a CUSTOMER element made, until its end adds it.
    std::unique_ptr<TCustomer> m_pendingCustomer;
    bool m_pendingAdded{false}; // false for a user without id, whose element is read and dropped
    // While a LOCATIONS element is read: its group.
    TLocationDB* m_openGroup{nullptr};
    bool m_complete{false};
};
