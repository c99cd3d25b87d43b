#pragma once

#include "kov/runtime/ElementList.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TVynDB;

// The entities of one class, owned, in ascending number with no number twice. Its index is
// the class; its owner the configuration it belongs to. Lookup by number does not walk the
// list. Adding and removing tell the observer (477, 478).
class TVynList : public KovLibrary::TElementList, public KovLibrary::TListElement
{
public:
    static constexpr const char* className = "TVynList";

    explicit TVynList(T_VynClass cls);
    // Destroys its entities at once, without messages; what refers to them goes with them.
    ~TVynList() override;
    TVynList(const TVynList&) = delete;

    T_VynClass Kind() const { return static_cast<T_VynClass>(Index()); }
    TVynDB* Configuration() const { return m_configuration; }
    TVynList* Next() const { return static_cast<TVynList*>(TListElement::Next()); }
    TVynEntity* First() const { return static_cast<TVynEntity*>(TElementList::GetFirst()); }
    TVynEntity* Last() const { return static_cast<TVynEntity*>(TElementList::GetLast()); }
    TVynEntity* Get(std::uint32_t number) const;

    // Takes the entity over; number 0 gets the lowest free number from 1. Refused (false,
    // the caller keeps it) for null, another class, an entity already in a list and a taken
    // number. Sends 477.
    bool Add(TVynEntity* entity);
    // Sends 478, removes every reference of the entity with the reverse references, takes it
    // out and destroys it. False for null and for an entity of another list.
    bool Remove(TVynEntity* entity);
    // Remove for every entity.
    void RemoveAll();
    // Gives an entity of the list another number, its references following; false for an
    // entity of another list, number 0 and a number taken.
    bool Renumber(TVynEntity* entity, std::uint32_t number);

    // Makes the list a copy of the other: its own entities removed, then for each of the
    // other's a new entity of the same class, type and number with the same record, added
    // (477), and finally the same references, to this configuration's entities. The other
    // list is left as it was.
    void Assign(const TVynList* other);
    TVynList& operator=(const TVynList& other)
    {
        Assign(&other);
        return *this;
    }

    // Every entity's full report (mask 0), each followed by a rule of 79 "-".
    void Print(KovLibrary::TDisplay* display) const;
    // The same text, appended.
    void Print(std::string& text) const;

private:
    friend class TVynDB;
    friend class TVynEntity;

    // The two halves of a copy, so that a whole configuration can make all its entities
    // before any reference is resolved.
    void CopyEntities(const TVynList* other);
    void CopyReferences(const TVynList* other);
    std::uint32_t FreeNumber() const;
    void Link(TVynEntity* entity);
    void Unlink(TVynEntity* entity);
    // Files the entity under another number; false when the number is taken.
    bool Refile(TVynEntity* entity, std::uint32_t number);

    using TElementList::Append;
    using TElementList::Clear;
    using TElementList::Connect;
    using TElementList::Disconnect;
    using TElementList::Insert;
    using TElementList::Move;
    using TElementList::Remove;

    std::map<std::uint32_t, TVynEntity*> m_byNumber;
    // The same for numbers below denseNumbers, by number: every reference read looks its
    // target up here.
    static constexpr std::uint32_t denseNumbers = 4096;
    std::vector<TVynEntity*> m_dense;
    TVynDB* m_configuration{nullptr};
};
