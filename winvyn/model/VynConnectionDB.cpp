/*
 * Keeps an entity's reference lists in two structures that must agree: the element chain of the
 * base class, which is walked, and the sorted vector m_byIndex, which is searched by halving.
 * GetOrCreateList enters a list in both and DestroyList takes it out of both. Temporary lists sit
 * apart in m_temporary, so lookups and Assign do not see them. Assign brings the lists into line
 * with another entity's through these same methods.
 */
#include "winvyn/model/VynConnectionDB.h"

#include "winvyn/model/VynEntity.h"

#include <algorithm>
#include <vector>

using namespace KovLibrary;

TVynConnectionDB::TVynConnectionDB(TVynEntity* entity) : TBaseClass(className), m_entity(entity)
{
    SetOwner(entity);
}

TVynConnectionDB::~TVynConnectionDB()
{
    m_temporary.clear();
    m_byIndex.clear();
    while (TVynElementList* list = FirstList())
    {
        TElementList::Disconnect(list);
        list->m_connections = nullptr;
        delete list;
    }
}

TVynElementList* TVynConnectionDB::GetList(std::uint8_t index) const
{
    // Finds the first entry not below the index. With 3 and 7 stored, 5 lands on 7, which is no
    // match and gives null.
    const auto at =
        std::lower_bound(m_byIndex.begin(), m_byIndex.end(), index,
                         [](const auto& entry, std::uint8_t wanted) { return entry.first < wanted; });
    return at != m_byIndex.end() && at->first == index ? at->second : nullptr;
}

TVynElementList* TVynConnectionDB::GetOrCreateList(std::uint8_t index)
{
    const auto at =
        std::lower_bound(m_byIndex.begin(), m_byIndex.end(), index,
                         [](const auto& entry, std::uint8_t wanted) { return entry.first < wanted; });
    if (at != m_byIndex.end() && at->first == index)
        return at->second;
    auto* list = new TVynElementList(index);
    TElementList::Add(list);
    list->SetOwner(this);
    list->m_connections = this;
    // The search position is also the place to insert: 5 goes in before 7, which keeps the vector
    // sorted for the next search.
    m_byIndex.emplace(at, index, list);
    return list;
}

void TVynConnectionDB::DestroyList(TVynElementList* list)
{
    if (!list || list->m_connections != this)
        return;
    // Has to come before m_connections is cleared: OwningEntity() goes through it, and without an
    // owner the targets would keep their reverse references.
    list->DisconnectAll();
    std::erase_if(m_byIndex, [list](const auto& entry) { return entry.second == list; });
    TElementList::Disconnect(list);
    list->m_connections = nullptr;
    delete list;
}

TVynElementList* TVynConnectionDB::CreateTemporaryList(std::uint8_t index)
{
    std::erase_if(m_temporary, [index](const auto& list) { return list->ListIndex() == index; });
    auto& list = m_temporary.emplace_back(std::make_unique<TVynElementList>(index));
    list->SetOwner(this);
    // m_connections stays null, so OwningEntity() gives null and Add returns before it makes a
    // reverse reference.
    list->m_gatheringFor = this;
    return list.get();
}

void TVynConnectionDB::DestroyTemporaryList(TVynElementList* list)
{
    std::erase_if(m_temporary, [list](const auto& mine) { return mine.get() == list; });
}

bool TVynConnectionDB::IsEqual(const TVynConnectionDB* other) const
{
    if (other == this)
        return true;
    if (!other)
        return false;
    if (!FirstList())
        return !other->FirstList();
    if (Size() != other->Size())
        return false;
    for (TVynElementList *mine = FirstList(), *theirs = other->FirstList(); mine && theirs;
         mine = mine->Next(), theirs = theirs->Next())
    {
        if (!mine->IsEqual(theirs))
            return false;
    }
    return true;
}

void TVynConnectionDB::Assign(const TVynConnectionDB* other)
{
    if (other == this)
        return;
    TVynEntity::statics.Print(1, "%s TVynConnectionDB::operator =\n", m_entity ? m_entity->Name() : "");
    if (!other)
    {
        for (TVynElementList* list = FirstList(); list; list = list->Next())
            list->DisconnectAll();
        while (TVynElementList* list = FirstList())
            DestroyList(list);
        return;
    }
    // Collected first, as DestroyList frees the list whose Next() the walk still needs.
    std::vector<TVynElementList*> gone;
    for (TVynElementList* list = FirstList(); list; list = list->Next())
    {
        if (!other->GetList(list->ListIndex()))
            gone.push_back(list);
    }
    for (TVynElementList* list : gone)
        DestroyList(list);
    for (TVynElementList* theirs = other->FirstList(); theirs; theirs = theirs->Next())
    {
        TVynElementList* mine = GetOrCreateList(theirs->ListIndex());
        if (!mine->IsEqual(theirs))
            mine->Assign(theirs);
    }
}
