/*
 * Files a configuration's entities by class. Each class list is both an element of the chain, for
 * walking, and a slot of m_byClass, for direct lookup by class code; GetOrCreateList sets both and
 * the destructor clears both.
 */
#include "winvyn/model/VynDB.h"

using namespace KovLibrary;

TVynDB::TVynDB() : TBaseClass(className), TElementList(true) {}

TVynDB::~TVynDB()
{
    // References between the entities go with them: each entity unhooks what points at it.
    while (TVynList* list = FirstList())
    {
        TElementList::Disconnect(list);
        m_byClass[list->Kind()] = nullptr;
        delete list;
    }
}

TVynList* TVynDB::GetOrCreateList(T_VynClass cls)
{
    if (TVynList* list = m_byClass[cls])
        return list;
    auto* list = new TVynList(cls);
    TElementList::Connect(static_cast<TVynList*>(FindPrev(cls)), list);
    list->SetOwner(this);
    list->m_configuration = this;
    m_byClass[cls] = list;
    return list;
}

TVynEntity* TVynDB::FindEntity(T_VynClass cls, std::uint32_t number) const
{
    const TVynList* list = m_byClass[cls];
    if (!list)
        return nullptr;
    return number == 0 ? list->First() : list->Get(number);
}

void TVynDB::Assign(const TVynDB* other)
{
    if (other == this)
        return;
    for (TVynList* list = FirstList(); list; list = list->Next())
        list->RemoveAll();
    if (!other)
        return;
    for (TVynList* theirs = other->FirstList(); theirs; theirs = theirs->Next())
        GetOrCreateList(theirs->Kind())->CopyEntities(theirs);
    // A second pass, because a reference may lead to an entity of a class that comes later in the
    // chain; by now the copies are there to be found.
    for (TVynList* theirs = other->FirstList(); theirs; theirs = theirs->Next())
        GetList(theirs->Kind())->CopyReferences(theirs);
}
