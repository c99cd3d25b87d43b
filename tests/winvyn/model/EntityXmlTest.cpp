/*
 * Checks the XML form of references and values in small parts: the maps between classes and
 * tokens, reference lists written and read, attribute text, and the values setters take from an
 * element. Lists are read through ReadLists, which feeds a small document to a parser whose rows
 * end in ReadConnectionList; the tests then look at the references on both sides and at what
 * ListXml writes. Tests that compare the observer's messages clear them after their own setup,
 * because adding and connecting entities is recorded too.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/runtime/MessageIds.h"
#include "kov/runtime/XmlGet.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynConnectionDB.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace KovLibrary;
using T_Message = TRecordingObserver::T_Message;

namespace
{
// The index is a class or a role, and the entity must already have that list, because the result
// of GetList is used at once. The length comes from Len, so the bytes need no terminator.
std::string ListXml(const TVynEntity* entity, std::uint8_t index)
{
    TBuffer buffer;
    entity->Connections()->GetList(index)->WriteXml(&buffer);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

// Reads the children into the entity through rows that hand every list element to
// ReadConnectionList, the way the kinds' setters do: <USER>children</USER>.
bool ReadLists(TVynEntity* entity, const std::string& children, std::size_t piece = 65535,
               bool executeReferences = false)
{
    // It captures nothing and so converts to the plain function pointer a row holds. The class
    // comes from the element's token, which lets one setter serve class lists and role lists
    // alike.
    static constexpr auto setter = [](T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final) -> std::uint16_t
    {
        // Both flags are passed on because ReadConnectionList has to tell a list's start from its
        // end: references are gathered in between and the entity's list changes only at the end.
        ReadConnectionList(XmlInstanceAs<TVynEntity>(instance->instance), instance,
                           ClassOfToken(element->token), subBranch, final);
        return 0;
    };
    // Area references that are handled as soon as each ends, as an execute row would have it.
    static const _xmlFnc executing[] = {
        {XML_AREA, nullptr, ReadReference, nullptr, true},
        {0, nullptr, nullptr, nullptr, false},
    };
    // A row with token 0 ends each table. The tables are chained by pointer, from root to lists to
    // ReferenceRows, and that is the path the parser takes down the document.
    static const _xmlFnc lists[] = {
        {XML_AREAS, nullptr, setter, ReferenceRows, false},
        {XML_DEVICES, nullptr, setter, ReferenceRows, false},
        {XML_TASKS, nullptr, setter, ReferenceRows, false},
        {XML_BUZZER_AREAS, nullptr, setter, ReferenceRows, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    // This set knows AREAS only, so executeReferences is of use for area lists alone.
    static const _xmlFnc executingLists[] = {
        {XML_AREAS, nullptr, setter, executing, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    static const _xmlFnc root[] = {
        {XML_USER, nullptr, nullptr, lists, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    static const _xmlFnc executingRoot[] = {
        {XML_USER, nullptr, nullptr, executingLists, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    // The entity goes in as the client's instance. The USER row has no setter that could replace
    // it, so the list setter finds it in instance->instance.
    T_XmlClient client{executeReferences ? executingRoot : root, XmlKeywords, XmlInstance(entity)};
    TXmlParser parser(&client);
    // USER is only the root the rows expect; the entity may be of another class, and several tests
    // pass a keypad.
    const std::string text = "<USER>" + children + "</USER>";
    bool accepted = true;
    // piece must lie between 1 and 65535: 0 would never move on, and more would not fit the
    // unsigned short. AnalyseData stands before the && so that later pieces are still fed after a
    // rejection, while one rejection is enough to make the result false.
    for (std::size_t at = 0; at < text.size(); at += piece)
        accepted = parser.AnalyseData(text.data() + at,
                                      static_cast<unsigned short>(std::min(piece, text.size() - at))) &&
                   accepted;
    return accepted;
}

class EntityXml : public TConfigurationTest
{
};
} // namespace

TEST(EntityXmlMaps, ClassesAndTokensBothWays)
{
    struct T_Case
    {
        std::uint8_t index;
        std::uint16_t element;
        std::uint16_t list;
    };
    // 40, 129, 145 and 255 have neither token. Roles have a list token but no element token, since
    // their members are written under their own class. The + 4 rows check the far end of a run of
    // five roles, where F1KEY_DRIVEN_ENT + 4 must give F5KEY_DRIVEN_ENT.
    const T_Case cases[] = {
        {VYN_CLASS_NONE, XML_NONE, XML_NONE},
        {VYN_CLASS_MODULE, XML_MBUS, XML_DEVICES},
        {VYN_CLASS_AREA, XML_AREA, XML_AREAS},
        {VYN_CLASS_PAC, XML_PAC, XML_PACS},
        {VYN_CLASS_LOGENTRY, XML_LOGENTRY, XML_LOGBUFFER},
        {VYN_CLASS_ETH, XML_ETH, XML_ETH},
        {VYN_CLASS_USER_GROUP, XML_USER_GROUP, XML_USER_GROUPS},
        {VYN_CLASS_UVS_SERVER, XML_UVS_SERVER, XML_NONE},
        {VYN_CLASS_INOVONICS, XML_INOVONICS, XML_INOVONICS},
        {40, XML_NONE, XML_NONE},
        {VYN_ROLE_BUZZER_AREAS, XML_NONE, XML_BUZZER_AREAS},
        {129, XML_NONE, XML_NONE},
        {VYN_ROLE_OUTPUT_TRIGGER, XML_NONE, XML_OUTPUT_TRIGGER},
        {VYN_ROLE_F1KEY_DRIVEN_ENT, XML_NONE, XML_F1KEY_DRIVEN_ENT},
        {VYN_ROLE_F1KEY_DRIVEN_ENT + 4, XML_NONE, XML_F5KEY_DRIVEN_ENT},
        {VYN_ROLE_FNC_KEY1_AREAS, XML_NONE, XML_FNC_KEY1_AREAS},
        {VYN_ROLE_FNC_KEY1_AREAS + 4, XML_NONE, XML_FNC_KEY5_AREAS},
        {VYN_ROLE_BLOCKED_KEYPAD, XML_NONE, XML_BLOCKED_KEYPAD},
        {145, XML_NONE, XML_NONE},
        {255, XML_NONE, XML_NONE},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.index));
        EXPECT_EQ(ElementToken(c.index), c.element);
        EXPECT_EQ(ListToken(c.index), c.list);
        // XML_NONE is shared by several indexes and cannot lead back to one of them, so the way
        // back is checked only for real list tokens.
        if (c.list != XML_NONE)
        {
            EXPECT_EQ(ClassOfToken(c.list), c.index);
        }
    }
    // Every class needs an element token of its own: if two shared one, ClassOfToken could give
    // back only one of them and this loop would fail for the other.
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
        EXPECT_EQ(ClassOfToken(ElementToken(cls)), cls) << static_cast<int>(cls);

    // DEVICE is a second name for a module, whose own element token is MBUS, so it maps in this
    // direction only. Tokens that stand for no class, even one as far out as 9999, give
    // VYN_CLASS_NONE.
    EXPECT_EQ(ClassOfToken(XML_DEVICE), VYN_CLASS_MODULE);
    EXPECT_EQ(ClassOfToken(XML_TROUBLES), VYN_CLASS_TROUBLE);
    EXPECT_EQ(ClassOfToken(XML_NAME), VYN_CLASS_NONE);
    EXPECT_EQ(ClassOfToken(XML_NONE), VYN_CLASS_NONE);
    EXPECT_EQ(ClassOfToken(9999), VYN_CLASS_NONE);
}

TEST_F(EntityXml, AReferenceListIsWrittenInAscendingNumberWithIdAttributes)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    // Area 12 is connected before area 3, so the ascending order in the text cannot come from the
    // order of connecting.
    user->Connect(Add(VYN_CLASS_AREA, 12));
    user->Connect(Add(VYN_CLASS_AREA, 3));
    EXPECT_EQ(ListXml(user, VYN_CLASS_AREA), "<AREAS><AREA id=\"3\"/><AREA id=\"12\"/></AREAS>");

    // The emptied list is still written, as a start and an end tag. That matters to a reader,
    // which removes references on an empty element but would learn nothing from an absent one.
    user->ClearReferences(VYN_CLASS_AREA);
    EXPECT_EQ(ListXml(user, VYN_CLASS_AREA), "<AREAS></AREAS>");

    // Modules are written as MBUS; a role list holds entities of any class.
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    keypad->Connect(Add(VYN_CLASS_MODULE, 4));
    EXPECT_EQ(ListXml(keypad, VYN_CLASS_MODULE), "<DEVICES><MBUS id=\"4\"/></DEVICES>");
    TVynElementList* role = keypad->Connections()->GetOrCreateList(VYN_ROLE_F1KEY_DRIVEN_ENT);
    // Output 5 goes in first but is written after area 3, each under the element of its own class.
    role->Add(Add(VYN_CLASS_OUTPUT, 5));
    role->Add(db.FindEntity(VYN_CLASS_AREA, 3));
    EXPECT_EQ(ListXml(keypad, VYN_ROLE_F1KEY_DRIVEN_ENT),
              "<F1KEY_DRIVEN_ENT><AREA id=\"3\"/><OUTPUT id=\"5\"/></F1KEY_DRIVEN_ENT>");
}

TEST_F(EntityXml, AnUnsupportedTargetIsLeftOutOfTheListButStays)
{
    TFakeShell shell;
    TFakeLocation location;
    shell.location = &location;
    // The number alone is enough to single out area 2, as the user here is number 1.
    location.unsupported = [](const TVynEntity* entity) { return entity->Index() == 2; };
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    for (std::uint32_t n : {1, 2, 3})
        user->Connect(Add(VYN_CLASS_AREA, n));
    EXPECT_EQ(ListXml(user, VYN_CLASS_AREA), "<AREAS><AREA id=\"1\"/><AREA id=\"3\"/></AREAS>");
    // Only the text leaves area 2 out; the reference in memory is untouched.
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(EntityXml, ReadingAListReplacesTheReferencesAndCreatesMissingTargets)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    TVynEntity* area2 = Add(VYN_CLASS_AREA, 2);
    TVynEntity* area4 = Add(VYN_CLASS_AREA, 4);
    user->Connect(area2);
    user->Connect(area4);
    // Connecting areas 2 and 4 was recorded as well; without this the comparison at the end would
    // see those messages too.
    observer.messages.clear();

    // The list goes from {2, 4} to {2, 9}: area 2 is kept, area 4 dropped, and area 9 has to be
    // made first.
    ASSERT_TRUE(ReadLists(user, "<AREAS><AREA id=\"2\"/><AREA id=\"9\"/></AREAS>"));

    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), (std::vector<std::uint32_t>{2, 9}));
    EXPECT_EQ(TargetNumbers(area4, VYN_CLASS_USER), std::vector<std::uint32_t>{});
    EXPECT_EQ(TargetNumbers(area2, VYN_CLASS_USER), std::vector<std::uint32_t>{1});
    TVynEntity* area9 = db.FindEntity(VYN_CLASS_AREA, 9);
    ASSERT_NE(area9, nullptr);
    // A target made for a reference is marked synced, unlike area 2, which was there before.
    EXPECT_EQ(area9->IsSynced(), 1);
    EXPECT_EQ(TargetNumbers(area9, VYN_CLASS_USER), std::vector<std::uint32_t>{1});
    EXPECT_EQ(area2->IsSynced(), 0) << "an existing target is left as it is";

    // Area 9 is made while its reference is gathered; the list changes when the element ends.
    const std::vector<T_Message> expected = {
        {MSG_ENTITY_ADDED, Param(VYN_CLASS_AREA, 9), area9},
        {MSG_REFERENCE_REMOVED, Param(VYN_CLASS_USER, 1), area4},
        {MSG_REFERENCE_REMOVED, Param(VYN_CLASS_AREA, 4), user},
        {MSG_REFERENCE_ADDED, Param(VYN_CLASS_USER, 1), area9},
        {MSG_REFERENCE_ADDED, Param(VYN_CLASS_AREA, 9), user},
    };
    // Removals come before additions, and each is told twice, once for either side, with the other
    // side's class and number as the parameter. Area 2 is in the old and the new list, so no
    // message speaks of it.
    EXPECT_EQ(observer.messages, expected);
}

TEST_F(EntityXml, AnEmptyListElementRemovesEveryReference)
{
    // Both spellings of an empty element must reach the end of the list, where the references are
    // removed.
    for (const char* empty : {"<AREAS/>", "<AREAS></AREAS>"})
    {
        SCOPED_TRACE(empty);
        TVynEntity* user = Add(VYN_CLASS_USER, 1);
        TVynEntity* area = Add(VYN_CLASS_AREA, 1);
        user->Connect(area);
        ASSERT_TRUE(ReadLists(user, empty));
        EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), std::vector<std::uint32_t>{});
        EXPECT_NE(user->Connections()->GetList(VYN_CLASS_AREA), nullptr) << "the list stays";
        EXPECT_EQ(TargetNumbers(area, VYN_CLASS_USER), std::vector<std::uint32_t>{});
        // Both rounds use the same db, so user 1 and area 1 have to go before the next round adds
        // them again.
        db.GetList(VYN_CLASS_USER)->RemoveAll();
        db.GetList(VYN_CLASS_AREA)->RemoveAll();
    }
}

TEST_F(EntityXml, ReferencesWithoutAUsableIdAreSkipped)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    Add(VYN_CLASS_AREA, 1);
    // Area 5 is the only reference taken. The element with name ahead of id is skipped although
    // area 1 exists, and TASK and USER_GROUP are skipped because they are not areas.
    const char* children = "<AREAS>"
                           "<AREA/>"
                           "<AREA id=\"\"/>"
                           "<AREA id=\"x\"/>"
                           "<AREA id=\"0\"/>"
                           "<AREA name=\"1\" id=\"1\"/>"
                           "<AREA ids=\"1\"/>"
                           "<AREA id=\"5\"/>"
                           "<TASK id=\"2\"/>"
                           "<USER_GROUP id=\"3\"/>"
                           "</AREAS>";
    ASSERT_TRUE(ReadLists(user, children));
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), std::vector<std::uint32_t>{5});
    // The two are area 1 from the setup and area 5, made by the read.
    EXPECT_EQ(db.GetList(VYN_CLASS_AREA)->Size(), 2u) << "no area 0 and no renumbered one";
    EXPECT_EQ(db.GetList(VYN_CLASS_TASK), nullptr);
    EXPECT_EQ(db.GetList(VYN_CLASS_USER_GROUP), nullptr) << "a class list takes its own class only";

    // A task list takes tasks, and the factory makes none.
    ASSERT_TRUE(ReadLists(user, "<TASKS><TASK id=\"2\"/></TASKS>"));
    // TASK passes the class check this time, but no entity can be made for it. The configuration
    // does get a task list, an empty one, where the case above left it without any.
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_TASK), std::vector<std::uint32_t>{});
    EXPECT_EQ(db.GetList(VYN_CLASS_TASK)->Size(), 0u);
}

TEST_F(EntityXml, DeviceAndMbusBothReferToTheModule)
{
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    // One list takes both spellings. Which one was used is not remembered, so both modules are
    // written back as MBUS.
    ASSERT_TRUE(ReadLists(keypad, "<DEVICES><DEVICE id=\"4\"/><MBUS id=\"6\"/></DEVICES>"));
    EXPECT_EQ(TargetNumbers(keypad, VYN_CLASS_MODULE), (std::vector<std::uint32_t>{4, 6}));
    EXPECT_EQ(ListXml(keypad, VYN_CLASS_MODULE), "<DEVICES><MBUS id=\"4\"/><MBUS id=\"6\"/></DEVICES>");
}

TEST_F(EntityXml, ARoleListIsReadWithReverseRoleReferences)
{
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    ASSERT_TRUE(ReadLists(keypad, "<BUZZER_AREAS><AREA id=\"2\"/></BUZZER_AREAS>"));
    // The list is kept under the role, not under the areas' class. The area's way back uses the
    // same role number, with the keypad's number 1 in it.
    EXPECT_EQ(TargetNumbers(keypad, VYN_ROLE_BUZZER_AREAS), std::vector<std::uint32_t>{2});
    EXPECT_EQ(TargetNumbers(db.FindEntity(VYN_CLASS_AREA, 2), VYN_ROLE_BUZZER_AREAS),
              std::vector<std::uint32_t>{1});
}

TEST_F(EntityXml, AnEntityInNoConfigurationGathersNoReferences)
{
    // No list owns this user, so the test has to free it.
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    observer.messages.clear();
    // The document is still accepted. Without a configuration there is nowhere to find or make
    // area 2, and the fixture's db must not step in for it.
    ASSERT_TRUE(ReadLists(copy.get(), "<AREAS><AREA id=\"2\"/></AREAS>"));
    EXPECT_EQ(TargetNumbers(copy.get(), VYN_CLASS_AREA), std::vector<std::uint32_t>{});
    EXPECT_EQ(db.GetList(VYN_CLASS_AREA), nullptr);
    EXPECT_TRUE(observer.messages.empty());
}

TEST_F(EntityXml, ADocumentBrokenOffInsideAListChangesNothingAndLeavesNothing)
{
    {
        // The configuration lives in a block of its own so that it is destroyed before the last
        // check of this test.
        TVynDB local;
        TVynEntity* user = AddEntity(local, VYN_CLASS_USER, 1);
        user->Connect(AddEntity(local, VYN_CLASS_AREA, 4));
        // The end tag of AREAS is missing: the parser rejects the document at USER's end,
        // after the list's start and the reference were handled.
        EXPECT_FALSE(ReadLists(user, "<AREAS><AREA id=\"2\"/>", 65535, true));
        // Gathered references take effect at the end of AREAS, which never came, so area 4 stays.
        // Area 2 was made all the same, because the execute row handles a reference as soon as it
        // ends.
        EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), std::vector<std::uint32_t>{4});
        EXPECT_NE(local.FindEntity(VYN_CLASS_AREA, 2), nullptr) << "the reference was read";
        // A list read afterwards goes as usual.
        ASSERT_TRUE(ReadLists(user, "<AREAS><AREA id=\"2\"/></AREAS>"));
        // What the broken document had gathered must not get in the way of the next read.
        EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), std::vector<std::uint32_t>{2});
    }
    // ReferenceParser is reached without any list or configuration, so a list left there would
    // still be found after its configuration is gone.
    EXPECT_EQ(TVynElementList::ReferenceParser(), nullptr) << "a list outlived its configuration";
}

TEST_F(EntityXml, PiecesOfOneByteReadTheSame)
{
    TVynEntity* user = Add(VYN_CLASS_USER, 1);
    // Adds line breaks between the elements and spaces around the equals sign and before the
    // slash; fed byte by byte, each of these arrives in a call of its own.
    ASSERT_TRUE(ReadLists(user, "<AREAS>\n  <AREA id=\"7\" />\n  <AREA  id = \"3\"/>\n</AREAS>", 1));
    EXPECT_EQ(TargetNumbers(user, VYN_CLASS_AREA), (std::vector<std::uint32_t>{3, 7}));
}

TEST(EntityXmlValues, AttributeTextByToken)
{
    // Static because the row's function is a lambda without captures and can reach no local
    // variable.
    static std::vector<std::string> seen;
    seen.clear(); // a test repeated in one process starts afresh
    static const _xmlFnc root[] = {
        {XML_OPEN_ZONE, nullptr,
         [](T_XmlInstance* instance, T_XmlElement* element, bool, bool) -> std::uint16_t
         {
             // The order asked for differs from the order in the text, so attributes must be found
             // by name and not by place. TYPE is absent and gives an empty string.
             for (std::uint16_t attribute : {XML_ATTR_ID, XML_ATTR_CLASS, XML_ATTR_NAME, XML_ATTR_TYPE})
                 seen.push_back(XmlAttributeText(instance, element, attribute));
             // Taken after the four lookups, to show that they did not cut up the element's text,
             // which keeps its closing space. Exactly five entries also means the function ran
             // once.
             seen.push_back(element->data);
             return 0;
         },
         nullptr, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    T_XmlClient client{root, XmlKeywords, nullptr};
    TXmlParser parser(&client);
    const std::string text = "<OPEN_ZONE class=\"INPUT\" id=\"12\" name=\"a b\"/>";
    ASSERT_TRUE(parser.AnalyseData(text.data(), static_cast<unsigned short>(text.size())));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"12", "INPUT", "a b", "", "class=\"INPUT\" id=\"12\" name=\"a b\" "}))
        << "the element's text is left as it was";
}

// The setters take a number or a text whatever reader their row has; the value is freed as
// its reader made it (memcheck.Model sees a mismatch) and a value of another type is none.
TEST(EntityXmlValues, AValueIsTakenOnlyFromARowThatReadsItsType)
{
    struct T_Seen
    {
        std::optional<std::uint32_t> number;
        std::string text{"<none>"};
    };
    static std::map<std::uint16_t, T_Seen> seen;
    seen.clear();
    static constexpr auto setter = [](T_XmlInstance* instance, T_XmlElement* element, bool,
                                      bool final) -> std::uint16_t
    {
        // The value is looked at only when the element is complete, so each element is handled
        // once.
        if (!final)
            return 0;
        T_Seen& entry = seen[element->token];
        // Both readers are tried on the same element. For NAME the number must come back empty and
        // still leave the text for ElementText.
        entry.number = ElementNumber(instance, element);
        if (const auto text = ElementText(instance, element))
            entry.text = text.get();
        return 0;
    };
    // Each row pairs the one setter with a different reader; OPTIONS has none, so its 5 never
    // becomes a value.
    static const _xmlFnc rows[] = {
        {XML_STAY, TXmlGet::UnsignedDecimal, setter, nullptr, false},
        {XML_ACCOUNT, TXmlGet::Hex, setter, nullptr, false},
        {XML_NAME, TXmlGet::Text, setter, nullptr, false},
        {XML_BYPASS, TXmlGet::Bool, setter, nullptr, false},
        {XML_DATETIME, TXmlGet::DateTime, setter, nullptr, false},
        {XML_IP_ADDRESS, TXmlGet::Ip, setter, nullptr, false},
        {XML_OPTIONS, nullptr, setter, nullptr, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    static const _xmlFnc root[] = {
        {XML_AREA, nullptr, nullptr, rows, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    // Merely something for the client to point at; the setter writes to seen and not to an
    // instance.
    int instance = 0;
    T_XmlClient client{root, XmlKeywords, &instance};
    TXmlParser parser(&client);
    const std::string text = "<AREA><STAY>7</STAY><ACCOUNT>1F</ACCOUNT><NAME>12</NAME><BYPASS>true</BYPASS>"
                             "<DATETIME>2025-03-14 15:09:26</DATETIME><IP_ADDRESS>10.0.0.1</IP_ADDRESS>"
                             "<OPTIONS>5</OPTIONS></AREA>";
    ASSERT_TRUE(parser.AnalyseData(text.data(), static_cast<unsigned short>(text.size())));

    struct T_Case
    {
        std::uint16_t token;
        std::optional<std::uint32_t> number;
        const char* text;
    };
    // The reader decides, not the look of the text: "12" under NAME is no number, while "1F" under
    // ACCOUNT is read as hexadecimal, 31. The last four rows yield neither a number nor a text.
    const T_Case cases[] = {
        {XML_STAY, 7u, "<none>"},
        {XML_ACCOUNT, 0x1Fu, "<none>"},
        {XML_NAME, std::nullopt, "12"},
        {XML_BYPASS, std::nullopt, "<none>"},
        {XML_DATETIME, std::nullopt, "<none>"},
        {XML_IP_ADDRESS, std::nullopt, "<none>"},
        {XML_OPTIONS, std::nullopt, "<none>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.token);
        // Must come before the lookups by index, since operator[] would add a default entry, and
        // that entry would pass for the rows that expect no value even if the setter never ran.
        ASSERT_EQ(seen.count(c.token), 1u);
        EXPECT_EQ(seen[c.token].number, c.number);
        EXPECT_EQ(seen[c.token].text, c.text);
    }
}
