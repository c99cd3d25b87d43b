/*
 * Changes small lists step by step and checks the resulting ids, link order and return values.
 * Heap elements go into element lists: an accepted element belongs to its list, a refused one
 * stays with the test, which deletes it. A result of 0 can mean either, so the element's ListPtr
 * decides. Fixed cases pin down the operations one at a time; a seeded random run then holds the
 * lookups against plain walks. Reference lists point at stack objects instead, and the base class
 * names and instance counting have tests of their own.
 */
#include "kov/runtime/ElementList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace KovLibrary;

namespace
{
// Belongs to the caller until a list accepts it.
TListElement* Element(std::uint32_t id)
{
    auto* e = new TListElement();
    e->SetIndex(id);
    return e;
}

// Follows the links and does not sort, so a comparison checks order as well as content.
std::vector<std::uint32_t> Ids(const TElementList& list)
{
    std::vector<std::uint32_t> ids;
    for (TListElement* e = list.GetFirst(); e; e = e->Next())
        ids.push_back(e->Index());
    return ids;
}

// Drops the results of Add, so the ids passed must be ones the list accepts; a refused element
// would have no owner.
void Fill(TElementList& list, std::initializer_list<std::uint32_t> ids)
{
    for (auto id : ids)
        list.Add(Element(id));
}
} // namespace

TEST(BaseClass, NamesAndOwner)
{
    TBaseClass unnamed(nullptr);
    EXPECT_STREQ(unnamed.ClassName(), "");
    unnamed.SetInstanceName(nullptr);
    EXPECT_STREQ(unnamed.InstanceName(), "");

    TBaseClass owner("TOwner");
    TBaseClass child("TChild");
    // Without an instance name of its own, the child answers with its owner's name.
    child.SetOwner(&owner);
    EXPECT_STREQ(child.InstanceName(), "TOwner");

    TBaseClass named("TNamed");
    named.SetInstanceName("mine");
    named.SetOwner(&owner);
    EXPECT_STREQ(named.InstanceName(), "mine");
    named.SetOwner(nullptr);
    EXPECT_EQ(named.Owner(), nullptr);
    EXPECT_STREQ(named.InstanceName(), "mine");

    // Assignment carries over neither owner, names nor index: child still reads index 0, although
    // named has 7.
    named.SetIndex(7);
    child = named;
    EXPECT_EQ(child.Owner(), &owner);
    EXPECT_STREQ(child.InstanceName(), "TOwner");
    EXPECT_STREQ(child.ClassName(), "TChild");
    EXPECT_EQ(child.Index(), 0u);
}

TEST(BaseClass, ClassNameIsMostDerived)
{
    TElementRefList list;
    EXPECT_STREQ(list.ClassName(), "TElementRefList");
}

TEST(ClassStatics, SharedObjectsLiveFromFirstToLastInstance)
{
    TClassStatics statics("TSample");
    int created = 0, deleted = 0;
    // The callback runs when the count goes from 0 to 1, and the one for Leave when it returns to
    // 0. Two enters create once, the second leave deletes, and the fifth call creates again with a
    // count of 1.
    statics.Enter([&] { ++created; });
    statics.Enter([&] { ++created; });
    EXPECT_EQ(created, 1);
    statics.Leave([&] { ++deleted; });
    EXPECT_EQ(deleted, 0);
    statics.Leave([&] { ++deleted; });
    EXPECT_EQ(deleted, 1);
    statics.Enter([&] { ++created; });
    EXPECT_EQ(created, 2);
    EXPECT_EQ(statics.instances(), 1u);
}

TEST(ElementList, AddWithAutomaticIdsFillsTheGap)
{
    TElementList list(true);
    Fill(list, {1, 2, 4});
    EXPECT_EQ(list.FreeId(1), 3u);
    // Id 0 asks an automatic list for a free id: 1 and 2 are taken, so the element gets 3 and is
    // linked before 4.
    EXPECT_EQ(list.Add(Element(0)), 3u);
    EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    TElementList empty(true);
    EXPECT_EQ(empty.FreeId(1), 1u);
}

TEST(ElementList, AddRefusesUsedIdsAndLeavesTheElementFree)
{
    TElementList list(true);
    Fill(list, {1, 2});
    TListElement* dup = Element(2);
    EXPECT_EQ(list.Add(dup), 0u);
    EXPECT_EQ(dup->ListPtr(), nullptr);
    EXPECT_EQ(list.Add(nullptr), 0u);
    // Also 0, but this element is still in the list and must not be deleted by the caller.
    EXPECT_EQ(list.Add(list.GetFirst()), 0u);
    delete dup;
}

TEST(ElementList, IdZeroWithoutAutomaticIdsGoesToTheHeadOnce)
{
    TElementList list(false);
    Fill(list, {3, 5});
    TListElement* zero = Element(0);
    // Here 0 is the id really given, not a refusal. The second zero returns the same value, and
    // its null ListPtr is what shows it was turned away.
    EXPECT_EQ(list.Add(zero), 0u);
    EXPECT_EQ(list.GetFirst(), zero);
    TListElement* second = Element(0);
    EXPECT_EQ(list.Add(second), 0u);
    EXPECT_EQ(second->ListPtr(), nullptr);
    delete second;
}

TEST(ElementList, AppendNumbersAfterTheTail)
{
    TElementList list(false);
    // Id 0 becomes the tail's id plus one, or 1 in an empty list; after 7 that gives 8. A given id
    // is kept even when it breaks the order, so 2 ends up behind 8.
    EXPECT_EQ(list.Append(Element(0)), 1u);
    list.Append(Element(7));
    EXPECT_EQ(list.Append(Element(0)), 8u);
    list.Append(Element(2));
    EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{1, 7, 8, 2}));
}

TEST(ElementList, InsertRenumbersFromTheTakenId)
{
    TElementList list(true);
    Fill(list, {1, 2, 3});
    TListElement* e = Element(2);
    EXPECT_EQ(list.Insert(e), 2u);
    EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // The ids alone would not show who was renumbered: the new element keeps 2, while the old 2
    // and 3 become 3 and 4.
    EXPECT_EQ(list.GetFirst()->Next(), e);
}

TEST(ElementList, MoveAndRemove)
{
    TElementList list(true);
    Fill(list, {1, 3, 5});
    // A taken target id refuses the move and changes nothing. The free id 2 is accepted, and the
    // element is relinked between 1 and 3. An unknown source id, 9, fails too.
    EXPECT_FALSE(list.Move(5, 3));
    EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_TRUE(list.Move(5, 2));
    EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(list.Move(9, 4));
    EXPECT_TRUE(list.Remove(2));
    EXPECT_FALSE(list.Remove(2));
    EXPECT_EQ(list.Size(), 2u);
}

TEST(ElementList, FindPrevAndNext)
{
    TElementList list(true);
    Fill(list, {2, 4, 9});
    // Both searches are strict: the element with the given id is no answer itself, and null marks
    // the end of the list.
    EXPECT_EQ(list.FindPrev(9)->Index(), 4u);
    EXPECT_EQ(list.FindPrev(2), nullptr);
    EXPECT_EQ(list.FindNext(4)->Index(), 9u);
    EXPECT_EQ(list.FindNext(9), nullptr);
}

namespace
{
// The lookups as plain walks over the list, whatever its order.
std::uint32_t WalkFreeId(const TElementList& list, std::uint32_t start)
{
    std::uint32_t candidate = start;
    // One pass without going back: from 1, the ids 1, 2, 4 raise the candidate to 3, where it
    // stays. In a list out of order the answer depends on the links, and FreeId has to give the
    // same one.
    for (TListElement* e = list.GetFirst(); e; e = e->Next())
        if (e->Index() == candidate)
            ++candidate;
    return candidate;
}

TListElement* WalkFind(const TElementList& list, std::uint32_t id, int direction)
{
    TListElement* best = nullptr;
    for (TListElement* e = list.GetFirst(); e; e = e->Next())
    {
        const std::uint32_t i = e->Index();
        // Direction 0 takes the first exact match, a negative one the largest id below, a positive
        // one the smallest above. Strict comparisons keep the first of equal ids. For 9 in 2, 4, 9
        // going down, best becomes 2, then 4.
        if (direction == 0  ? i == id && !best
            : direction < 0 ? i < id && (!best || i > best->Index())
                            : i > id && (!best || i < best->Index()))
            best = e;
    }
    return best;
}
} // namespace

// Whatever was done to the list, in order or not, the lookups answer as walks would.
TEST(ElementList, LookupsAnswerAsWalksAfterEveryChange)
{
    for (const bool automatic : {true, false})
    {
        // Fixed seeds repeat the same sequence of changes, so a reported step can be reached
        // again.
        std::mt19937 random(automatic ? 11 : 12);
        TElementList list(automatic);
        for (int step = 0; step < 3000; ++step)
        {
            // Just 40 ids over 3000 steps make collisions, hits and gaps frequent.
            const std::uint32_t id = random() % 40;
            switch (random() % 10)
            {
            case 0:
            case 1:
            case 2:
            {
                TListElement* e = Element(random() % 3 == 0 ? 0 : id);
                // Without automatic ids an accepted zero also returns 0. Deleting on the result
                // alone would destroy an element the list still holds.
                if (!list.Add(e) && !e->ListPtr())
                    delete e;
                break;
            }
            case 3:
                // Now and then out of order.
                list.Append(Element(random() % 8 == 0 ? id : 0));
                break;
            case 4:
            {
                TListElement* e = Element(id);
                if (!list.Insert(e) && !e->ListPtr())
                    delete e;
                break;
            }
            case 5:
            case 6:
                list.Remove(id);
                break;
            case 7:
                list.Move(id, random() % 40);
                break;
            case 8:
                // About one step in 200 empties the list, so it has time to grow in between.
                if (random() % 20 == 0)
                    list.Clear();
                break;
            default:
                break;
            }
            // Covers the low end, the id just drawn and its neighbour, the largest id drawn and
            // values beyond it. Appending can number past 39, so 40 and 41 may be present.
            for (std::uint32_t probe : {0u, 1u, id, id + 1, 39u, 40u, 41u, 1000u})
            {
                ASSERT_EQ(list.FreeId(probe), WalkFreeId(list, probe)) << step << " " << probe;
                ASSERT_EQ(list.Get(probe), WalkFind(list, probe, 0)) << step << " " << probe;
                ASSERT_EQ(list.FindPrev(probe), WalkFind(list, probe, -1)) << step << " " << probe;
                ASSERT_EQ(list.FindNext(probe), WalkFind(list, probe, 1)) << step << " " << probe;
            }
        }
    }
}

TEST(ElementList, DestroyedElementLeavesItsList)
{
    TElementList list(true);
    Fill(list, {1, 2, 3});
    // Destroying an element unlinks it, first from the middle and then at the tail, where the list
    // must also step its last pointer back to 1.
    delete list.Get(2);
    EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(list.Size(), 2u);
    delete list.GetLast();
    EXPECT_EQ(list.GetLast()->Index(), 1u);
    EXPECT_EQ(list.GetLast()->Next(), nullptr);
}

TEST(ElementRefList, AddFindAndDelete)
{
    TBaseClass a("A"), b("B"), c("C");
    a.SetIndex(1);
    b.SetIndex(2);
    c.SetIndex(2);
    TElementRefList refs;
    EXPECT_EQ(refs.Add(&a), 1u);
    // Adding an object again under its own id returns that id and makes no second entry.
    EXPECT_EQ(refs.Add(&a), 1u);
    EXPECT_EQ(refs.Append(&a), 1u);
    EXPECT_EQ(refs.Size(), 1u);
    EXPECT_EQ(refs.Add(&b), 2u);
    EXPECT_EQ(refs.Add(&c), 0u); // its id is taken
    EXPECT_EQ(refs.Add(&c, 2), 0u);
    EXPECT_EQ(refs.Add(&a, 5), 5u); // one object under two ids
    EXPECT_EQ(refs.Size(), 3u);
    EXPECT_EQ(refs.GetRef(2), &b);
    // GetIndexNr counts positions from 1 and the brackets from 0; neither takes an id. With three
    // entries, 0 and 4 are outside and give null.
    EXPECT_EQ(refs.GetIndexNr(1), refs.GetFirst());
    EXPECT_EQ(refs[0], refs.GetFirst());
    EXPECT_EQ(refs.GetIndexNr(0), nullptr);
    EXPECT_EQ(refs.GetIndexNr(4), nullptr);
    EXPECT_TRUE(refs.Delete(&b));
    EXPECT_FALSE(refs.Delete(&b));
}

TEST(ElementRefList, SetOperations)
{
    TBaseClass o[5] = {TBaseClass("O"), TBaseClass("O"), TBaseClass("O"), TBaseClass("O"), TBaseClass("O")};
    for (int i = 0; i < 5; ++i)
        o[i].SetIndex(i + 1);
    // By id, mine holds 1 to 4 and other holds 2, 4 and 5.
    TElementRefList mine, other, empty;
    for (int i : {0, 1, 2, 3})
        mine.Add(&o[i]);
    for (int i : {1, 3, 4})
        other.Add(&o[i]);

    // One shared object is enough for Contains; ContainsAll fails because 5 is missing. An empty
    // argument therefore passes ContainsAll but not Contains, and a null one matches just the
    // empty list.
    EXPECT_TRUE(mine.Contains(&other));
    EXPECT_FALSE(mine.ContainsAll(&other));
    EXPECT_TRUE(mine.ContainsAll(&empty));
    EXPECT_FALSE(mine.Contains(&empty));
    EXPECT_TRUE(mine.Contains(&mine));
    EXPECT_TRUE(empty.Contains(nullptr));
    EXPECT_TRUE(empty.ContainsAll(nullptr));
    EXPECT_FALSE(mine.Contains(nullptr));
    EXPECT_FALSE(mine.ContainsAll(nullptr));

    // The result counts the entries removed, not those kept: 2 and 4 remain, and deleting other's
    // objects then takes both.
    EXPECT_EQ(mine.And(&other), 2u); // 1 and 3 go
    EXPECT_EQ(mine.Size(), 2u);
    EXPECT_EQ(mine.Delete(&other), 2u);
    EXPECT_EQ(mine.Size(), 0u);
    // The cast picks the list overload, as a bare nullptr would fit the object overload too.
    EXPECT_EQ(mine.Delete(static_cast<const TElementRefList*>(nullptr)), 0u);
}
