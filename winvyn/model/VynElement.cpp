/*
 * Maintains references between entities in both directions. A list holds its references twice, in
 * the element chain and in the map m_byKey, and Insert and Unlink change the two together. Add and
 * Delete first change their own list, then have the target's side follow, provided both entities
 * are in class lists. A target that is destroyed or renumbered reports through its references,
 * which then leave their list or move within it. Get and Count take another route for the area
 * list of a module: they gather the areas from the entities on it.
 */
#include "winvyn/model/VynElement.h"

#include "kov/console/Console.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <cstdarg>
#include <cstdio>
#include <unordered_set>
#include <vector>

using namespace KovLibrary;

TVynElement::TVynElement(TVynEntity* target) : TBaseClass(className), TElementRef(target), TVynLink(target) {}

TVynElement::~TVynElement()
{
    // m_list is null when Unlink has already run, so this acts just for a reference deleted while
    // still linked.
    if (m_list)
        m_list->Unlink(this);
}

void TVynElement::TargetGone()
{
    // Drop deletes this object; nothing here may touch a member after the call.
    if (m_list)
        m_list->Drop(this);
}

void TVynElement::TargetRenumbered(std::uint32_t)
{
    // May also delete this object, when the new number is already taken in the list.
    if (m_list)
        m_list->Rekey(this);
}

namespace
{
// Initialised at compile time, so it is ready even for a list constructed during static
// initialisation.
constinit TVynClassParser referenceParser{nullptr};
} // namespace

TVynElementList::TVynElementList(std::uint8_t index) : TBaseClass(className)
{
    SetIndex(index);
    referenceParser.Enter();
}

TVynElementList::~TVynElementList()
{
    // The references must go while m_byKey still exists, since a linked reference erases itself
    // from the map when destroyed.
    while (TVynElement* reference = First())
        Drop(reference);
    referenceParser.Leave();
}

TXmlParser* TVynElementList::ReferenceParser()
{
    return referenceParser.Parser();
}

void TVynElementList::WriteXml(TBuffer* buffer) const
{
    TXmlParser* parser = ReferenceParser();
    if (!buffer || !parser)
        return;
    const std::uint16_t listToken = ListToken(ListIndex());
    // Begin and end are written even when the list is empty or no target is supported.
    parser->BeginElement(buffer, listToken, nullptr, false);
    // This runs for every reference of a saved file.
    std::vector<TXmlParser::T_IdElement> elements;
    elements.reserve(Size());
    // Walks the list's own references, also for a module's area list, where Get and Count give
    // derived areas instead.
    for (TVynElement* reference = First(); reference; reference = reference->Next())
    {
        const TVynEntity* target = reference->Entity();
        if (target && IsEntitySupported(target))
            elements.push_back({ElementToken(target->Kind()), target->Index()});
    }
    parser->AddIdElements(buffer, elements);
    parser->EndElement(buffer, listToken);
}

TVynEntity* TVynElementList::OwningEntity() const
{
    return m_connections ? m_connections->Entity() : nullptr;
}

void TVynElementList::Trace(const char* format, ...) const
{
    TConsole* console = TVynEntity::statics.pConsole();
    if (!console || !OwningEntity())
        return;
    va_list args;
    va_start(args, format);
    console->VPrint(1, format, args);
    va_end(args);
}

bool TVynElementList::Insert(TVynElement* reference)
{
    TVynEntity* target = reference->Entity();
    // The number outweighs the class: class 3 number 5 gives 1283, class 4 number 5 gives 1284,
    // class 3 number 6 gives 1539.
    const std::uint64_t key = Key(target->Kind(), target->Index());
    // Lists are read and built in ascending order: the end is the usual place.
    auto at = m_byKey.end();
    // A key above the last one skips the search and the duplicate test. Otherwise, inserting 1284
    // between 1283 and 1539 finds 1539 as the hint, and an equal key ends the insertion.
    if (!m_byKey.empty() && key <= m_byKey.rbegin()->first)
    {
        at = m_byKey.lower_bound(key);
        if (at != m_byKey.end() && at->first == key)
            return false;
    }
    at = m_byKey.emplace_hint(at, key, reference);
    // The neighbour in the map gives the place in the chain, so both keep one order; null means
    // the new key is the lowest.
    TListElement* previous = at == m_byKey.begin() ? nullptr : std::prev(at)->second;
    reference->SetIndex(target->Index());
    TElementList::Connect(previous, reference);
    reference->m_list = this;
    // Remembers the key the reference is filed under, because the target's number can change while
    // it is in the list.
    reference->m_key = key;
    reference->SetOwner(this);
    return true;
}

void TVynElementList::Unlink(TVynElement* reference)
{
    // Uses the stored key, not one built from the target: after a renumbering the target already
    // gives the new number, and the old entry would stay behind.
    m_byKey.erase(reference->m_key);
    TElementList::Disconnect(reference);
    reference->m_list = nullptr;
}

void TVynElementList::Drop(TVynElement* reference)
{
    // Unlinking clears m_list, so the destructor that follows does not unlink a second time.
    Unlink(reference);
    delete reference;
}

void TVynElementList::Rekey(TVynElement* reference)
{
    Unlink(reference);
    // Two targets of one class and number in one list cannot both stay.
    if (!Insert(reference))
        delete reference;
}

TVynElement* TVynElementList::Find(std::uint8_t cls, std::uint32_t number) const
{
    const std::uint64_t key = Key(cls, number);
    // Settles a number beyond the end without a search, the usual case when a list is filled in
    // ascending order.
    if (m_byKey.empty() || key > m_byKey.rbegin()->first)
        return nullptr;
    const auto at = m_byKey.find(key);
    return at == m_byKey.end() ? nullptr : at->second;
}

TVynElement* TVynElementList::Find(const TVynEntity* entity) const
{
    if (!entity)
        return nullptr;
    TVynElement* reference = Find(entity->Kind(), entity->Index());
    // Another entity, such as one of a different configuration, can have the same class and
    // number, so the pointer decides.
    return reference && reference->Entity() == entity ? reference : nullptr;
}

bool TVynElementList::Add(TVynEntity* entity)
{
    TVynEntity* owner = OwningEntity();
    if (owner)
        Trace("%s TVynElementList::Add %s\n", owner->Name(), entity ? entity->Name() : "");
    // The duplicate test also ends the mutual calls: when the target's list adds the owner and
    // calls back here, the reference is found and false returned.
    if (!entity || Find(entity->Kind(), entity->Index()))
        return false;
    auto* reference = new TVynElement(entity);
    if (!Insert(reference))
    {
        delete reference;
        return false;
    }
    // The reference is linked by now and stays; without an owner, or with either entity outside a
    // class list, it remains one-sided.
    if (!owner || !owner->ClassList() || !entity->ClassList())
        return true;
    if (ListIndex() != entity->Kind())
    {
        // A role reference is mirrored under the same code: if A's list 130 gains B, B's list 130
        // gains A. That inner Add calls A's list again, which already has B and stops.
        entity->Connections()->GetOrCreateList(ListIndex())->Add(owner);
        return true;
    }
    // In a class list the index is the target's class, so it cannot serve for the way back to an
    // owner of another class; Connect is given the owner instead.
    entity->Connect(owner);
    TVynEntity::Notify(MSG_REFERENCE_ADDED, entity, owner);
    return true;
}

std::uint32_t TVynElementList::Add(const TVynElementList* other)
{
    if (TVynEntity* owner = OwningEntity())
        Trace("%s TVynElementList::Add pList %u\n", owner->Name(), other ? other->ListIndex() : 0u);
    if (!other || other == this)
        return 0;
    // The targets are copied before the first Add, because a reverse reference may go into the
    // very list being walked.
    std::vector<TVynEntity*> targets;
    for (TVynElement* reference = other->First(); reference; reference = reference->Next())
        targets.push_back(reference->Entity());
    std::uint32_t added = 0;
    for (TVynEntity* target : targets)
        added += Add(target) ? 1 : 0;
    return added;
}

bool TVynElementList::Delete(TVynEntity* entity)
{
    if (TVynEntity* owner = OwningEntity())
        Trace("%s TVynElementList::Delete %s\n", owner->Name(), entity ? entity->Name() : "");
    TVynElement* reference = Find(entity);
    return reference && Delete(reference);
}

bool TVynElementList::Delete(TVynElement* reference)
{
    TVynEntity* owner = OwningEntity();
    if (owner && reference)
        Trace("%s TVynElementList::Delete element %u from list %u\n", owner->Name(), reference->Index(),
              ListIndex());
    if (!reference || reference->m_list != this)
        return false;
    TVynEntity* target = reference->Entity();
    // Unlinked before the target's side is dealt with, so a call coming back to this list no
    // longer finds the reference. The object itself is freed last.
    Unlink(reference);
    if (owner && owner->ClassList() && target && target->ClassList())
    {
        if (ListIndex() == target->Kind())
        {
            target->Disconnect(owner);
            TVynEntity::Notify(MSG_REFERENCE_REMOVED, target, owner);
        }
        else if (TVynElementList* back = target->Connections()->GetList(ListIndex()))
        {
            // Drop instead of Delete, which would turn back to this list; the reverse role
            // reference goes without a notification.
            if (TVynElement* reverse = back->Find(owner))
                back->Drop(reverse);
        }
    }
    delete reference;
    return true;
}

void TVynElementList::Clear()
{
    if (TVynEntity* owner = OwningEntity())
        Trace("%s TVynElementList::Clear list %u\n", owner->Name(), ListIndex());
    // First() is read anew each round, since Delete frees the reference and its link to the next
    // one.
    while (TVynElement* reference = First())
        Delete(reference);
}

void TVynElementList::DisconnectAll()
{
    if (TVynEntity* owner = OwningEntity())
        Trace("%s TVynElementList::DisconnectAll list %u\n", owner->Name(), ListIndex());
    while (TVynElement* reference = First())
        Delete(reference);
}

void TVynElementList::Assign(const TVynElementList* other)
{
    if (other == this)
        return;
    TVynEntity* owner = OwningEntity();
    if (owner)
        Trace("%s TVynElementList::operator = list %u\n", owner->Name(), ListIndex());
    if (!other)
    {
        Clear();
        return;
    }
    // Keys are kept, not pointers: a deletion notifies the observer and touches other entities, so
    // each reference is looked up again before use. From 3, 5, 7 to 5, 8, this removes 3 and 7 and
    // leaves 5 untouched.
    std::vector<std::uint64_t> gone;
    for (TVynElement* reference = First(); reference; reference = reference->Next())
    {
        if (!other->m_byKey.contains(reference->m_key))
            gone.push_back(reference->m_key);
    }
    for (std::uint64_t key : gone)
    {
        if (const auto at = m_byKey.find(key); at != m_byKey.end())
            Delete(at->second);
    }
    // An owner in a configuration refers only to entities of its own configuration.
    const bool resolve = owner && owner->ClassList();
    std::vector<TVynEntity*> targets;
    for (TVynElement* reference = other->First(); reference; reference = reference->Next())
    {
        TVynEntity* target = reference->Entity();
        if (resolve)
            target = owner->FindInConfiguration(target->Kind(), target->Index());
        // A target with no counterpart in the owner's configuration is left out.
        if (target)
            targets.push_back(target);
    }
    // Targets that were kept are found by Add and refused, so just the missing ones are linked.
    for (TVynEntity* target : targets)
        Add(target);
}

bool TVynElementList::IsEqual(const TVynElementList* other) const
{
    if (other == this)
        return true;
    if (!other)
        return false;
    // Empty lists are settled by their own references, before Count, which may have to walk a
    // module's entities.
    if (!other->First())
        return !First();
    if (Count() != other->Count())
        return false;
    TVynElement* theirs = other->First();
    for (TVynElement* mine = First(); mine; mine = mine->Next(), theirs = theirs->Next())
    {
        // Keys are compared, not entities, so lists of two configurations can be equal. Count may
        // be a derived number, so equal counts do not promise chains of equal length; hence the
        // test for null.
        if (!theirs || mine->m_key != theirs->m_key)
            return false;
    }
    return true;
}

// Three outcomes: a module, whose entities supply the areas; null with none false, where the
// list's own references count; null with none true, for a trouble without a source, where the list
// counts as empty. A trouble whose source is no module falls under the second.
TVynEntity* TVynElementList::DerivedAreaModule(bool* none) const
{
    *none = false;
    // The list's own index first: reaching the owner costs two more loads on every list compared.
    if (ListIndex() != VYN_CLASS_AREA)
        return nullptr;
    TVynEntity* owner = OwningEntity();
    if (!owner)
        return nullptr;
    if (owner->Kind() == VYN_CLASS_MODULE)
        return owner;
    if (owner->Kind() != VYN_CLASS_TROUBLE)
        return nullptr;
    const auto* trouble = dynamic_cast<const TVynTroubleData*>(owner);
    TVynEntity* source = trouble ? trouble->Source() : nullptr;
    if (!source)
    {
        *none = true;
        return nullptr;
    }
    return source->Kind() == VYN_CLASS_MODULE ? source : nullptr;
}

namespace
{
// Calls visit for every entity of the class that the entity references; stops at true.
template <typename F> bool ForEachReferenced(const TVynEntity* entity, std::uint8_t cls, F&& visit)
{
    TVynElementList* list = entity->Connections()->GetList(cls);
    for (TVynElement* reference = list ? list->First() : nullptr; reference; reference = reference->Next())
    {
        if (visit(reference->Entity()))
            return true;
    }
    return false;
}

// The doors of the module's card readers.
template <typename F> bool ForEachDoor(const TVynEntity* module, F&& visit)
{
    // The inner walk's result is passed on, so a visit that returns true ends the walk over the
    // readers too.
    return ForEachReferenced(module, VYN_CLASS_CARD_READER,
                             [&](const TVynEntity* reader)
                             { return ForEachReferenced(reader, VYN_CLASS_DOOR, visit); });
}

// The entity's area reference with that number; the entities on a module are no modules, so
// these are their own references.
TVynElement* OwnArea(const TVynEntity* entity, std::uint32_t number)
{
    TVynElementList* areas = entity->Connections()->GetList(VYN_CLASS_AREA);
    return areas ? areas->Get(number) : nullptr;
}
} // namespace

TVynElement* TVynElementList::Get(std::uint32_t number) const
{
    bool none = false;
    const TVynEntity* module = DerivedAreaModule(&none);
    if (none)
        return nullptr;
    if (!module)
    {
        // Class 0 makes the lowest possible key of the number. For 5 the search starts at 1280 and
        // may land on 1283, which shifted by 8 gives 5 again; landing on 1539 gives 6, so null is
        // returned.
        const auto at = m_byKey.lower_bound(Key(0, number));
        return at != m_byKey.end() && at->first >> 8 == number ? at->second : nullptr;
    }
    TVynElement* found = nullptr;
    // Returning true stops the walk, so the order of the searches below decides whose reference is
    // returned when several entities share the area.
    auto search = [&](const TVynEntity* member) { return (found = OwnArea(member, number)) != nullptr; };
    for (std::uint8_t cls :
         {VYN_CLASS_INPUT, VYN_CLASS_OUTPUT, VYN_CLASS_KEYPAD, VYN_CLASS_BANDIT, VYN_CLASS_GE_DEVICE})
    {
        if (ForEachReferenced(module, cls, search))
            return found;
    }
    if (ForEachDoor(module, search))
        return found;
    const auto* device = dynamic_cast<const TVynDeviceData*>(module);
    // When a door has an area, the null returned here also ends the search before the system, LED
    // tablets and smoke entities are reached.
    if (device && device->Type == 11)
    {
        // A card reader module whose doors have areas has no other areas.
        if (ForEachDoor(module,
                        [](const TVynEntity* door) { return door->Reference(VYN_CLASS_AREA, 0) != nullptr; }))
            return nullptr;
        if (ForEachReferenced(module, VYN_CLASS_SYSTEM, search))
            return found;
    }
    for (std::uint8_t cls : {VYN_CLASS_LED_TABLET, VYN_CLASS_SMOKE})
    {
        if (ForEachReferenced(module, cls, search))
            return found;
    }
    return nullptr;
}

std::uint32_t TVynElementList::Count() const
{
    bool none = false;
    const TVynEntity* module = DerivedAreaModule(&none);
    if (none)
        return 0;
    if (!module)
        return static_cast<std::uint32_t>(m_byKey.size());
    // A set, because entities share areas: two inputs in area 3 and a keypad in areas 3 and 4
    // count as 2.
    std::unordered_set<std::uint64_t> areas;
    auto collect = [&](const TVynEntity* member)
    {
        TVynElementList* list = member->Connections()->GetList(VYN_CLASS_AREA);
        for (TVynElement* reference = list ? list->First() : nullptr; reference;
             reference = reference->Next())
            areas.insert(reference->m_key);
        // False keeps the walk going, as every member has to be visited.
        return false;
    };
    for (std::uint8_t cls : {VYN_CLASS_INPUT, VYN_CLASS_OUTPUT, VYN_CLASS_KEYPAD, VYN_CLASS_LED_TABLET,
                             VYN_CLASS_SMOKE, VYN_CLASS_BANDIT, VYN_CLASS_GE_DEVICE})
        ForEachReferenced(module, cls, collect);
    ForEachDoor(module, collect);
    return static_cast<std::uint32_t>(areas.size());
}
