/*
 * Tests the SMS settings that a system entity carries: how the phone book is written and parsed,
 * and how the settings are compared and assigned. The fixture puts system 1 in a configuration and
 * keeps a pointer to its settings, so a test can parse a document into that configuration and look
 * at the result through the pointer. The supervision time and the mains failure text have no XML
 * form, and are therefore checked through Assign.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/SmsSystemData.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <gtest/gtest.h>

#include <string>

using namespace KovLibrary;

namespace
{
// The mask also selects elements that follow the SMS part, so the text is cut at the first of
// them. If that tag is absent, find gives npos and the whole text is returned.
std::string SmsXml(const TVynEntity* system)
{
    const std::string xml = EntityXml(system, 0x400000);
    return xml.substr(0, xml.find("<USE_UPS>"));
}

// Number 1 is that of the fixture's system, so reading this document updates the entity the tests
// hold.
std::string SystemDocument(const std::string& children)
{
    return EntityDocument("SYSTEMS", "SYSTEM", 1, children);
}

// Inside a test macro, the parentheses of the call keep the commas of the list from splitting the
// macro's arguments.
TPhonebook Book(std::initializer_list<TPhonebookEntry> entries)
{
    return TPhonebook(entries);
}

class Sms : public testing::Test
{
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests use both pointers
    // without checking them.
    void SetUp() override
    {
        system = dynamic_cast<TVynSystem*>(AddEntity(db, VYN_CLASS_SYSTEM, 1));
        ASSERT_NE(system, nullptr);
        sms = system->SmsData();
        ASSERT_NE(sms, nullptr);
    }

    TVynDB db;
    TVynSystem* system{nullptr};
    TSmsSystemData* sms{nullptr};
};
} // namespace

TEST_F(Sms, ThePhonebookIsWrittenEntryByEntry)
{
    // An empty phone book still gets its pair of tags.
    EXPECT_EQ(SmsXml(system), "<SMS><PHONEBOOK></PHONEBOOK></SMS>");
    sms->Phonebook = Book({{"+31612345678", "Jan & Piet"}, {"0201234567", "<meldkamer>"}});
    EXPECT_EQ(SmsXml(system), "<SMS><PHONEBOOK>"
                              "<PHONEBOOK_ENTRY><PHONE_NUMBER>+31612345678</PHONE_NUMBER>"
                              "<CONTACT_NAME>Jan &amp; Piet</CONTACT_NAME></PHONEBOOK_ENTRY>"
                              "<PHONEBOOK_ENTRY><PHONE_NUMBER>0201234567</PHONE_NUMBER>"
                              "<CONTACT_NAME>&lt;meldkamer&gt;</CONTACT_NAME></PHONEBOOK_ENTRY>"
                              "</PHONEBOOK></SMS>")
        << "neither the supervision time nor the mains-failure text is written";
}

TEST_F(Sms, APhonebookWithEntriesReplacesTheOldOne)
{
    struct T_Case
    {
        const char* name;
        std::string sms;
        TPhonebook expected;
    };
    const TPhonebook five = Book({{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}});
    // An entry element, even an empty one, is what discards the old book; the tags around it do
    // not. An entry is added once a number or a name element appears in it, so empty texts still
    // count as an entry. The order of number and name is free, and a missing one stays empty.
    const T_Case cases[] = {
        {"three replace five",
         "<PHONEBOOK><PHONEBOOK_ENTRY><PHONE_NUMBER>06</PHONE_NUMBER><CONTACT_NAME>x</CONTACT_NAME>"
         "</PHONEBOOK_ENTRY><PHONEBOOK_ENTRY><CONTACT_NAME>y</CONTACT_NAME><PHONE_NUMBER>07</PHONE_NUMBER>"
         "</PHONEBOOK_ENTRY><PHONEBOOK_ENTRY><PHONE_NUMBER>08</PHONE_NUMBER></PHONEBOOK_ENTRY></PHONEBOOK>",
         Book({{"06", "x"}, {"07", "y"}, {"08", ""}})},
        {"an empty phone book keeps the entries", "<PHONEBOOK/>", five},
        {"so does one without entries between its tags", "<PHONEBOOK></PHONEBOOK>", five},
        {"an empty entry adds nothing", "<PHONEBOOK><PHONEBOOK_ENTRY/></PHONEBOOK>", Book({})},
        {"empty texts are read as empty",
         "<PHONEBOOK><PHONEBOOK_ENTRY><PHONE_NUMBER></PHONE_NUMBER><CONTACT_NAME/></PHONEBOOK_ENTRY></"
         "PHONEBOOK>",
         Book({{"", ""}})},
        {"a later text of the same entry wins",
         "<PHONEBOOK><PHONEBOOK_ENTRY><PHONE_NUMBER>1</PHONE_NUMBER><PHONE_NUMBER>2</PHONE_NUMBER>"
         "</PHONEBOOK_ENTRY></PHONEBOOK>",
         Book({{"2", ""}})},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the five entries again, so that keeping and replacing can be told
        // apart.
        sms->Phonebook = five;
        ASSERT_TRUE(EntityXmlDocument::Read(db, SystemDocument("<SMS>" + c.sms + "</SMS>")));
        EXPECT_EQ(sms->Phonebook, c.expected);
    }
}

// Without an earlier entry there is nothing to fill, so the book stays empty.
TEST_F(Sms, ANumberOutsideAnEntryGoesNowhere)
{
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, SystemDocument("<SMS><PHONEBOOK><PHONE_NUMBER>0612</PHONE_NUMBER></PHONEBOOK></SMS>")));
    EXPECT_TRUE(sms->Phonebook.empty());
    ASSERT_TRUE(EntityXmlDocument::Read(db, SystemDocument("<SMS><PHONEBOOK><PHONEBOOK_ENTRY><PHONE_NUMBER>1"
                                                           "</PHONE_NUMBER></PHONEBOOK_ENTRY><CONTACT_NAME>"
                                                           "na</CONTACT_NAME></PHONEBOOK></SMS>")));
    EXPECT_EQ(sms->Phonebook, Book({{"1", "na"}})) << "after the entry, a name still fills the last one";
}

TEST_F(Sms, TheSettingsBesideThePhonebookTravelByCopyOnly)
{
    EXPECT_EQ(sms->GsmSupervisionTime, 10u);
    EXPECT_EQ(sms->AcFailMsg, "AC failure");
    sms->GsmSupervisionTime = 25;
    sms->AcFailMsg = "230V weg";
    sms->Phonebook = Book({{"112", "Alarm"}});

    // The copy is a fresh configuration, so the time and text found there are its own defaults,
    // not 25 and the changed text.
    TVynDB copy;
    ASSERT_TRUE(EntityXmlDocument::Read(copy, EntityXmlDocument::Write(db)));
    const TSmsSystemData* read = dynamic_cast<TVynSystem*>(copy.FindEntity(VYN_CLASS_SYSTEM, 1))->SmsData();
    EXPECT_EQ(read->Phonebook, sms->Phonebook);
    EXPECT_EQ(read->GsmSupervisionTime, 10u);
    EXPECT_EQ(read->AcFailMsg, "AC failure");

    TSmsSystemData other;
    EXPECT_TRUE(other.Assign(sms));
    EXPECT_TRUE(other.IsEqual(sms));
    EXPECT_EQ(other.GsmSupervisionTime, 25u);
    EXPECT_EQ(other.AcFailMsg, "230V weg");
}

TEST_F(Sms, PhonebooksAreEqualEntryByEntryInOrder)
{
    struct T_Case
    {
        TPhonebook a;
        TPhonebook b;
        bool equal;
    };
    // Order, letter case and repeated entries each count as a difference.
    const T_Case cases[] = {
        {Book({{"1", "a"}, {"2", "b"}}), Book({{"1", "a"}, {"2", "b"}}), true},
        {Book({{"1", "a"}, {"2", "b"}}), Book({{"2", "b"}, {"1", "a"}}), false},
        {Book({{"1", "a"}}), Book({{"1", "A"}}), false},
        {Book({{"1", "a"}}), Book({{"1", "a"}, {"1", "a"}}), false},
        {Book({}), Book({}), true},
    };
    for (const T_Case& c : cases)
    {
        TSmsSystemData a;
        TSmsSystemData b;
        a.Phonebook = c.a;
        b.Phonebook = c.b;
        EXPECT_EQ(a.IsEqual(&b), c.equal);
        // Runs for equal and unequal pairs alike, so a longer, shorter or empty book must each
        // come across exactly.
        EXPECT_TRUE(a.Assign(&b));
        EXPECT_EQ(a.Phonebook, c.b) << "the old entries are replaced";
    }
    // A null source is refused with false by both methods.
    TSmsSystemData a;
    EXPECT_FALSE(a.IsEqual(nullptr));
    EXPECT_FALSE(a.Assign(nullptr));
}
