/*
 * Exercises a configuration, TVynDB, which holds one list of entities for a class and has to keep
 * the references between its entities within itself. Entities enter through a list's Add, are
 * found by number through Get or FindEntity, and are linked with Connect. Assigning a list or a
 * whole configuration creates new entities and rebuilds the links among them. An observer records
 * the messages sent along the way, so a test that counts messages clears the record after its own
 * setup.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/runtime/MessageIds.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using KovLibrary::MSG_ENTITY_ADDED;
using KovLibrary::MSG_ENTITY_REMOVED;
using KovLibrary::MSG_REFERENCE_ADDED;
using KovLibrary::MSG_REFERENCE_REMOVED;
using T_Message = TRecordingObserver::T_Message;

namespace
{
// Returns the numbers in list order, so comparing the result checks the sorting as well as the
// contents. A null list gives an empty result.
std::vector<std::uint32_t> Numbers(const TVynList* list)
{
    std::vector<std::uint32_t> numbers;
    for (TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
        numbers.push_back(entity->Index());
    return numbers;
}

// Every reference of every entity of the configuration points into it.
void ExpectSelfContained(const TVynDB& db)
{
    for (TVynList* list = db.FirstList(); list; list = list->Next())
    {
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            for (TVynElementList* refs = entity->Connections()->FirstList(); refs; refs = refs->Next())
            {
                // Compares the address of the configuration, not its contents: a reference still
                // aimed at the source of a copy would look right by class and number but fail
                // here.
                for (TVynElement* reference = refs->First(); reference; reference = reference->Next())
                    EXPECT_EQ(reference->Entity()->Configuration(), &db) << entity->Name();
            }
        }
    }
}

class Configuration : public TConfigurationTest
{
};
} // namespace

TEST_F(Configuration, AddingAnAreaSendsOne477)
{
    TVynList* areas = db.GetOrCreateList(VYN_CLASS_AREA);
    // The arguments are class, type and number, so this is area 4 of type 0. Once Add accepts it,
    // the list owns it.
    TVynEntity* area = TVynEntity::Create(VYN_CLASS_AREA, 0, 4);
    ASSERT_TRUE(areas->Add(area));
    ASSERT_EQ(observer.messages.size(), 1u);
    // The parameter carries class and number together: area is class 3, and 3 * 65536 + 4 =
    // 196612.
    EXPECT_EQ(observer.messages[0], (T_Message{MSG_ENTITY_ADDED, 196612u, area}));
    EXPECT_EQ(area->ClassList(), areas);
    EXPECT_EQ(area->Owner(), static_cast<KovLibrary::TBaseClass*>(areas));
    EXPECT_EQ(area->Configuration(), &db);
    EXPECT_EQ(areas->Owner(), static_cast<KovLibrary::TBaseClass*>(&db));
}

TEST_F(Configuration, RefusedEntitiesStayWithTheCallerAndSendNothing)
{
    TVynList* areas = db.GetOrCreateList(VYN_CLASS_AREA);
    TVynList* users = db.GetOrCreateList(VYN_CLASS_USER);
    Add(VYN_CLASS_AREA, 4);
    // Adding area 4 above has sent a message of its own, which would spoil the check for silence.
    observer.messages.clear();

    // A refused entity is still the caller's to delete, hence the unique_ptr. Had Add accepted it,
    // list and pointer would both own it.
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 5));
    EXPECT_FALSE(users->Add(area.get()));
    // The class fits this list, but number 4 is already taken.
    std::unique_ptr<TVynEntity> second4(TVynEntity::Create(VYN_CLASS_AREA, 0, 4));
    EXPECT_FALSE(areas->Add(second4.get()));
    EXPECT_FALSE(areas->Add(nullptr));
    EXPECT_FALSE(areas->Add(db.FindEntity(VYN_CLASS_AREA, 4))) << "already in a list";
    EXPECT_TRUE(observer.messages.empty());
    EXPECT_EQ(area->ClassList(), nullptr);
    EXPECT_EQ(Numbers(areas), (std::vector<std::uint32_t>{4}));
    EXPECT_FALSE(users->Remove(db.FindEntity(VYN_CLASS_AREA, 4))) << "an entity of another list";
    // This area was refused above and is in no list, so there is nothing to remove.
    EXPECT_FALSE(areas->Remove(area.get()));
    EXPECT_FALSE(areas->Remove(nullptr));
}

TEST_F(Configuration, NumberZeroTakesTheLowestFreeNumber)
{
    // Added out of order on purpose: the list keeps its entities sorted by number.
    for (std::uint32_t n : {4u, 1u, 2u})
        Add(VYN_CLASS_AREA, n);
    // Number 0 asks the list to choose. With 1, 2 and 4 taken, the gap at 3 is filled before 5 is
    // used.
    TVynEntity* area = TVynEntity::Create(VYN_CLASS_AREA, 0, 0);
    ASSERT_TRUE(db.GetList(VYN_CLASS_AREA)->Add(area));
    EXPECT_EQ(area->Index(), 3u);
    // The message already carries the chosen number 3, not the 0 the entity was created with.
    EXPECT_EQ(observer.messages.back(), (T_Message{MSG_ENTITY_ADDED, Param(VYN_CLASS_AREA, 3), area}));
    EXPECT_EQ(Numbers(db.GetList(VYN_CLASS_AREA)), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // Now 1 to 4 are taken without a gap, so the next number is 5 and the entity goes to the end.
    TVynEntity* next = Add(VYN_CLASS_AREA, 0);
    EXPECT_EQ(next->Index(), 5u);
    EXPECT_EQ(db.GetList(VYN_CLASS_AREA)->Last(), next);
}

TEST_F(Configuration, FindEntityByNumberOrFirst)
{
    Add(VYN_CLASS_AREA, 5);
    TVynEntity* area2 = Add(VYN_CLASS_AREA, 2);
    // Number 0 means the first entity of the list, which is the lowest number and not the one
    // added first.
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 0), area2);
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 2), area2);
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 7), nullptr);
    EXPECT_EQ(db.FindEntity(VYN_CLASS_USER, 0), nullptr);
    EXPECT_EQ(db.FindEntity(VYN_CLASS_USER, 1), nullptr);
    // The lookups above have not created a list for users; GetOrCreateList is the call that does.
    EXPECT_EQ(db.GetList(VYN_CLASS_USER), nullptr);

    // Lists come in class order whatever order they were made in.
    db.GetOrCreateList(VYN_CLASS_INOVONICS);
    db.GetOrCreateList(VYN_CLASS_MODULE);
    std::vector<unsigned> classes;
    for (TVynList* list = db.FirstList(); list; list = list->Next())
        classes.push_back(list->Kind());
    EXPECT_EQ(classes, (std::vector<unsigned>{VYN_CLASS_MODULE, VYN_CLASS_AREA, VYN_CLASS_INOVONICS}));
}

// Numbers low and high, an entity renumbered across them and one removed: each found by its
// number only while it has it.
TEST_F(Configuration, AnEntityIsFoundByTheNumberItHasNow)
{
    TVynList* areas = db.GetOrCreateList(VYN_CLASS_AREA);
    TVynEntity* low = Add(VYN_CLASS_AREA, 3);
    TVynEntity* high = Add(VYN_CLASS_AREA, 9000);
    TVynEntity* edge = Add(VYN_CLASS_AREA, 4095);
    EXPECT_EQ(areas->Get(3), low);
    EXPECT_EQ(areas->Get(9000), high);
    EXPECT_EQ(areas->Get(4095), edge);
    EXPECT_EQ(areas->Get(4), nullptr);
    EXPECT_EQ(areas->Get(5000), nullptr);

    // The two entities trade places in the order: the low number becomes 8000 and the high one 7.
    // The old numbers have to stop finding them.
    ASSERT_TRUE(areas->Renumber(low, 8000));
    ASSERT_TRUE(areas->Renumber(high, 7));
    EXPECT_EQ(areas->Get(3), nullptr);
    EXPECT_EQ(areas->Get(8000), low);
    EXPECT_EQ(areas->Get(7), high);
    EXPECT_EQ(areas->Get(9000), nullptr);
    // A refused renumbering changes nothing: 7 still finds its holder and 4095 still finds this
    // entity.
    EXPECT_FALSE(areas->Renumber(edge, 7)) << "taken";
    EXPECT_EQ(areas->Get(7), high);
    EXPECT_EQ(areas->Get(4095), edge);

    ASSERT_TRUE(areas->Remove(high));
    EXPECT_EQ(areas->Get(7), nullptr);
    EXPECT_EQ(Numbers(areas), (std::vector<std::uint32_t>{4095, 8000}));
}

TEST_F(Configuration, CopyingAListMakesEntitiesOfItsOwn)
{
    TVynEntity* pac = Add(VYN_CLASS_PAC, 1);
    TVynEntity* area1 = Add(VYN_CLASS_AREA, 1);
    TVynEntity* area3 = Add(VYN_CLASS_AREA, 3, 2);
    area3->SetName("Magazijn");
    // One reference leaves the list that is copied, to the PAC, and the next one stays within it,
    // from area 3 to area 1. The copy has to resolve both.
    area1->Connect(pac);
    area3->Connect(area1);

    TVynDB target;
    // The target gets a PAC with the same class and number to receive the outgoing reference, and
    // an area 9 that the copy has to displace.
    TVynEntity* targetPac = AddEntity(target, VYN_CLASS_PAC, 1);
    AddEntity(target, VYN_CLASS_AREA, 9);
    observer.messages.clear();
    TVynList* copy = target.GetOrCreateList(VYN_CLASS_AREA);
    *copy = *db.GetList(VYN_CLASS_AREA);

    EXPECT_EQ(Numbers(copy), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(Numbers(db.GetList(VYN_CLASS_AREA)), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 1), area1) << "the source keeps its entities";
    TVynEntity* copy3 = copy->Get(3);
    ASSERT_NE(copy3, nullptr);
    EXPECT_NE(copy3, area3);
    EXPECT_EQ(copy3->Type(), 2);
    EXPECT_STREQ(copy3->Name(), "Magazijn");
    // The two refer to different area 1 objects and still compare equal, so equality does not rest
    // on the addresses of connected entities.
    EXPECT_TRUE(*copy3 == *area3);
    EXPECT_EQ(copy->Get(1)->ConnectedEntity(VYN_CLASS_PAC, 1), targetPac)
        << "references go to the target's PAC";
    // Connect was called on the area alone, yet the PAC finds it too: a connection is visible from
    // both ends, also after copying.
    EXPECT_EQ(targetPac->ConnectedEntity(VYN_CLASS_AREA, 1), copy->Get(1));
    EXPECT_EQ(copy3->ConnectedEntity(VYN_CLASS_AREA, 1), copy->Get(1));
    EXPECT_EQ(pac->ConnectedEntity(VYN_CLASS_AREA, 1), area1);
    // The source's PAC still has its single area; the copied area 1 has not been linked to it.
    EXPECT_EQ(pac->Connections()->GetList(VYN_CLASS_AREA)->Count(), 1u);
    ExpectSelfContained(target);
    EXPECT_EQ(observer.messages[0].id, MSG_ENTITY_REMOVED) << "area 9 leaves first";
    EXPECT_EQ(observer.Count(MSG_ENTITY_ADDED), 2u);

    // A target class missing from the destination leaves the reference out.
    TVynDB bare;
    *bare.GetOrCreateList(VYN_CLASS_AREA) = *db.GetList(VYN_CLASS_AREA);
    // There is no PAC in this configuration, so that reference is dropped, while the one between
    // the two areas is kept.
    EXPECT_EQ(bare.FindEntity(VYN_CLASS_AREA, 1)->Reference(VYN_CLASS_PAC, 0), nullptr);
    EXPECT_EQ(bare.FindEntity(VYN_CLASS_AREA, 3)->ConnectedEntity(VYN_CLASS_AREA, 1),
              bare.FindEntity(VYN_CLASS_AREA, 1));
    ExpectSelfContained(bare);
}

TEST_F(Configuration, CopyingAConfigurationPointsNothingIntoTheSource)
{
    TVynEntity* module = Add(VYN_CLASS_MODULE, 1);
    TVynEntity* input = Add(VYN_CLASS_INPUT, 2);
    TVynEntity* area = Add(VYN_CLASS_AREA, 1);
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    TVynEntity* output = Add(VYN_CLASS_OUTPUT, 5);
    auto* trouble = static_cast<TVynTrouble*>(Add(VYN_CLASS_TROUBLE, 1));
    input->Connect(module);
    input->Connect(area);
    // This reference is filed under a role instead of the class of its target, so copying has to
    // preserve the list it stands in as well.
    keypad->Connections()->GetOrCreateList(VYN_ROLE_F1KEY_DRIVEN_ENT)->Add(output);
    module->Connections()->GetOrCreateList(VYN_CLASS_SCHEDULE); // an empty list is copied too
    // The trouble's source has to be translated to the copied module, as the check on Source below
    // shows.
    trouble->SetSource(module);
    static_cast<TVynDevice*>(module)->Sn = 1234;

    auto copy = std::make_unique<TVynDB>();
    *copy = db;
    ExpectSelfContained(*copy);
    for (TVynList* list = db.FirstList(); list; list = list->Next())
    {
        TVynList* theirs = copy->GetList(list->Kind());
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(Numbers(theirs), Numbers(list));
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
            EXPECT_TRUE(*entity == *theirs->Get(entity->Index())) << entity->Name();
    }
    auto* troubleCopy = static_cast<TVynTrouble*>(copy->FindEntity(VYN_CLASS_TROUBLE, 1));
    EXPECT_EQ(troubleCopy->Source(), copy->FindEntity(VYN_CLASS_MODULE, 1));
    // The output is asked for the same role and answers with the keypad, the other end of the
    // link. Number 0 takes the first.
    EXPECT_EQ(copy->FindEntity(VYN_CLASS_OUTPUT, 5)->ConnectedEntity(VYN_ROLE_F1KEY_DRIVEN_ENT, 0),
              copy->FindEntity(VYN_CLASS_KEYPAD, 1));

    // Destroying the source leaves the copy whole.
    TVynDB* source = new TVynDB;
    *source = *copy;
    TVynDB second;
    second = *source;
    delete source;
    ExpectSelfContained(second);
    EXPECT_EQ(second.FindEntity(VYN_CLASS_INPUT, 2)->ConnectedEntity(VYN_CLASS_AREA, 1),
              second.FindEntity(VYN_CLASS_AREA, 1));

    // Copying over a filled configuration replaces everything in it.
    TVynEntity* stray = AddEntity(second, VYN_CLASS_USER, 8);
    // Gives area 1 a reference to a user that db does not have, so that the assignment has to
    // remove both the user and the reference.
    second.FindEntity(VYN_CLASS_AREA, 1)->Connect(stray);
    second = db;
    EXPECT_EQ(second.FindEntity(VYN_CLASS_USER, 0), nullptr);
    EXPECT_EQ(second.FindEntity(VYN_CLASS_AREA, 1)->Reference(VYN_CLASS_USER, 0), nullptr);
    ExpectSelfContained(second);
}

TEST_F(Configuration, DestroyingAConfigurationSendsNothing)
{
    auto other = std::make_unique<TVynDB>();
    TVynEntity* area = AddEntity(*other, VYN_CLASS_AREA, 1);
    TVynEntity* user = AddEntity(*other, VYN_CLASS_USER, 1);
    user->Connect(area);
    // A reference from this configuration into the other one does not outlive it.
    TVynEntity* mine = Add(VYN_CLASS_USER, 1);
    mine->Connect(area);
    observer.messages.clear();
    other.reset();
    // Even the loss of the reference held by the user in db, which itself lives on, goes without a
    // message.
    EXPECT_EQ(observer.Count(MSG_ENTITY_REMOVED) + observer.Count(MSG_REFERENCE_REMOVED), 0u);
    EXPECT_EQ(mine->Reference(VYN_CLASS_AREA, 0), nullptr);
}

TEST_F(Configuration, AnEntityTakesTheSourcesNumberOnlyWhenItIsFree)
{
    TVynEntity* area1 = Add(VYN_CLASS_AREA, 1);
    TVynEntity* area2 = Add(VYN_CLASS_AREA, 2);
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    user->Connect(area2);
    // The working copy is in no list, so it can take number 2 from area 2 while area 2 still has
    // it.
    std::unique_ptr<TVynEntity> working(TVynEntity::Create(VYN_CLASS_AREA, 0, 0));
    *working = *area2;
    EXPECT_EQ(working->Index(), 2u);
    working->SetIndex(7);
    working->SetName("Hal");

    // The stored entity is assigned from its working copy, which carries another number.
    *area2 = *working;
    // Assigning to an entity in a list renumbers it there: 2 becomes 7, the list stays sorted, and
    // lookups by 2 find nothing.
    EXPECT_EQ(area2->Index(), 7u);
    EXPECT_STREQ(area2->Name(), "Hal");
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 7), area2);
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 2), nullptr);
    EXPECT_EQ(Numbers(db.GetList(VYN_CLASS_AREA)), (std::vector<std::uint32_t>{1, 7}));
    EXPECT_EQ(user->Reference(VYN_CLASS_AREA, 7)->Entity(), area2) << "references follow the number";
    EXPECT_EQ(user->Reference(VYN_CLASS_AREA, 2), nullptr);

    std::unique_ptr<TVynEntity> clash(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    clash->SetName("Zolder");
    *area2 = *clash;
    // The clash affects the number alone; the rest of the assignment goes through, as the new name
    // shows.
    EXPECT_EQ(area2->Index(), 7u) << "number 1 is area 1's";
    EXPECT_STREQ(area2->Name(), "Zolder");
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 1), area1);
}

TEST_F(Configuration, ListPrintWritesEveryEntityWithARule)
{
    Add(VYN_CLASS_USER_GROUP, 2);
    // Added second but printed first, since printing follows the number order. Group 2 has no name
    // of its own and prints its class name and number.
    Add(VYN_CLASS_USER_GROUP, 1)->SetName("Kantoor");
    KovLibrary::TDisplay display;
    db.GetList(VYN_CLASS_USER_GROUP)->Print(&display);
    const std::string rule(79, '-');
    // The display starts a new line once 79 characters fill one, so the rule's own line end
    // leaves an empty line.
    EXPECT_EQ(DisplayLines(display),
              (std::vector<std::string>{"[Gebruikersgroep 0001] - Kantoor", rule, "",
                                        "[Gebruikersgroep 0002] - Gebruikersgroep 2", rule}));
}
