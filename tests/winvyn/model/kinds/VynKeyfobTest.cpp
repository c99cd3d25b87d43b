/*
 * Checks the XML, report, reading, comparison and copying of three wireless entity classes: key
 * fobs, Inovonics buttons and the Inovonics receiver. Tests of a single entity use MakeEntity
 * without a database, while those that read XML or follow connections build their own TVynDB. The
 * last test combines the three classes with users and a module in one configuration and expects it
 * to survive being written and read. Connections need care throughout, because a module named by
 * DEVICE_ID must exist before the read, whereas a user listed in USERS need not.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynInovonics.h"
#include "winvyn/model/kinds/VynInovonicsButton.h"
#include "winvyn/model/kinds/VynKeyfob.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// DEVICE_ID is 0 while the key fob has no module. The elements stand in the order they are
// written, and the tests compare the whole string, so moving one breaks them.
const std::string newKeyfobXml =
    "<NAME>Keyfob 1</NAME><DEVICE_ID>0</DEVICE_ID><DEVICE_NR>0</DEVICE_NR><USERS/>"
    "<KEY1_FNC>0</KEY1_FNC><KEY2_FNC>0</KEY2_FNC><KEY3_FNC>0</KEY3_FNC>"
    "<KEY4_FNC>0</KEY4_FNC><KEY5_FNC>0</KEY5_FNC><ID_NUMBER>0</ID_NUMBER>";
const std::string newButtonXml =
    "<NAME>Inovonics button 1</NAME><UID>00 00 00 00</UID><DEVICE_TYPE>0</DEVICE_TYPE>"
    "<SUPERVISION_TIME>900</SUPERVISION_TIME><KEY1_FNC>0</KEY1_FNC>"
    "<KEY2_FNC>0</KEY2_FNC><KEY3_FNC>0</KEY3_FNC><KEY4_FNC>0</KEY4_FNC><USERS/>";
// The receiver has no NAME element, although the entity does have a name.
const std::string newReceiverXml = "<XML_SUPERVISION_RECEIVER>120</XML_SUPERVISION_RECEIVER>"
                                   "<XML_SUPERVISION_REPEATER>900</XML_SUPERVISION_REPEATER>";

// The caller names T, as it cannot be deduced. The result is null when the entity is of another
// class, so tests that look an entity up check it before use.
template <typename T> T* As(TVynEntity* entity)
{
    return dynamic_cast<T*>(entity);
}
} // namespace

TEST(Wireless, NewDevicesWriteAndReportTheirDefaults)
{
    auto keyfob = MakeEntity(VYN_CLASS_KEYFOB);
    auto button = MakeEntity(VYN_CLASS_INOVONICS_BUTTON);
    auto receiver = MakeEntity(VYN_CLASS_INOVONICS);
    ASSERT_NE(As<TVynKeyfob>(keyfob.get()), nullptr);
    ASSERT_NE(As<TVynInovonicsButton>(button.get()), nullptr);
    ASSERT_NE(As<TVynInovonics>(receiver.get()), nullptr);
    EXPECT_EQ(EntityXml(keyfob.get(), 0), newKeyfobXml);
    EXPECT_EQ(EntityXml(button.get(), 0), newButtonXml);
    EXPECT_EQ(EntityXml(receiver.get(), 0), newReceiverXml) << "no name";
    // Mask -1 has every bit set, including the sign bit that selects the name in other classes,
    // and still no name is written.
    EXPECT_EQ(EntityXml(receiver.get(), -1), newReceiverXml);
    EXPECT_EQ(EntityReport(keyfob.get(), 0), "[Keyfob 0001] - Keyfob 1");
    EXPECT_EQ(EntityReport(button.get(), 0), "[Inovonics button 0001] - Inovonics button 1");
    // With mask 0 the report gives the number padded to four digits, the name, and one labelled
    // line for each time.
    EXPECT_EQ(EntityReport(receiver.get(), 0), "[Inovonics 0001] - Inovonics 1"
                                               "\nReceiver time                 = 120"
                                               "\nRepeater time                 = 900");
    // A mask that selects one value leaves out the name and the label, so only the bare 900
    // follows the number.
    EXPECT_EQ(EntityReport(receiver.get(), 2), "[Inovonics 0001]\n900");
}

TEST(Wireless, TheMaskSelectsTheirElements)
{
    auto keyfob = MakeEntity(VYN_CLASS_KEYFOB);
    auto button = MakeEntity(VYN_CLASS_INOVONICS_BUTTON);
    auto receiver = MakeEntity(VYN_CLASS_INOVONICS);
    As<TVynKeyfob>(keyfob.get())->Key3Fnc = 7;
    // 4000000000 is above 2147483647, so it would come out negative if it passed through a signed
    // 32-bit value.
    As<TVynKeyfob>(keyfob.get())->IdNumber = 4000000000u;
    As<TVynInovonicsButton>(button.get())->Key4Fnc = 6;
    struct T_Case
    {
        // Points into the unique_ptrs above and owns nothing.
        const TVynEntity* entity;
        std::int32_t mask;
        std::string xml;
    };
    // The same bit means something else in each class: 2 is DEVICE_NR for a key fob, USERS for a
    // button and the repeater time for the receiver. A bit without an element gives an empty
    // string, as 256 does for a button. INT_MIN | 4 is empty for the receiver because neither bit
    // selects anything there.
    const T_Case cases[] = {
        {keyfob.get(), 1, "<DEVICE_ID>0</DEVICE_ID>"},
        {keyfob.get(), 2, "<DEVICE_NR>0</DEVICE_NR>"},
        {keyfob.get(), 4, "<USERS/>"},
        {keyfob.get(), 32, "<KEY3_FNC>7</KEY3_FNC>"},
        {keyfob.get(), 8 | 128, "<KEY1_FNC>0</KEY1_FNC><KEY5_FNC>0</KEY5_FNC>"},
        {keyfob.get(), 256, "<ID_NUMBER>4000000000</ID_NUMBER>"},
        {keyfob.get(), INT_MIN | 2, "<NAME>Keyfob 1</NAME><DEVICE_NR>0</DEVICE_NR>"},
        {button.get(), 1, "<UID>00 00 00 00</UID>"},
        {button.get(), 2, "<USERS/>"},
        {button.get(), 4, "<DEVICE_TYPE>0</DEVICE_TYPE>"},
        {button.get(), 64, "<KEY4_FNC>6</KEY4_FNC>"},
        {button.get(), 128, "<SUPERVISION_TIME>900</SUPERVISION_TIME>"},
        {button.get(), 256, ""},
        {receiver.get(), 1, "<XML_SUPERVISION_RECEIVER>120</XML_SUPERVISION_RECEIVER>"},
        {receiver.get(), 2, "<XML_SUPERVISION_REPEATER>900</XML_SUPERVISION_REPEATER>"},
        {receiver.get(), INT_MIN | 4, ""},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(EntityXml(c.entity, c.mask), c.xml);
    }
}

TEST(Wireless, AKeyfobNamesItsFirstModuleAndFindsOneItIsGiven)
{
    TVynDB db;
    TVynEntity* keyfob = AddEntity(db, VYN_CLASS_KEYFOB, 1);
    TVynEntity* five = AddEntity(db, VYN_CLASS_MODULE, 5);
    TVynEntity* three = AddEntity(db, VYN_CLASS_MODULE, 3);
    // Connected as 5 and then 3 on purpose: DEVICE_ID names the module with the lowest number, not
    // the one connected first.
    keyfob->Connect(five);
    keyfob->Connect(three);
    EXPECT_EQ(EntityXml(keyfob, 1), "<DEVICE_ID>3</DEVICE_ID>");

    // This database has no module 7. The read still succeeds, but it neither makes the module nor
    // connects the key fob to anything.
    TVynDB other;
    ASSERT_TRUE(
        EntityXmlDocument::Read(other, EntityDocument(VYN_CLASS_KEYFOB, 2, "<DEVICE_ID>7</DEVICE_ID>")));
    TVynEntity* lonely = other.FindEntity(VYN_CLASS_KEYFOB, 2);
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->Connections()->GetList(VYN_CLASS_MODULE), nullptr);
    ASSERT_NE(other.GetList(VYN_CLASS_MODULE), nullptr) << "the module list is made";
    EXPECT_EQ(other.GetList(VYN_CLASS_MODULE)->Size(), 0u) << "the module is not";

    // Module 4 is added first so that the read can find it. Reading DEVICE_ID adds a connection
    // and removes none, which leaves the key fob with 3, 4 and 5.
    AddEntity(db, VYN_CLASS_MODULE, 4);
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(VYN_CLASS_KEYFOB, 1, "<DEVICE_ID>4</DEVICE_ID>")));
    EXPECT_EQ(TargetNumbers(keyfob, VYN_CLASS_MODULE), (std::vector<std::uint32_t>{3, 4, 5}))
        << "the modules it had stay";
    // The connection can be followed from the module's side as well.
    EXPECT_EQ(TargetNumbers(db.FindEntity(VYN_CLASS_MODULE, 4), VYN_CLASS_KEYFOB),
              (std::vector<std::uint32_t>{1}));
}

TEST(Wireless, ReadingSetsEveryField)
{
    TVynDB db;
    // Several values are too large on purpose. DEVICE_NR 258 and KEY5_FNC 261 lose 256 and become
    // 2 and 5, while ID_NUMBER keeps its full 32 bits.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_KEYFOB, 1,
                "<NAME>Sleutelhanger van de directie</NAME><DEVICE_NR>258</DEVICE_NR><USERS><USER id=\"2\"/>"
                "</USERS><KEY1_FNC>1</KEY1_FNC><KEY2_FNC>2</KEY2_FNC><KEY3_FNC>3</KEY3_FNC>"
                "<KEY4_FNC>4</KEY4_FNC><KEY5_FNC>261</KEY5_FNC><ID_NUMBER>4000000001</ID_NUMBER>")));
    auto* keyfob = As<TVynKeyfob>(db.FindEntity(VYN_CLASS_KEYFOB, 1));
    ASSERT_NE(keyfob, nullptr);
    // The name is cut off after 20 characters, which drops the last word.
    EXPECT_STREQ(keyfob->Name(), "Sleutelhanger van de");
    EXPECT_EQ(keyfob->DeviceNr, 2);
    // Collected as int so that a failure prints numbers and not characters.
    EXPECT_EQ((std::vector<int>{keyfob->Key1Fnc, keyfob->Key2Fnc, keyfob->Key3Fnc, keyfob->Key4Fnc,
                                keyfob->Key5Fnc}),
              (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(keyfob->IdNumber, 4000000001u);
    // User 2 was not added beforehand, yet it is connected after the read, unlike a module named
    // by DEVICE_ID.
    EXPECT_EQ(TargetNumbers(keyfob, VYN_CLASS_USER), (std::vector<std::uint32_t>{2}));

    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_INOVONICS_BUTTON, 1,
                "<NAME>Paniek</NAME><UID>0A 1B 2C 3D 4E</UID><DEVICE_TYPE>3</DEVICE_TYPE>"
                "<SUPERVISION_TIME>70000</SUPERVISION_TIME><KEY1_FNC>9</KEY1_FNC><KEY2_FNC>8</KEY2_FNC>"
                "<KEY3_FNC>7</KEY3_FNC><KEY4_FNC>6</KEY4_FNC><USERS><USER id=\"1\"/></USERS>")));
    auto* button = As<TVynInovonicsButton>(db.FindEntity(VYN_CLASS_INOVONICS_BUTTON, 1));
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->Name(), "Paniek");
    // Twelve characters hold four pairs, each with its space, so the text ends in a space and 4E
    // is lost.
    EXPECT_STREQ(button->Uid, "0A 1B 2C 3D ") << "the first 12 characters";
    EXPECT_EQ(button->DeviceType, 3);
    // Wider than the 16-bit zone number of an input: 70000 is kept whole.
    EXPECT_EQ(button->SupervisionTime, 70000u);
    EXPECT_EQ((std::vector<int>{button->Key1Fnc, button->Key2Fnc, button->Key3Fnc, button->Key4Fnc}),
              (std::vector<int>{9, 8, 7, 6}));
    EXPECT_EQ(TargetNumbers(button, VYN_CLASS_USER), (std::vector<std::uint32_t>{1}));

    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_INOVONICS, 1,
                "<NAME>niet gelezen</NAME><XML_SUPERVISION_RECEIVER>4000000000</XML_SUPERVISION_RECEIVER>"
                "<XML_SUPERVISION_REPEATER>60</XML_SUPERVISION_REPEATER>")));
    auto* receiver = As<TVynInovonics>(db.FindEntity(VYN_CLASS_INOVONICS, 1));
    ASSERT_NE(receiver, nullptr);
    // The NAME element is ignored when a receiver is read, just as it is never written, so the
    // default name stays.
    EXPECT_STREQ(receiver->Name(), "Inovonics 1");
    EXPECT_EQ(receiver->XmlSupervisionReceiver, 4000000000u);
    EXPECT_EQ(receiver->XmlSupervisionRepeater, 60u);
}

TEST(Wireless, EqualityAndAssignmentCoverEveryField)
{
    // Each entry pairs a class with one change to a value that differs from its default. Key
    // functions are sampled: keys 1 and 5 of the key fob, keys 2 and 4 of the button. The
    // receiver's name is among the changes although its XML does not carry it.
    ExpectChangesComparedAndCopied({
        {VYN_CLASS_KEYFOB, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_KEYFOB, [](TVynEntity* e) { As<TVynKeyfob>(e)->DeviceNr = 2; }},
        {VYN_CLASS_KEYFOB, [](TVynEntity* e) { As<TVynKeyfob>(e)->IdNumber = 2; }},
        {VYN_CLASS_KEYFOB, [](TVynEntity* e) { As<TVynKeyfob>(e)->Key1Fnc = 2; }},
        {VYN_CLASS_KEYFOB, [](TVynEntity* e) { As<TVynKeyfob>(e)->Key5Fnc = 2; }},
        {VYN_CLASS_INOVONICS_BUTTON, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_INOVONICS_BUTTON, [](TVynEntity* e) { As<TVynInovonicsButton>(e)->SetUid("FF"); }},
        {VYN_CLASS_INOVONICS_BUTTON, [](TVynEntity* e) { As<TVynInovonicsButton>(e)->SupervisionTime = 2; }},
        {VYN_CLASS_INOVONICS_BUTTON, [](TVynEntity* e) { As<TVynInovonicsButton>(e)->DeviceType = 2; }},
        {VYN_CLASS_INOVONICS_BUTTON, [](TVynEntity* e) { As<TVynInovonicsButton>(e)->Key2Fnc = 2; }},
        {VYN_CLASS_INOVONICS_BUTTON, [](TVynEntity* e) { As<TVynInovonicsButton>(e)->Key4Fnc = 2; }},
        {VYN_CLASS_INOVONICS, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_INOVONICS, [](TVynEntity* e) { As<TVynInovonics>(e)->XmlSupervisionReceiver = 2; }},
        {VYN_CLASS_INOVONICS, [](TVynEntity* e) { As<TVynInovonics>(e)->XmlSupervisionRepeater = 2; }},
    });
    auto keyfob = MakeEntity(VYN_CLASS_KEYFOB);
    auto button = MakeEntity(VYN_CLASS_INOVONICS_BUTTON);
    // Entities of different classes are never equal, and Assign refuses the copy by returning
    // false.
    EXPECT_FALSE(keyfob->IsEqual(button.get()));
    EXPECT_FALSE(button->Assign(keyfob.get()));
}

TEST(Wireless, AConfigurationOfThemReadsBackEqual)
{
    TVynDB db;
    for (std::uint32_t n : {1, 2})
    {
        TVynEntity* user = AddEntity(db, VYN_CLASS_USER, n);
        // An empty list and no list are different states: GetList gave null for the unconnected
        // key fob in an earlier test. The empty lists are therefore made here, and likewise for
        // the users of the key fob and the button below.
        for (std::uint8_t cls : {VYN_CLASS_SCHEDULE, VYN_CLASS_WALK_ROUTE, VYN_CLASS_AREA})
            user->Connections()->GetOrCreateList(cls);

        auto* keyfob = As<TVynKeyfob>(AddEntity(db, VYN_CLASS_KEYFOB, n));
        keyfob->DeviceNr = static_cast<std::uint8_t>(n);
        keyfob->IdNumber = 3000000000u + n;
        keyfob->Key2Fnc = 4;
        keyfob->Connections()->GetOrCreateList(VYN_CLASS_USER);

        auto* button = As<TVynInovonicsButton>(AddEntity(db, VYN_CLASS_INOVONICS_BUTTON, n));
        // The ampersand and the angle brackets have to be escaped in the XML and restored on
        // reading.
        button->SetName(n == 1 ? "Knop & co" : "Knop <2>");
        // Ten characters, for example AB CD EF 1, so the text fits within the twelve that are
        // kept.
        button->SetUid(("AB CD EF " + std::to_string(n)).c_str());
        button->SupervisionTime = 60 * n;
        button->Key3Fnc = 5;
        button->Connections()->GetOrCreateList(VYN_CLASS_USER);
    }
    // The links cross over, key fob 2 to user 1 and button 1 to user 2, so a read that mixed up
    // the numbers would show.
    db.FindEntity(VYN_CLASS_KEYFOB, 2)->Connect(db.FindEntity(VYN_CLASS_USER, 1));
    db.FindEntity(VYN_CLASS_INOVONICS_BUTTON, 1)->Connect(db.FindEntity(VYN_CLASS_USER, 2));
    // Only the repeater time is changed, so the receiver time in the expected fragment below is
    // the default 120.
    As<TVynInovonics>(AddEntity(db, VYN_CLASS_INOVONICS, 1))->XmlSupervisionRepeater = 600;
    ExpectRoundTrip(db, "<INOVONICS><INOVONICS id=\"1\"><XML_SUPERVISION_RECEIVER>120");

    // A key fob's module travels as a number, to the module of the configuration read into.
    db.FindEntity(VYN_CLASS_KEYFOB, 1)->Connect(AddEntity(db, VYN_CLASS_MODULE, 6));
    TVynDB copy;
    // Without this module the key fob in the copy would stay unconnected and the two
    // configurations would differ.
    AddEntity(copy, VYN_CLASS_MODULE, 6);
    ASSERT_TRUE(EntityXmlDocument::Read(copy, EntityXmlDocument::Write(db)));
    ExpectEqualConfigurations(db, copy);
}
