/*
 * Checks duty schedules, plain schedules and holiday schedules, the last of which group plain
 * schedules as their periods. Entities are written to XML or to a report under a mask, or read
 * from a document into a TVynDB, after which fields and connections are inspected. Two things need
 * care when changing this code: AUTO_ARM and AUTO_DISARM are derived from the two task fields and
 * also write to them on reading, so element order matters, and a schedule nested in a holiday
 * schedule becomes an entity of its own. The final test writes a whole configuration and reads it
 * back.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynHolidaySchedule.h"
#include "winvyn/model/kinds/VynSchedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Full form of an untouched duty schedule with number 1. The derived AUTO_ARM and AUTO_DISARM
// stand before TASK_START and TASK_END, an order that reading depends on.
const std::string newDutyXml =
    "<NAME>Tijdschema 1</NAME><START_DATE>01-01</START_DATE><END_DATE>12-31</END_DATE>"
    "<START_TIME>00:00</START_TIME><END_TIME>00:00</END_TIME><RECURRENCE>0</RECURRENCE>"
    "<AUTO_ARM>0</AUTO_ARM><AUTO_DISARM>0</AUTO_DISARM><TASK_START>0</TASK_START>"
    "<TASK_END>0</TASK_END><HOLIDAY_SCHEDULES>0</HOLIDAY_SCHEDULES><AREAS/>"
    "<TEMPORARY>false</TEMPORARY>";

// Gives null for an entity of another class, so a test that is unsure of the class asserts on the
// result before using it.
TVynDutySchedule* AsDuty(TVynEntity* entity)
{
    return dynamic_cast<TVynDutySchedule*>(entity);
}

TVynSchedule* AsSchedule(TVynEntity* entity)
{
    return dynamic_cast<TVynSchedule*>(entity);
}

class Schedules : public testing::Test
{
protected:
    TVynDB db;
};
} // namespace

TEST_F(Schedules, ANewDutyScheduleWritesAndReportsItsDefaults)
{
    auto duty = MakeEntity(VYN_CLASS_DUTY_SCHEDULE);
    ASSERT_NE(AsDuty(duty.get()), nullptr);
    EXPECT_EQ(duty->State(), 2);
    EXPECT_EQ(AsDuty(duty.get())->Active, 0);
    EXPECT_EQ(EntityXml(duty.get(), 0), newDutyXml);
    // With -1 each bit is set, the sign bit for the name included, so the text equals that of mask
    // 0.
    EXPECT_EQ(EntityXml(duty.get(), -1), newDutyXml);
    EXPECT_EQ(EntityReport(duty.get(), 0), "[Tijdschema 0001] - Tijdschema 1"
                                           "\nStart datum                   = 01-01"
                                           "\nEind datum                    = 12-31"
                                           "\nStart tijd                    = 00:00"
                                           "\nEind tijd                     = 00:00"
                                           "\nDagen v/d week                = 0"
                                           "\nStart taak                    = 0"
                                           "\nEind taak                     = 0"
                                           "\nVakantie schema's             = 0");
    // The sign bit is not set, so the name is missing after the number in brackets.
    EXPECT_EQ(EntityReport(duty.get(), 256 | 512), "[Tijdschema 0001]\n")
        << "areas and temporary are not reported";
}

TEST_F(Schedules, TheTasksGiveAutoArmAndAutoDisarm)
{
    struct T_Case
    {
        std::uint8_t start;
        std::uint8_t end;
        const char* xml;
    };
    // Task 9 drives AUTO_ARM and task 4 drives AUTO_DISARM. The value is 3 when the task is found
    // at the start, 4 when it is found only at the end and 0 when it is at neither. The start is
    // looked at first: {9, 9} gives AUTO_ARM 3 and {4, 4} gives AUTO_DISARM 3. With {4, 9} the end
    // holds 9, so AUTO_ARM is 4, and the start holds 4, so AUTO_DISARM is 3.
    const T_Case cases[] = {
        {9, 4, "<AUTO_ARM>3</AUTO_ARM><AUTO_DISARM>4</AUTO_DISARM>"},
        {9, 9, "<AUTO_ARM>3</AUTO_ARM><AUTO_DISARM>0</AUTO_DISARM>"},
        {4, 9, "<AUTO_ARM>4</AUTO_ARM><AUTO_DISARM>3</AUTO_DISARM>"},
        {4, 4, "<AUTO_ARM>0</AUTO_ARM><AUTO_DISARM>3</AUTO_DISARM>"},
        {1, 4, "<AUTO_ARM>0</AUTO_ARM><AUTO_DISARM>4</AUTO_DISARM>"},
        {0, 0, "<AUTO_ARM>0</AUTO_ARM><AUTO_DISARM>0</AUTO_DISARM>"},
    };
    auto duty = MakeEntity(VYN_CLASS_DUTY_SCHEDULE);
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        AsDuty(duty.get())->TaskStart = c.start;
        AsDuty(duty.get())->TaskEnd = c.end;
        // Bit 30 selects no other element, so just the derived pair is left in the text.
        EXPECT_EQ(EntityXml(duty.get(), 1 << 30), c.xml) << "written whatever the mask";
    }
}

TEST_F(Schedules, TheMaskSelectsTheDutyScheduleElements)
{
    auto duty = MakeEntity(VYN_CLASS_DUTY_SCHEDULE);
    const std::string autoXml = "<AUTO_ARM>0</AUTO_ARM><AUTO_DISARM>0</AUTO_DISARM>";
    struct T_Case
    {
        std::int32_t mask;
        std::string xml;
    };
    // One row per bit. The place of autoXml shows the fixed order of writing: bits 1 to 16 come
    // before the derived pair, the others after it. Bit 32 is lower than 64 and 128, yet
    // HOLIDAY_SCHEDULES follows the tasks in the full form.
    const T_Case cases[] = {
        {1, "<START_DATE>01-01</START_DATE>" + autoXml},
        {2, "<END_DATE>12-31</END_DATE>" + autoXml},
        {4, "<START_TIME>00:00</START_TIME>" + autoXml},
        {8, "<END_TIME>00:00</END_TIME>" + autoXml},
        {16, "<RECURRENCE>0</RECURRENCE>" + autoXml},
        {32, autoXml + "<HOLIDAY_SCHEDULES>0</HOLIDAY_SCHEDULES>"},
        {64, autoXml + "<TASK_START>0</TASK_START>"},
        {128, autoXml + "<TASK_END>0</TASK_END>"},
        {256, autoXml + "<AREAS/>"},
        {512, autoXml + "<TEMPORARY>false</TEMPORARY>"},
        {INT_MIN | 1, "<NAME>Tijdschema 1</NAME><START_DATE>01-01</START_DATE>" + autoXml},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(EntityXml(duty.get(), c.mask), c.xml);
    }
}

TEST_F(Schedules, AutoArmAndAutoDisarmSetOrClearTheTasks)
{
    struct T_Case
    {
        std::uint8_t start;
        std::uint8_t end;
        // Child elements in document order; they are applied one after the other, so a later
        // element can overwrite what an earlier one set.
        const char* children;
        std::uint8_t wantStart;
        std::uint8_t wantEnd;
    };
    // AUTO_ARM 3 puts 9 in the start task and 4 puts 9 in the end task; AUTO_DISARM does the same
    // with 4. Another value clears only the tasks that hold the matching number: AUTO_ARM 0 turns
    // {9, 4} into {0, 4}. The number is not cut to a byte first: 259 would become 3 and set the
    // start to 9, but {1, 2} stays as it is. An empty element is not a 0 and changes nothing.
    const T_Case cases[] = {
        {9, 4, "<AUTO_ARM>0</AUTO_ARM>", 0, 4},
        {9, 9, "<AUTO_ARM>7</AUTO_ARM>", 0, 0},
        {0, 0, "<AUTO_ARM>3</AUTO_ARM>", 9, 0},
        {0, 0, "<AUTO_ARM>4</AUTO_ARM>", 0, 9},
        {9, 4, "<AUTO_DISARM>0</AUTO_DISARM>", 9, 0},
        {1, 2, "<AUTO_DISARM>3</AUTO_DISARM><AUTO_ARM>4</AUTO_ARM>", 4, 9},
        {1, 2, "<AUTO_ARM>259</AUTO_ARM>", 1, 2},
        // A written document carries the tasks after the derived elements: the tasks win.
        {0, 0, "<AUTO_ARM>3</AUTO_ARM><AUTO_DISARM>4</AUTO_DISARM><TASK_START>5</TASK_START>", 5, 4},
        {9, 4, "<AUTO_ARM/>", 9, 4},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.children);
        // A fresh configuration per case keeps tasks from an earlier row out of the next one.
        TVynDB configuration;
        // The schedule exists before the read, and the document names the same number 1, so the
        // read updates this object and the pointer can be checked afterwards.
        auto* duty = AsDuty(AddEntity(configuration, VYN_CLASS_DUTY_SCHEDULE, 1));
        duty->TaskStart = c.start;
        duty->TaskEnd = c.end;
        ASSERT_TRUE(
            EntityXmlDocument::Read(configuration, EntityDocument(VYN_CLASS_DUTY_SCHEDULE, 1, c.children)));
        EXPECT_EQ(duty->TaskStart, c.wantStart);
        EXPECT_EQ(duty->TaskEnd, c.wantEnd);
    }
}

TEST_F(Schedules, ReadingADutyScheduleSetsEveryField)
{
    const std::string children = "<NAME>Kantooruren en meer dan twintig</NAME><START_DATE>03-15</START_DATE>"
                                 "<END_DATE>11-02</END_DATE><START_TIME>07:45</START_TIME>"
                                 "<END_TIME>18:30</END_TIME><RECURRENCE>287</RECURRENCE>"
                                 "<TASK_START>9</TASK_START><TASK_END>4</TASK_END>"
                                 "<AREAS><AREA id=\"2\"/><AREA id=\"5\"/></AREAS>"
                                 "<HOLIDAY_SCHEDULES>3</HOLIDAY_SCHEDULES><TEMPORARY>true</TEMPORARY>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(VYN_CLASS_DUTY_SCHEDULE, 4, children)));
    TVynDutySchedule* duty = AsDuty(db.FindEntity(VYN_CLASS_DUTY_SCHEDULE, 4));
    ASSERT_NE(duty, nullptr);
    // The name is cut to 20 characters, and the last one kept is the space after "meer".
    EXPECT_STREQ(duty->Name(), "Kantooruren en meer ");
    EXPECT_EQ(duty->Start.date, (KovLibrary::T_Date{3, 15}));
    EXPECT_EQ(duty->End.date, (KovLibrary::T_Date{11, 2}));
    EXPECT_EQ(duty->Start.time, (KovLibrary::T_Time{7, 45}));
    EXPECT_EQ(duty->End.time, (KovLibrary::T_Time{18, 30}));
    // 287 - 256 = 31.
    EXPECT_EQ(duty->Recurrence, 31) << "the low byte";
    EXPECT_EQ(duty->TaskStart, 9);
    EXPECT_EQ(duty->TaskEnd, 4);
    EXPECT_EQ(duty->HolidaySchedule, 3);
    EXPECT_TRUE(duty->Temporary);
    EXPECT_EQ(TargetNumbers(duty, VYN_CLASS_AREA), (std::vector<std::uint32_t>{2, 5}));
    // This test adds no areas itself; the references in the document are enough for area 5 to be
    // found after the read.
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 5)->IsSynced(), 1);

    // A second read into the same schedule changes only what the document carries. An empty AREAS
    // element does count as a value: it removes the connections to areas 2 and 5, whereas the
    // empty START_TIME is passed over.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(VYN_CLASS_DUTY_SCHEDULE, 4,
                           "<TEMPORARY>false</TEMPORARY><START_TIME></START_TIME><AREAS/>")));
    EXPECT_FALSE(duty->Temporary);
    EXPECT_EQ(duty->Start.time, (KovLibrary::T_Time{7, 45})) << "no value leaves the field";
    EXPECT_TRUE(TargetNumbers(duty, VYN_CLASS_AREA).empty());
}

TEST_F(Schedules, ASchedulePeriodIsMonthFirstExceptInTheHolidayReport)
{
    TVynEntity* holiday = AddEntity(db, VYN_CLASS_HOLIDAY_SCHEDULE, 1);
    holiday->SetName("Feestdagen");
    EXPECT_EQ(EntityReport(holiday, 0), "[Vak. rooster 0001] - Feestdagen");
    EXPECT_EQ(EntityXml(holiday, 0), "<NAME>Feestdagen</NAME>") << "no schedule list, no SCHEDULES";
    // Any negative mask has the sign bit set, and that is what brings in the name.
    EXPECT_EQ(EntityXml(holiday, -5), "<NAME>Feestdagen</NAME>");
    EXPECT_EQ(EntityXml(holiday, 1), "") << "a positive mask writes nothing";

    auto* spring = AsSchedule(AddEntity(db, VYN_CLASS_SCHEDULE, 4));
    spring->Start.date = {3, 15};
    spring->End.date = {3, 20};
    spring->Start.time = {10, 0}; // neither shown nor written
    auto* christmas = AsSchedule(AddEntity(db, VYN_CLASS_SCHEDULE, 2));
    christmas->Start.date = {12, 24};
    christmas->End.date = {12, 26};
    EXPECT_EQ(EntityXml(spring, 0),
              "<NAME>Rooster 4</NAME><START_DATE>03-15</START_DATE><END_DATE>03-20</END_DATE>");
    EXPECT_EQ(EntityXml(spring, 2), "<END_DATE>03-20</END_DATE>");
    EXPECT_EQ(EntityReport(spring, 0), "[Rooster 0004] - Rooster 4"
                                       "\nStart datum                   = 03-15"
                                       "\nEind datum                    = 03-20");
    // A single bit gives the bare value without its label, as opposed to the labelled lines of
    // mask 0.
    EXPECT_EQ(EntityReport(spring, 1), "[Rooster 0004]\n03-15");
    EXPECT_EQ(spring->State(), 2);

    // Schedule 4 is connected before schedule 2 to show that the order of connecting does not
    // matter: both the report and the XML list 2 first.
    holiday->Connect(spring);
    holiday->Connect(christmas);
    // The 01 and 02 are a running count and not schedule numbers. Dates are day first here, so
    // christmas with {12, 24} shows as 24-12, while the schedule's own report puts the month
    // first.
    const std::string periods = "  01) Start 24-12, End 26-12\n  02) Start 15-03, End 20-03\n";
    EXPECT_EQ(EntityReport(holiday, 0), "[Vak. rooster 0001] - Feestdagen" + periods);
    EXPECT_EQ(EntityReport(holiday, 4), "[Vak. rooster 0001]\n" + periods) << "the periods whatever the mask";
    EXPECT_EQ(EntityXml(holiday, 0),
              "<NAME>Feestdagen</NAME><SCHEDULES><SCHEDULE id=\"2\"/><SCHEDULE id=\"4\"/>"
              "</SCHEDULES>");
}

TEST_F(Schedules, AnInlineScheduleInAHolidayScheduleBecomesAnEntityOfTheConfiguration)
{
    // Occupies number 5 beforehand, so the inline schedule with that id meets a number already in
    // use.
    auto* taken = AsSchedule(AddEntity(db, VYN_CLASS_SCHEDULE, 5));
    taken->Start.date = {6, 1};
    // Four ways to give a period: a free id, no id, an id already in use, and a free id without
    // any children. The nested NAME belongs to the period, so it must not end up in the holiday
    // schedule.
    const std::string children = "<NAME>Vakanties</NAME>"
                                 "<SCHEDULE id=\"7\"><NAME>Kerst</NAME><START_DATE>12-24</START_DATE>"
                                 "<END_DATE>12-26</END_DATE></SCHEDULE>"
                                 "<SCHEDULE><START_DATE>01-01</START_DATE></SCHEDULE>"
                                 "<SCHEDULE id=\"5\"><START_DATE>02-02</START_DATE></SCHEDULE>"
                                 "<SCHEDULE id=\"9\"/>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(VYN_CLASS_HOLIDAY_SCHEDULE, 1, children)));
    TVynEntity* holiday = db.FindEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 1);
    ASSERT_NE(holiday, nullptr);
    EXPECT_STREQ(holiday->Name(), "Vakanties") << "the periods' names are their own";

    TVynSchedule* christmas = AsSchedule(db.FindEntity(VYN_CLASS_SCHEDULE, 7));
    ASSERT_NE(christmas, nullptr);
    EXPECT_STREQ(christmas->Name(), "Kerst");
    EXPECT_EQ(christmas->Start.date, (KovLibrary::T_Date{12, 24}));
    EXPECT_EQ(christmas->End.date, (KovLibrary::T_Date{12, 26}));
    TVynSchedule* unnumbered = AsSchedule(db.FindEntity(VYN_CLASS_SCHEDULE, 1));
    ASSERT_NE(unnumbered, nullptr) << "without an id the list gives the lowest free number";
    EXPECT_EQ(unnumbered->Start.date, (KovLibrary::T_Date{1, 1}));
    EXPECT_NE(db.FindEntity(VYN_CLASS_SCHEDULE, 9), nullptr) << "a period without children";
    EXPECT_EQ(taken->Start.date, (KovLibrary::T_Date{6, 1})) << "a taken number leaves its schedule alone";
    // Number 5 is missing: the period with the taken number is dropped, and the existing schedule
    // is not connected in its place.
    EXPECT_EQ(TargetNumbers(holiday, VYN_CLASS_SCHEDULE), (std::vector<std::uint32_t>{1, 7, 9}));
    // The connection can be followed from the period back to its holiday schedule as well.
    EXPECT_EQ(TargetNumbers(christmas, VYN_CLASS_HOLIDAY_SCHEDULE), (std::vector<std::uint32_t>{1}));
    // Schedules 1, 5, 7 and 9; the dropped period adds none.
    EXPECT_EQ(db.GetList(VYN_CLASS_SCHEDULE)->Size(), 4u);
}

TEST_F(Schedules, AnInlineScheduleOutsideAConfigurationOrBrokenOffLeavesNothing)
{
    // The count of live entities is taken before either block. The blocks are scopes of their own
    // so that everything made in them is destroyed before the final count.
    const auto before = TVynEntity::statics.instances();
    {
        // Stands alone, outside any TVynDB, so an inline schedule has no list to be added to.
        auto holiday = MakeEntity(VYN_CLASS_HOLIDAY_SCHEDULE);
        // The table is passed without a length; the row of zero and null values closes it.
        KovLibrary::_xmlFnc rows[] = {
            {XML_HOLIDAY_SCHEDULE, nullptr, nullptr, HolidayScheduleElementTable, false},
            {0, nullptr, nullptr, nullptr, false},
        };
        KovLibrary::T_XmlClient client{rows, XmlKeywords, XmlInstance(holiday.get())};
        KovLibrary::TXmlParser parser(&client);
        const std::string xml = "<HOLIDAY_SCHEDULE><SCHEDULE id=\"3\"><NAME>x</NAME></SCHEDULE>"
                                "<NAME>Los</NAME></HOLIDAY_SCHEDULE>";
        // The length goes in as an unsigned short, so this way of calling fits texts of up to
        // 65535 bytes.
        ASSERT_TRUE(parser.AnalyseData(xml.data(), static_cast<unsigned short>(xml.size())));
        EXPECT_STREQ(holiday->Name(), "Los");
        // Only the holiday schedule is alive: the nested schedule is already gone while its parent
        // still exists. The NAME after it still reaches the parent, so dropping the period does
        // not upset the rest of the parse.
        EXPECT_EQ(TVynEntity::statics.instances(), before + 1);
    }
    {
        TVynDB configuration;
        // Declared after the configuration it refers to, and therefore destroyed before it.
        EntityXmlDocument::TReader reader(configuration);
        // The text stops inside START_DATE. Read still returns true for such a partial text, so
        // its result does not tell whether the document was complete.
        ASSERT_TRUE(reader.Read("<CONFIGURATION><HOLIDAY_SCHEDULES><HOLIDAY_SCHEDULE id=\"1\">"
                                "<SCHEDULE id=\"3\"><NAME>half</NAME><START_DATE>01"));
        // A period whose end element has not been seen is not yet in the configuration, so no
        // half-filled schedule can be found there.
        EXPECT_EQ(configuration.FindEntity(VYN_CLASS_SCHEDULE, 3), nullptr);
    }
    EXPECT_EQ(TVynEntity::statics.instances(), before);
}

TEST_F(Schedules, EqualityAndAssignmentCoverEveryField)
{
    // Each row changes one field to a value other than its default, so a row points to the field
    // that is missed. The times of a plain schedule are compared and copied too, even though they
    // are neither written nor reported.
    ExpectChangesComparedAndCopied({
        {VYN_CLASS_SCHEDULE, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_SCHEDULE, [](TVynEntity* e) { AsSchedule(e)->Start.date.day = 2; }},
        {VYN_CLASS_SCHEDULE, [](TVynEntity* e) { AsSchedule(e)->Start.time.minute = 2; }},
        {VYN_CLASS_SCHEDULE, [](TVynEntity* e) { AsSchedule(e)->End.date.month = 2; }},
        {VYN_CLASS_SCHEDULE, [](TVynEntity* e) { AsSchedule(e)->End.time.hour = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { e->SetName("Anders"); }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->Start.date.month = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->Start.time.hour = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->End.date.day = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->End.time.minute = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->Recurrence = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->HolidaySchedule = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->TaskStart = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->TaskEnd = 2; }},
        {VYN_CLASS_DUTY_SCHEDULE, [](TVynEntity* e) { AsDuty(e)->Temporary = true; }},
        {VYN_CLASS_HOLIDAY_SCHEDULE, [](TVynEntity* e) { e->SetName("Anders"); }},
    });
    auto schedule = MakeEntity(VYN_CLASS_SCHEDULE);
    auto duty = MakeEntity(VYN_CLASS_DUTY_SCHEDULE);
    // Both classes have a start and an end, but the class itself must match: comparing gives false
    // and assigning is refused.
    EXPECT_FALSE(schedule->IsEqual(duty.get()));
    EXPECT_FALSE(duty->Assign(schedule.get()));
}

TEST_F(Schedules, AConfigurationOfSchedulesReadsBackEqual)
{
    for (std::uint32_t n : {1, 2})
        AddEntity(db, VYN_CLASS_AREA, n)->Connections()->GetOrCreateList(VYN_CLASS_PAC);
    for (std::uint32_t n : {1, 2, 3})
    {
        auto* schedule = AsSchedule(AddEntity(db, VYN_CLASS_SCHEDULE, n));
        // The starts are 01-01, 02-01 and 03-01, the ends the 28th of the following month, so no
        // two schedules are alike. The casts are needed because braces do not allow narrowing to a
        // byte.
        schedule->Start.date = {static_cast<std::uint8_t>(n), 1};
        schedule->End.date = {static_cast<std::uint8_t>(n + 1), 28};
    }
    for (std::uint32_t n : {1, 2})
    {
        TVynEntity* holiday = AddEntity(db, VYN_CLASS_HOLIDAY_SCHEDULE, n);
        // The &, < and > in these names have a meaning in XML, so they come back intact only if
        // writing escapes them and reading undoes it.
        holiday->SetName(n == 1 ? "Zomer & winter" : "<leeg>");
        // Holiday schedule 2 keeps this list empty, while number 1 gets schedules 1 and 3.
        // Schedule 2 belongs to no holiday schedule at all.
        holiday->Connections()->GetOrCreateList(VYN_CLASS_SCHEDULE);
    }
    db.FindEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 1)->Connect(db.FindEntity(VYN_CLASS_SCHEDULE, 1));
    db.FindEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 1)->Connect(db.FindEntity(VYN_CLASS_SCHEDULE, 3));
    for (std::uint32_t n : {1, 2})
    {
        auto* duty = AsDuty(AddEntity(db, VYN_CLASS_DUTY_SCHEDULE, n));
        duty->Connections()->GetOrCreateList(VYN_CLASS_AREA);
        duty->Start = {{2, 3}, {8, 15}};
        duty->End = {{10, 30}, {17, 45}};
        // 0x1F * 1 = 31 and 0x1F * 2 = 62; both fit in a byte, so nothing is lost on reading back.
        duty->Recurrence = static_cast<std::uint8_t>(0x1F * n);
        // Start 9 for the first schedule gives a derived AUTO_ARM of 3, start 1 for the second
        // gives 0; the end task 4 gives AUTO_DISARM 4 for both.
        duty->TaskStart = n == 1 ? 9 : 1;
        duty->TaskEnd = 4;
        duty->HolidaySchedule = 1;
        duty->Temporary = n == 2;
    }
    db.FindEntity(VYN_CLASS_DUTY_SCHEDULE, 2)->Connect(db.FindEntity(VYN_CLASS_AREA, 2));
    // The fragment belongs to duty schedule 1. On reading, AUTO_ARM 3 sets the start task to 9 and
    // TASK_START then sets the same 9, so the derived elements and the tasks agree.
    ExpectRoundTrip(db, "<AUTO_ARM>3</AUTO_ARM><AUTO_DISARM>4</AUTO_DISARM><TASK_START>9</TASK_START>");
}
