#pragma once

#include "kov/runtime/ElementList.h"
#include "winvyn/model/VynLink.h"

#include <cstdint>
#include <map>

namespace KovLibrary
{
class TBuffer;
class TXmlParser;
} // namespace KovLibrary

class TVynConnectionDB;
class TVynElementList;
class TVynEntity;

// One reference to one entity. Its index is the target's number. It never owns the target;
// when the target is destroyed the reference takes itself out of its list.
class TVynElement : public KovLibrary::TElementRef, private TVynLink
{
public:
    static constexpr const char* className = "TVynElement";

    explicit TVynElement(TVynEntity* target);
    ~TVynElement() override;

    TVynEntity* Entity() const { return Target(); }
    TVynElement* Next() const { return static_cast<TVynElement*>(KovLibrary::TListElement::Next()); }
    TVynElementList* List() const { return m_list; }

private:
    friend class TVynElementList;

    void TargetGone() override;
    void TargetRenumbered(std::uint32_t oldNumber) override;

    TVynElementList* m_list{nullptr};
    std::uint64_t m_key{0};
};

// The references an entity holds under one index: a class (references to entities of that
// class) or a role code from 128 up (references that play one role, whatever their class).
// References are kept in ascending target number; a list holds one reference per target
// class and number, so a role list may hold output 5 and area 5 side by side.
//
// The owning entity is the owner of the connection DB the list is an element of. Adding to
// and deleting from a list with an owning entity that is in a class list keeps the reverse
// reference in the target (when it is in a class list too) and tells the observer (475, 476;
// role-code references send nothing). A list outside a connection DB (a temporary list) has
// no owning entity: it references without reverse references and without trace.
class TVynElementList : public KovLibrary::TElementRefList, public KovLibrary::TListElement
{
public:
    static constexpr const char* className = "TVynElementList";

    // A list of that class or role code.
    explicit TVynElementList(std::uint8_t index);
    // Drops its references without touching the targets.
    ~TVynElementList() override;
    TVynElementList(const TVynElementList&) = delete;

    // The parser the lists write with and the reference reader splits attributes with: made
    // with the first list, freed with the last; null while there is none.
    static KovLibrary::TXmlParser* ReferenceParser();

    std::uint8_t ListIndex() const { return static_cast<std::uint8_t>(Index()); }
    TVynElement* First() const { return static_cast<TVynElement*>(TElementList::GetFirst()); }
    // The next list of the owning connection DB, or null.
    TVynElementList* Next() const { return static_cast<TVynElementList*>(TListElement::Next()); }
    TVynConnectionDB* ConnectionDB() const { return m_connections; }
    // The connection DB a temporary list gathers references for (its owner), or null.
    TVynConnectionDB* GatheringFor() const { return m_gatheringFor; }
    // Null for a temporary list.
    TVynEntity* OwningEntity() const;

    // Adds a reference with its reverse reference; false for null, for a target already
    // referenced and for one whose class and number another reference holds.
    bool Add(TVynEntity* entity);
    // Adds every target of the other list; the number added.
    std::uint32_t Add(const TVynElementList* other);
    // Deletes the reference to the entity with its reverse reference; false when none.
    bool Delete(TVynEntity* entity);
    // False for a reference of another list.
    bool Delete(TVynElement* reference);
    // Deletes every reference with its reverse reference; the list stays.
    void Clear();
    // As Clear, before the list is destroyed.
    void DisconnectAll();

    // Makes the list reference what the other does, with the least change: references the
    // other lacks (by class and number) are deleted, missing ones added. A list whose owning
    // entity is in a configuration references that configuration's entities of the same class
    // and number, never the other list's. Null empties the list.
    void Assign(const TVynElementList* other);
    TVynElementList& operator=(const TVynElementList& other)
    {
        Assign(&other);
        return *this;
    }
    // The list element with an empty entity element (id attribute: the number) per reference
    // in ascending number, leaving out targets the open location does not support.
    void WriteXml(KovLibrary::TBuffer* buffer) const;

    // Same count, and pairwise the same target classes and numbers in order.
    bool IsEqual(const TVynElementList* other) const;
    bool operator==(const TVynElementList& other) const { return IsEqual(&other); }
    bool operator!=(const TVynElementList& other) const { return !IsEqual(&other); }

    // The reference with that target number (the first of them in a role list), or null.
    // The area list of a module (or of a trouble about a module) gives the areas of the
    // entities on the module instead of its own references.
    TVynElement* Get(std::uint32_t number) const;
    // The number of references, with the same rule for modules: distinct areas.
    std::uint32_t Count() const;
    // The reference to exactly this entity, or null.
    TVynElement* Find(const TVynEntity* entity) const;
    // The reference to the entity of that class and number, or null.
    TVynElement* Find(std::uint8_t cls, std::uint32_t number) const;

private:
    friend class TVynConnectionDB;
    friend class TVynElement;

    // Key of a reference: target number, then class, so the map's order is the list's order.
    static std::uint64_t Key(std::uint8_t cls, std::uint32_t number)
    {
        return std::uint64_t{number} << 8 | cls;
    }
    // Links the reference in order; false (and nothing linked) when its key is taken.
    bool Insert(TVynElement* reference);
    // Unlinks without deleting.
    void Unlink(TVynElement* reference);
    // Deletes a reference without touching anything else.
    void Drop(TVynElement* reference);
    void Rekey(TVynElement* reference);
    // The entity whose derived areas this list gives, or null when the list's own
    // references count; *none is set when the list gives nothing at all.
    TVynEntity* DerivedAreaModule(bool* none) const;
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // The base list's own mutators would bypass the index.
    using TElementList::Append;
    using TElementList::Connect;
    using TElementList::Disconnect;
    using TElementList::Insert;
    using TElementList::Move;
    using TElementList::Remove;
    using TElementRefList::And;

    std::map<std::uint64_t, TVynElement*> m_byKey;
    TVynConnectionDB* m_connections{nullptr};
    TVynConnectionDB* m_gatheringFor{nullptr};
};
