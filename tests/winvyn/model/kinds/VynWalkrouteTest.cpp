/*
 * Checks actions and walk routes in the same way for both: defaults, writing by mask, reading,
 * comparing and a whole configuration written and read back. An action has a name and one number;
 * a walk route has a name, a timeout and a list of connected inputs. Entities made with MakeEntity
 * stand alone, while the reading and round trip tests need a TVynDB, because connections are
 * resolved to entities in it.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynAction.h"
#include "winvyn/model/kinds/VynWalkroute.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace
{
TVynAction* AsAction(TVynEntity* entity)
{
    return dynamic_cast<TVynAction*>(entity);
}

TVynWalkroute* AsRoute(TVynEntity* entity)
{
    return dynamic_cast<TVynWalkroute*>(entity);
}
} // namespace

TEST(ActionsAndWalkroutes, NewOnesWriteAndReportTheirDefaults)
{
    auto action = MakeEntity(VYN_CLASS_ACTION);
    // Number 3 shows that the default name is built from the entity's number: "Looproute 3" in the
    // name and 0003 in the report heading.
    auto route = MakeEntity(VYN_CLASS_WALK_ROUTE, 3);
    ASSERT_NE(AsAction(action.get()), nullptr);
    ASSERT_NE(AsRoute(route.get()), nullptr);
    EXPECT_EQ(EntityXml(action.get(), 0), "<NAME>Actie 1</NAME><ACTION>0</ACTION>");
    EXPECT_EQ(EntityReport(action.get(), 0), "[Actie 0001] - Actie 1\nActie type                    = 0");
    EXPECT_EQ(EntityXml(route.get(), 0), "<NAME>Looproute 3</NAME><TIMEOUT>0</TIMEOUT><INPUTS/>");
    AsRoute(route.get())->Timeout = 45;
    EXPECT_EQ(EntityReport(route.get(), 0),
              "[Looproute 0003] - Looproute 3\nLooptijd                      = 45")
        << "the inputs are not reported";
    // One bit alone gives the bare value, without the "Looptijd" label that mask 0 prints.
    EXPECT_EQ(EntityReport(route.get(), 1), "[Looproute 0003]\n45");
    EXPECT_EQ(EntityReport(route.get(), 2), "[Looproute 0003]\n") << "no line for the inputs";
}

TEST(ActionsAndWalkroutes, TheMaskSelectsTheirElements)
{
    auto action = MakeEntity(VYN_CLASS_ACTION);
    auto route = MakeEntity(VYN_CLASS_WALK_ROUTE);
    // Moves the value away from its default of 0, so that the XML is seen to come from the field.
    AsAction(action.get())->Action = 9;
    struct T_Case
    {
        const TVynEntity* entity;
        std::int32_t mask;
        std::string xml;
    };
    // The name hangs on the top bit, so INT_MIN selects it alone and -1 selects it with all the
    // rest. Bits that the class does not use, 2 for an action and 4 for a route, write nothing.
    const T_Case cases[] = {
        {action.get(), 1, "<ACTION>9</ACTION>"},
        {action.get(), 2, ""},
        {action.get(), INT_MIN, "<NAME>Actie 1</NAME>"},
        {route.get(), 1, "<TIMEOUT>0</TIMEOUT>"},
        {route.get(), 2, "<INPUTS/>"},
        {route.get(), 4, ""},
        {route.get(), -1, "<NAME>Looproute 1</NAME><TIMEOUT>0</TIMEOUT><INPUTS/>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(EntityXml(c.entity, c.mask), c.xml);
    }
}

TEST(ActionsAndWalkroutes, ReadingSetsTheFieldsAndTheInputs)
{
    TVynDB db;
    // The database starts empty, so reading makes action 2. The number 265 is 256 + 9 and the
    // field keeps one byte, hence 9.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(VYN_CLASS_ACTION, 2, "<NAME>Inschakelen</NAME><ACTION>265</ACTION>")));
    TVynAction* action = AsAction(db.FindEntity(VYN_CLASS_ACTION, 2));
    ASSERT_NE(action, nullptr);
    EXPECT_STREQ(action->Name(), "Inschakelen");
    EXPECT_EQ(action->Action, 9) << "the low byte";

    ASSERT_TRUE(EntityXmlDocument::Read(
        db,
        EntityDocument(
            VYN_CLASS_WALK_ROUTE, 1,
            "<NAME>Ronde</NAME><TIMEOUT>x</TIMEOUT><INPUTS><INPUT id=\"4\"/><INPUT id=\"2\"/></INPUTS>")));
    // This pointer is used again after the second read, which updates the existing route in place
    // and does not make a new one.
    TVynWalkroute* route = AsRoute(db.FindEntity(VYN_CLASS_WALK_ROUTE, 1));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->Timeout, 0) << "a value that does not parse leaves the field";
    // The inputs come back in order of number, not in that of the document. Input 4 was made by
    // the read and is connected back to the route.
    EXPECT_EQ(TargetNumbers(route, VYN_CLASS_INPUT), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(TargetNumbers(db.FindEntity(VYN_CLASS_INPUT, 4), VYN_CLASS_WALK_ROUTE),
              (std::vector<std::uint32_t>{1}));

    // The empty INPUTS has to undo the connections on both sides, so input 4 must no longer list
    // route 1 either.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(VYN_CLASS_WALK_ROUTE, 1, "<TIMEOUT>45</TIMEOUT><INPUTS></INPUTS>")));
    EXPECT_EQ(route->Timeout, 45);
    EXPECT_TRUE(TargetNumbers(route, VYN_CLASS_INPUT).empty())
        << "an INPUTS without children empties the list";
    EXPECT_TRUE(TargetNumbers(db.FindEntity(VYN_CLASS_INPUT, 4), VYN_CLASS_WALK_ROUTE).empty());
}

TEST(ActionsAndWalkroutes, EqualityAndAssignmentCoverEveryField)
{
    auto a = MakeEntity(VYN_CLASS_ACTION);
    auto b = MakeEntity(VYN_CLASS_ACTION);
    AsAction(b.get())->Action = 4;
    EXPECT_FALSE(a->IsEqual(b.get()));
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_TRUE(*a == *b);
    // The name counts in the comparison as well: after the assignment it is the only difference
    // left.
    b->SetName("Anders");
    EXPECT_FALSE(a->IsEqual(b.get()));

    auto c = MakeEntity(VYN_CLASS_WALK_ROUTE);
    auto d = MakeEntity(VYN_CLASS_WALK_ROUTE);
    AsRoute(d.get())->Timeout = 30;
    EXPECT_FALSE(c->IsEqual(d.get()));
    EXPECT_TRUE(c->Assign(d.get()));
    EXPECT_TRUE(*c == *d);
    // Entities of different classes are never equal here, and assigning one to the other is
    // refused with false.
    EXPECT_FALSE(c->IsEqual(a.get()));
    EXPECT_FALSE(a->Assign(c.get()));
}

TEST(ActionsAndWalkroutes, AConfigurationOfThemReadsBackEqual)
{
    TVynDB db;
    for (std::uint32_t n : {1, 2, 3})
        AddEntity(db, VYN_CLASS_INPUT, n)->Connections()->GetOrCreateList(VYN_CLASS_AREA);
    for (std::uint32_t n : {1, 2})
    {
        auto* action = AsAction(AddEntity(db, VYN_CLASS_ACTION, n));
        action->Action = static_cast<std::uint8_t>(n == 1 ? 9 : 4);
        // The ampersand makes the round trip depend on escaping when writing and on undoing it
        // when reading.
        action->SetName(n == 1 ? "Inschakelen" : "Uit & aan");
        auto* route = AsRoute(AddEntity(db, VYN_CLASS_WALK_ROUTE, n));
        route->Timeout = static_cast<std::uint8_t>(30 * n);
        route->Connections()->GetOrCreateList(VYN_CLASS_INPUT);
    }
    // Route 2 gets inputs 1 and 3, and route 1 keeps an empty list. Input 2 is then referred to by
    // nobody, so the copy would not have it; that is why it is removed before the comparison.
    db.FindEntity(VYN_CLASS_WALK_ROUTE, 2)->Connect(db.FindEntity(VYN_CLASS_INPUT, 1));
    db.FindEntity(VYN_CLASS_WALK_ROUTE, 2)->Connect(db.FindEntity(VYN_CLASS_INPUT, 3));
    // Inputs are not written here: the copy makes the ones the routes refer to.
    db.GetList(VYN_CLASS_INPUT)->Remove(db.FindEntity(VYN_CLASS_INPUT, 2));
    ExpectRoundTrip(db, "<ACTION id=\"1\"><NAME>Inschakelen</NAME><ACTION>9</ACTION></ACTION>");
}
