// The row forms and flags of the field tables, on a record of the test's own: what each row
// takes part in, and how hexadecimal and conditional rows are written and reported.
#include "winvyn/model/kinds/KindFields.h"

#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each field stands for one row form or flag. The defaults differ from what the tests store, and
// values such as 0x12AB, 03-15 and 07:05 make zero padding visible in a report. The member newer
// has no row: it just steers the condition of the Account row.
struct TRecord : public virtual TVynData
{
    std::uint8_t Plain{1};
    std::uint8_t Wired{2};
    std::uint8_t Cached{3};
    std::uint8_t Shown{4};
    std::uint32_t Account{0x12AB};
    bool Flag{false};
    KovLibrary::T_ScheduleDate Start{{3, 15}, {7, 5}};
    std::uint8_t Pair[2]{5, 6};
    bool newer{false};
};

// Compare function of the custom row. The copy test also calls it directly, since Pair has no
// plain row.
bool SamePair(const TRecord& a, const TRecord& b)
{
    return a.Pair[0] == b.Pair[0] && a.Pair[1] == b.Pair[1];
}

void CopyPair(TRecord& to, const TRecord& from)
{
    to.Pair[0] = from.Pair[0];
    to.Pair[1] = from.Pair[1];
}

using T_Field = T_KindField<TRecord>;
using TFields = std::span<const T_Field>;

// Each row but the last has a mask bit of its own, so a test can select one row by number. The
// order matters too: fields[5] must stay the Flag row. Date and time are two rows over the one
// member Start, told apart by the bool.
constexpr T_Field fields[] = {
    {XML_EXIT_TIME, 1, &TRecord::Plain},
    {XML_TERMINAL_NR, 2, &TRecord::Wired, FIELD_ALL | FIELD_NOT_COMPARED},
    {XML_MODE, 4, &TRecord::Cached, FIELD_ALL | FIELD_NOT_COPIED},
    {XML_TYPE, 8, &TRecord::Shown, FIELD_ALL | FIELD_NOT_REPORTED},
    {XML_ACCOUNT, 16, &TRecord::Account, FIELD_ALL | FIELD_HEX, [](const TRecord& r) { return r.newer; }},
    {XML_SENSITIVITY, 32, &TRecord::Flag},
    {XML_START_DATE, 64, T_ScheduleDateField<TRecord>{&TRecord::Start, false}},
    {XML_START_TIME, 128, T_ScheduleDateField<TRecord>{&TRecord::Start, true}},
    {XML_NONE, 0, T_CustomField<TRecord>{nullptr, nullptr, SamePair, CopyPair}},
};

// Keyed by the same mask bits as the rows above; the null text ends the list.
constinit const T_KeyedText labels[] = {
    {1, "Plain"}, {2, "Wired"}, {4, "Cached"}, {8, "Shown"}, {16, "Account"},
    {32, "Flag"}, {64, "Date"}, {128, "Time"}, {0, nullptr},
};

constinit const KovLibrary::_xmlFnc noRows[] = {{0, nullptr, nullptr, nullptr, false}};

// Returns what the rows selected by mask write. The writer is static and shared by all calls, so
// each call has to pair Enter with Leave.
std::string Written(const TRecord& record, std::int32_t mask)
{
    static TVynClassParser writer{noRows};
    writer.Enter();
    KovLibrary::TBuffer buffer;
    WriteFields(writer.Parser(), &buffer, mask, record, TFields(fields));
    writer.Leave();
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}
} // namespace

// Changes one field in b, compares, then copies b to a. The comparison comes first because the
// copy may remove the difference.
TEST(KindFieldForms, EachRowTakesPartInWhatItsFlagsLeaveIt)
{
    struct T_Case
    {
        const char* what;
        void (*change)(TRecord&);
        bool compared;
        bool copied;
    };
    // Account is compared and copied although newer is false, so the row's condition has no say in
    // either.
    const T_Case cases[] = {
        {"plain", [](TRecord& r) { r.Plain = 9; }, true, true},
        {"not compared", [](TRecord& r) { r.Wired = 9; }, false, true},
        {"not copied", [](TRecord& r) { r.Cached = 9; }, true, false},
        {"not reported", [](TRecord& r) { r.Shown = 9; }, true, true},
        {"hexadecimal", [](TRecord& r) { r.Account = 9; }, true, true},
        {"bool", [](TRecord& r) { r.Flag = true; }, true, true},
        {"date", [](TRecord& r) { r.Start.date.day = 9; }, true, true},
        {"time", [](TRecord& r) { r.Start.time.minute = 9; }, true, true},
        {"own compare and copy", [](TRecord& r) { r.Pair[1] = 9; }, true, true},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRecord a;
        TRecord b;
        c.change(b);
        EXPECT_EQ(SameFields(a, b, TFields(fields)), !c.compared);
        CopyFields(a, b, TFields(fields));
        // Compares the members directly, because SameFields ignores Wired and couldn't show
        // whether it was copied.
        EXPECT_EQ(a.Plain == b.Plain && a.Wired == b.Wired && a.Cached == b.Cached && a.Shown == b.Shown &&
                      a.Account == b.Account && a.Flag == b.Flag && a.Start.date == b.Start.date &&
                      a.Start.time == b.Start.time && SamePair(a, b),
                  c.copied);
    }
}

// Storing 2 gives true and reads back as 1, so the original number isn't kept.
TEST(KindFieldForms, AnyNumberButZeroReadsAsTrue)
{
    TRecord record;
    fields[5].Store(record, 2);
    EXPECT_TRUE(record.Flag);
    EXPECT_EQ(fields[5].Value(record), 1u);
    fields[5].Store(record, 0);
    EXPECT_FALSE(record.Flag);
}

TEST(KindFieldForms, ReportSkipsTheUnreportedAndGivesHexadecimalWithSixDigits)
{
    TRecord record;
    std::string text;
    // A mask of -1 has all bits set and selects each labelled row. Account appears even though its
    // condition is false here.
    PrintFields(text, -1, labels, record, TFields(fields));
    EXPECT_EQ(text.find("Shown"), std::string::npos) << text;
    EXPECT_NE(text.find("Wired"), std::string::npos) << text;
    EXPECT_NE(text.find("= 0012AB"), std::string::npos) << text;
    EXPECT_NE(text.find("= 03-15"), std::string::npos) << text;
    EXPECT_NE(text.find("= 07:05"), std::string::npos) << text;
}

TEST(KindFieldForms, ConditionalRowIsWrittenOnlyWhenItsConditionHolds)
{
    TRecord record;
    EXPECT_EQ(Written(record, 16), "");
    EXPECT_EQ(Written(record, 1), "<EXIT_TIME>1</EXIT_TIME>");
    record.newer = true;
    // Written hexadecimal has no leading zeros, unlike the six digits in a report.
    EXPECT_EQ(Written(record, 16), "<ACCOUNT>12AB</ACCOUNT>");
}
