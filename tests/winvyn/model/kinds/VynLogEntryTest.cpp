/*
 * Checks log entries, troubles and alarms as model entities: the report they give, the XML they
 * write and read, and what equality and copying cover. Most tests change the fields of a fresh
 * entity and compare the text rendered under a bit mask, where 0 asks for the full form and a set
 * bit for its own part. Reading goes from a small document into a TVynDB, where the entity is then
 * looked up. Event names depend on the location held by the fake shell, so the log fixture starts
 * without one and a test opens it when needed.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/runtime/Timer.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/kinds/VynAlarm.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Gives null for an entity of another kind, so an entry looked up after a read is asserted before
// its fields are used.
TVynLogEntry* AsEntry(TVynEntity* entity)
{
    return dynamic_cast<TVynLogEntry*>(entity);
}

// Another local zone for the life of a test: the report must not depend on it.
class TScopedZone
{
public:
    // The old value is copied into a string before setenv runs, because the text getenv points to
    // may change with the environment.
    explicit TScopedZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        m_had = std::getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        // A changed TZ is sure to reach the C library's local time functions only after tzset, so
        // the destructor calls it as well.
        tzset();
    }
    ~TScopedZone()
    {
        // An absent TZ is removed again rather than set to an empty string, which would be a
        // different state for later tests.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, at a moment nobody expects.
    TScopedZone(const TScopedZone&) = delete;
    TScopedZone& operator=(const TScopedZone&) = delete;

private:
    std::string m_old;
    // Tells an unset TZ from an empty one, since m_old is empty in both cases.
    bool m_had{false};
};

const std::vector<T_VynClass> logClasses{VYN_CLASS_LOGENTRY};

class LogEntries : public testing::Test
{
protected:
    // The shell keeps a pointer to the fixture's own location, so event names follow product code
    // 55 from this call on.
    void OpenLocation()
    {
        location.productCode = 55;
        shell.location = &location;
    }

    TFakeShell shell;
    TFakeLocation location;
};
} // namespace

TEST_F(LogEntries, ATimeThatIsNotLocalIsShownAnHourLaterInSummerTime)
{
    struct T_Case
    {
        KovLibrary::T_DateTime stored;
        bool local;
        const char* shown;
    };
    // The extra hour applies to stored times from 30 March 03:00 up to but not including 26
    // October 02:00, judged on the stored value itself. It carries into the date: 1 July 23:30
    // becomes 2 July 00:30, and 30 June 23:59:59 becomes 1 July 00:59:59. The second row has the
    // same time marked local and stays as it is; 31 December lies outside the period.
    const T_Case cases[] = {
        {{2008, 7, 1, 23, 30, 0, 0}, false, "2008-07-02 00:30:00"},
        {{2008, 7, 1, 23, 30, 0, 0}, true, "2008-07-01 23:30:00"},
        {{2008, 12, 31, 23, 30, 0, 0}, false, "2008-12-31 23:30:00"},
        {{2008, 6, 30, 23, 59, 59, 0}, false, "2008-07-01 00:59:59"},
        {{2008, 3, 30, 2, 59, 0, 0}, false, "2008-03-30 02:59:00"}, // summer time starts at 03:00
        {{2008, 3, 30, 3, 0, 0, 0}, false, "2008-03-30 04:00:00"},
        {{2008, 10, 26, 1, 59, 0, 0}, false, "2008-10-26 02:59:00"}, // and ends at 02:00
        {{2008, 10, 26, 2, 0, 0, 0}, false, "2008-10-26 02:00:00"},
    };
    auto entry = MakeEntity(VYN_CLASS_LOGENTRY);
    // One zone without summer time, one with it in the northern summer and one whose period runs
    // over the new year. A conversion that went through the machine's zone would give different
    // texts among them.
    for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3"})
    {
        // Lives for one pass of the loop, so each zone is undone before the next is set.
        const TScopedZone scoped(zone);
        for (const T_Case& c : cases)
        {
            SCOPED_TRACE(std::string(zone) + " " + c.shown);
            AsEntry(entry.get())->Datetime = c.stored;
            AsEntry(entry.get())->LocalTime = c.local;
            // With one bit in the mask the value follows the heading without a label or a name.
            EXPECT_EQ(EntityReport(entry.get(), 1), std::string("[Log regel 0001]\n") + c.shown);
        }
    }
    // The shift belongs to the report alone. This entry is reported as 2 July 00:30, but its
    // document and its field keep 1 July 23:30, so writing and reading again cannot add the hour
    // twice.
    AsEntry(entry.get())->Datetime = {2008, 7, 1, 23, 30, 0, 0};
    AsEntry(entry.get())->LocalTime = false;
    EXPECT_EQ(EntityXml(entry.get(), 1), "<DATETIME>2008-07-01 23:30:00</DATETIME>")
        << "the stored time is written";
    EXPECT_EQ(AsEntry(entry.get())->Datetime, (KovLibrary::T_DateTime{2008, 7, 1, 23, 30, 0, 0}));
}

TEST_F(LogEntries, TheReportNamesTheEventAndTheEntities)
{
    auto entry = MakeEntity(VYN_CLASS_LOGENTRY, 12);
    TVynLogEntry* record = AsEntry(entry.get());
    record->Datetime = {2009, 1, 2, 3, 4, 5, 0};
    record->Event = 5;
    record->Actor = VYN_CLASS_USER;
    record->ActorNr = 7;
    record->Victim = VYN_CLASS_INPUT;
    record->VictimNr = 12;
    // The percent sign has to come out unchanged, which it would not if the text were used as a
    // format string.
    record->Text = "Deur 100% open";
    const std::string body = "\nTijdstip                      = 2009-01-02 03:04:05"
                             "\nGebeurtenis                   = %s"
                             "\nVeroorzaker                   = Gebruiker 7"
                             "\nGeeffecteerde                 = Zone 12"
                             "\nOmschrijving                  = Deur 100% open";
    // Fills the one placeholder in the body, the event line. The search takes the first "%s", and
    // the "% o" of the description does not match it.
    auto expected = [&](const char* event)
    {
        std::string text = "[Log regel 0012] - Log regel 12" + body;
        text.replace(text.find("%s"), 2, event);
        return text;
    };
    EXPECT_EQ(EntityReport(entry.get(), 0), expected("Onbekende locatie")) << "no location open";

    OpenLocation();
    EXPECT_EQ(EntityReport(entry.get(), 0), expected("ZONE ALARM"));
    // Whether event 127 has a name depends on the model set of the open location, so the
    // expectation asks the same function instead of fixing the answer. From 128 up the name is
    // unknown for both outcomes.
    const char* last = LocationInModelSet(ModelSetA) ? "THERMOCO. RESTORE" : "UNKNOWN EVENT";
    struct T_Case
    {
        std::uint8_t event;
        const char* name;
    };
    for (const T_Case& c : {T_Case{127, last}, T_Case{6, "ZONE AL. HERST."}, T_Case{128, "UNKNOWN EVENT"},
                            T_Case{200, "UNKNOWN EVENT"}, T_Case{255, "UNKNOWN EVENT"}})
    {
        SCOPED_TRACE(c.event);
        record->Event = c.event;
        EXPECT_EQ(EntityReport(entry.get(), 2), std::string("[Log regel 0012]\n") + c.name);
    }
    // The class name falls back to "Onbekend" while the number 7 is still printed after it.
    record->Actor = static_cast<T_VynClass>(45);
    EXPECT_EQ(EntityReport(entry.get(), 4), "[Log regel 0012]\nOnbekend 7") << "a class outside the table";
}

TEST_F(LogEntries, WritingFollowsTheMaskAndNeverWritesTheName)
{
    auto entry = MakeEntity(VYN_CLASS_LOGENTRY);
    TVynLogEntry* record = AsEntry(entry.get());
    // The full form has seven elements in a fixed order and no NAME, although every entry has one.
    EXPECT_EQ(EntityXml(entry.get(), 0),
              "<DATETIME>0000-00-00 00:00:00</DATETIME><EVENT>0</EVENT><ACTOR>0</ACTOR>"
              "<ACTOR_NR>0</ACTOR_NR><VICTIM>0</VICTIM><VICTIM_NR>0</VICTIM_NR><TEXT></TEXT>");
    record->Actor = VYN_CLASS_KEYPAD;
    // Larger than a signed 32-bit value can hold (2147483647), so a signed conversion on the way
    // out would show up as a negative number.
    record->ActorNr = 4000000000u;
    record->LocalTime = true;
    record->Datetime = {2010, 5, 6, 7, 8, 9, 0};
    struct T_Case
    {
        std::int32_t mask;
        std::string xml;
    };
    // Actor and victim each share one bit with their number. The order is that of the elements and
    // not of the bits: 16 | 2 gives EVENT before TEXT. The sign bit adds no NAME, bit 32 belongs
    // to nothing, and a local time is still written as DATETIME.
    const T_Case cases[] = {
        {4, "<ACTOR>5</ACTOR><ACTOR_NR>4000000000</ACTOR_NR>"},
        {1, "<DATETIME>2010-05-06 07:08:09</DATETIME>"},
        {8, "<VICTIM>0</VICTIM><VICTIM_NR>0</VICTIM_NR>"},
        {16 | 2, "<EVENT>0</EVENT><TEXT></TEXT>"},
        {INT_MIN | 2, "<EVENT>0</EVENT>"},
        {32, ""},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(EntityXml(entry.get(), c.mask), c.xml);
    }
}

TEST_F(LogEntries, ReadingSetsTheFieldsAndTheLocalTimeWins)
{
    struct T_Case
    {
        const char* children;
        KovLibrary::T_DateTime time;
        bool local;
    };
    // A LOCAL_DATETIME takes the time and sets the flag whether it comes before or after DATETIME,
    // so the reader may not simply let the last element win. An empty DATETIME leaves the zero
    // time.
    const T_Case cases[] = {
        {"<DATETIME>2008-07-01 23:30:00</DATETIME>", {2008, 7, 1, 23, 30, 0, 0}, false},
        {"<LOCAL_DATETIME>2008-07-01 22:30:00</LOCAL_DATETIME>", {2008, 7, 1, 22, 30, 0, 0}, true},
        {"<DATETIME>2008-07-01 23:30:00</DATETIME><LOCAL_DATETIME>2008-07-02 01:30:00</LOCAL_DATETIME>",
         {2008, 7, 2, 1, 30, 0, 0},
         true},
        {"<LOCAL_DATETIME>2008-07-02 01:30:00</LOCAL_DATETIME><DATETIME>2008-07-01 23:30:00</DATETIME>",
         {2008, 7, 2, 1, 30, 0, 0},
         true},
        {"<DATETIME></DATETIME>", {}, false},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.children);
        // A new database for each case, so that no time or flag from the previous document is left
        // in entry 3.
        TVynDB db;
        ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(VYN_CLASS_LOGENTRY, 3, c.children), 65535,
                                            logClasses));
        TVynLogEntry* entry = AsEntry(db.FindEntity(VYN_CLASS_LOGENTRY, 3));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Datetime, c.time);
        EXPECT_EQ(entry->LocalTime, c.local);
    }

    TVynDB db;
    const std::string longText(5000, 'x');
    // Values chosen to go past the field widths. Event and class keep their low byte, 300 - 256 =
    // 44 and 262 - 256 = 6, the latter being VYN_CLASS_INPUT, while 4000000000 and 70000 must
    // survive whole in the two numbers.
    const std::string children =
        "<NAME>niet gelezen</NAME><EVENT>300</EVENT><ACTOR>4</ACTOR>"
        "<ACTOR_NR>4000000000</ACTOR_NR><VICTIM>262</VICTIM><VICTIM_NR>70000</VICTIM_NR>"
        "<TEXT>" +
        longText + " &amp; meer</TEXT>";
    ASSERT_TRUE(
        EntityXmlDocument::Read(db, EntityDocument(VYN_CLASS_LOGENTRY, 3, children), 65535, logClasses));
    TVynLogEntry* entry = AsEntry(db.FindEntity(VYN_CLASS_LOGENTRY, 3));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->Name(), "Log regel 3") << "the name is not read";
    EXPECT_EQ(entry->Event, 44);
    EXPECT_EQ(entry->Actor, VYN_CLASS_USER);
    EXPECT_EQ(entry->ActorNr, 4000000000u);
    EXPECT_EQ(entry->Victim, VYN_CLASS_INPUT);
    EXPECT_EQ(entry->VictimNr, 70000u);
    EXPECT_EQ(entry->Text, longText + " & meer") << "a text of any length";
    EXPECT_EQ(EntityReport(entry, 16), "[Log regel 0003]\n" + longText + " & meer");
}

TEST_F(LogEntries, EqualityLeavesOutTheNumbersAndTheTextButACopyKeepsThem)
{
    auto a = MakeEntity(VYN_CLASS_LOGENTRY);
    auto b = MakeEntity(VYN_CLASS_LOGENTRY);
    // These three differences are invisible to IsEqual, so equal entries need not be identical.
    // Assign must carry them over all the same.
    AsEntry(b.get())->ActorNr = 1;
    AsEntry(b.get())->VictimNr = 2;
    AsEntry(b.get())->Text = "anders";
    EXPECT_TRUE(a->IsEqual(b.get()));
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_EQ(AsEntry(a.get())->ActorNr, 1u);
    EXPECT_EQ(AsEntry(a.get())->VictimNr, 2u);
    EXPECT_EQ(AsEntry(a.get())->Text, "anders") << "a copied log keeps its descriptions";

    // Each row changes one thing that equality does cover. Milliseconds count although neither the
    // report nor the document shows them, and so does the name, which a log document never
    // carries.
    ExpectChangesComparedAndCopied({
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { AsEntry(e)->Datetime.milliseconds = 1; }},
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { AsEntry(e)->Datetime.year = 2001; }},
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { AsEntry(e)->LocalTime = true; }},
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { AsEntry(e)->Event = 3; }},
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { AsEntry(e)->Actor = VYN_CLASS_AREA; }},
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { AsEntry(e)->Victim = VYN_CLASS_AREA; }},
        {VYN_CLASS_LOGENTRY, [](TVynEntity* e) { e->SetName("Anders"); }},
    });
    // With an entity of another kind both calls refuse by returning false.
    auto trouble = MakeEntity(VYN_CLASS_TROUBLE);
    EXPECT_FALSE(a->IsEqual(trouble.get()));
    EXPECT_FALSE(a->Assign(trouble.get()));
}

TEST_F(LogEntries, ALogReadsBackEqual)
{
    TVynDB db;
    for (std::uint32_t n = 1; n <= 4; ++n)
    {
        TVynLogEntry* entry = AsEntry(AddEntity(db, VYN_CLASS_LOGENTRY, n));
        // Day 28 exists in each of the months 1 to 4 used here, for example 2002-02-28 23:59:02
        // for entry 2.
        entry->Datetime = {static_cast<std::uint16_t>(2000 + n),
                           static_cast<std::uint8_t>(n),
                           28,
                           23,
                           59,
                           static_cast<std::uint8_t>(n),
                           0};
        // Runs through 60, 120, 180 and 240, so the last two need the full unsigned byte.
        entry->Event = static_cast<T_VynEvent>(n * 60);
        entry->Actor = VYN_CLASS_USER;
        entry->ActorNr = n;
        entry->Victim = static_cast<T_VynClass>(n);
        entry->VictimNr = 1000 * n;
        entry->Text = "Regel <" + std::to_string(n) + "> & \"zo\"";
    }
    // The expected fragment is the text of entry 2, with angle brackets, ampersand and quotes
    // escaped.
    ExpectRoundTrip(db, "<TEXT>Regel &lt;2&gt; &amp; &quot;zo&quot;</TEXT>", logClasses);
}

TEST(TroublesAndAlarms, TheyWriteNothingAndReportTheName)
{
    for (T_VynClass cls : {VYN_CLASS_TROUBLE, VYN_CLASS_ALARM})
    {
        SCOPED_TRACE(cls);
        auto entity = MakeEntity(cls, 2);
        // Neither the full form, nor all bits, nor the sign bit alone may bring out an element.
        for (std::int32_t mask : {0, -1, 1, INT_MIN, 0x7FFFFFFF})
            EXPECT_EQ(EntityXml(entity.get(), mask), "");
        EXPECT_EQ(EntityReport(entity.get(), 0),
                  std::string("[") + ClassNames[cls] + " 0002] - " + ClassNames[cls] + " 2");
        EXPECT_EQ(EntityReport(entity.get(), 1), std::string("[") + ClassNames[cls] + " 0002]\n");
        EXPECT_EQ(TVynEntity::ElementTable(cls), nullptr) << "no document carries them";
    }
}

TEST(TroublesAndAlarms, AnAlarmComparesTheTwoLettersOfItsCode)
{
    auto a = MakeEntity(VYN_CLASS_ALARM);
    auto b = MakeEntity(VYN_CLASS_ALARM);
    auto* alarm = dynamic_cast<TVynAlarm*>(b.get());
    ASSERT_NE(alarm, nullptr);
    EXPECT_STREQ(alarm->Code, "BA");
    EXPECT_EQ(alarm->Value, 0u);
    EXPECT_EQ(alarm->Option, 4);
    // This overwrites the terminator, so the code may not be read as a string until it is put
    // back. Comparison must stop after two letters, and Assign must end the copy itself instead of
    // taking over the 'X'.
    alarm->Code[2] = 'X'; // past the two letters
    EXPECT_TRUE(a->IsEqual(b.get()));
    alarm->Code[1] = 'R';
    EXPECT_FALSE(a->IsEqual(b.get()));
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_STREQ(dynamic_cast<TVynAlarm*>(a.get())->Code, "BR") << "two letters and the end";
    // Each Assign makes the two equal again, so the next change is the only difference that the
    // comparison can find.
    alarm->Value = 7;
    EXPECT_FALSE(a->IsEqual(b.get()));
    EXPECT_TRUE(a->Assign(b.get()));
    alarm->Option = 1;
    EXPECT_FALSE(a->IsEqual(b.get()));
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_TRUE(*a == *b);
}

TEST(TroublesAndAlarms, AnAlarmHasItsOwnAreasAndADualDetectTimerThatNothingStarts)
{
    TVynDB db;
    TVynEntity* area = AddEntity(db, VYN_CLASS_AREA, 3);
    KovLibrary::TTimerList* timers = TVynEntity::TimerList();
    ASSERT_NE(timers, nullptr);
    // The list is shared by all entities, so only the difference from this count says something
    // about the alarm.
    const std::uint32_t before = timers->Size();
    {
        auto entity = MakeEntity(VYN_CLASS_ALARM, 5);
        auto* alarm = dynamic_cast<TVynAlarm*>(entity.get());
        ASSERT_NE(alarm, nullptr);
        ASSERT_EQ(timers->Size(), before + 1);
        KovLibrary::TKovTimer* timer = alarm->DualDetectTimer();
        ASSERT_NE(timer, nullptr);
        EXPECT_STREQ(timer->InstanceName(), "Dual detect timer");
        EXPECT_EQ(timer->Owner(), static_cast<KovLibrary::TBaseClass*>(alarm));
        EXPECT_FALSE(timer->Running());

        ASSERT_NE(alarm->Areas(), nullptr);
        EXPECT_EQ(alarm->Areas()->ListIndex(), VYN_CLASS_AREA);
        // The list names the alarm's connections as owner without being linked into them, which is
        // why FirstList stays null. Adding an area is therefore one-sided, and the area learns
        // nothing of the alarm.
        EXPECT_EQ(alarm->Areas()->Owner(), alarm->Connections());
        EXPECT_EQ(alarm->Connections()->FirstList(), nullptr) << "none of its references";
        EXPECT_TRUE(alarm->Areas()->Add(area));
        EXPECT_EQ(area->Connections()->GetList(VYN_CLASS_ALARM), nullptr) << "no reverse reference";
    }
    // The alarm went at the end of the block and must have taken its timer out of the shared list.
    EXPECT_EQ(timers->Size(), before);
    db.GetList(VYN_CLASS_AREA)->Remove(area);
}
