#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstdint>

namespace KovLibrary
{

class TElementList;

// A member of an owning TElementList; its root index is its element id. Destroying an
// element that is still in a list takes it out of that list first.
class TListElement : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TListElement";

    TListElement();
    TListElement(const TListElement& other);
    TListElement& operator=(const TListElement& other);
    ~TListElement() override;

    TElementList* ListPtr() const { return m_list; }
    TListElement* Next() const { return m_next; }
    TListElement* Prev() const { return m_prev; }

private:
    friend class TElementList;
    TListElement* m_next{nullptr};
    TListElement* m_prev{nullptr};
    TElementList* m_list{nullptr};
};

// An owning, doubly linked list of elements in ascending id order (Append keeps arrival
// order instead). With automatic ids an element added with id 0 gets the lowest free id.
// An element's id changes only through its list (or while it is out of it): while the ids
// ascend, lookups at the ends of the id range and adding at the tail take constant time.
// Not locked: classes shared between threads guard it with a TMutex.
class TElementList : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TElementList";

    explicit TElementList(bool automaticIds = false);
    ~TElementList() override;
    TElementList(const TElementList&) = delete;
    TElementList& operator=(const TElementList&) = delete;

    // Deletes every element.
    void Clear();
    TListElement* GetFirst() const { return m_first; }
    TListElement* GetLast() const { return m_last; }
    std::uint32_t Size() const { return m_count; }
    bool AutomaticIds() const { return m_automaticIds; }

    // First element with the id, or null.
    TListElement* Get(std::uint32_t id) const;
    // Lowest id not below start that no element uses.
    std::uint32_t FreeId(std::uint32_t start) const;
    // The element with the largest id below / smallest id above the given one, or null.
    TListElement* FindPrev(std::uint32_t id) const;
    TListElement* FindNext(std::uint32_t id) const;

    // Links the element after previous (at the head for null); no checks.
    void Connect(TListElement* previous, TListElement* element);
    // Links at the tail; id 0 becomes the tail's id + 1. Returns the id, 0 when refused.
    std::uint32_t Append(TListElement* element);
    // Links in id order; refuses (0) a used id. Returns the id.
    std::uint32_t Add(TListElement* element);
    // Links in front of the element holding the same id, renumbering it and all after it.
    std::uint32_t Insert(TListElement* element);
    // Unlinks without deleting. Returns the id, 0 for null or a foreign element.
    std::uint32_t Disconnect(TListElement* element);
    TListElement* Disconnect(std::uint32_t id);
    // Unlinks and deletes; false when no element has the id.
    bool Remove(std::uint32_t id);
    // Gives the element with source id the target id; false when target is taken or source absent.
    bool Move(std::uint32_t sourceId, std::uint32_t targetId);

private:
    friend class TListElement;
    void Unlink(TListElement* element);
    // Whether the ids are known to ascend and the id lies outside their range (or none is listed).
    bool OutsideIds(std::uint32_t id) const;

    std::uint32_t m_count{0};
    TListElement* m_first{nullptr};
    TListElement* m_last{nullptr};
    bool m_automaticIds;
    // Every id is above the one before it (true while empty).
    bool m_ascending{true};
};

// A non-owning reference to a library object; its id is the object's id when it is made.
class TElementRef : public TListElement
{
public:
    static constexpr const char* className = "TElementRef";

    explicit TElementRef(TBaseClass* object);

    TElementRef* Next() const { return static_cast<TElementRef*>(TListElement::Next()); }
    TElementRef* Prev() const { return static_cast<TElementRef*>(TListElement::Prev()); }
    TBaseClass* Ref() const { return m_ref; }

private:
    TBaseClass* m_ref;
};

// A list of references with automatic ids; it owns its nodes, never the objects.
class TElementRefList : public TElementList
{
public:
    static constexpr const char* className = "TElementRefList";

    TElementRefList();

    TElementRef* GetFirst() const { return static_cast<TElementRef*>(TElementList::GetFirst()); }
    TElementRef* GetLast() const { return static_cast<TElementRef*>(TElementList::GetLast()); }

    // The node that points at exactly this object, or null.
    TElementRef* Find(const TBaseClass* object) const;
    // The id of the object's node; a new node in id order when absent (0 when its id is taken).
    std::uint32_t Add(TBaseClass* object);
    // The id of the object's node; a new node at the tail when absent.
    std::uint32_t Append(TBaseClass* object);
    // A new node under that id, without looking the object up; 0 when the id is taken.
    std::uint32_t Add(TBaseClass* object, std::uint32_t id);
    bool Delete(const TBaseClass* object);
    bool Delete(TElementRef* node);
    // Deletes the nodes of every object of the other list; returns how many.
    std::uint32_t Delete(const TElementRefList* other);
    // Keeps only nodes whose id is in the other list; returns how many were removed.
    std::uint32_t And(const TElementRefList* other);

    TElementRef* Get(std::uint32_t id) const { return static_cast<TElementRef*>(TElementList::Get(id)); }
    TBaseClass* GetRef(std::uint32_t id) const;
    // The n-th node counting from 1; null for 0 or past the end.
    TElementRef* GetIndexNr(std::uint32_t n) const;
    TElementRef* operator[](std::uint32_t i) const { return GetIndexNr(i + 1); }

    // True when some id of the other list is in this one (null: this list is empty).
    bool Contains(const TElementRefList* other) const;
    // True when every id of the other list is in this one (null: this list is empty).
    bool ContainsAll(const TElementRefList* other) const;
};

} // namespace KovLibrary
