/*
 * Covers the access control entities: card, card reader, door, door group and door controller.
 * Their default XML and reports, the masks, reading, comparing and copying are tested kind by
 * kind, and the last test ties all of them together in one database that has to survive a round
 * trip. The kinds refer to each other and to areas, modules, users and outputs, and such a
 * reference is visible from both ends.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDoorController.h"
#include "winvyn/model/kinds/VynDoorGroup.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Kept apart because the reader writes these four whatever the mask says. They share one inner
// tag, so a reader of the XML has to remember which sound it is inside.
const std::string soundsXml = "<SND_COMM_FAIL><XML_FREQUENCY>1000</XML_FREQUENCY></SND_COMM_FAIL>"
                              "<XML_SND_BEEP_CMD><XML_FREQUENCY>1050</XML_FREQUENCY></XML_SND_BEEP_CMD>"
                              "<XML_SND_KEY><XML_FREQUENCY>950</XML_FREQUENCY></XML_SND_KEY>"
                              "<XML_SND_CARD><XML_FREQUENCY>577</XML_FREQUENCY></XML_SND_CARD>";
// Built from soundsXml when the program starts. Both are set up in order of definition, so
// soundsXml has to stay above this one.
const std::string newReaderXml =
    "<NAME>Kaartlezer 1</NAME><TYPE>1</TYPE><TERMINAL_NR>0</TERMINAL_NR>"
    "<OPTIONS>0</OPTIONS><DEVICES/><COLOR_AMB_ACTIVE><RED>0</RED><GREEN>0</GREEN>"
    "<BLUE>254</BLUE></COLOR_AMB_ACTIVE>" +
    soundsXml + "<AREAS/><BLANK_DELAY>10</BLANK_DELAY>";
// Both interfaces start out alike, at speed 7, type 1 and parity 0; in a T_DoorCtrlInterface
// initializer that reads {7, 0, 1}, with parity before type.
const std::string interfacesXml = "<COMM_INTERFACE id=\"0\"><SPEED>7</SPEED><TYPE>1</TYPE><PARITY>0</PARITY>"
                                  "</COMM_INTERFACE><COMM_INTERFACE id=\"1\"><SPEED>7</SPEED><TYPE>1</TYPE>"
                                  "<PARITY>0</PARITY></COMM_INTERFACE>";

// Null when the entity is null or of another kind; the tests that read fields from a document
// check this first.
template <typename T> T* As(TVynEntity* entity)
{
    return dynamic_cast<T*>(entity);
}

// Copies both interfaces into a vector so that one comparison covers the pair.
std::vector<T_DoorCtrlInterface> Interfaces(const TVynDoorController* controller)
{
    return {controller->CommInterface[0], controller->CommInterface[1]};
}
} // namespace

// Masks 0 and -1 must give the same full XML. The report of these kinds holds no more than a
// header and the name, and the default name is the class's display name followed by the number:
// "[Deur 0001] - Deur 1" for the first door.
TEST(AccessControl, NewEntitiesWriteTheirDefaults)
{
    struct T_Case
    {
        T_VynClass cls;
        std::string xml;
    };
    const T_Case cases[] = {
        {VYN_CLASS_CARD, "<NAME>Toegangskaart 1</NAME><CARDNUMBER></CARDNUMBER><TYPE>1</TYPE><USERS/>"},
        {VYN_CLASS_CARD_READER, newReaderXml},
        {VYN_CLASS_DOOR, "<NAME>Deur 1</NAME><AREAS/><CARD_READERS/><OUTPUTS/><OPTIONS>0</OPTIONS>"
                         "<LOCK_ACTIVATION_TIME>5</LOCK_ACTIVATION_TIME>"},
        {VYN_CLASS_DOOR_GROUP,
         "<NAME>Deurgroep 1</NAME><DOORS/><DUTY_SCHEDULES/><OPTIONS>0</OPTIONS><PACS/>"},
        {VYN_CLASS_DOOR_CONTROLLER, "<NAME>Deur controller 1</NAME><DEVICES/>" + interfacesXml},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.cls);
        auto entity = MakeEntity(c.cls);
        EXPECT_EQ(EntityXml(entity.get(), 0), c.xml);
        EXPECT_EQ(EntityXml(entity.get(), -1), c.xml);
        EXPECT_EQ(EntityReport(entity.get(), 0),
                  std::string("[") + ClassNames[c.cls] + " 0001] - " + ClassNames[c.cls] + " 1")
            << "the header and the name";
    }
    // The temporary entity lives until the end of the statement, long enough for the null check;
    // the cast pointer may not be kept beyond it.
    EXPECT_NE(As<TVynCard>(MakeEntity(VYN_CLASS_CARD).get()), nullptr);
    EXPECT_NE(As<TVynDoor>(MakeEntity(VYN_CLASS_DOOR).get()), nullptr);
    EXPECT_NE(As<TVynDoorGroup>(MakeEntity(VYN_CLASS_DOOR_GROUP).get()), nullptr);
}

TEST(AccessControl, TheMaskSelectsTheirElementsAndTheReaderAlwaysWritesItsSounds)
{
    // The rows below hold bare pointers, so these owners have to outlive them.
    auto card = MakeEntity(VYN_CLASS_CARD);
    auto reader = MakeEntity(VYN_CLASS_CARD_READER);
    auto door = MakeEntity(VYN_CLASS_DOOR);
    auto group = MakeEntity(VYN_CLASS_DOOR_GROUP);
    auto controller = MakeEntity(VYN_CLASS_DOOR_CONTROLLER);
    struct T_Case
    {
        const TVynEntity* entity;
        std::int32_t mask;
        std::string xml;
    };
    // The place of an element is fixed and does not follow the value of its bit: the colour under
    // 0x40000 comes before the sounds, the areas under 0x20 after them. A bit without an element,
    // such as 0x8 for the reader, still yields the sounds, whereas 0x4 for the controller yields
    // nothing.
    const T_Case cases[] = {
        {card.get(), 1, "<CARDNUMBER></CARDNUMBER>"},
        {card.get(), 2, "<TYPE>1</TYPE>"},
        {card.get(), 4, "<USERS/>"},
        {card.get(), INT_MIN | 2, "<NAME>Toegangskaart 1</NAME><TYPE>1</TYPE>"},
        {reader.get(), 0x1, "<TYPE>1</TYPE>" + soundsXml},
        {reader.get(), 0x2, "<DEVICES/>" + soundsXml},
        {reader.get(), 0x4, "<OPTIONS>0</OPTIONS>" + soundsXml},
        {reader.get(), 0x10, "<TERMINAL_NR>0</TERMINAL_NR>" + soundsXml},
        {reader.get(), 0x20, soundsXml + "<AREAS/>"},
        {reader.get(), 0x40, soundsXml + "<BLANK_DELAY>10</BLANK_DELAY>"},
        {reader.get(), 0x40000,
         "<COLOR_AMB_ACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>254</BLUE></COLOR_AMB_ACTIVE>" + soundsXml},
        {reader.get(), 0x8, soundsXml},
        {door.get(), 0x1, "<AREAS/>"},
        {door.get(), 0x2, "<CARD_READERS/>"},
        {door.get(), 0x4, "<OUTPUTS/>"},
        {door.get(), 0x8, "<OPTIONS>0</OPTIONS>"},
        {door.get(), 0x10, "<LOCK_ACTIVATION_TIME>5</LOCK_ACTIVATION_TIME>"},
        {group.get(), 0x1, "<DOORS/>"},
        {group.get(), 0x2, "<DUTY_SCHEDULES/>"},
        {group.get(), 0x4, "<OPTIONS>0</OPTIONS>"},
        {group.get(), 0x8, "<PACS/>"},
        {controller.get(), 0x1, interfacesXml},
        {controller.get(), 0x2, "<DEVICES/>"},
        {controller.get(), 0x4, ""},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(EntityXml(c.entity, c.mask), c.xml);
    }
}

// Each kind is read from its own document into the same database, so later ones can refer to
// earlier ones: the door names card reader 2, which the second document filled. Entities that are
// only named, such as user 3, are made by the reference.
TEST(AccessControl, ReadingSetsEveryFieldAndTheReferences)
{
    TVynDB db;
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(VYN_CLASS_CARD, 1,
                           "<NAME>Pas</NAME><CARDNUMBER>123456789012345678901234</CARDNUMBER><TYPE>258</TYPE>"
                           "<USERS><USER id=\"3\"/></USERS>")));
    auto* card = As<TVynCard>(db.FindEntity(VYN_CLASS_CARD, 1));
    ASSERT_NE(card, nullptr);
    // 24 digits are given and 20 are kept. The number is text, not a value, so it is cut at the
    // end instead of wrapping round.
    EXPECT_STREQ(card->CardNumber, "12345678901234567890") << "the first 20 characters";
    // 258 is 256 + 2, and the field keeps the low byte.
    EXPECT_EQ(card->TVynCardData::Type, 2);
    EXPECT_EQ(TargetNumbers(card, VYN_CLASS_USER), (std::vector<std::uint32_t>{3}));

    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_CARD_READER, 2,
                "<NAME>Lezer</NAME><TYPE>3</TYPE><OPTIONS>300</OPTIONS><TERMINAL_NR>4</TERMINAL_NR>"
                "<DEVICES><MBUS id=\"6\"/></DEVICES><COLOR_AMB_ACTIVE><RED>1</RED><GREEN>258</GREEN>"
                "<BLUE>3</BLUE></COLOR_AMB_ACTIVE><SND_COMM_FAIL><XML_FREQUENCY>70000</XML_FREQUENCY>"
                "</SND_COMM_FAIL><XML_SND_BEEP_CMD><XML_FREQUENCY>11</XML_FREQUENCY></XML_SND_BEEP_CMD>"
                "<XML_SND_KEY><XML_FREQUENCY>12</XML_FREQUENCY></XML_SND_KEY><XML_SND_CARD>"
                "<XML_FREQUENCY>13</XML_FREQUENCY></XML_SND_CARD><AREAS><AREA id=\"2\"/></AREAS>"
                "<BLANK_DELAY>240</BLANK_DELAY><ONBEKEND>1</ONBEKEND><XML_FREQUENCY>9</XML_FREQUENCY>")));
    auto* reader = As<TVynCardReader>(db.FindEntity(VYN_CLASS_CARD_READER, 2));
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(reader->Name(), "Lezer");
    EXPECT_EQ(reader->TVynCardReaderData::Type, 3);
    // 300 comes through whole, so the options are wider than the one-byte fields around them.
    EXPECT_EQ(reader->Options, 300u);
    EXPECT_EQ(reader->TerminalNr, 4);
    // GREEN was given as 258 and becomes 2, cut to a byte like the card's type.
    EXPECT_EQ(reader->ColorAmbActive, (TVynCardReaderData::T_Colour{1, 2, 3}));
    // 70000 - 65536 = 4464 is what remains.
    EXPECT_EQ(reader->SndCommFail, 70000 & 0xFFFF) << "the low 16 bits";
    EXPECT_EQ(reader->SndBeepCmd, 11);
    EXPECT_EQ(reader->SndKey, 12);
    // The document ends with an unknown element and a loose XML_FREQUENCY of 9. Neither may
    // disturb the sounds, so the last one still has its 13.
    EXPECT_EQ(reader->SndCard, 13);
    EXPECT_EQ(reader->BlankDelay, 240);
    // Devices are written as MBUS elements but are entities of the module class.
    EXPECT_EQ(TargetNumbers(reader, VYN_CLASS_MODULE), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(TargetNumbers(reader, VYN_CLASS_AREA), (std::vector<std::uint32_t>{2}));

    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_DOOR, 1,
                "<NAME>Voordeur</NAME><AREAS><AREA id=\"2\"/></AREAS><CARD_READERS><CARD_READER id=\"2\"/>"
                "</CARD_READERS><OUTPUTS><OUTPUT id=\"8\"/></OUTPUTS><OPTIONS>4294967295</OPTIONS>"
                "<LOCK_ACTIVATION_TIME>260</LOCK_ACTIVATION_TIME>")));
    auto* door = As<TVynDoor>(db.FindEntity(VYN_CLASS_DOOR, 1));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->Options, 4294967295u);
    // 260 - 256 = 4, again the low byte.
    EXPECT_EQ(door->LockActivationTime, 4);
    EXPECT_EQ(TargetNumbers(door, VYN_CLASS_CARD_READER), (std::vector<std::uint32_t>{2}));
    // The door named the reader, and the reader now lists the door: a connection is kept on both
    // sides.
    EXPECT_EQ(TargetNumbers(reader, VYN_CLASS_DOOR), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(TargetNumbers(door, VYN_CLASS_OUTPUT), (std::vector<std::uint32_t>{8}));

    ASSERT_TRUE(EntityXmlDocument::Read(
        db,
        EntityDocument(
            VYN_CLASS_DOOR_GROUP, 1,
            "<NAME>Alle deuren</NAME><DOORS><DOOR id=\"1\"/></DOORS><DUTY_SCHEDULES>"
            "<DUTY_SCHEDULE id=\"4\"/></DUTY_SCHEDULES><OPTIONS>12</OPTIONS><PACS><PAC id=\"2\"/></PACS>")));
    auto* group = As<TVynDoorGroup>(db.FindEntity(VYN_CLASS_DOOR_GROUP, 1));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Options, 12u);
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_DOOR), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_DUTY_SCHEDULE), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(TargetNumbers(group, VYN_CLASS_PAC), (std::vector<std::uint32_t>{2}));
}

// The id on a COMM_INTERFACE is remembered in CommInterfaceIndex, and the values that follow go to
// the interface it selects. An element without an id goes on with the last one.
TEST(AccessControl, AnInterfaceElementFillsTheInterfaceItsIdNames)
{
    struct T_Case
    {
        const char* children;
        std::vector<T_DoorCtrlInterface> interfaces;
        std::uint32_t index;
    };
    // Id 2 lies beyond the two interfaces, so its values are dropped though the index still
    // records 2. Id 257 fills interface 1, its low byte, while the index keeps 257, and the speed
    // of 300 becomes 44. In the fourth row the parity without an id joins the speed on interface
    // 1. With no id at all interface 0 is meant, and a SPEED outside an interface element changes
    // nothing.
    const T_Case cases[] = {
        {"<COMM_INTERFACE id=\"1\"><SPEED>3</SPEED><TYPE>2</TYPE><PARITY>1</PARITY></COMM_INTERFACE>",
         {{7, 0, 1}, {3, 1, 2}},
         1},
        {"<COMM_INTERFACE id=\"2\"><SPEED>3</SPEED><TYPE>2</TYPE><PARITY>1</PARITY></COMM_INTERFACE>",
         {{7, 0, 1}, {7, 0, 1}},
         2},
        {"<COMM_INTERFACE id=\"257\"><SPEED>300</SPEED></COMM_INTERFACE>", {{7, 0, 1}, {44, 0, 1}}, 257},
        {"<COMM_INTERFACE id=\"1\"><SPEED>3</SPEED></COMM_INTERFACE><COMM_INTERFACE><PARITY>2</PARITY>"
         "</COMM_INTERFACE>",
         {{7, 0, 1}, {3, 2, 1}},
         1},
        {"<COMM_INTERFACE><SPEED>5</SPEED></COMM_INTERFACE>", {{5, 0, 1}, {7, 0, 1}}, 0},
        {"<COMM_INTERFACE id=\"1\"/><SPEED>4</SPEED>", {{7, 0, 1}, {7, 0, 1}}, 1},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.children);
        // Each row starts with a new database, as the remembered index would otherwise carry over
        // from the row before.
        TVynDB db;
        ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(VYN_CLASS_DOOR_CONTROLLER, 1, c.children)));
        auto* controller = As<TVynDoorController>(db.FindEntity(VYN_CLASS_DOOR_CONTROLLER, 1));
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(Interfaces(controller), c.interfaces);
        EXPECT_EQ(controller->CommInterfaceIndex, c.index);
    }
}

TEST(AccessControl, EqualityAndAssignmentCoverEveryField)
{
    // Each row changes one field of one kind away from its default. The reader's TerminalNr is
    // missing on purpose: equality ignores it, so it is tested separately below.
    ExpectChangesComparedAndCopied({
        {VYN_CLASS_CARD, [](TVynEntity* e) { As<TVynCard>(e)->SetCardNumber("1234"); }},
        {VYN_CLASS_CARD, [](TVynEntity* e) { As<TVynCard>(e)->TVynCardData::Type = 2; }},
        {VYN_CLASS_CARD, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->BlankDelay = 1; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->TVynCardReaderData::Type = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->Options = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->ColorAmbActive.green = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->SndCommFail = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->SndBeepCmd = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->SndKey = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { As<TVynCardReader>(e)->SndCard = 2; }},
        {VYN_CLASS_CARD_READER, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_DOOR, [](TVynEntity* e) { As<TVynDoor>(e)->Options = 2; }},
        {VYN_CLASS_DOOR, [](TVynEntity* e) { As<TVynDoor>(e)->LockActivationTime = 2; }},
        {VYN_CLASS_DOOR_GROUP, [](TVynEntity* e) { As<TVynDoorGroup>(e)->Options = 2; }},
        {VYN_CLASS_DOOR_CONTROLLER,
         [](TVynEntity* e) { As<TVynDoorController>(e)->CommInterface[0].Speed = 2; }},
        {VYN_CLASS_DOOR_CONTROLLER,
         [](TVynEntity* e) { As<TVynDoorController>(e)->CommInterface[1].Parity = 2; }},
        {VYN_CLASS_DOOR_CONTROLLER,
         [](TVynEntity* e) { As<TVynDoorController>(e)->CommInterface[1].Type = 2; }},
        {VYN_CLASS_DOOR_CONTROLLER, [](TVynEntity* e) { e->SetName("Anders"); }},
    });
    auto card = MakeEntity(VYN_CLASS_CARD);
    auto door = MakeEntity(VYN_CLASS_DOOR);
    // Entities of different kinds are unequal and cannot be assigned to each other, whatever their
    // values.
    EXPECT_FALSE(card->IsEqual(door.get()));
    EXPECT_FALSE(door->Assign(card.get()));
}

// The terminal number is copied but not compared, so two readers that differ in it alone count as
// equal. Code that uses equality to find changes will not notice a new terminal number.
TEST(AccessControl, AReaderCopiedElsewhereKeepsItsTerminalThatEqualityLeavesOut)
{
    auto a = MakeEntity(VYN_CLASS_CARD_READER);
    auto b = MakeEntity(VYN_CLASS_CARD_READER);
    As<TVynCardReader>(b.get())->TerminalNr = 3;
    EXPECT_TRUE(a->IsEqual(b.get())) << "the terminal takes no part";
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_EQ(As<TVynCardReader>(a.get())->TerminalNr, 3) << "a copy keeps where the reader is wired";

    TVynDB source;
    As<TVynCardReader>(AddEntity(source, VYN_CLASS_CARD_READER, 2))->TerminalNr = 5;
    TVynDB copy;
    // Assigning to an existing database goes through its assignment operator; written as an
    // initialization it would use the copy constructor instead.
    copy = source;
    EXPECT_EQ(As<TVynCardReader>(copy.FindEntity(VYN_CLASS_CARD_READER, 2))->TerminalNr, 5);
}

// Fills a database with all five kinds, connects a few of them and lets ExpectRoundTrip compare it
// with what is read back. Entities without connections are kept in as well, so that empty
// reference lists are covered too.
TEST(AccessControl, AConfigurationOfThemReadsBackEqual)
{
    TVynDB db;
    for (std::uint32_t n : {1, 2})
    {
        // Lists are made even where they stay empty, here and below, so that the original holds
        // the same lists as the configuration read from its XML. A list that exists but is empty
        // is not the same as one that was not made.
        AddEntity(db, VYN_CLASS_AREA, n)->Connections()->GetOrCreateList(VYN_CLASS_PAC);
        AddEntity(db, VYN_CLASS_MODULE, n);
        TVynEntity* output = AddEntity(db, VYN_CLASS_OUTPUT, n);
        // A braced list in a range-for needs elements of one type, so both constants are converted
        // to std::uint8_t by hand.
        for (std::uint8_t list : {std::uint8_t{VYN_CLASS_AREA}, std::uint8_t{VYN_ROLE_OUTPUT_TRIGGER}})
            output->Connections()->GetOrCreateList(list);
        AddEntity(db, VYN_CLASS_PAC, n);
        TVynEntity* user = AddEntity(db, VYN_CLASS_USER, n);
        for (std::uint8_t cls : {VYN_CLASS_SCHEDULE, VYN_CLASS_WALK_ROUTE, VYN_CLASS_AREA})
            user->Connections()->GetOrCreateList(cls);
        AddEntity(db, VYN_CLASS_DUTY_SCHEDULE, n)->Connections()->GetOrCreateList(VYN_CLASS_AREA);
    }
    for (std::uint32_t n : {1, 2, 3})
    {
        auto* card = As<TVynCard>(AddEntity(db, VYN_CLASS_CARD, n));
        // The numbers start with two zeros, 001234567 for card 1 and 003703701 for card 3, which
        // would be lost if they were handled as values.
        card->SetCardNumber(("00" + std::to_string(n * 1234567)).c_str());
        card->TVynCardData::Type = static_cast<std::uint8_t>(n);
        card->Connections()->GetOrCreateList(VYN_CLASS_USER);

        auto* reader = As<TVynCardReader>(AddEntity(db, VYN_CLASS_CARD_READER, n));
        // Angle brackets in the name make the round trip pass through escaping and back.
        reader->SetName(("Lezer <" + std::to_string(n) + ">").c_str());
        reader->TerminalNr = static_cast<std::uint8_t>(n);
        // These values test the width of the fields: the options need more than 16 bits, and the
        // key sound of 60001 to 60003 is above what a signed 16-bit number holds.
        reader->Options = 0x10000u * n;
        reader->ColorAmbActive = {static_cast<std::uint8_t>(n), 128, 255};
        reader->SndKey = static_cast<std::uint16_t>(60000 + n);
        for (std::uint8_t cls : {VYN_CLASS_MODULE, VYN_CLASS_AREA})
            reader->Connections()->GetOrCreateList(cls);

        auto* door = As<TVynDoor>(AddEntity(db, VYN_CLASS_DOOR, n));
        door->LockActivationTime = static_cast<std::uint8_t>(n * 10);
        for (std::uint8_t cls : {VYN_CLASS_AREA, VYN_CLASS_CARD_READER, VYN_CLASS_OUTPUT})
            door->Connections()->GetOrCreateList(cls);

        auto* controller = As<TVynDoorController>(AddEntity(db, VYN_CLASS_DOOR_CONTROLLER, n));
        // Interface 1 gets speed n, parity 2 and type 3, while interface 0 keeps its defaults, so
        // a mix-up between the two would show.
        controller->CommInterface[1] = {static_cast<std::uint8_t>(n), 2, 3};
        controller->Connections()->GetOrCreateList(VYN_CLASS_MODULE);
    }
    auto* group = As<TVynDoorGroup>(AddEntity(db, VYN_CLASS_DOOR_GROUP, 1));
    group->Options = 7;
    for (std::uint8_t cls : {VYN_CLASS_DOOR, VYN_CLASS_DUTY_SCHEDULE, VYN_CLASS_PAC})
        group->Connections()->GetOrCreateList(cls);

    // Connections are made once all entities exist, since FindEntity has to return both ends. Door
    // 3 gets two readers to cover a list with more than one reference.
    db.FindEntity(VYN_CLASS_CARD, 1)->Connect(db.FindEntity(VYN_CLASS_USER, 2));
    db.FindEntity(VYN_CLASS_CARD_READER, 2)->Connect(db.FindEntity(VYN_CLASS_MODULE, 1));
    db.FindEntity(VYN_CLASS_CARD_READER, 2)->Connect(db.FindEntity(VYN_CLASS_AREA, 2));
    TVynEntity* door = db.FindEntity(VYN_CLASS_DOOR, 3);
    door->Connect(db.FindEntity(VYN_CLASS_AREA, 1));
    door->Connect(db.FindEntity(VYN_CLASS_CARD_READER, 2));
    door->Connect(db.FindEntity(VYN_CLASS_CARD_READER, 3));
    door->Connect(db.FindEntity(VYN_CLASS_OUTPUT, 2));
    group->Connect(door);
    group->Connect(db.FindEntity(VYN_CLASS_DUTY_SCHEDULE, 2));
    group->Connect(db.FindEntity(VYN_CLASS_PAC, 1));
    db.FindEntity(VYN_CLASS_DOOR_CONTROLLER, 3)->Connect(db.FindEntity(VYN_CLASS_MODULE, 2));
    // The kinds without an XML form are made again from the references alone.
    db.GetList(VYN_CLASS_OUTPUT)->Remove(db.FindEntity(VYN_CLASS_OUTPUT, 1));
    // No connection names output 1 or PAC 2, so nothing in the XML would bring them back and the
    // comparison would fail. Output 2 hangs on door 3 and PAC 1 on the group, so those two may
    // stay.
    db.GetList(VYN_CLASS_PAC)->Remove(db.FindEntity(VYN_CLASS_PAC, 2));
    // The fragment is expected in the written XML: controller 3 with its default name and the
    // module it was connected to above.
    ExpectRoundTrip(db, "<DOOR_CONTROLLER id=\"3\"><NAME>Deur controller 3</NAME><DEVICES><MBUS id=\"2\"/>");
}
