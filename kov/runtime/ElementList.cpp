/*
 * Keeps elements in an owning doubly linked list, and builds on it a list of references to objects
 * owned elsewhere. Connect and Unlink do the linking for the other methods and keep neighbours,
 * head, tail, count and the element's list pointer in step. They also maintain m_ascending, which
 * lets searches by id answer early at the ends of the range. The reference list searches by object
 * pointer or by node id, depending on the method.
 */
#include "kov/runtime/ElementList.h"

namespace KovLibrary
{

TListElement::TListElement() : TBaseClass(className) {}

// The links are not copied: the new element belongs to no list, whatever list the other is in.
TListElement::TListElement(const TListElement& other) : TBaseClass(other) {}

// The target keeps its own links and so its place in its list.
TListElement& TListElement::operator=(const TListElement& other)
{
    TBaseClass::operator=(other);
    return *this;
}

TListElement::~TListElement()
{
    // An element destroyed while listed must not leave its list pointing at it.
    if (m_list)
        m_list->Unlink(this);
}

TElementList::TElementList(bool automaticIds) : TBaseClass(className), m_automaticIds(automaticIds) {}

TElementList::~TElementList()
{
    Clear();
}

void TElementList::Clear()
{
    while (m_first)
    {
        TListElement* element = m_first;
        // Unlinking clears the element's list pointer, so its destructor does not unlink it a
        // second time.
        Unlink(element);
        delete element;
    }
}

// False when the order is not known to ascend, which tells callers to search; an empty list counts
// as ascending and gives true.
bool TElementList::OutsideIds(std::uint32_t id) const
{
    return m_ascending && (!m_first || id < m_first->Index() || id > m_last->Index());
}

TListElement* TElementList::Get(std::uint32_t id) const
{
    if (OutsideIds(id))
        return nullptr;
    for (TListElement* e = m_first; e; e = e->m_next)
        if (e->Index() == id)
            return e;
    return nullptr;
}

std::uint32_t TElementList::FreeId(std::uint32_t start) const
{
    // An empty list returns here, so m_last is not null below.
    if (OutsideIds(start))
        return start;
    // Ascending ids without a gap: every id from start to the tail's is taken.
    if (m_ascending && std::uint64_t{m_last->Index()} - m_first->Index() + 1 == m_count)
        return m_last->Index() + 1;
    // With the ascending ids 1, 2 and 4 and a start of 1, the candidate moves to 2, then to 3, and
    // 4 leaves it there.
    std::uint32_t candidate = start;
    for (TListElement* e = m_first; e; e = e->m_next)
        if (e->Index() == candidate)
            ++candidate;
    return candidate;
}

TListElement* TElementList::FindPrev(std::uint32_t id) const
{
    if (m_ascending)
    {
        // Most additions go at or near the tail.
        for (TListElement* e = m_last; e; e = e->m_prev)
            if (e->Index() < id)
                return e;
        return nullptr;
    }
    // Arrival order says nothing about ids, so the whole list is searched, stopping early only at
    // id - 1, which no other id below can beat.
    TListElement* best = nullptr;
    for (TListElement* e = m_first; e; e = e->m_next)
    {
        const std::uint32_t i = e->Index();
        if (i < id && (!best || i > best->Index()))
        {
            best = e;
            if (i == id - 1)
                break;
        }
    }
    return best;
}

TListElement* TElementList::FindNext(std::uint32_t id) const
{
    if (m_ascending)
    {
        if (m_last && m_last->Index() <= id)
            return nullptr;
        for (TListElement* e = m_first; e; e = e->m_next)
            if (e->Index() > id)
                return e;
        return nullptr;
    }
    TListElement* best = nullptr;
    for (TListElement* e = m_first; e; e = e->m_next)
    {
        const std::uint32_t i = e->Index();
        if (i > id && (!best || i < best->Index()))
        {
            best = e;
            if (i == id + 1)
                break;
        }
    }
    return best;
}

// The element must be in no list, and previous, when given, in this one. An equal neighbour also
// ends the ascending state, which returns only when the list has been emptied.
void TElementList::Connect(TListElement* previous, TListElement* element)
{
    TListElement* next = previous ? previous->m_next : m_first;
    if ((previous && previous->Index() >= element->Index()) || (next && next->Index() <= element->Index()))
        m_ascending = false;
    element->m_prev = previous;
    element->m_next = next;
    if (previous)
        previous->m_next = element;
    else
        m_first = element;
    if (next)
        next->m_prev = element;
    else
        m_last = element;
    element->m_list = this;
    ++m_count;
}

// Other than 0, the id is not compared with those in use, so it may repeat one; Get then finds the
// first in list order.
std::uint32_t TElementList::Append(TListElement* element)
{
    if (!element || element->m_list)
        return 0;
    if (element->Index() == 0)
        element->SetIndex(m_last ? m_last->Index() + 1 : 1);
    Connect(m_last, element);
    return element->Index();
}

std::uint32_t TElementList::Add(TListElement* element)
{
    if (!element || element->m_list)
        return 0;
    // An id from FreeId needs no test for being taken. Without automatic ids 0 is an id like any
    // other, so the result 0 alone does not prove a refusal; ListPtr() tells.
    if (m_automaticIds && element->Index() == 0)
        element->SetIndex(FreeId(1));
    else if (Get(element->Index()))
        return 0;
    Connect(FindPrev(element->Index()), element);
    return element->Index();
}

std::uint32_t TElementList::Insert(TListElement* element)
{
    if (!element || element->m_list)
        return 0;
    const std::uint32_t id = element->Index();
    TListElement* q = id ? Get(id) : nullptr;
    if (!q)
        return Add(element);
    // Gaps are kept: inserting 4 into 3, 4, 7 gives 3, 4, 5, 8. Renumbering comes before Connect,
    // which would otherwise see two equal ids and drop the ascending state.
    for (TListElement* e = q; e; e = e->m_next)
        e->SetIndex(e->Index() + 1);
    Connect(q->m_prev, element);
    return id;
}

// The element must be in this list, which is not tested here. Its cleared links let it join
// another list afterwards.
void TElementList::Unlink(TListElement* element)
{
    if (element->m_prev)
        element->m_prev->m_next = element->m_next;
    else
        m_first = element->m_next;
    if (element->m_next)
        element->m_next->m_prev = element->m_prev;
    else
        m_last = element->m_prev;
    element->m_next = element->m_prev = nullptr;
    element->m_list = nullptr;
    if (--m_count == 0)
        m_ascending = true;
}

// Ownership passes to the caller, who must delete the element or add it to a list.
std::uint32_t TElementList::Disconnect(TListElement* element)
{
    if (!element || element->m_list != this)
        return 0;
    Unlink(element);
    return element->Index();
}

TListElement* TElementList::Disconnect(std::uint32_t id)
{
    TListElement* element = Get(id);
    if (element)
        Disconnect(element);
    return element;
}

bool TElementList::Remove(std::uint32_t id)
{
    TListElement* element = Disconnect(id);
    delete element;
    return element != nullptr;
}

bool TElementList::Move(std::uint32_t sourceId, std::uint32_t targetId)
{
    // Tested before anything is unlinked, so a refused move leaves the source in place. Moving an
    // element to its own id is refused too.
    if (Get(targetId))
        return false;
    TListElement* element = Disconnect(sourceId);
    if (!element)
        return false;
    // The id changes while the element is unlinked, so m_ascending stays true to the listed ids;
    // Add then finds the new place. With automatic ids a target of 0 becomes the lowest free id.
    element->SetIndex(targetId);
    Add(element);
    return true;
}

// The id is taken once; a later change of the object's id does not reach the node.
TElementRef::TElementRef(TBaseClass* object) : TBaseClass(className), m_ref(object)
{
    if (object)
        SetIndex(object->Index());
}

// The most derived class constructs a virtual base, so the name passed here counts and the one in
// TElementList's constructor is ignored.
TElementRefList::TElementRefList() : TBaseClass(className), TElementList(true) {}

TElementRef* TElementRefList::Find(const TBaseClass* object) const
{
    for (TElementRef* node = GetFirst(); node; node = node->Next())
        if (node->Ref() == object)
            return node;
    return nullptr;
}

std::uint32_t TElementRefList::Add(TBaseClass* object)
{
    if (TElementRef* node = Find(object))
        return node->Index();
    auto* node = new TElementRef(object);
    const std::uint32_t id = TElementList::Add(node);
    // A refused node belongs to no list and would leak; a linked one is the list's to delete.
    if (!id && !node->ListPtr())
        delete node;
    return id;
}

std::uint32_t TElementRefList::Append(TBaseClass* object)
{
    if (TElementRef* node = Find(object))
        return node->Index();
    // A new node is in no list, so Append cannot refuse it and there is nothing to clean up.
    return TElementList::Append(new TElementRef(object));
}

std::uint32_t TElementRefList::Add(TBaseClass* object, std::uint32_t id)
{
    if (Get(id))
        return 0;
    auto* node = new TElementRef(object);
    // Replaces the id taken from the object, so the two may differ; 0 asks for the lowest free id.
    node->SetIndex(id);
    const std::uint32_t result = TElementList::Add(node);
    if (!node->ListPtr())
        delete node;
    return result;
}

// Removes the first node found; an object added under several ids keeps its other nodes.
bool TElementRefList::Delete(const TBaseClass* object)
{
    TElementRef* node = Find(object);
    return node && Delete(node);
}

bool TElementRefList::Delete(TElementRef* node)
{
    if (!node || node->ListPtr() != this)
        return false;
    Disconnect(node);
    delete node;
    return true;
}

std::uint32_t TElementRefList::Delete(const TElementRefList* other)
{
    // Walking this very list would delete each node before its successor is read, so it is cleared
    // as a whole.
    if (!other || other == this)
    {
        if (!other)
            return 0;
        const std::uint32_t n = Size();
        Clear();
        return n;
    }
    std::uint32_t deleted = 0;
    for (TElementRef* node = other->GetFirst(); node; node = node->Next())
        if (Delete(node->Ref()))
            ++deleted;
    return deleted;
}

std::uint32_t TElementRefList::And(const TElementRefList* other)
{
    if (!other)
        return 0;
    std::uint32_t removed = 0;
    for (TElementRef* node = GetFirst(); node;)
    {
        // Read first, because Delete frees the node.
        TElementRef* next = node->Next();
        // The object's present id decides, not the one the node took when made; a node without an
        // object goes by its own.
        const std::uint32_t id = node->Ref() ? node->Ref()->Index() : node->Index();
        if (!other->Get(id))
        {
            Delete(node);
            ++removed;
        }
        node = next;
    }
    return removed;
}

TBaseClass* TElementRefList::GetRef(std::uint32_t id) const
{
    TElementRef* node = Get(id);
    return node ? node->Ref() : nullptr;
}

TElementRef* TElementRefList::GetIndexNr(std::uint32_t n) const
{
    // Without this test the decrement below would wrap 0 round and walk the whole list. For 3 the
    // loop steps twice, from the first node to the third.
    if (n == 0)
        return nullptr;
    TElementRef* node = GetFirst();
    while (node && --n)
        node = node->Next();
    return node;
}

// Compares node ids, not objects. An empty other list gives false here but true in ContainsAll,
// unless it is this list itself.
bool TElementRefList::Contains(const TElementRefList* other) const
{
    if (other == this)
        return true;
    if (!other)
        return Size() == 0;
    for (TElementRef* node = other->GetFirst(); node; node = node->Next())
        if (Get(node->Index()))
            return true;
    return false;
}

bool TElementRefList::ContainsAll(const TElementRefList* other) const
{
    if (other == this)
        return true;
    if (!other)
        return Size() == 0;
    for (TElementRef* node = other->GetFirst(); node; node = node->Next())
        if (!Get(node->Index()))
            return false;
    return true;
}

} // namespace KovLibrary
