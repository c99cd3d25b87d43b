/*
 * Checks how user and user group entities are written to XML, read back from it, reported as text,
 * compared and assigned. The Users fixture supplies a shell, a location and a database, but the
 * shell knows no location until a test calls OpenLocation, and the report depends on that. Writing
 * and reporting take a bit mask of the elements wanted. The tests that read XML add the entity to
 * the database first and then look at that same object. The last two tests turn on the console's
 * debug output and look for the PIN in it.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/console/Console.h"
#include "tests/kov/console/ConsoleCapture.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/model/kinds/VynUserGroup.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// OPTIONS 32780 is 32768 + 8 + 4. The report without a location has a text for only two of these
// three bits, so this number and the report text further down have to change together.
const std::string newUserXml =
    "<NAME>Gebruiker 1</NAME><PIN>582716</PIN><CARDNUMBER>00000000000000000</CARDNUMBER>"
    "<METHOD>1</METHOD><OPTIONS>32780</OPTIONS><SCHEDULES/><WALK_ROUTES/><AREAS/>";
const std::string newGroupXml =
    "<NAME>Gebruikersgroep 1</NAME><USERS/><DOOR_GROUPS/><DUTY_SCHEDULES/><AREAS/>";

TVynUser* AsUser(TVynEntity* entity)
{
    return dynamic_cast<TVynUser*>(entity);
}

// The caller owns the entity. It is not put in the fixture's database, unlike one made with
// AddEntity, so FindEntity cannot be used to get it back.
std::unique_ptr<TVynEntity> Make(T_VynClass cls, std::uint32_t number = 1)
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(cls, 0, number));
}

class Users : public testing::Test
{
protected:
    // Links shell, location and database by address, so later changes to db are seen without
    // another call. A second call in the same test only switches the model.
    void OpenLocation(std::int16_t productCode)
    {
        location.productCode = productCode;
        location.configuration = &db;
        shell.location = &location;
    }

    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace

TEST_F(Users, ANewUserAndANewGroupWriteTheirDefaultsWhateverTheModel)
{
    auto user = Make(VYN_CLASS_USER);
    auto group = Make(VYN_CLASS_USER_GROUP);
    ASSERT_NE(AsUser(user.get()), nullptr);
    ASSERT_NE(dynamic_cast<TVynUserGroup*>(group.get()), nullptr);
    // 0 stands for no location opened and has to come first, because the fixture has no way to
    // close a location again.
    for (std::int16_t model : {std::int16_t{0}, otherModel, modelSetA})
    {
        SCOPED_TRACE(model);
        if (model)
            OpenLocation(model);
        // Mask 0 is not "nothing": it writes all elements, just as -1 does with every bit set.
        EXPECT_EQ(EntityXml(user.get(), 0), newUserXml);
        EXPECT_EQ(EntityXml(user.get(), -1), newUserXml);
        EXPECT_EQ(EntityXml(group.get(), 0), newGroupXml);
        EXPECT_EQ(EntityXml(group.get(), -1), newGroupXml);
    }
}

TEST_F(Users, TheMaskSelectsItsElements)
{
    auto user = Make(VYN_CLASS_USER);
    auto group = Make(VYN_CLASS_USER_GROUP);
    struct T_Case
    {
        const TVynEntity* entity;
        std::int32_t mask;
        std::string xml;
    };
    // The top bit, INT_MIN, selects the name, and a bit without an element gives an empty string.
    // The order of the output is the writer's, not that of the bits: 1 | 2 gives PIN before
    // OPTIONS although OPTIONS is bit 1. The same element can have another bit in each class, as
    // AREAS has 64 for a user and 128 for a group.
    const T_Case cases[] = {
        {user.get(), 1, "<OPTIONS>32780</OPTIONS>"},
        {user.get(), 2, "<PIN>582716</PIN>"},
        {user.get(), 4, "<CARDNUMBER>00000000000000000</CARDNUMBER>"},
        {user.get(), 8, "<METHOD>1</METHOD>"},
        {user.get(), 16, "<SCHEDULES/>"},
        {user.get(), 32, "<WALK_ROUTES/>"},
        {user.get(), 64, "<AREAS/>"},
        {user.get(), 128, ""},
        {user.get(), 1 | 2, "<PIN>582716</PIN><OPTIONS>32780</OPTIONS>"},
        {user.get(), INT_MIN | 8, "<NAME>Gebruiker 1</NAME><METHOD>1</METHOD>"},
        {group.get(), 1, "<USERS/>"},
        {group.get(), 2, "<DUTY_SCHEDULES/>"},
        {group.get(), 4, "<DOOR_GROUPS/>"},
        {group.get(), 128, "<AREAS/>"},
        {group.get(), 8 | 16 | 32 | 64, ""},
        {group.get(), INT_MIN | 1, "<NAME>Gebruikersgroep 1</NAME><USERS/>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(EntityXml(c.entity, c.mask), c.xml);
    }
}

TEST_F(Users, TheDefaultPinIsASetting)
{
    // Each check makes a new user, so that it gets the default in force at that moment. The
    // temporary pointer lives to the end of the statement, which keeps Pin valid during the
    // comparison.
    EXPECT_STREQ(AsUser(Make(VYN_CLASS_USER).get())->Pin, "582716");
    std::strcpy(shell.settings.defaultUserPin, "9031");
    EXPECT_STREQ(AsUser(Make(VYN_CLASS_USER).get())->Pin, "9031");
    SetVynShell(nullptr);
    EXPECT_STREQ(AsUser(Make(VYN_CLASS_USER).get())->Pin, "582716") << "without a shell the shipped PIN";
    EXPECT_STREQ(VynSettings().defaultInstallerPin, "315208");
    EXPECT_STREQ(VynSettings().defaultMasterPin, "740391");
    EXPECT_STREQ(VynSettings().defaultUpsCommunity, "quorvex");
}

TEST_F(Users, ReadingCutsPinAndCardNumberAndReplacesTheLists)
{
    TVynEntity* user = AddEntity(db, VYN_CLASS_USER, 2);
    // Gives the user an area that the document does not mention. After the read the list is {2},
    // not {2, 4}, so reading replaces a list and does not add to it.
    user->Connect(AddEntity(db, VYN_CLASS_AREA, 4));
    // The values are chosen to go past what the fields hold: the PIN has 8 digits of which 6 stay,
    // and METHOD 257 is 256 + 1, of which the low byte 1 stays. OPTIONS is the largest 32-bit
    // value and is kept whole. The single WALK_ROUTE 5 outside WALK_ROUTES does not get into the
    // list.
    const std::string children = "<NAME>Jansen</NAME><PIN>12345678</PIN><CARDNUMBER>123456789012</CARDNUMBER>"
                                 "<METHOD>257</METHOD><WALK_ROUTE>5</WALK_ROUTE><OPTIONS>4294967295</OPTIONS>"
                                 "<SCHEDULES><SCHEDULE id=\"3\"/></SCHEDULES>"
                                 "<WALK_ROUTES><WALK_ROUTE id=\"1\"/></WALK_ROUTES>"
                                 "<AREAS><AREA id=\"2\"/></AREAS>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("USERS", "USER", 2, children)));
    TVynUser* read = AsUser(user);
    EXPECT_STREQ(read->Name(), "Jansen");
    EXPECT_STREQ(read->Pin, "123456");
    // Compares all 18 bytes and not just the text up to the first zero: 12 characters read, then 6
    // zero bytes. Characters left from the default number of 17 zeros would show up here.
    EXPECT_EQ(std::string(read->CardNumber, sizeof read->CardNumber),
              std::string("123456789012") + std::string(6, '\0'));
    EXPECT_EQ(read->Method, 1);
    EXPECT_EQ(read->Options, 4294967295u);
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_SCHEDULE), std::vector<std::uint32_t>{3});
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_WALK_ROUTE), std::vector<std::uint32_t>{1});
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), std::vector<std::uint32_t>{2});

    // Two users whose card numbers were read with the same 12 characters are equal.
    TVynEntity* other = AddEntity(db, VYN_CLASS_USER, 3);
    // A longer number is set first, so that a 9 left behind the twelfth character would make the
    // two users differ.
    AsUser(other)->SetCardNumber("99999999999999999");
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("USERS", "USER", 3, children)));
    // The qualified call runs the comparison of TVynUserData itself, without virtual dispatch.
    // Both comparisons hold for users 2 and 3, so the entity number does not count.
    EXPECT_TRUE(read->TVynUserData::IsEqual(AsUser(other)));
    EXPECT_TRUE(*user == *other);

    // Text fields take an empty element as an empty value, while a number that cannot be parsed
    // changes nothing.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument("USERS", "USER", 2, "<PIN></PIN><CARDNUMBER/><METHOD>x</METHOD>")));
    EXPECT_STREQ(read->Pin, "");
    EXPECT_EQ(std::string(read->CardNumber, sizeof read->CardNumber), std::string(18, '\0'));
    EXPECT_EQ(read->Method, 1) << "a value that does not parse leaves the field";
}

TEST_F(Users, AGroupReadsItsFourLists)
{
    TVynEntity* group = AddEntity(db, VYN_CLASS_USER_GROUP, 1);
    // The users are given as 4, 2 and come back as 2, 4, both in the list and in the XML written.
    // Only the group was added to the database, so the read itself makes the users it refers to.
    const std::string children = "<NAME>Schoonmaak</NAME><USERS><USER id=\"4\"/><USER id=\"2\"/></USERS>"
                                 "<DOOR_GROUPS><DOOR_GROUP id=\"1\"/></DOOR_GROUPS>"
                                 "<DUTY_SCHEDULES><DUTY_SCHEDULE id=\"5\"/></DUTY_SCHEDULES>"
                                 "<AREAS><AREA id=\"3\"/></AREAS>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument("USER_GROUPS", "USER_GROUP", 1, children)));
    EXPECT_STREQ(group->Name(), "Schoonmaak");
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_USER), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_DOOR_GROUP), std::vector<std::uint32_t>{1});
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_DUTY_SCHEDULE), std::vector<std::uint32_t>{5});
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_AREA), std::vector<std::uint32_t>{3});
    // The connection is seen from the other side too: user 4 lists group 1.
    EXPECT_EQ(TargetNumbers(db.FindEntity(VYN_CLASS_USER, 4), VYN_CLASS_USER_GROUP),
              std::vector<std::uint32_t>{1});
    EXPECT_EQ(EntityXml(group, 1 | 128),
              "<USERS><USER id=\"2\"/><USER id=\"4\"/></USERS><AREAS><AREA id=\"3\"/></AREAS>");
}

TEST_F(Users, TheReportShowsThePinWithTheLocationsDigits)
{
    auto user = Make(VYN_CLASS_USER);
    const std::string card = "\nKaart nummer                  = 00000000000000000";
    const std::string tail = card + "\nToegangs methode              = 1";
    // With mask 0 the heading carries the name and every value has its label. A mask of one bit,
    // as used below, leaves out the name and gives the value without its label.
    EXPECT_EQ(EntityReport(user.get(), 0), "[Gebruiker 0001] - Gebruiker 1"
                                           "\nOpties                        = "
                                           "\n    Inschakelen"
                                           "\n    Uitschakelen"
                                           "\nPincode                       = " +
                                               tail)
        << "no location: no digits";

    OpenLocation(otherModel);
    EXPECT_EQ(EntityReport(user.get(), 2), "[Gebruiker 0001]\n") << "no system entity: no digits";
    auto* system = dynamic_cast<TVynSystem*>(AddEntity(db, VYN_CLASS_SYSTEM, 1));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(location.PinCodeLength(), 4) << "the shipped options have bit 1 clear";
    EXPECT_EQ(EntityReport(user.get(), 2), "[Gebruiker 0001]\n5827");
    // Bit 1 of the system's options chooses the number of PIN digits shown: clear gives 4, so
    // 582716 is reported as 5827, and set gives 6.
    system->Options |= 1;
    EXPECT_EQ(location.PinCodeLength(), 6);
    EXPECT_EQ(EntityReport(user.get(), 2), "[Gebruiker 0001]\n582716");
    // A PIN shorter than the 4 digits allowed is shown as it is, without padding. With two bits in
    // the mask the labels are back.
    AsUser(user.get())->SetPin("12");
    system->Options &= ~1u;
    EXPECT_EQ(EntityReport(user.get(), 2 | 4),
              "[Gebruiker 0001]\n\nPincode                       = 12" + card);

    // Bit 32768 has a text for ModelSetA only; the list bits have labels but no lines.
    AsUser(user.get())->Options = 4096 | 32768;
    EXPECT_EQ(EntityReport(user.get(), 1 | 16 | 32 | 64),
              "[Gebruiker 0001]\n\nOpties                        = "
              "\n    Blokschakelen");
    // The texts belong to the model: the same bit 4096 was "Blokschakelen" for the other model and
    // is "Deel schakelen" here.
    OpenLocation(modelSetA);
    EXPECT_EQ(EntityReport(user.get(), 1),
              "[Gebruiker 0001]\n\n    Deel schakelen\n    Web site login toegestaan");

    auto group = Make(VYN_CLASS_USER_GROUP);
    // A group has no lines of its own in the report. Only the heading differs: 0 and -1 include
    // the name, while 255 lacks the top bit and so leaves it out.
    for (std::int32_t mask : {0, -1})
        EXPECT_EQ(EntityReport(group.get(), mask), "[Gebruikersgroep 0001] - Gebruikersgroep 1");
    for (std::int32_t mask : {1, 128, 255})
        EXPECT_EQ(EntityReport(group.get(), mask), "[Gebruikersgroep 0001]\n");
}

TEST_F(Users, EqualityAndAssignmentCoverEveryField)
{
    using TChange = std::function<void(TVynUserData&)>;
    // Each entry changes one field to something other than its default, such as Method from 1 to
    // 3. A field added to the user data needs an entry here, or a comparison that forgets it goes
    // unnoticed.
    const TChange changes[] = {
        [](TVynUserData& u) { u.SetName("Anders"); }, [](TVynUserData& u) { u.Options = 1; },
        [](TVynUserData& u) { u.SetPin("1111"); },    [](TVynUserData& u) { u.SetCardNumber("1"); },
        [](TVynUserData& u) { u.Method = 3; },
    };
    int n = 0;
    for (const TChange& change : changes)
    {
        SCOPED_TRACE(n++);
        auto a = Make(VYN_CLASS_USER);
        auto b = Make(VYN_CLASS_USER);
        change(*AsUser(b.get()));
        EXPECT_FALSE(a->IsEqual(b.get()));
        // Copies from b into a, so the changed value has to arrive in the user that still had the
        // default.
        EXPECT_TRUE(a->Assign(b.get()));
        EXPECT_TRUE(a->IsEqual(b.get()));
    }
}

TEST_F(Users, ThePinStaysOutOfTheWriteTrace)
{
    TConsoleCapture capture;
    auto user = Make(VYN_CLASS_USER);
    TConsole* console = TXmlParser::Console();
    ASSERT_NE(console, nullptr);
    console->SetDebugLevel(2);
    const std::string xml = EntityXml(user.get(), 0);
    // Put back before the first check on the result, because the console outlives this test and
    // its level would stay on for the tests after it.
    console->SetDebugLevel(0);
    EXPECT_EQ(xml, newUserXml);
    const std::string trace = capture.Text();
    // Finding the name shows that the trace was really captured; without it, the absence of the
    // PIN would prove nothing.
    EXPECT_NE(trace.find("<NAME>Gebruiker 1</NAME>"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<PIN></PIN>"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("582716"), std::string::npos) << trace;
}

TEST_F(Users, ThePinStaysOutOfTheReadTrace)
{
    AddEntity(db, VYN_CLASS_USER, 2);
    TConsoleCapture capture;
    TConsole* console = TXmlParser::Console();
    ASSERT_NE(console, nullptr);
    console->SetDebugLevel(5); // everything but the raw input dump
    // The result is kept and asserted only after the level is back at 0, since a failing ASSERT
    // leaves the function at once.
    const bool read = EntityXmlDocument::Read(
        db, EntityDocument("USERS", "USER", 2, "<NAME>Jansen</NAME><PIN>918273</PIN>"));
    console->SetDebugLevel(0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(AsUser(db.FindEntity(VYN_CLASS_USER, 2))->Pin, "918273");
    const std::string trace = capture.Text();
    EXPECT_NE(trace.find("Jansen"), std::string::npos) << trace;
    // Reading masks the PIN with stars, where writing leaves the element empty. The field itself
    // still gets the real digits.
    EXPECT_NE(trace.find("<PIN>********"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("918273"), std::string::npos) << trace;
}
