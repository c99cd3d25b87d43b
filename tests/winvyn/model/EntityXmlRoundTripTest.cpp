/*
 * Writes configurations as XML, reads them back and compares the entities, and in one test the
 * text too. Build makes a configuration rich in references and in characters that XML escapes; the
 * tests send it through EntityXmlDocument into an empty database or over a changed one. Each test
 * runs once for every parameter of RoundTrip, which sets up the fake location, because the areas'
 * newer fields depend on the panel's product code.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynUser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Areas reporting to PACs, users in areas with schedules and walk routes, groups of users
// with areas, door groups and duty schedules. Every list an entity's XML form carries exists,
// as it does in a configuration that was read: an empty one is written as an empty element
// and read back as an empty list. The areas' newer fields travel for ModelSetA panels only.
void Build(TVynDB& db, bool setA)
{
    // Targets are made before the entities that refer to them, because the Connect calls below
    // look them up with FindEntity.
    for (std::uint32_t n : {1, 2})
        AddEntity(db, VYN_CLASS_PAC, n);
    for (std::uint32_t n : {1, 2})
        AddEntity(db, VYN_CLASS_SCHEDULE, n);
    AddEntity(db, VYN_CLASS_WALK_ROUTE, 1)->Connections()->GetOrCreateList(VYN_CLASS_INPUT);
    TVynEntity* doorGroup = AddEntity(db, VYN_CLASS_DOOR_GROUP, 3);
    for (std::uint8_t cls : {VYN_CLASS_DOOR, VYN_CLASS_DUTY_SCHEDULE, VYN_CLASS_PAC})
        doorGroup->Connections()->GetOrCreateList(cls);
    AddEntity(db, VYN_CLASS_DUTY_SCHEDULE, 2)->Connections()->GetOrCreateList(VYN_CLASS_AREA);

    // Between them the names hold the five characters that XML escapes: ampersand, both angle
    // brackets, and both quotes.
    const char* areaNames[] = {"Kantoor", "Hal & trap", "<Kelder>", "Zolder 'boven' \"x\""};
    for (std::uint32_t n = 1; n <= 4; ++n)
    {
        auto* area = dynamic_cast<TVynArea*>(AddEntity(db, VYN_CLASS_AREA, n));
        area->SetName(areaNames[n - 1]);
        area->ExitTime = static_cast<std::uint8_t>(10 * n);
        area->Options = 0x800u | n;
        // For other panels the fields keep their defaults. Account, for one, would be lost on the
        // way, and the copy would then differ from its source.
        if (setA)
        {
            area->Account = 0xABC000u + n;
            area->InactivityTime = 1000 * n;
            area->AreaIdleAutoArmTime2 = static_cast<std::uint8_t>(n);
        }
        area->Connections()->GetOrCreateList(VYN_CLASS_PAC);
    }
    // Areas 1 and 2 share PAC 1, area 3 has PAC 2 and area 4 has none, so its PAC list travels
    // empty.
    db.FindEntity(VYN_CLASS_AREA, 1)->Connect(db.FindEntity(VYN_CLASS_PAC, 1));
    db.FindEntity(VYN_CLASS_AREA, 2)->Connect(db.FindEntity(VYN_CLASS_PAC, 1));
    db.FindEntity(VYN_CLASS_AREA, 3)->Connect(db.FindEntity(VYN_CLASS_PAC, 2));

    for (std::uint32_t n = 1; n <= 5; ++n)
    {
        auto* user = dynamic_cast<TVynUser*>(AddEntity(db, VYN_CLASS_USER, 10 * n));
        user->SetName(("Gebruiker <" + std::to_string(n) + ">").c_str());
        user->SetPin(std::to_string(1000 + n).c_str());
        // The length and the digit both follow n: user 20 gets "222222", user 50 fifteen fives.
        user->SetCardNumber(std::string(n * 3, static_cast<char>('0' + n)).c_str());
        // The shift binds tighter than the or: n = 3 gives 8 | 32768 = 32776.
        user->Options = 1u << n | 32768u;
        user->Method = static_cast<std::uint8_t>(n);
        for (std::uint8_t cls : {VYN_CLASS_SCHEDULE, VYN_CLASS_WALK_ROUTE, VYN_CLASS_AREA})
            user->Connections()->GetOrCreateList(cls);
        // User 30 gets areas 1 to 3; users 40 and 50 both get all four.
        for (std::uint32_t area = 1; area <= n && area <= 4; ++area)
            user->Connect(db.FindEntity(VYN_CLASS_AREA, area));
        // Only odd n get a schedule. % and / go from left to right before the sum, so n = 1, 3 and
        // 5 give schedules 1, 2 and 1.
        if (n % 2)
            user->Connect(db.FindEntity(VYN_CLASS_SCHEDULE, 1 + n % 4 / 2));
        if (n == 3)
            user->Connect(db.FindEntity(VYN_CLASS_WALK_ROUTE, 1));
    }

    for (std::uint32_t n : {1, 2})
    {
        TVynEntity* group = AddEntity(db, VYN_CLASS_USER_GROUP, n);
        group->SetName(n == 1 ? "Schoonmaak" : "Directie & staf");
        for (std::uint8_t cls :
             {VYN_CLASS_USER, VYN_CLASS_DOOR_GROUP, VYN_CLASS_DUTY_SCHEDULE, VYN_CLASS_AREA})
            group->Connections()->GetOrCreateList(cls);
    }
    TVynEntity* cleaning = db.FindEntity(VYN_CLASS_USER_GROUP, 1);
    // Users 20 and 40 stay outside any group, and group 2 keeps its four lists empty.
    for (std::uint32_t user : {10, 30, 50})
        cleaning->Connect(db.FindEntity(VYN_CLASS_USER, user));
    cleaning->Connect(db.FindEntity(VYN_CLASS_AREA, 4));
    cleaning->Connect(db.FindEntity(VYN_CLASS_DOOR_GROUP, 3));
    cleaning->Connect(db.FindEntity(VYN_CLASS_DUTY_SCHEDULE, 2));
}

// The parameter is a product code, with 0 for a shell that is given no location.
class RoundTrip : public testing::TestWithParam<std::int16_t>
{
protected:
    void SetUp() override
    {
        if (GetParam())
        {
            location.productCode = GetParam();
            shell.location = &location;
        }
    }

    // Of the codes used below only 55 counts as ModelSetA; 2630 has a location but not the newer
    // fields.
    bool SetA() const { return GetParam() == 55; }

    TFakeShell shell;
    TFakeLocation location;
};
} // namespace

TEST_P(RoundTrip, AConfigurationReadBackIsEqualAndWritesTheSameBytes)
{
    TVynDB source;
    Build(source, SetA());
    const std::string xml = EntityXmlDocument::Write(source);
    // Looks at the text itself, since a writer and a reader that both left the ampersand alone
    // could still agree with each other.
    ASSERT_NE(xml.find("<NAME>Hal &amp; trap</NAME>"), std::string::npos);

    // Pieces of one byte split every tag, name and number over several calls of the parser, and
    // pieces of seven cut at shifting places. The result must not depend on the cuts.
    for (std::size_t piece : {std::size_t{65535}, std::size_t{1}, std::size_t{7}})
    {
        SCOPED_TRACE(piece);
        TVynDB copy;
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, piece));
        ExpectEqualConfigurations(source, copy, true);
        // Writing the copy again also checks what a comparison of entities could miss, such as the
        // order of the elements.
        EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
    }
}

TEST_P(RoundTrip, TheNewerAreaFieldsTravelForModelSetAOnly)
{
    TVynDB source;
    auto* area = dynamic_cast<TVynArea*>(AddEntity(source, VYN_CLASS_AREA, 1));
    area->Account = 0x12;
    TVynDB copy;
    ASSERT_TRUE(EntityXmlDocument::Read(copy, EntityXmlDocument::Write(source)));
    // Only the whole trip is checked, not whether the writer or the reader drops the field. An
    // area made by the reader has Account 0 until something sets it.
    EXPECT_EQ(dynamic_cast<TVynArea*>(copy.FindEntity(VYN_CLASS_AREA, 1))->Account, SetA() ? 0x12u : 0u);
}

TEST_P(RoundTrip, ReadingOverAConfigurationMakesItEqualToTheSource)
{
    TVynDB source;
    Build(source, SetA());
    TVynDB target;
    Build(target, SetA());
    // Change every kind in the target; reading the source's document undoes it.
    target.FindEntity(VYN_CLASS_AREA, 2)->SetName("Anders");
    // Area 2 moves from PAC 1 to PAC 2, so the read has to take one reference away and put another
    // back.
    target.FindEntity(VYN_CLASS_AREA, 2)->DisconnectAll(VYN_CLASS_PAC);
    target.FindEntity(VYN_CLASS_AREA, 2)->Connections()->GetOrCreateList(VYN_CLASS_PAC);
    target.FindEntity(VYN_CLASS_AREA, 2)->Connect(target.FindEntity(VYN_CLASS_PAC, 2));
    dynamic_cast<TVynUser*>(target.FindEntity(VYN_CLASS_USER, 30))->SetPin("0000");
    target.FindEntity(VYN_CLASS_USER, 30)->Disconnect(target.FindEntity(VYN_CLASS_AREA, 1));
    target.FindEntity(VYN_CLASS_USER_GROUP, 1)->Disconnect(target.FindEntity(VYN_CLASS_USER, 50));
    // (A user of no group in the source would keep an empty group list: lists stay once made.)
    target.FindEntity(VYN_CLASS_USER_GROUP, 2)->Connect(target.FindEntity(VYN_CLASS_USER, 10));
    // The reader calls SetSynced only on entities it makes, and here they all exist already. The
    // marks are therefore set by hand, as a download would leave them.
    for (TVynList* list = target.FirstList(); list; list = list->Next())
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
            entity->SetSynced(1);

    ASSERT_TRUE(EntityXmlDocument::Read(target, EntityXmlDocument::Write(source)));
    ExpectEqualConfigurations(source, target, true);
}

INSTANTIATE_TEST_SUITE_P(EntityXml, RoundTrip,
                         testing::Values(std::int16_t{0}, std::int16_t{2630}, std::int16_t{55}),
                         [](const testing::TestParamInfo<std::int16_t>& info) {
                             // gtest takes only letters, digits and underscores in these names: 0
                             // becomes NoLocation and 2630 becomes Model2630. A negative code
                             // would bring in a minus sign.
                             return info.param == 0 ? std::string("NoLocation")
                                                    : "Model" + std::to_string(info.param);
                         });
