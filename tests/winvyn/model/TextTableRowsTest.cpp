/*
 * Compares the program's text tables with a listing in a fixture file, then tries the functions
 * that search, walk and copy them. ReadLines loads the file once, Rows turns a table's line into
 * keys and optional texts, and ExpectTable or ExpectText sets these against the arrays. Rows
 * searches with a regex and skips what does not match, so TRowsLineScan separately checks that a
 * line holds nothing but rows. The last tests go through a fake shell and location, because some
 * names depend on the open location.
 */
#include "ModelFakes.h"
#include "winvyn/model/TextTables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// The tables as the program's documentation lists them, one table a line: "Name: key "text";
// key "text"; ...", with "(none)" for a row without text. The file is UTF-8; the tables hold
// code-page-1252 bytes.
struct TRow
{
    std::int32_t key;
    // Without a value the table must hold a null pointer, which is not the same as an empty text.
    std::optional<std::string> text;
};

// Folds the two-byte sequences led by C2 or C3, which cover U+0080 to U+00FF, into one byte. C3 A9
// becomes (3 << 6) | 0x29 = 0xE9. Other bytes are copied unchanged, and so is a lead byte at the
// very end, where no second byte follows.
std::string ToCp1252(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        // char may be signed, and then a byte such as 0xC3 would be negative and fail the range
        // test.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size())
        {
            // The increment inside the expression uses up the second byte, so the loop goes on
            // after the pair.
            out.push_back(
                static_cast<char>((c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string Unescape(const std::string& quoted)
{
    std::string out;
    // Starts at 1 and stops before the last character, which leaves out the surrounding quotes.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i)
    {
        // The bound keeps the closing quote from being taken as an escaped character.
        if (quoted[i] == '\\' && i + 2 < quoted.size())
        {
            const char c = quoted[++i];
            // Only r and n have a meaning of their own; any other escaped character, such as a
            // quote or a backslash, stands for itself.
            out.push_back(c == 'r' ? '\r' : c == 'n' ? '\n' : c);
            continue;
        }
        out.push_back(quoted[i]);
    }
    return ToCp1252(out);
}

// A file that cannot be opened gives an empty map and no error here; Rows then throws from at(),
// and LinesHoldRowsAlone fails on the empty map.
std::map<std::string, std::string> ReadLines()
{
    std::ifstream file(std::string(KOV_TEST_DATA_DIR) + "/fixtures/TextTableRows.txt");
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(file, line))
    {
        // The first colon with a space ends the name, so later ones stay part of the texts. A line
        // without one is skipped, and a name that comes twice keeps its last line.
        const auto colon = line.find(": ");
        if (colon != std::string::npos)
            lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

// The file is read at the first call and the map then lives until the program ends, so references
// and regex iterators into its strings stay valid.
const std::map<std::string, std::string>& Lines()
{
    static const std::map<std::string, std::string> lines = ReadLines();
    return lines;
}

std::vector<TRow> Rows(const std::string& name)
{
    // Within quotes a backslash takes the next character with it, so an escaped quote does not end
    // the text. The other form is a word in parentheses.
    static const std::regex entry(R"re((0x[0-9a-fA-F]+|\d+) ("(?:[^"\\]|\\.)*"|\([^)]*\)))re");
    std::vector<TRow> rows;
    const std::string& line = Lines().at(name);
    for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator(); ++it)
    {
        const std::string text = (*it)[2];
        // Base 0 lets the prefix choose the number system: 0x1F gives 31, and a decimal key
        // written with a leading zero would be read as octal.
        TRow row{static_cast<std::int32_t>(std::stol((*it)[1], nullptr, 0)), std::nullopt};
        // Of the words in parentheses only this one gives a text; others, such as "(none)", leave
        // the row without one.
        if (text == "(empty)")
            row.text = "";
        else if (text.front() == '"')
            row.text = Unescape(text);
        rows.push_back(row);
    }
    return rows;
}

void ExpectText(const char* actual, const std::optional<std::string>& expected)
{
    if (expected)
    {
        // Leaves this function before a std::string is built from a null pointer. The caller
        // carries on with its next row.
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(std::string(actual), *expected);
    }
    else
    {
        EXPECT_EQ(actual, nullptr);
    }
}

// Row for row in the listed order, then the end row.
void ExpectTable(const T_KeyedText* table, const std::vector<TRow>& rows, T_KeyedText end)
{
    // An empty list would otherwise compare nothing but the end row.
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "row " << i << " key " << rows[i].key);
        EXPECT_EQ(table[i].key, rows[i].key);
        ExpectText(table[i].text, rows[i].text);
    }
    // The end row must come directly after the listed rows, so a row too many in the table fails
    // here.
    EXPECT_EQ(table[rows.size()].key, end.key);
    EXPECT_EQ(table[rows.size()].text, end.text);
}
} // namespace

TEST(TextTableRows, KeyedTablesAsListed)
{
    const struct
    {
        const char* name;
        const T_KeyedText* table;
    } tables[] = {
        {"ConfigFormTexts", ConfigFormTexts},
        {"ConnectFormTexts", ConnectFormTexts},
        {"CustomerGroupTexts", CustomerGroupTexts},
        {"DeviceTypeFormTexts", DeviceTypeFormTexts},
        {"DifferenceFormTexts", DifferenceFormTexts},
        {"DifferenceViewTexts", DifferenceViewTexts},
        {"InputFormTexts", InputFormTexts},
        {"LoginFormTexts", LoginFormTexts},
        {"PasswordFormTexts", PasswordFormTexts},
        {"ScheduleFormTexts", ScheduleFormTexts},
        {"SystemFormTexts", SystemFormTexts},
        {"UserInfoFormTexts", UserInfoFormTexts},
        {"CardFormTexts", CardFormTexts},
        {"KeyfobFormTexts", KeyfobFormTexts},
        {"UserGroupFormTexts", UserGroupFormTexts},
        {"ProgramRightsTexts", ProgramRightsTexts},
    };
    for (const auto& t : tables)
    {
        SCOPED_TRACE(t.name);
        ExpectTable(t.table, Rows(t.name), {0, nullptr});
    }
}

TEST(TextTableRows, MainTableSortedByKeyWithoutKey47)
{
    std::vector<TRow> rows = Rows("MainTexts");
    ASSERT_EQ(rows.size(), 117u);
    // The listing has another order than the table, which is sorted by key.
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.key < b.key; });
    ExpectTable(MainTexts, rows, {0, nullptr});
    for (const TRow& row : rows)
        ExpectText(FindText(MainTexts, row.key), row.text);
    EXPECT_EQ(FindText(MainTexts, 47), nullptr);
    // Key 47 is a gap inside the table and 119 has no row either; both must give null and not the
    // text of a neighbour.
    EXPECT_EQ(FindText(MainTexts, 119), nullptr);
    EXPECT_STREQ(FindText(MainTexts, 66), "Kan database niet aanmaken!");
}

TEST(TextTableRows, EventAndPacTables)
{
    const std::vector<TRow> setA = Rows("EventNamesSetA");
    ASSERT_EQ(setA.size(), 128u);
    // The event tables end with key -1, where the other tables compared here end with 0.
    ExpectTable(EventNamesSetA, setA, {-1, nullptr});

    // The other panels' rows are the first 80 of the newer panels' but for their own.
    std::vector<TRow> other(setA.begin(), setA.begin() + 80);
    // The listing holds only the rows that differ. Their key is used as the position among the 80
    // copied rows, and at() throws if it lies beyond them.
    for (const TRow& change : Rows("EventNamesOther"))
        other.at(static_cast<std::size_t>(change.key)).text = change.text;
    ExpectTable(EventNamesOther, other, {-1, nullptr});

    // In storage all three PAC tables close with {0, null}, although lookups in the last two take
    // key 9 as the end.
    ExpectTable(PacConnectionTypes, Rows("PacConnectionTypes"), {0, nullptr});
    ExpectTable(PacConnectionTypesSetA, Rows("PacConnectionTypesSetA"), {0, nullptr});
    ExpectTable(PacConnectionTypesRange2, Rows("PacConnectionTypesRange2"), {0, nullptr});
}

TEST(TextTableRows, IndexedAndKindNameArrays)
{
    const std::vector<TRow> indexed = Rows("IndexedTexts");
    ASSERT_EQ(indexed.size(), indexedTextCount);
    for (unsigned i = 0; i < indexedTextCount; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(indexed[i].key, static_cast<std::int32_t>(i));
        ExpectText(IndexedTexts[i], indexed[i].text);
    }

    const std::vector<TRow> kinds = Rows("KindNames");
    const std::vector<TRow> plurals = Rows("KindNamesPlural");
    ASSERT_EQ(kinds.size(), 40u);
    ASSERT_EQ(plurals.size(), 39u);
    for (const TRow& kind : kinds)
    {
        SCOPED_TRACE(kind.key);
        // ClassNames joins several lists in one array, and the key is the offset within its part.
        // Kinds start at 0, plurals at 40 and the two trouble lists at 80 and 121.
        ExpectText(ClassNames[kind.key], kind.text);
    }
    // The plural of kind k is at 40 + k.
    for (const TRow& plural : plurals)
    {
        SCOPED_TRACE(40 + plural.key);
        ExpectText(ClassNames[40 + plural.key], plural.text);
    }
    // Kind 0 has no plural, so the first place of the plural part stays null.
    EXPECT_EQ(ClassNames[40], nullptr);

    const std::vector<TRow> troublesA = Rows("TroubleNamesSetA");
    const std::vector<TRow> troubles = Rows("TroubleNamesOther");
    ASSERT_EQ(troublesA.size(), troubleCountSetA);
    ASSERT_EQ(troubles.size(), troubleCountOther);
    for (const TRow& row : troublesA)
        ExpectText(ClassNames[80 + row.key], row.text);
    // The trouble names of set A run to number 40 and so to place 120, which puts the start of
    // this list at 121. It runs to number 38, place 159, and the null at 160 closes the array.
    for (const TRow& row : troubles)
        ExpectText(ClassNames[121 + row.key], row.text);
    EXPECT_EQ(ClassNames[160], nullptr);
}

TEST(TextTableRows, MainWindowCaptions)
{
    // Captions have a name in backticks where other tables have a number, so Rows cannot read
    // them.
    static const std::regex entry(R"re(`(\w+)` "((?:[^"\\]|\\.)*)")re");
    const std::string& line = Lines().at("MainFormCaptions");
    std::size_t row = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator();
         ++it, ++row)
    {
        // Stops when the listing is longer than the array, before the null name is used or the
        // array is left.
        ASSERT_NE(MainFormCaptions[row].name, nullptr);
        EXPECT_STREQ(MainFormCaptions[row].name, std::string((*it)[1]).c_str());
        EXPECT_STREQ(MainFormCaptions[row].text, std::string((*it)[2]).c_str());
    }
    EXPECT_EQ(row, 13u);
    EXPECT_EQ(MainFormCaptions[row].name, nullptr);
}

// Every line is its table's rows and nothing else: a word after the last row would be passed
// over by the readers above unseen.
namespace
{
// A scan rather than a regex: std::regex backtracks one stack frame per character of a quoted text
// and overflows the stack on the longer lines.
class TRowsLineScan
{
public:
    // Keeps a view and no copy, so the text must outlive the scan. The position is not reset,
    // which makes an object good for one call of Matches.
    explicit TRowsLineScan(std::string_view text) : text_(text) {}

    // name ": " row ("; " row)*, a row being key " " value.
    bool Matches()
    {
        // Name, colon and space must come before the first row.
        if (!Word() || !Literal(": "))
            return false;
        do
        {
            if (!Key() || !Literal(" ") || !Value())
                return false;
            if (AtEnd())
                return true;
        } while (Literal("; ") && !AtEnd());
        return AtEnd();
    }

private:
    bool AtEnd() const { return pos_ == text_.size(); }

    // Moves on only when the literal matches, so a caller can try one form after another from the
    // same place.
    bool Literal(std::string_view literal)
    {
        if (text_.substr(pos_, literal.size()) != literal)
            return false;
        pos_ += literal.size();
        return true;
    }

    // Takes as many accepted characters as it can and fails if there are none. The cast matters
    // because the ctype functions are undefined for negative values.
    template <typename F> bool Some(F accepts)
    {
        const std::size_t start = pos_;
        while (!AtEnd() && accepts(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        return pos_ > start;
    }

    bool Word()
    {
        return Some([](unsigned char c) { return std::isalnum(c) || c == '_'; });
    }

    // 0x<hex> | <decimal> | `word`
    bool Key()
    {
        // Tried before the decimal form, which would take the 0 and stop at the x. Once the prefix
        // is used up there is no way back, so "0x" without digits fails.
        if (Literal("0x"))
            return Some([](unsigned char c) { return std::isxdigit(c) != 0; });
        if (Literal("`"))
            return Word() && Literal("`");
        return Some([](unsigned char c) { return std::isdigit(c) != 0; });
    }

    // "text with \\ escapes" | (lowercase)
    bool Value()
    {
        // Accepts lowercase letters only, so (none) passes and (None) does not.
        if (Literal("("))
            return Some([](unsigned char c) { return c >= 'a' && c <= 'z'; }) && Literal(")");
        if (!Literal("\""))
            return false;
        while (!AtEnd() && text_[pos_] != '"')
        {
            // Steps onto the escaped character, and the line below steps over it. For "a\" the
            // last quote is skipped in this way and the closing one is then missing. A backslash
            // at the very end has to stop here, or the position would pass the end of the text.
            if (text_[pos_] == '\\' && ++pos_ == text_.size())
                return false;
            ++pos_;
        }
        return Literal("\"");
    }

    std::string_view text_;
    // Stays between 0 and the length of the text; substr in Literal would throw beyond that.
    std::size_t pos_ = 0;
};
} // namespace

// The scan itself: rows pass, and a stray word, a broken key or an open quote does not.
TEST(TextTableRows, TheLineScanTellsRowsFromStrayText)
{
    struct TCase
    {
        const char* line;
        bool rows;
    };
    // The second case shows both that a separator inside quotes is text and that one may close the
    // line.
    for (const auto& [line, rows] : {
             TCase{R"(Name: 1 "a"; 0x1F "b \"c\""; `Key` (none))", true},
             TCase{R"(Name: 12 "x; y"; )", true},
             TCase{R"(Name: 1 "a" word)", false},
             TCase{R"(Name: 1 "a"; word)", false},
             TCase{R"(Name: 0x "a")", false},
             TCase{R"(Name: 1 "open)", false},
             TCase{R"(Name: 1 "a\")", false},
             TCase{R"(Name: 1 (None))", false},
             TCase{R"(Name 1 "a")", false},
         })
        EXPECT_EQ(TRowsLineScan(line).Matches(), rows) << line;
}

TEST(TextTableRows, LinesHoldRowsAlone)
{
    // Without this an unread file would pass, as the loop would have no line to try.
    ASSERT_FALSE(Lines().empty());
    for (const auto& [name, rows] : Lines())
        EXPECT_TRUE(TRowsLineScan(name + ": " + rows).Matches()) << name;
}

TEST(TextTableLookups, IndexAndWalks)
{
    EXPECT_EQ(FindTextIndex(MainTexts, 1), 0);
    // Key 48 is at 46 and not 47, because positions count from 0 and key 47 is left out.
    EXPECT_EQ(FindTextIndex(MainTexts, 48), 46);
    EXPECT_EQ(FindTextIndex(MainTexts, 47), -1);
    EXPECT_EQ(FindTextIndex(PacConnectionTypesSetA, 128, pacTableEndSetA), 5);
    // Asking for the end key itself counts as not found.
    EXPECT_EQ(FindTextIndex(PacConnectionTypesSetA, 9, pacTableEndSetA), -1);

    // A walk over a PAC table ends with its "Niet gebruikt" row and never reaches the next table.
    struct TWalk
    {
        const T_KeyedText* table;
        std::int32_t end;
        int count;
    };
    for (const auto& [table, end, count] :
         {TWalk{PacConnectionTypes, pacTableEndOther, 8}, TWalk{PacConnectionTypesSetA, pacTableEndSetA, 11},
          TWalk{PacConnectionTypesRange2, pacTableEndSetA, 10}})
    {
        // A start value that fits no table shows that FirstTableText sets the position itself.
        std::uint16_t position = 99;
        std::vector<std::string> texts;
        for (const char* text = FirstTableText(table, position, end); text;
             text = NextTableText(table, position, end))
            texts.emplace_back(text);
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(texts.back(), "Niet gebruikt");
        // Asking again after the end must keep giving null.
        EXPECT_EQ(NextTableText(table, position, end), nullptr);
    }

    // Rows without text are stepped over, in front too.
    constexpr T_KeyedText gaps[] = {{1, nullptr}, {2, "Twee"}, {4, nullptr}, {8, "Acht"}, {0, nullptr}};
    std::uint16_t position = 0;
    EXPECT_STREQ(FirstTableText(gaps, position), "Twee");
    EXPECT_EQ(position, 1);
    EXPECT_STREQ(NextTableText(gaps, position), "Acht");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(NextTableText(gaps, position), nullptr); // the end row has no text
    EXPECT_EQ(NextTableText(gaps, position), nullptr);
}

TEST(TextTableLookups, FillStringsSkipsRowsWithoutTextAndKeepsTheirMaskOut)
{
    constexpr T_KeyedText options[] = {{0x2, "Reset"},          {0x4, nullptr},     {0x10, "Sirene"},
                                       {0x800, nullptr},        {0x1000, "Zoemer"}, {0, nullptr},
                                       {0x2000, "na het einde"}};
    TStrings strings;
    strings.AddObject("oud", 77);
    std::uint32_t mask = 0xFFFF;
    FillStringsFromTable(options, strings, &mask);
    // The old string is gone and three rows with text remain. Their keys make the mask, 0x2 + 0x10
    // + 0x1000 = 0x1012, replacing the 0xFFFF it held; 0x4 and 0x800 have no text and add nothing.
    // The row behind {0, null} is not reached.
    ASSERT_EQ(strings.Count(), 3);
    EXPECT_EQ(strings.Strings(1), "Sirene");
    EXPECT_EQ(strings.Objects(2), 0x1000);
    EXPECT_EQ(mask, 0x1012u);
    EXPECT_EQ(IndexOfKeyObject(strings, 0x10), 1);
    EXPECT_EQ(IndexOfKeyObject(strings, 0x4), -1);

    // A row {-1, null} ends a table whose end key is another.
    constexpr T_KeyedText withZero[] = {{0, "Uit"}, {1, "Aan"}, {-1, nullptr}};
    // The mask may be null when the caller does not want it.
    FillStringsFromTable(withZero, strings, nullptr, 255);
    EXPECT_EQ(strings.Count(), 2);

    FillStringsFromTable(ProgramRightsTexts, strings, &mask);
    EXPECT_EQ(strings.Count(), 11);
    // The eleven rights use the lowest eleven bits, and 2^11 - 1 = 0x7FF.
    EXPECT_EQ(mask, 0x7FFu);
}

TEST(TextTableLookups, NamesFollowTheOpenLocation)
{
    TFakeShell shell;
    // No location is open yet, and the two functions spell their answer with a different first
    // letter.
    EXPECT_STREQ(EventName(5), "Onbekende locatie");
    EXPECT_STREQ(TroubleName(5), "onbekende locatie");
    EXPECT_EQ(PacConnectionTypeTexts(), PacConnectionTypes);

    TFakeLocation location;
    shell.location = &location;
    struct TCase
    {
        std::int16_t product;
        std::uint32_t range;
        int number;
        const char* event;
        const char* trouble;
        const T_KeyedText* pacs;
    };
    // Product 55 takes the set A tables and 22 the others; version range 2 changes the PAC table
    // for 55 but not for 22. The numbers lie on both sides of the list ends: events stop at 127 or
    // 79 and troubles at 40 or 38. Event 79 is listed with an empty text, which differs from
    // unknown, and -1 must not bring up the end row.
    const TCase cases[] = {
        {55, 2, 100, "MOBITEX IN COVERAGE", "???", PacConnectionTypesRange2},
        {22, 2, 100, "UNKNOWN EVENT", "???", PacConnectionTypes},
        {55, 1, 41, "LOG IN", "???", PacConnectionTypesSetA},
        {22, 1, 39, "BUITEN GEBRUIK", "???", PacConnectionTypes},
        {55, 1, 40, "IN GEBRUIK", "SENSOR VUIL", PacConnectionTypesSetA},
        {22, 1, 38, "UITGANG RESET", "GPRS SIM PIN CODE", PacConnectionTypes},
        {55, 1, 12, "OVB. HERSTEL", "MEDISCH ALARM", PacConnectionTypesSetA},
        {22, 1, 12, "OVERBRUGGING WISSEN", "MEDISCH ALARM", PacConnectionTypes},
        {22, 1, 5, "ZONE ALARM", "ACCU STORING", PacConnectionTypes},
        {55, 1, 5, "ZONE ALARM", "ACCU SPAN. LAAG", PacConnectionTypesSetA},
        {22, 1, 79, "", "???", PacConnectionTypes},
        {22, 1, 80, "UNKNOWN EVENT", "???", PacConnectionTypes},
        {55, 1, 127, "THERMOCO. RESTORE", "???", PacConnectionTypesSetA},
        {55, 1, 128, "UNKNOWN EVENT", "???", PacConnectionTypesSetA},
        {55, 1, -1, "UNKNOWN EVENT", "???", PacConnectionTypesSetA},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.product << " range " << c.range << " number " << c.number);
        // The same location object changes between cases, so the functions must read it at each
        // call.
        location.productCode = c.product;
        location.versionRange = c.range;
        EXPECT_STREQ(EventName(c.number), c.event);
        EXPECT_STREQ(TroubleName(c.number), c.trouble);
        EXPECT_EQ(PacConnectionTypeTexts(), c.pacs);
        EXPECT_EQ(PacConnectionTypeEndKey(), c.pacs == PacConnectionTypes ? 0 : 9);
    }
}

TEST(TextTableLookups, EveryTableEndsWithinItsRows)
{
    const struct
    {
        const T_KeyedText* table;
        std::int32_t endKey;
    } tables[] = {
        {MainTexts, 0},
        {ConfigFormTexts, 0},
        {ConnectFormTexts, 0},
        {CustomerGroupTexts, 0},
        {DeviceTypeFormTexts, 0},
        {DifferenceFormTexts, 0},
        {DifferenceViewTexts, 0},
        {InputFormTexts, 0},
        {LoginFormTexts, 0},
        {PasswordFormTexts, 0},
        {ScheduleFormTexts, 0},
        {SystemFormTexts, 0},
        {UserInfoFormTexts, 0},
        {CardFormTexts, 0},
        {KeyfobFormTexts, 0},
        {UserGroupFormTexts, 0},
        {ProgramRightsTexts, 0},
        {EventNamesSetA, -1},
        {EventNamesOther, -1},
        {PacConnectionTypes, 0},
        {PacConnectionTypesSetA, 9},
        {PacConnectionTypesRange2, 9},
    };
    for (const auto& t : tables)
    {
        unsigned row = 0;
        // The row limit is tested first, so a table that lacks its end key stops the loop at the
        // limit and fails the check below.
        while (row < maxKeyedTextRows && t.table[row].key != t.endKey)
            ++row;
        EXPECT_LT(row, maxKeyedTextRows);
        // A key that no table holds stops at the end row: the end row's text comes back.
        EXPECT_EQ(FindText(t.table, 0x7654321, t.endKey), t.table[row].text);
    }
}
