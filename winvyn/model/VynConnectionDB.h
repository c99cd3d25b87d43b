#pragma once

#include "kov/runtime/ElementList.h"
#include "winvyn/model/VynElement.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TVynEntity;

// The reference lists of one entity, one per class or role code, in ascending index. Lists
// are made on demand and stay when they become empty. The entity owns it and is its owner.
class TVynConnectionDB : public KovLibrary::TElementList, public KovLibrary::TListElement
{
public:
    static constexpr const char* className = "TVynConnectionDB";

    explicit TVynConnectionDB(TVynEntity* entity);
    // Destroys its lists; their targets keep whatever reverse references they have.
    ~TVynConnectionDB() override;
    TVynConnectionDB(const TVynConnectionDB&) = delete;

    TVynEntity* Entity() const { return m_entity; }
    TVynElementList* GetList(std::uint8_t index) const;
    TVynElementList* GetOrCreateList(std::uint8_t index);
    TVynElementList* FirstList() const { return static_cast<TVynElementList*>(TElementList::GetFirst()); }
    // Empties the list with its reverse references and destroys it.
    void DestroyList(TVynElementList* list);

    // A list of that index that is none of the entity's lists: the connection DB owns it, but
    // adding to it makes no reverse reference. It replaces a temporary list of the same index
    // (a reading that never ended) and lives until DestroyTemporaryList or the connection DB's
    // end, so a document broken off inside a reference list leaves nothing behind.
    TVynElementList* CreateTemporaryList(std::uint8_t index);
    // Ignores lists it did not make.
    void DestroyTemporaryList(TVynElementList* list);

    // The same number of lists, pairwise equal in ascending index (indexes not compared).
    bool IsEqual(const TVynConnectionDB* other) const;
    // Makes the lists those of the other: lists it lacks are emptied and destroyed, the others
    // assigned list by list (TVynElementList::Assign). Null empties every list.
    void Assign(const TVynConnectionDB* other);
    TVynConnectionDB& operator=(const TVynConnectionDB& other)
    {
        Assign(&other);
        return *this;
    }

private:
    using TElementList::Add;
    using TElementList::Append;
    using TElementList::Disconnect;
    using TElementList::Insert;
    using TElementList::Move;
    using TElementList::Remove;

    TVynEntity* m_entity;
    // The lists by index, in ascending index: looked up for every reference read or written,
    // where a walk of the lists themselves would touch each.
    std::vector<std::pair<std::uint8_t, TVynElementList*>> m_byIndex;
    std::vector<std::unique_ptr<TVynElementList>> m_temporary;
};
