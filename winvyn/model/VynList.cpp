/*
 * Holds and owns the entities of one class, filed by number. Each entity is in an ordered map and
 * in a chain of ascending numbers, and low numbers are also in a vector for direct lookup. Link
 * and Unlink keep these and the entity's back pointer in step, and Add, Remove and Refile are
 * built on them. Assign rebuilds a list in two passes, entities before references.
 */
#include "winvyn/model/VynList.h"

#include "kov/runtime/MessageIds.h"
#include "winvyn/model/VynConnectionDB.h"

using namespace KovLibrary;

TVynList::TVynList(T_VynClass cls) : TBaseClass(className), TElementList(true)
{
    SetIndex(cls);
}

TVynList::~TVynList()
{
    while (TVynEntity* entity = First())
    {
        // Unlinking first leaves the entity's class list null, so its destructor does not call
        // back into this list.
        Unlink(entity);
        delete entity;
    }
}

TVynEntity* TVynList::Get(std::uint32_t number) const
{
    if (number < m_dense.size())
        return m_dense[number];
    // Link files every number below denseNumbers in the vector, so one past its end is known to be
    // absent without a map search.
    if (number < denseNumbers)
        return nullptr;
    const auto at = m_byNumber.find(number);
    return at == m_byNumber.end() ? nullptr : at->second;
}

std::uint32_t TVynList::FreeNumber() const
{
    std::uint32_t number = 1;
    // Relies on the map's ascending order: with 1, 2 and 4 taken, number climbs to 3 and the loop
    // stops at 4. An empty list gives 1.
    for (const auto& [taken, entity] : m_byNumber)
    {
        if (taken > number)
            break;
        if (taken == number)
            ++number;
    }
    return number;
}

void TVynList::Link(TVynEntity* entity)
{
    const std::uint32_t number = entity->Index();
    const auto [at, added] = m_byNumber.emplace(number, entity);
    if (added && number < denseNumbers)
    {
        if (number >= m_dense.size())
            m_dense.resize(number + 1);
        m_dense[number] = entity;
    }
    // The map neighbour gives the place in the chain: 4 joining 2 and 5 goes after 2, and the
    // lowest number goes to the front.
    TListElement* previous = at == m_byNumber.begin() ? nullptr : std::prev(at)->second;
    TElementList::Connect(previous, entity);
    entity->m_classList = this;
}

void TVynList::Unlink(TVynEntity* entity)
{
    if (entity->Index() < m_dense.size())
        m_dense[entity->Index()] = nullptr;
    m_byNumber.erase(entity->Index());
    TElementList::Disconnect(entity);
    entity->m_classList = nullptr;
}

bool TVynList::Refile(TVynEntity* entity, std::uint32_t number)
{
    if (number == 0 || m_byNumber.contains(number))
        return false;
    // Unlink finds the entries by the entity's current number, so it must run before SetIndex.
    Unlink(entity);
    entity->SetIndex(number);
    Link(entity);
    return true;
}

bool TVynList::Add(TVynEntity* entity)
{
    if (!entity || entity->Kind() != Kind() || entity->ClassList() || entity->ListPtr())
        return false;
    // Number 0 asks for the lowest free one; the entity is in no list yet, so Renumber just sets
    // it and tells its links.
    if (entity->Index() == 0)
        entity->Renumber(FreeNumber());
    else if (m_byNumber.contains(entity->Index()))
        return false;
    Link(entity);
    entity->SetOwner(this);
    TVynEntity::Notify(MSG_ENTITY_ADDED, entity, entity);
    return true;
}

bool TVynList::Remove(TVynEntity* entity)
{
    if (!entity || entity->ClassList() != this)
        return false;
    // The observer hears of the removal while the entity still has its number, references and
    // place in the list.
    TVynEntity::Notify(MSG_ENTITY_REMOVED, entity, entity);
    entity->DisconnectAll(0);
    Unlink(entity);
    delete entity;
    return true;
}

void TVynList::RemoveAll()
{
    while (TVynEntity* entity = First())
        Remove(entity);
}

bool TVynList::Renumber(TVynEntity* entity, std::uint32_t number)
{
    if (!entity || entity->ClassList() != this || number == 0)
        return false;
    return entity->Renumber(number);
}

void TVynList::CopyEntities(const TVynList* other)
{
    for (TVynEntity* source = other->First(); source; source = source->Next())
    {
        TVynEntity* copy = TVynEntity::Create(source->Kind(), source->Type(), source->Index());
        if (!copy)
            continue;
        copy->Assign(source);
        // A refused copy belongs to no list, so it is deleted here.
        if (!Add(copy))
            delete copy;
    }
}

void TVynList::CopyReferences(const TVynList* other)
{
    for (TVynEntity* source = other->First(); source; source = source->Next())
    {
        TVynEntity* copy = Get(source->Index());
        if (!copy || !copy->IsSameClass(source))
            continue;
        copy->Connections()->Assign(source->Connections());
        copy->RebindLinks();
    }
}

void TVynList::Assign(const TVynList* other)
{
    // Without this test, RemoveAll would empty the very list to be copied.
    if (other == this)
        return;
    RemoveAll();
    if (!other)
        return;
    CopyEntities(other);
    // References between entities of this class need their targets to exist, so this pass follows
    // the creation of all copies.
    CopyReferences(other);
}

void TVynList::Print(TDisplay* display) const
{
    std::string text;
    Print(text);
    TVynEntity::WriteText(display, text);
}

void TVynList::Print(std::string& text) const
{
    for (TVynEntity* entity = First(); entity; entity = entity->Next())
    {
        entity->Print(text, 0);
        text += '\n';
        text.append(79, '-');
        text += '\n';
    }
}
