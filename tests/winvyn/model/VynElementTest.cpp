/*
 * Exercises the references between entities of a configuration: how they are made and removed,
 * looked up, assigned, compared, and cleaned up when an entity goes. Entities added to the
 * database refer to each other from both sides, while working copies and temporary lists refer one
 * way only. Tests that check messages first clear the recorder, so that the setup leaves nothing
 * in the comparison. They then act through an entity or one of its lists and check both ends of
 * the reference as well as what the observer saw. Lists are addressed by an index that is either a
 * class or a role, and the two kinds differ in whether they send messages.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/runtime/MessageIds.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using KovLibrary::MSG_ENTITY_ADDED;
using KovLibrary::MSG_ENTITY_REMOVED;
using KovLibrary::MSG_REFERENCE_ADDED;
using KovLibrary::MSG_REFERENCE_REMOVED;
using T_Message = TRecordingObserver::T_Message;

namespace
{
// The class and number of every target of an entity's list, in list order.
std::vector<std::uint32_t> Targets(const TVynEntity* entity, std::uint8_t index)
{
    // A missing list and an empty one both give an empty vector here; a test that cares about the
    // difference has to check GetList itself.
    std::vector<std::uint32_t> targets;
    const TVynElementList* list = entity->Connections()->GetList(index);
    // Param puts class and number into one value, so area 5 and output 5 stay distinct in a
    // comparison.
    for (TVynElement* reference = list ? list->First() : nullptr; reference; reference = reference->Next())
        targets.push_back(Param(reference->Entity()->Kind(), reference->Entity()->Index()));
    return targets;
}

// Adds nothing to TConfigurationTest; it only gives the tests below a suite name of their own.
class References : public TConfigurationTest
{
};
} // namespace

// One Connect call makes the reference on both sides. The entity it is called on is reported
// first, the other one second.
TEST_F(References, ConnectingAreaAndPacSendsTwoMessagesInnerFirst)
{
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    TVynEntity* pac = Add(VYN_CLASS_PAC, 2);
    observer.messages.clear();

    ASSERT_TRUE(area->Connect(pac));
    // Number 0 asks for the first reference in the list, whatever its number: the pac found here
    // is number 2.
    EXPECT_EQ(area->ConnectedEntity(VYN_CLASS_PAC, 0), pac);
    EXPECT_EQ(pac->ConnectedEntity(VYN_CLASS_AREA, 0), area);
    // Each message carries the class and number of the entity that holds the reference, and a
    // pointer to the entity referred to.
    const std::vector<T_Message> expected = {
        {MSG_REFERENCE_ADDED, Param(VYN_CLASS_AREA, 1), pac},
        {MSG_REFERENCE_ADDED, Param(VYN_CLASS_PAC, 2), area},
    };
    EXPECT_EQ(observer.messages, expected);

    // Since the reverse reference already exists, a repeat is refused from either side. A refused
    // call, with a null target too, sends nothing.
    observer.messages.clear();
    EXPECT_FALSE(area->Connect(pac)) << "already referenced";
    EXPECT_FALSE(pac->Connect(area));
    EXPECT_FALSE(area->Connect(nullptr));
    EXPECT_TRUE(observer.messages.empty());
}

// Mirrors Connect: a call on one side clears both, and the entity it is called on is again
// reported first.
TEST_F(References, DisconnectingRemovesTheReverseReferenceInnerFirst)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 3);
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    user->Connect(area);
    observer.messages.clear();

    ASSERT_TRUE(user->Disconnect(area));
    EXPECT_EQ(user->ConnectedEntity(VYN_CLASS_AREA, 0), nullptr);
    EXPECT_EQ(area->ConnectedEntity(VYN_CLASS_USER, 0), nullptr);
    const std::vector<T_Message> expected = {
        {MSG_REFERENCE_REMOVED, Param(VYN_CLASS_USER, 3), area},
        {MSG_REFERENCE_REMOVED, Param(VYN_CLASS_AREA, 1), user},
    };
    EXPECT_EQ(observer.messages, expected);
    // With the reference gone there is nothing left to remove, so a second call reports failure.
    EXPECT_FALSE(user->Disconnect(area));
    // Disconnect takes out the reference but not the list, so a list pointer obtained earlier
    // stays usable. DisconnectAll, tested further down, destroys the list as well.
    EXPECT_NE(user->Connections()->GetList(VYN_CLASS_AREA), nullptr) << "an emptied list stays";
}

// A role list may mix classes, and the reverse reference stands under the same role index at the
// target. Unlike class references, these changes send no messages.
TEST_F(References, RoleReferencesGoBothWaysWithoutMessages)
{
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    TVynEntity* output = Add(VYN_CLASS_OUTPUT, 5);
    TVynEntity* area = Add(VYN_CLASS_AREA, 5);
    observer.messages.clear();

    // The keypad has no list for this role yet, so it is created before anything can be added to
    // it.
    TVynElementList* f1 = keypad->Connections()->GetOrCreateList(VYN_ROLE_F1KEY_DRIVEN_ENT);
    ASSERT_TRUE(f1->Add(output));
    // Output 5 and area 5 share a number, not an entity: both stand in the role list.
    ASSERT_TRUE(f1->Add(area));
    // A duplicate means the same entity, not the same number: area 5 was accepted next to output
    // 5, a second output 5 is not.
    EXPECT_FALSE(f1->Add(output));
    // The area comes first although the output was added first, so list order is not the order of
    // adding.
    EXPECT_EQ(Targets(keypad, VYN_ROLE_F1KEY_DRIVEN_ENT),
              (std::vector<std::uint32_t>{Param(VYN_CLASS_AREA, 5), Param(VYN_CLASS_OUTPUT, 5)}));
    EXPECT_EQ(output->ConnectedEntity(VYN_ROLE_F1KEY_DRIVEN_ENT, 0), keypad);
    EXPECT_EQ(area->ConnectedEntity(VYN_ROLE_F1KEY_DRIVEN_ENT, 0), keypad);
    // A role reference leaves the class lists alone; the keypad gets no list of outputs from it.
    EXPECT_EQ(keypad->Connections()->GetList(VYN_CLASS_OUTPUT), nullptr);
    EXPECT_TRUE(observer.messages.empty());

    // Delete works from the list and still clears the reverse reference at the output.
    ASSERT_TRUE(f1->Delete(output));
    EXPECT_EQ(output->ConnectedEntity(VYN_ROLE_F1KEY_DRIVEN_ENT, 0), nullptr);
    // Both targets had number 5, so only after the output has gone does a lookup by 5 have a
    // single possible answer.
    EXPECT_EQ(keypad->ConnectedEntity(VYN_ROLE_F1KEY_DRIVEN_ENT, 5), area);
    EXPECT_TRUE(observer.messages.empty());
}

// An entity made with Create and put in no database list can refer to others, but they do not
// learn of it. That keeps an edited copy from showing up in the configuration or causing messages.
TEST_F(References, AWorkingCopyRefersWithoutReverseReferences)
{
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    observer.messages.clear();
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    ASSERT_TRUE(copy->Connect(area));
    EXPECT_EQ(copy->ConnectedEntity(VYN_CLASS_AREA, 1), area);
    // The area does not even get an empty list of users.
    EXPECT_EQ(area->Connections()->GetList(VYN_CLASS_USER), nullptr);
    EXPECT_TRUE(observer.messages.empty());

    // The working copy loses its reference when the area goes, instead of keeping a pointer to it.
    db.GetList(VYN_CLASS_AREA)->Remove(area);
    EXPECT_EQ(copy->Reference(VYN_CLASS_AREA, 0), nullptr);
    // The list outlives its last reference here too, which is why Count can be called without
    // checking for null.
    EXPECT_EQ(copy->Connections()->GetList(VYN_CLASS_AREA)->Count(), 0u);
}

// Assigning a list works out the difference: references missing from the source are removed, new
// ones are added and shared ones stay untouched. Observers therefore hear only of real changes.
TEST_F(References, ListAssignmentIsTheLeastChange)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    TVynEntity* area2 = Add(VYN_CLASS_AREA, 2);
    TVynEntity* area4 = Add(VYN_CLASS_AREA, 4);
    TVynEntity* area9 = Add(VYN_CLASS_AREA, 9);
    user->Connect(area2);
    user->Connect(area4);
    // Taken after the first Connect, because the list does not exist before it. The same pointer
    // serves for the rest of the test, also after the list has been emptied.
    TVynElementList* areas = user->Connections()->GetList(VYN_CLASS_AREA);
    // Remembers the list element, not the area, so that the test can later tell a kept reference
    // from one removed and made again.
    const TVynElement* kept = areas->Get(2);

    // This list belongs to no entity, so adding areas to it changes nothing at the areas.
    TVynElementList same(VYN_CLASS_AREA);
    same.Add(area2);
    same.Add(area4);
    EXPECT_EQ(area2->ConnectedEntity(VYN_CLASS_USER, 0), user)
        << "a temporary list makes no reverse references";
    observer.messages.clear();
    *areas = same;
    EXPECT_TRUE(observer.messages.empty());

    // From {2, 4} to {2, 9}: area 4 goes, area 9 comes and area 2 is kept.
    TVynElementList wanted(VYN_CLASS_AREA);
    wanted.Add(area2);
    wanted.Add(area9);
    *areas = wanted;
    EXPECT_EQ(Targets(user, VYN_CLASS_AREA),
              (std::vector<std::uint32_t>{Param(VYN_CLASS_AREA, 2), Param(VYN_CLASS_AREA, 9)}));
    EXPECT_EQ(areas->Get(2), kept) << "the reference both lists have is left alone";
    EXPECT_EQ(area4->ConnectedEntity(VYN_CLASS_USER, 0), nullptr);
    EXPECT_EQ(area9->ConnectedEntity(VYN_CLASS_USER, 0), user);
    // Removals come before additions, and within each pair the owner of the list is reported
    // before the area. Area 2 does not appear at all.
    const std::vector<T_Message> expected = {
        {MSG_REFERENCE_REMOVED, Param(VYN_CLASS_USER, 1), area4},
        {MSG_REFERENCE_REMOVED, Param(VYN_CLASS_AREA, 4), user},
        {MSG_REFERENCE_ADDED, Param(VYN_CLASS_USER, 1), area9},
        {MSG_REFERENCE_ADDED, Param(VYN_CLASS_AREA, 9), user},
    };
    EXPECT_EQ(observer.messages, expected);

    observer.messages.clear();
    TVynElementList empty(VYN_CLASS_AREA);
    *areas = empty;
    EXPECT_EQ(areas->Count(), 0u);
    EXPECT_EQ(area2->ConnectedEntity(VYN_CLASS_USER, 0), nullptr);
    // Areas 2 and 9 are dropped, with one message for each side: 2 x 2 = 4.
    EXPECT_EQ(observer.Count(MSG_REFERENCE_REMOVED), 4u);

    // Connect fills the emptied list again, and Assign with a null source then clears it just as
    // an empty list would.
    user->Connect(area2);
    areas->Assign(nullptr);
    EXPECT_EQ(area2->ConnectedEntity(VYN_CLASS_USER, 0), nullptr);
}

// Equality looks at the class and number of the targets, not at their addresses, so lists from two
// configurations can be compared.
TEST_F(References, ListEqualityComparesTargetClassAndNumberInOrder)
{
    TVynEntity* area1 = Add(VYN_CLASS_AREA, 1);
    TVynEntity* area2 = Add(VYN_CLASS_AREA, 2);
    TVynDB other;
    TVynEntity* otherArea1 = AddEntity(other, VYN_CLASS_AREA, 1);
    TVynEntity* otherArea2 = AddEntity(other, VYN_CLASS_AREA, 2);

    TVynElementList a(VYN_CLASS_AREA), b(VYN_CLASS_AREA), empty(VYN_CLASS_AREA);
    a.Add(area1);
    a.Add(area2);
    b.Add(otherArea2);
    // At this point b holds only area 2, against areas 1 and 2 in a.
    EXPECT_FALSE(a == b);
    // Area 1 is added to b after area 2, yet the lists are equal: the list sorts by number, so the
    // order of adding does not matter.
    b.Add(otherArea1);
    EXPECT_TRUE(a == b) << "targets of another configuration with the same numbers";
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a.IsEqual(nullptr));
    EXPECT_FALSE(a == empty);
    EXPECT_TRUE(empty == TVynElementList(VYN_CLASS_AREA));
    // The check runs both ways round, since a comparison that stops at the end of the shorter list
    // could miss a difference in one direction.
    EXPECT_FALSE(empty == a);

    // Role lists are used because they accept targets of different classes; area 1 against output
    // 1 then differs in class alone.
    TVynElementList role1(VYN_ROLE_OUTPUT_TRIGGER), role2(VYN_ROLE_OUTPUT_TRIGGER);
    role1.Add(area1);
    role2.Add(Add(VYN_CLASS_OUTPUT, 1));
    EXPECT_FALSE(role1 == role2) << "same number, another class";
}

// Comparing connections includes which lists exist, so an empty list on one side is enough to make
// them unequal.
TEST_F(References, ConnectionDbsWithAnExtraEmptyListDiffer)
{
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    // Working copies suffice here: both can refer to the same area without leaving reverse
    // references at it.
    std::unique_ptr<TVynEntity> a(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    std::unique_ptr<TVynEntity> b(TVynEntity::Create(VYN_CLASS_USER, 0, 2));
    a->Connect(area);
    b->Connect(area);
    EXPECT_TRUE(a->Connections()->IsEqual(b->Connections()));
    b->Connections()->GetOrCreateList(VYN_CLASS_SCHEDULE);
    EXPECT_FALSE(a->Connections()->IsEqual(b->Connections()));
    EXPECT_FALSE(*a == *b);
    EXPECT_FALSE(a->Connections()->IsEqual(nullptr));

    // Assigning brings the lists into line, the empty one too.
    *a = *b;
    EXPECT_TRUE(*a == *b);
    ASSERT_NE(a->Connections()->GetList(VYN_CLASS_SCHEDULE), nullptr);
    // Destroys the empty list in b, so that the next assignment has to take a list away from a
    // instead of adding one.
    b->DisconnectAll(VYN_CLASS_SCHEDULE);
    *a = *b;
    EXPECT_EQ(a->Connections()->GetList(VYN_CLASS_SCHEDULE), nullptr);
    // The area reference, which both copies have, comes through both assignments.
    EXPECT_EQ(a->ConnectedEntity(VYN_CLASS_AREA, 1), area);
}

// DisconnectAll with an index removes that list and its references, with index 0 it does so for
// all lists, and ClearReferences empties a list but leaves it in place.
TEST_F(References, DisconnectAllEmptiesAndDestroysLists)
{
    TVynEntity* input = Add(VYN_CLASS_INPUT, 1);
    TVynEntity* module = Add(VYN_CLASS_MODULE, 1);
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    input->Connect(module);
    input->Connect(area);
    input->Connections()->GetOrCreateList(VYN_ROLE_BLOCKED_KEYPAD)->Add(keypad);
    observer.messages.clear();

    // The input has no list of schedules, so there is nothing to destroy and the call returns
    // false.
    EXPECT_FALSE(input->DisconnectAll(VYN_CLASS_SCHEDULE));
    EXPECT_TRUE(input->DisconnectAll(VYN_CLASS_AREA));
    EXPECT_EQ(input->Connections()->GetList(VYN_CLASS_AREA), nullptr);
    EXPECT_EQ(area->ConnectedEntity(VYN_CLASS_INPUT, 0), nullptr);
    EXPECT_EQ(observer.Count(MSG_REFERENCE_REMOVED), 2u);

    // The reverse reference at the keypad goes too, but the empty list stays, and as this is a
    // role no messages follow.
    input->ClearReferences(VYN_ROLE_BLOCKED_KEYPAD);
    EXPECT_NE(input->Connections()->GetList(VYN_ROLE_BLOCKED_KEYPAD), nullptr);
    EXPECT_EQ(keypad->ConnectedEntity(VYN_ROLE_BLOCKED_KEYPAD, 0), nullptr);

    // Index 0 covers the module list and also the role list that was already empty; afterwards the
    // input has no list at all.
    EXPECT_TRUE(input->DisconnectAll(0));
    EXPECT_EQ(input->Connections()->FirstList(), nullptr);
    EXPECT_EQ(module->ConnectedEntity(VYN_CLASS_INPUT, 0), nullptr);
    // Two messages for the area and two for the module; the keypad's role reference added none.
    EXPECT_EQ(observer.Count(MSG_REFERENCE_REMOVED), 4u);
}

// Lists are kept in order of number, so the first reference is the one with the lowest number:
// adding 7, 3, 5 gives 3, 5, 7.
TEST_F(References, ReferenceLookupByNumberAndFirst)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    for (std::uint32_t n : {7u, 3u, 5u})
        user->Connect(Add(VYN_CLASS_AREA, n));
    EXPECT_EQ(Targets(user, VYN_CLASS_AREA),
              (std::vector<std::uint32_t>{Param(VYN_CLASS_AREA, 3), Param(VYN_CLASS_AREA, 5),
                                          Param(VYN_CLASS_AREA, 7)}));
    EXPECT_EQ(user->Reference(VYN_CLASS_AREA, 0)->Index(), 3u);
    EXPECT_EQ(user->ConnectedEntity(VYN_CLASS_AREA, 5), db.FindEntity(VYN_CLASS_AREA, 5));
    // Number 4 falls between 3 and 5; the lookup wants an exact match and does not give the next
    // higher one.
    EXPECT_EQ(user->Reference(VYN_CLASS_AREA, 4), nullptr);
    // A class for which the user has no list gives null as well, so callers need not ask for the
    // list first.
    EXPECT_EQ(user->Reference(VYN_CLASS_SCHEDULE, 0), nullptr);
    EXPECT_EQ(user->Connections()->GetList(VYN_CLASS_AREA)->Count(), 3u);
}

// For a module the list of areas is worked out from the entities connected to it, not from what
// was put in the list. A trouble in turn takes the areas of its source when that is a module.
TEST_F(References, AModulesAreasAreThoseOfTheEntitiesOnIt)
{
    TVynEntity* module = Add(VYN_CLASS_MODULE, 1);
    // Slot 0 stays null so that the index equals the area number.
    TVynEntity* areas[8] = {};
    for (std::uint32_t n = 1; n < 8; ++n)
        areas[n] = Add(VYN_CLASS_AREA, n);
    TVynEntity* input = Add(VYN_CLASS_INPUT, 1);
    TVynEntity* output = Add(VYN_CLASS_OUTPUT, 1);
    TVynEntity* reader = Add(VYN_CLASS_CARD_READER, 1);
    TVynEntity* door = Add(VYN_CLASS_DOOR, 1);
    TVynEntity* tablet = Add(VYN_CLASS_LED_TABLET, 1);
    module->Connect(input);
    module->Connect(output);
    module->Connect(reader);
    // The reader has no areas itself; area 3 can be reached only by way of its door.
    reader->Connect(door);
    module->Connect(tablet);
    input->Connect(areas[1]);
    input->Connect(areas[2]);
    output->Connect(areas[2]);
    door->Connect(areas[3]);
    tablet->Connect(areas[4]);
    module->Connect(areas[7]); // its own list does not count

    TVynElementList* own = module->Connections()->GetList(VYN_CLASS_AREA);
    // Areas 1 and 2 from the input, 3 from the door and 4 from the tablet make four. Area 2 is
    // also on the output but counts once.
    EXPECT_EQ(own->Count(), 4u);
    EXPECT_EQ(own->Get(1)->Entity(), areas[1]);
    // Get returns the element from the member's own list, so List() tells through which member the
    // area was found. Area 2 is on both input and output, and the input's element wins.
    EXPECT_EQ(own->Get(2)->List(), input->Connections()->GetList(VYN_CLASS_AREA))
        << "inputs are searched first";
    EXPECT_EQ(own->Get(3)->Entity(), areas[3]);
    EXPECT_EQ(own->Get(4)->Entity(), areas[4]);
    EXPECT_EQ(own->Get(7), nullptr);
    EXPECT_EQ(module->ConnectedEntity(VYN_CLASS_AREA, 2), areas[2]);

    // A card reader module whose doors have areas has no others beyond the members'.
    static_cast<TVynDevice*>(module)->TVynDeviceData::Type = 11;
    // Door area 3 is present, so the tablet's area 4 is no longer found.
    EXPECT_EQ(own->Get(4), nullptr);
    TVynEntity* system = Add(VYN_CLASS_SYSTEM, 1);
    module->Connect(system);
    system->Connect(areas[5]);
    // The system's area is held back by the same rule as long as the door has an area.
    EXPECT_EQ(own->Get(5), nullptr);
    // Once the door has no area left, the search goes on to the system and the tablet, so areas 5
    // and 4 are found.
    door->Disconnect(areas[3]);
    EXPECT_EQ(own->Get(5)->Entity(), areas[5]);
    EXPECT_EQ(own->Get(4)->Entity(), areas[4]);

    // A trouble about the module has the module's areas; without a source it has none.
    std::unique_ptr<TVynEntity> trouble(TVynEntity::Create(VYN_CLASS_TROUBLE, 0, 1));
    TVynElementList* troubleAreas = trouble->Connections()->GetOrCreateList(VYN_CLASS_AREA);
    troubleAreas->Add(areas[6]);
    // Area 6 was added, but the list gives nothing until the trouble has a source.
    EXPECT_EQ(troubleAreas->Count(), 0u);
    EXPECT_EQ(troubleAreas->Get(6), nullptr);
    static_cast<TVynTrouble*>(trouble.get())->SetSource(areas[6]);
    EXPECT_EQ(troubleAreas->Count(), 1u) << "a source that is no module: its own references";
    EXPECT_EQ(troubleAreas->Get(6)->Entity(), areas[6]);
    static_cast<TVynTrouble*>(trouble.get())->SetSource(module);
    EXPECT_EQ(troubleAreas->Count(), 3u);
    EXPECT_EQ(troubleAreas->Get(1)->Entity(), areas[1]);
    // Area 6 is hidden again: with a module as source, the trouble's own references no longer
    // count.
    EXPECT_EQ(troubleAreas->Get(6), nullptr);
}

// Sets up a holder of each sort: two users, a role list, a working copy, a list without an owner
// and a trouble's source. Removing the area must clear them all, or one would keep a pointer to an
// entity that is gone.
TEST_F(References, RemovingAnEntityLeavesNoReferenceToItAnywhere)
{
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    TVynEntity* user1 = Add(VYN_CLASS_USER, 1);
    TVynEntity* user2 = Add(VYN_CLASS_USER, 2);
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    user1->Connect(area);
    user2->Connect(area);
    keypad->Connections()->GetOrCreateList(VYN_ROLE_BUZZER_AREAS)->Add(area);
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    copy->Connect(area);
    TVynElementList temporary(VYN_CLASS_AREA);
    temporary.Add(area);
    std::unique_ptr<TVynEntity> trouble(TVynEntity::Create(VYN_CLASS_TROUBLE, 0, 1));
    static_cast<TVynTrouble*>(trouble.get())->SetSource(area);

    // Taken beforehand as the base type the messages carry; after Remove it serves only for
    // comparing addresses.
    const KovLibrary::TBaseClass* areaAddress = area;
    observer.messages.clear();
    // Runs in the middle of Remove, which is the only moment to see that references still stand
    // when the removal is announced.
    observer.onMessage = [&](const T_Message& message)
    {
        if (message.id == MSG_ENTITY_REMOVED)
        {
            EXPECT_EQ(user1->ConnectedEntity(VYN_CLASS_AREA, 1), area) << "478 comes while the area is whole";
        }
    };
    ASSERT_TRUE(db.GetList(VYN_CLASS_AREA)->Remove(area));
    // The handler refers to local variables of this test, so it must be gone before the test body
    // ends.
    observer.onMessage = nullptr;

    // Stops the test if messages are missing, before the first one is read by index.
    ASSERT_GE(observer.messages.size(), 5u);
    EXPECT_EQ(observer.messages[0], (T_Message{MSG_ENTITY_REMOVED, Param(VYN_CLASS_AREA, 1), areaAddress}));
    EXPECT_EQ(observer.Count(MSG_REFERENCE_REMOVED), 4u) << "two per user, none for the role reference";
    // One removal message and four for the references; the role, the working copy, the temporary
    // list and the trouble are cleared silently.
    EXPECT_EQ(observer.messages.size(), 5u);
    EXPECT_EQ(user1->Reference(VYN_CLASS_AREA, 0), nullptr);
    EXPECT_EQ(user2->Reference(VYN_CLASS_AREA, 0), nullptr);
    EXPECT_EQ(keypad->Reference(VYN_ROLE_BUZZER_AREAS, 0), nullptr);
    EXPECT_EQ(copy->Reference(VYN_CLASS_AREA, 0), nullptr);
    EXPECT_EQ(temporary.First(), nullptr);
    EXPECT_EQ(static_cast<TVynTrouble*>(trouble.get())->Source(), nullptr);
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 0), nullptr);
}

// Deleting an entity without going through its class list still takes it out of that list and
// clears references to it, but unlike Remove it sends no messages.
TEST_F(References, AnEntityDestroyedDirectlyTakesItsReverseReferencesAlong)
{
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    user->Connect(area);
    observer.messages.clear();
    delete area;
    EXPECT_EQ(user->Reference(VYN_CLASS_AREA, 0), nullptr);
    EXPECT_EQ(db.GetList(VYN_CLASS_AREA)->First(), nullptr);
    EXPECT_EQ(db.GetList(VYN_CLASS_AREA)->Get(1), nullptr);
    EXPECT_TRUE(observer.messages.empty());
}
