/*
 * Pins down how an area entity is written to XML, read back, reported as text, compared, copied
 * and given its timers. Expected texts are compared whole, so the order of elements and lines is
 * part of what is tested. A mask picks the fields to write, and the open location decides which
 * elements and option texts apply. Reading goes through a database, where a document updates an
 * entity that is already there or makes a new one.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/runtime/Timer.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynArea.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// Defaults of area 1 in the order they are written. OPTIONS 106 is 64 + 32 + 8 + 2, which the
// report test below turns into three lines of text, as bit 8 has none.
const std::string newAreaXml = "<NAME>Blok 1</NAME><EXIT_TIME>90</EXIT_TIME><ENTRY1_TIME>20</ENTRY1_TIME>"
                               "<ENTRY2_TIME>30</ENTRY2_TIME><ENTRY3_TIME>45</ENTRY3_TIME>"
                               "<SIREN_TIME>6</SIREN_TIME><DDT_TIME>0</DDT_TIME><LIMIT_ALARM>3</LIMIT_ALARM>"
                               "<LIMIT_TAMPER>3</LIMIT_TAMPER><LIMIT_TROUBLE>3</LIMIT_TROUBLE>"
                               "<LIMIT_DISARMED_ANTIMASK>3</LIMIT_DISARMED_ANTIMASK>"
                               "<LIMIT_ARMED_ANTIMASK>3</LIMIT_ARMED_ANTIMASK><OPTIONS>106</OPTIONS><PACS/>";
// Elements that follow the common ones when the location's model is in set A; without a location,
// or with another model, they are left out.
const std::string newAreaXmlSetA = "<AREA_IDLE_AUTO_ARM_TIME1>0</AREA_IDLE_AUTO_ARM_TIME1>"
                                   "<AREA_IDLE_AUTO_ARM_TIME2>0</AREA_IDLE_AUTO_ARM_TIME2>"
                                   "<AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME>0</AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME>"
                                   "<ACCOUNT>0</ACCOUNT><INACTIVITY_TIME>1</INACTIVITY_TIME>";

// Gives null for a null entity or one of another kind, so a wrong kind shows up as a failed null
// check where the caller makes one.
TVynArea* AsArea(TVynEntity* entity)
{
    return dynamic_cast<TVynArea*>(entity);
}

class Areas : public testing::Test
{
protected:
    // Puts a model in front of the code under test. Until a test calls this the shell has no
    // location, which is a case of its own below. Calling it again just changes the product code,
    // so one test can switch models while its entity lives on.
    void OpenLocation(std::int16_t productCode)
    {
        location.productCode = productCode;
        shell.location = &location;
    }

    TFakeShell shell;
    TFakeLocation location;
    // Declared last and therefore destroyed first, while the shell and location still exist.
    TVynDB db;
};
} // namespace

// One area is written four times while the location changes under it. That shows the choice of
// elements is made at the time of writing, not when the entity is created.
TEST_F(Areas, ANewAreaWritesTheDefaultsAndTheNewerElementsOnlyForModelSetA)
{
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    ASSERT_NE(AsArea(area.get()), nullptr);
    EXPECT_EQ(EntityXml(area.get(), 0), newAreaXml) << "no location";
    OpenLocation(otherModel);
    EXPECT_EQ(EntityXml(area.get(), 0), newAreaXml);
    OpenLocation(modelSetA);
    EXPECT_EQ(EntityXml(area.get(), 0), newAreaXml + newAreaXmlSetA);
    location.versionRange = 1;
    EXPECT_EQ(EntityXml(area.get(), 0), newAreaXml + newAreaXmlSetA) << "the version range plays no part";
}

TEST_F(Areas, TheMaskSelectsItsElements)
{
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string setA;
    };
    // Each row gives a mask and the text expected for a model outside set A and for one inside it.
    // Bits add up: 2 | 128 writes the exit and DDT times. The name needs the top bit, INT_MIN, so
    // mask 2 alone leaves it out. Bit 64 writes nothing, bit 131072 writes something for set A
    // only, and -1 has all bits set and matches what mask 0 writes.
    const T_Case cases[] = {
        {2, "<EXIT_TIME>90</EXIT_TIME>", "<EXIT_TIME>90</EXIT_TIME>"},
        {1, "<OPTIONS>106</OPTIONS>", "<OPTIONS>106</OPTIONS>"},
        {8192, "<PACS/>", "<PACS/>"},
        {64, "", ""},
        {2 | 128, "<EXIT_TIME>90</EXIT_TIME><DDT_TIME>0</DDT_TIME>",
         "<EXIT_TIME>90</EXIT_TIME><DDT_TIME>0</DDT_TIME>"},
        {131072, "", "<ACCOUNT>0</ACCOUNT>"},
        {16384 | 262144, "",
         "<AREA_IDLE_AUTO_ARM_TIME1>0</AREA_IDLE_AUTO_ARM_TIME1><INACTIVITY_TIME>1</INACTIVITY_TIME>"},
        {INT_MIN | 2, "<NAME>Blok 1</NAME><EXIT_TIME>90</EXIT_TIME>",
         "<NAME>Blok 1</NAME><EXIT_TIME>90</EXIT_TIME>"},
        {-1, newAreaXml, newAreaXml + newAreaXmlSetA},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        OpenLocation(otherModel);
        EXPECT_EQ(EntityXml(area.get(), c.mask), c.other);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityXml(area.get(), c.mask), c.setA);
    }
}

// PAC 3 is connected before PAC 1, yet the references come out as 1 and 3: they are written by
// number, not in order of connection. The name shows the ampersand, quotes and angle brackets each
// turned into an entity.
TEST_F(Areas, PacReferencesAreWrittenAndNamesEscaped)
{
    TVynEntity* area = AddEntity(db, VYN_CLASS_AREA, 2);
    area->SetName("Hal & \"trap\" <1>");
    area->Connect(AddEntity(db, VYN_CLASS_PAC, 3));
    area->Connect(AddEntity(db, VYN_CLASS_PAC, 1));
    EXPECT_EQ(EntityXml(area, INT_MIN | 8192),
              "<NAME>Hal &amp; &quot;trap&quot; &lt;1&gt;</NAME><PACS><PAC id=\"1\"/><PAC id=\"3\"/></PACS>");
}

TEST_F(Areas, ReadingSetsEveryFieldAndCutsNumbersToTheirWidth)
{
    // Mixes ordinary values with ones that are too long, too large or not a number, plus elements
    // an area has no place for, such as CARDS.
    const std::string children =
        "<NAME>Kantoor &amp; hal met een lange naam</NAME>"
        "<EXIT_TIME>300</EXIT_TIME><ENTRY1_TIME>5</ENTRY1_TIME>"
        "<ENTRY2_TIME>x</ENTRY2_TIME><ENTRY3_TIME>7</ENTRY3_TIME><DDT_TIME>2</DDT_TIME>"
        "<SIREN_TIME>9</SIREN_TIME><LIMIT_ALARM>1</LIMIT_ALARM>"
        "<LIMIT_TAMPER>2</LIMIT_TAMPER><LIMIT_TROUBLE>4</LIMIT_TROUBLE>"
        "<OPTIONS>4294967295</OPTIONS><CURR_STATE>2</CURR_STATE>"
        "<NEW_STATE>5</NEW_STATE><PERSONCOUNT>3</PERSONCOUNT>"
        "<LIMIT_DISARMED_ANTIMASK>6</LIMIT_DISARMED_ANTIMASK>"
        "<LIMIT_ARMED_ANTIMASK>8</LIMIT_ARMED_ANTIMASK>"
        "<AREA_IDLE_AUTO_ARM_TIME1>10</AREA_IDLE_AUTO_ARM_TIME1>"
        "<AREA_IDLE_AUTO_ARM_TIME2>11</AREA_IDLE_AUTO_ARM_TIME2>"
        "<AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME>12</AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME>"
        "<ACCOUNT>1a2B</ACCOUNT><INACTIVITY_TIME>70000</INACTIVITY_TIME>"
        "<STAY>3</STAY><AWAY>0</AWAY><CARDS><CARD id=\"4\"/></CARDS>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("AREAS", "AREA", 3, children)));
    TVynArea* area = AsArea(db.FindEntity(VYN_CLASS_AREA, 3));
    ASSERT_NE(area, nullptr);
    // The name stops at 20 characters, counted after the escape is decoded: the ampersand is one
    // character, and "Kantoor & hal met ee" is exactly 20.
    EXPECT_STREQ(area->Name(), "Kantoor & hal met ee");
    EXPECT_EQ(area->ExitTime, 44) << "300 keeps its low byte";
    EXPECT_EQ(area->Entry1Time, 5);
    EXPECT_EQ(area->Entry2Time, 30) << "a value that does not parse leaves the field";
    EXPECT_EQ(area->Entry3Time, 7);
    EXPECT_EQ(area->DdtTime, 2);
    EXPECT_EQ(area->SirenTime, 9);
    EXPECT_EQ(area->LimitAlarm, 1);
    EXPECT_EQ(area->LimitTamper, 2);
    EXPECT_EQ(area->LimitTrouble, 4);
    EXPECT_EQ(area->Options, 4294967295u);
    // The state comes from CURR_STATE; the 5 in NEW_STATE does not end up here.
    EXPECT_EQ(area->State(), 2);
    EXPECT_EQ(area->LimitDisarmedAntimask, 6);
    EXPECT_EQ(area->LimitArmedAntimask, 8);
    EXPECT_EQ(area->AreaIdleAutoArmTime1, 10);
    EXPECT_EQ(area->AreaIdleAutoArmTime2, 11);
    EXPECT_EQ(area->AreaIdleAutoArmPreAlertTime, 12);
    // The account is read as hexadecimal in either case, unlike the other numbers, and 1a2B gives
    // 0x1A2B. The inactivity time of 70000 does not fit 16 bits and has to come through uncut.
    EXPECT_EQ(area->Account, 0x1A2Bu);
    EXPECT_EQ(area->InactivityTime, 70000u);
    // STAY holds 3 but the flag becomes 1: a value other than zero counts as yes.
    EXPECT_EQ(area->Status().CanArmStay, 1);
    EXPECT_EQ(area->Status().CanArmAway, 0);
    EXPECT_EQ(area->Connections()->GetList(VYN_CLASS_CARD), nullptr) << "an area keeps no cards";
    EXPECT_EQ(db.GetList(VYN_CLASS_CARD), nullptr);
}

// Three reads into the same area, each building on the one before. Without a PACS element the
// references stay; with one they are replaced by what it lists, so an empty PACS clears them. PAC
// 2 does not exist when it is first named, and the read makes it and marks it synced.
TEST_F(Areas, PacsAreReplacedWhenPresentAndKeptWhenAbsent)
{
    TVynEntity* area = AddEntity(db, VYN_CLASS_AREA, 1);
    area->Connect(AddEntity(db, VYN_CLASS_PAC, 1));
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("AREAS", "AREA", 1, "<EXIT_TIME>5</EXIT_TIME>")));
    EXPECT_NE(area->Reference(VYN_CLASS_PAC, 1), nullptr);
    ASSERT_TRUE(
        EntityXmlDocument::Read(db, EntityDocument("AREAS", "AREA", 1, "<PACS><PAC id=\"2\"/></PACS>")));
    EXPECT_EQ(area->Reference(VYN_CLASS_PAC, 1), nullptr);
    ASSERT_NE(area->Reference(VYN_CLASS_PAC, 2), nullptr);
    EXPECT_EQ(area->ConnectedEntity(VYN_CLASS_PAC, 2)->IsSynced(), 1);
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("AREAS", "AREA", 1, "<PACS/>")));
    EXPECT_EQ(area->Reference(VYN_CLASS_PAC, 0), nullptr);
}

// An open zone becomes its name and one number with the class in the upper 16 bits and the id in
// the lower 16. INPUT 12 gives 6 << 16 | 12 = 393228 and DEVICE 2 gives 65538. The lowercase
// "input" and BUZZER_AREAS yield no class part, leaving the bare 7 and 3. The zones with a missing
// or unreadable id, and the one with id 9 that has neither class nor name, leave no entry.
TEST_F(Areas, DiagnosticsFillTheStatus)
{
    const std::string children = "<OPEN_ZONES>"
                                 "<OPEN_ZONE id=\"12\" class=\"INPUT\"><NAME>Voordeur</NAME></OPEN_ZONE>"
                                 "<OPEN_ZONE class=\"input\" id=\"7\"><NAME>Raam</NAME></OPEN_ZONE>"
                                 "<OPEN_ZONE class=\"INPUT\"><NAME>Zonder nummer</NAME></OPEN_ZONE>"
                                 "<OPEN_ZONE id=\"x\" class=\"INPUT\"><NAME>Geen nummer</NAME></OPEN_ZONE>"
                                 "<OPEN_ZONE id=\"2\" class=\"DEVICE\"><NAME>Module</NAME></OPEN_ZONE>"
                                 "<OPEN_ZONE id=\"3\" class=\"BUZZER_AREAS\"><NAME>Rol</NAME></OPEN_ZONE>"
                                 "<OPEN_ZONE id=\"9\"/>"
                                 "</OPEN_ZONES>"
                                 "<TROUBLES><TROUBLE><NAME>Storing</NAME><TYPE>5</TYPE>"
                                 "<SENDER><NAME>Module 2</NAME></SENDER></TROUBLE>"
                                 "<TROUBLE><TYPE>7</TYPE></TROUBLE></TROUBLES>";
    TVynArea* area = AsArea(AddEntity(db, VYN_CLASS_AREA, 1));
    // Old entries are put in first so that the read has something to replace.
    area->Status().OpenZones.push_back({"oud", 1});
    area->Status().Troubles.push_back({"oud", 1});
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("AREAS", "AREA", 1, children)));
    EXPECT_EQ(area->Status().OpenZones,
              (std::vector<T_StatusEntry>{
                  {"Voordeur", 6u << 16 | 12}, {"Raam", 7}, {"Module", 1u << 16 | 2}, {"Rol", 3}}))
        << "a zone without a number has no entry, and its name names no other";
    // A trouble is named after its SENDER, not by its own NAME, so "Storing" is dropped and the
    // entry reads "Module 2". Without a sender the name stays empty and the type is still kept.
    EXPECT_EQ(area->Status().Troubles, (std::vector<T_StatusEntry>{{"Module 2", 5}, {"", 7}}));
    EXPECT_STREQ(area->Name(), "Blok 1") << "names inside the status are not the area's";

    // The two lists differ when their element is empty: OPEN_ZONES clears the zones, while
    // TROUBLES keeps the two entries from the previous read.
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("AREAS", "AREA", 1, "<TROUBLES/><OPEN_ZONES/>")));
    EXPECT_TRUE(area->Status().OpenZones.empty());
    EXPECT_EQ(area->Status().Troubles.size(), 2u) << "an empty TROUBLES changes nothing";
}

// Masks 0 and -1 give the full report with the name in the header; other masks give the header
// without it. More than one bit gives labelled lines, a single bit the value alone. Fields do not
// depend on the model here: the lines that XML keeps for set A appear without a location too. What
// does change with the model is the text of the option bits.
TEST_F(Areas, ReportLinesAndOptionTextsByModel)
{
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    EXPECT_EQ(EntityReport(area.get(), 0), "[Blok 0001] - Blok 1"
                                           "\nOpties                        = "
                                           "\n    Reset TX stop iedere 24 uur"
                                           "\n    Zoemer bij uitloop vertraging"
                                           "\n    Zoemer bij inloop vertraging"
                                           "\nUitloop vertraging            = 90"
                                           "\nInloop vertraging 1           = 20"
                                           "\nInloop vertraging 2           = 30"
                                           "\nInloop vertraging 3           = 45"
                                           "\nSirene tijd                   = 6"
                                           "\nDubbele detectie tijd         = 0"
                                           "\nAlarm Tx limiet               = 3"
                                           "\nSabotage Tx limiet            = 3"
                                           "\nStoring Tx limiet             = 3"
                                           "\nUitg. Antimask Tx limiet      = 3"
                                           "\nIng. Antimask Tx limiet       = 3"
                                           "\nDeact. auto ins. tijd 1       = 0"
                                           "\nDeact. auto ins. tijd 2       = 0"
                                           "\nDeact. auto ins. signaal      = 0"
                                           "\nAccount code                  = 000000"
                                           "\nInactivity time               = 1");
    EXPECT_EQ(EntityReport(area.get(), -1), EntityReport(area.get(), 0));
    EXPECT_EQ(EntityReport(area.get(), 2), "[Blok 0001]\n90") << "one bit: the bare value";
    EXPECT_EQ(EntityReport(area.get(), 1), "[Blok 0001]\n"
                                           "\n    Reset TX stop iedere 24 uur"
                                           "\n    Zoemer bij uitloop vertraging"
                                           "\n    Zoemer bij inloop vertraging");
    EXPECT_EQ(EntityReport(area.get(), 64 | 8192), "[Blok 0001]\n") << "no lines for bit 64 and the PACs";

    auto* record = AsArea(area.get());
    // The record is the same object as the area, so changes show in the next report. The account
    // is padded to six uppercase hexadecimal digits: 0xAB12 becomes 00AB12.
    record->Account = 0xAB12;
    EXPECT_EQ(EntityReport(area.get(), 131072), "[Blok 0001]\n00AB12");
    record->Options = 0;
    EXPECT_EQ(EntityReport(area.get(), 1 | 2), "[Blok 0001]\n\nOpties                        = "
                                               "\nUitloop vertraging            = 90");
    // Four bits are set but two lines appear without a location and three for set A, where the
    // same bits carry other texts.
    record->Options = 512 | 1024 | 2048 | 8;
    EXPECT_EQ(EntityReport(area.get(), 1),
              "[Blok 0001]\n\n    Zoemer bij antimask\n    Verzend antimask alarm");
    OpenLocation(modelSetA);
    EXPECT_EQ(EntityReport(area.get(), 1),
              "[Blok 0001]\n\n    Antimask storing\n    Tx uitgeschakeld antimask"
              "\n    Tx ingeschakeld antimask");
}

TEST_F(Areas, EqualityAndAssignmentCoverEveryField)
{
    using TChange = std::function<void(TVynAreaData&)>;
    // One change per field, each to a value that differs from the default, or the first check
    // below could not fail for the right reason. InactivityTime is set to 7 because it already
    // starts at 1. A new field that takes part in equality needs a row here.
    const TChange changes[] = {
        [](TVynAreaData& a) { a.SetName("Anders"); },
        [](TVynAreaData& a) { a.Options = 1; },
        [](TVynAreaData& a) { a.ExitTime = 1; },
        [](TVynAreaData& a) { a.Entry1Time = 1; },
        [](TVynAreaData& a) { a.Entry2Time = 1; },
        [](TVynAreaData& a) { a.Entry3Time = 1; },
        [](TVynAreaData& a) { a.SirenTime = 1; },
        [](TVynAreaData& a) { a.DdtTime = 1; },
        [](TVynAreaData& a) { a.LimitAlarm = 1; },
        [](TVynAreaData& a) { a.LimitTamper = 1; },
        [](TVynAreaData& a) { a.LimitTrouble = 1; },
        [](TVynAreaData& a) { a.LimitDisarmedAntimask = 1; },
        [](TVynAreaData& a) { a.LimitArmedAntimask = 1; },
        [](TVynAreaData& a) { a.AreaIdleAutoArmTime1 = 1; },
        [](TVynAreaData& a) { a.AreaIdleAutoArmTime2 = 1; },
        [](TVynAreaData& a) { a.AreaIdleAutoArmPreAlertTime = 1; },
        [](TVynAreaData& a) { a.Account = 1; },
        [](TVynAreaData& a) { a.InactivityTime = 7; },
    };
    int n = 0;
    for (const TChange& change : changes)
    {
        // The trace is the row's position counted from 0, so a failure under 3 concerns
        // Entry1Time.
        SCOPED_TRACE(n++);
        std::unique_ptr<TVynEntity> a(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        std::unique_ptr<TVynEntity> b(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        change(*AsArea(b.get()));
        // This check comes before the copy: it proves that equality sees the field, which gives
        // the equality after Assign its meaning.
        EXPECT_FALSE(a->IsEqual(b.get()));
        EXPECT_TRUE(a->Assign(b.get()));
        EXPECT_TRUE(a->IsEqual(b.get()));
        EXPECT_TRUE(*a == *b);
    }
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    std::unique_ptr<TVynEntity> user(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    EXPECT_FALSE(area->IsEqual(user.get()));
    EXPECT_FALSE(area->Assign(user.get()));
}

TEST_F(Areas, AnAreaKeepsThreeTimersInTheEntityTimerList)
{
    // An entity has to exist before the list is fetched and counted. This one lives to the end of
    // the test, so timers of its own would stay in both counts.
    std::unique_ptr<TVynEntity> first(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    TTimerList* timers = TVynEntity::TimerList();
    ASSERT_NE(timers, nullptr);
    const std::uint32_t before = timers->Size();
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 4));
    ASSERT_EQ(timers->Size(), before + 3);
    std::vector<std::string> names;
    for (auto* element = timers->GetFirst(); element; element = element->Next())
    {
        auto* timer = dynamic_cast<TKovTimer*>(element);
        // The list is shared between entities, so timers are picked out by owner. The cast brings
        // the area to the base class in which the owner is compared.
        if (timer && timer->Owner() == static_cast<TBaseClass*>(area.get()))
        {
            names.push_back(timer->InstanceName());
            EXPECT_FALSE(timer->Running());
            if (names.back() == "Walktest led active")
            {
                EXPECT_EQ(timer->Value().tv_sec, 300) << "3000 ticks of 100 ms";
            }
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Walktest led active", "Siren active", "Auto-arm delay"}));
    EXPECT_EQ(area->State(), 1);
    // Destroying the area must take its three timers out of the list again, or the list would hold
    // timers of an entity that is gone.
    area.reset();
    EXPECT_EQ(timers->Size(), before);
}
