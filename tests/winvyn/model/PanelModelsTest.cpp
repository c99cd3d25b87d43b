/*
 * Compares the model table, the limits per family and the capability sets with copies of the
 * documented tables, kept here as raw text. Lines and Split cut that text into cells, and
 * ExpectedSets expands its code ranges, so the table tests can walk text and program data in step.
 * Other tests work out from the same cells what the lookups and MaxEntities must answer, and a few
 * fixed cases back them up. The forced model code is state shared by the whole process, which is
 * why tests set it only through TForcedModel.
 */
#include "winvyn/model/PanelModels.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The panel models as the product documentation lists them.
const char* const modelList = R"t(
| 0 | 0 | 0 | "invalid" | "-" |
| 1 | 10200 | 0 | "VYN_Auto" | "Auto" |
| 2 | 1800 | 110 | "VYN1800" | "VYN1800" |
| 3 | 1810 | 110 | "VYN1810" | "VYN1810" |
| 4 | 2630 | 44 | "VYN2630" | "VYN2630" |
| 5 | 2640 | 44 | "VYN2640" | "VYN2640" |
| 6 | 2650 | 44 | "VYN2650" | "VYN2650" |
| 7 | 2730 | 33 | "VYN2730" | "VYN2730" |
| 8 | 2740 | 33 | "VYN2740" | "VYN2740" |
| 9 | 2750 | 33 | "VYN2750" | "VYN2750" |
| 10 | 2830 | 22 | "VYN2830" | "VYN2830" |
| 11 | 2840 | 22 | "VYN2840" | "VYN2840" |
| 12 | 2850 | 22 | "VYN2850" | "VYN2850" |
| 13 | 9100 | 55 | "VYN9100" | "VYN9100" |
| 14 | 9110 | 55 | "VYN9110" | "VYN9110" |
| 15 | 9120 | 55 | "VYN9120" | "VYN9120" |
| 16 | 9130 | 55 | "VYN9130" | "VYN9130" |
| 17 | 9140 | 55 | "VYN9140" | "VYN9140" |
| 18 | 9150 | 55 | "VYN9150" | "VYN9150" |
| 19 | 9200 | 66 | "VYN9200" | "VYN9200" |
| 20 | 9210 | 66 | "VYN9210" | "VYN9210" |
| 21 | 9220 | 66 | "VYN9220" | "VYN9220" |
| 22 | 9230 | 66 | "VYN9230" | "VYN9230" |
| 23 | 9240 | 66 | "VYN9240" | "VYN9240" |
| 24 | 9250 | 66 | "VYN9250" | "VYN9250" |
| 25 | 9300 | 77 | "VYN9300" | "VYN9300" |
| 26 | 9310 | 77 | "VYN9310" | "VYN9310" |
| 27 | 9320 | 77 | "VYN9320" | "VYN9320" |
| 28 | 9330 | 77 | "VYN9330" | "VYN9330" |
| 29 | 9340 | 77 | "VYN9340" | "VYN9340" |
| 30 | 9350 | 77 | "VYN9350" | "VYN9350" |
| 31 | 9400 | 88 | "VYN9400" | "VYN9400" |
| 32 | 9410 | 88 | "VYN9410" | "VYN9410" |
| 33 | 9420 | 88 | "VYN9420" | "VYN9420" |
| 34 | 9430 | 88 | "VYN9430" | "VYN9430" |
| 35 | 9440 | 88 | "VYN9440" | "VYN9440" |
| 36 | 9450 | 88 | "VYN9450" | "VYN9450" |
| 37 | 9500 | 99 | "VYN9500" | "VYN9500" |
| 38 | 9510 | 99 | "VYN9510" | "VYN9510" |
| 39 | 9520 | 99 | "VYN9520" | "VYN9520" |
| 40 | 9530 | 99 | "VYN9530" | "VYN9530" |
| 41 | 9540 | 99 | "VYN9540" | "VYN9540" |
| 42 | 9550 | 99 | "VYN9550" | "VYN9550" |
| 43 | 9600 | 100 | "VYN9600" | "VYN9600" |
| 44 | 9610 | 100 | "VYN9610" | "VYN9610" |
| 45 | 9620 | 100 | "VYN9620" | "VYN9620" |
| 46 | 9630 | 100 | "VYN9630" | "VYN9630" |
| 47 | 9640 | 100 | "VYN9640" | "VYN9640" |
| 48 | 9650 | 100 | "VYN9650" | "VYN9650" |
| 49 | 5600 | 100 | "VYN5600" | "VYN5600" |
| 50 | 110 | 110 | "VYN16NX_A" | "VYN16NX-A" |
| 51 | 55 | 55 | "VYN32NX_B" | "VYN32NX-B" |
| 52 | 66 | 66 | "VYN64NX_B" | "VYN64NX-B" |
| 53 | 77 | 77 | "VYN128NX_B" | "VYN128NX-B" |
| 54 | 88 | 88 | "VYN256NX_B" | "VYN256NX-B" |
| 55 | 99 | 99 | "VYN512NX_B" | "VYN512NX-B" |
| 56 | 100 | 100 | "VYN1024NX_B" | "VYN1024NX-B" |
| 57 | 44 | 44 | "vyn_64" | "VYN-64" |
| 58 | 33 | 33 | "vyn_128" | "VYN-128" |
| 59 | 22 | 22 | "vyn_256" | "VYN-256" |
| 60 | 10 | 10 | "vyn_kel" | "VYN-KEL" |
| 61 | 55 | 55 | "vyn32" | "VYN32NX-B" |
| 62 | 66 | 66 | "vyn64" | "VYN64NX-B" |
| 63 | 77 | 77 | "vyn128" | "VYN128NX-B" |
| 64 | 88 | 88 | "vyn256" | "VYN256NX-B" |
| 65 | 99 | 99 | "vyn512" | "VYN512NX-B" |
| 66 | 100 | 100 | "vyn1024" | "VYN1024NX-B" |
| 67 | 10202 | 10202 | "VYNUnknown_32" | "VYN 32" |
| 68 | 10201 | 10201 | "VYNUnknown_32" | "VYN Tavro" |
| 69 | 0 | 0 | (null) | (null) |
)t";

// Entity limits per family: one column per family, "(absent)" where a family lists no limit.
const char* const limitsGrid = R"t(
| class | 10 | 22 | 10201 | 33 | 44 | 55 | 66 | 77 | 88 | 99 | 100 | 110 | 10202 | 0 |
|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|
| 21 | 1 | 1 | 1 | 1 | 1 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 |
| 13 | 4 | 4 | 4 | 4 | 4 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 |
| 1 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 |
| 2 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 |
| 3 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 32 | 32 | 64 | 64 | 4 | 16 | 16 |
| 4 | 128 | 128 | 128 | 128 | 128 | 256 | 256 | 512 | 1024 | 1024 | 1024 | 50 | 128 | 128 |
| 5 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 32 | 32 | 64 | 64 | 4 | 16 | 16 |
| 6 | 256 | 256 | 256 | 256 | 256 | 32 | 64 | 128 | 256 | 512 | 1024 | 16 | 256 | 32 |
| 7 | 256 | 256 | 256 | 256 | 256 | 32 | 64 | 128 | 256 | 512 | 1024 | 16 | 256 | 256 |
| 9 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 |
| 14 | 256 | 256 | 256 | 256 | 256 | 32 | 64 | 128 | 256 | 256 | 256 | 16 | 256 | 256 |
| 11 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 |
| 12 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 | 256 |
| 15 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 |
| 19 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 |
| 20 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | 32 |
| 26 | 0 | 0 | 0 | 0 | 0 | 256 | 256 | 512 | 1024 | 1024 | 1024 | 50 | -1 | 128 |
| 27 | 0 | 0 | 0 | 0 | 0 | 8 | 16 | 32 | 32 | 64 | 64 | 4 | 16 | 8 |
| 28 | 0 | 0 | 0 | 0 | 0 | 8 | 16 | 32 | 32 | 64 | 64 | 4 | -1 | 8 |
| 29 | -1 | -1 | -1 | -1 | -1 | 8 | 16 | 32 | 32 | 64 | 64 | 4 | -1 | 8 |
| 30 | -1 | -1 | -1 | -1 | -1 | 32 | 64 | 64 | 128 | 128 | 128 | 16 | -1 | 32 |
| 25 | 0 | 0 | 0 | 0 | 0 | 32 | 32 | 32 | 32 | 32 | 32 | 32 | -1 | 32 |
| 31 | 0 | 0 | 0 | 0 | 0 | 8 | 16 | 32 | 32 | 64 | 64 | (absent) | -1 | 8 |
| 37 | 0 | 0 | 0 | 0 | 0 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 8 |
)t";

// The capability sets; a-b stands for the codes from a to b in steps of ten.
const char* const capabilitySets = R"t(
| `ModelSetA` | 55, 66, 77, 88, 99, 100, 110, 1800, 1810, 5100-5150, 5200-5250, 5300-5350, 5400-5450, 5500-5550, 5600-5650, 9100-9150, 9200-9250, 9300-9350, 9400-9450, 9500-9550, 9600-9650, 10202 | 82 |
| `ModelSetB` | 5100-5150, 5200-5250, 5300-5350, 5400-5450, 5500-5550, 5600-5650, 10202 | 37 |
| `ModelSetC` | 9130-9150, 9230-9250, 9330-9350, 9430-9450, 9530-9550, 9630-9650, 10202 | 19 |
| `EthernetModels` | every member of `ModelSetA`, and 10, 22, 33, 44, 2640, 2650, 2740, 2750, 2840, 2850, 10201 | 93 |
| `GprsModels` | 10, 22, 33, 44, 55, 66, 77, 88, 99, 100, 110, 1810, 2650, 2750, 2850, 5600, 9110, 9120, 9140, 9150, 9210, 9220, 9310, 9320, 9410, 9420, 9510, 9520, 9610, 9620, 10201, 10202 | 32 |
| `SetTimeModels` | 1800, 1810, 2630-2650, 2730-2750, 2830-2850, 5600, 9100-9150, 9200-9250, 9300-9350, 9400-9450, 9500-9550, 9600-9650 (every four-digit code of the model table) | 48 |
| `DhcpServerModels` | 55, 66, 77, 88, 99, 100, 110, 1800, 1810, 5600, 9120, 9220, 9320, 9420, 9520, 9620, 10202 | 17 |
| `Ieee8021xModels` | 5600, 10202 | 2 |
)t";

// Cuts text at the separator and trims spaces, but not tabs, from both ends of a piece. Two
// separators in a row give an empty cell, while one at the very end gives none, because
// std::getline then finds nothing left to read. An empty text gives an empty list.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> cells;
    std::stringstream stream(text);
    for (std::string cell; std::getline(stream, cell, separator);)
    {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        // A cell of spaces alone has to be caught here: first would be npos, and substr throws for
        // a start beyond the end.
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

std::vector<std::string> Lines(const char* text)
{
    std::vector<std::string> lines;
    for (const std::string& line : Split(text, '\n'))
    {
        // Keeps table rows and drops the blank line that opens each raw string. The size test
        // comes first, so front() is not called on an empty line. Cutting off the outer bars
        // leaves "0 | 0 | 0 | ..." and so five cells for a model row, without an empty one in
        // front. The dashes under a grid header pass as a row too.
        if (line.size() > 2 && line.front() == '|')
            lines.push_back(line.substr(1, line.size() - 2));
    }
    return lines;
}

// Takes one character off each end without looking at it, so the cell must be quoted and not
// empty. "(null)" becomes an empty string, the same value the table test puts in place of a null
// pointer.
std::string Unquote(const std::string& cell)
{
    return cell == "(null)" ? "" : cell.substr(1, cell.size() - 2);
}

// Every capability set by name, expanded to its codes.
std::map<std::string, std::set<int>> ExpectedSets()
{
    std::map<std::string, std::set<int>> sets;
    for (const std::string& line : Lines(capabilitySets))
    {
        const std::vector<std::string> cells = Split(line, '|');
        const std::string name = cells[0].substr(1, cells[0].size() - 2);
        // Drops the note in parentheses behind the codes, so that only codes and ranges are left
        // to split at the commas.
        std::string members = std::regex_replace(cells[1], std::regex(R"( \([^)]*\))"), "");
        // The reference stays valid while later sets are added, because std::map does not move its
        // elements.
        std::set<int>& codes = sets[name];
        const std::string every = "every member of `ModelSetA`, and ";
        if (members.rfind(every, 0) == 0)
        {
            // Starts from a copy of the set named in the text, which must therefore stand on an
            // earlier line; at() throws if it does not.
            codes = sets.at("ModelSetA");
            members = members.substr(every.size());
        }
        for (const std::string& member : Split(members, ','))
        {
            // A member is one code or a range. For 5100-5150 the dash is at 4, giving first 5100
            // and last 5150, and the loop adds six codes. Without a dash, substr takes the whole
            // member and last equals first. A minus sign would be read as the dash, so codes here
            // cannot be negative.
            const auto dash = member.find('-');
            const int first = std::stoi(member.substr(0, dash));
            const int last = dash == std::string::npos ? first : std::stoi(member.substr(dash + 1));
            // With ends that are not a multiple of ten apart, the loop would step past last
            // without adding it.
            EXPECT_EQ((last - first) % 10, 0) << member;
            for (int code = first; code <= last; code += 10)
                codes.insert(code);
        }
        // The third cell holds the documented size, which shows up a mistyped or repeated code.
        // ModelSetA has 9 single codes below 5000, twelve ranges of 6 and 10202, so 9 + 72 + 1 =
        // 82; EthernetModels adds 11 to that and reaches 93.
        EXPECT_EQ(codes.size(), std::stoul(cells[2])) << name;
    }
    return sets;
}

// Restores the forced model code when a test ends.
class TForcedModel
{
public:
    // The old code is read in the initializer, before the body replaces it. Because the destructor
    // puts it back, a test that leaves early through an ASSERT does not pass its forced code on to
    // the next test.
    explicit TForcedModel(std::int16_t code) : m_saved(ForcedModelCode()) { SetForcedModelCode(code); }
    ~TForcedModel() { SetForcedModelCode(m_saved); }

private:
    std::int16_t m_saved;
};
} // namespace

TEST(ModelTable, EveryRowAsListed)
{
    const std::vector<std::string> lines = Lines(modelList);
    // Has to stop the test on a difference, since the loop indexes both lists with the same row
    // number.
    ASSERT_EQ(lines.size(), modelTableRows);
    for (unsigned row = 0; row < modelTableRows; ++row)
    {
        const std::vector<std::string> cells = Split(lines[row], '|');
        SCOPED_TRACE(lines[row]);
        ASSERT_EQ(cells.size(), 5u);
        // The first cell is the row's own number, so the order of the rows is checked as well as
        // their contents.
        ASSERT_EQ(std::stoul(cells[0]), row);
        const T_ModelInfo& model = ModelTable[row];
        EXPECT_EQ(model.code, std::stoi(cells[1]));
        EXPECT_EQ(model.family, std::stoi(cells[2]));
        // A null name cannot be compared as a string, so it counts as empty here. The checks after
        // the loop then tell null from empty for the last row.
        EXPECT_EQ(model.name ? model.name : "", Unquote(cells[3]));
        EXPECT_EQ(model.displayName ? model.displayName : "", Unquote(cells[4]));
    }
    // Loops elsewhere in these tests stop at the first row whose name is null, so this row must
    // keep it.
    EXPECT_EQ(ModelTable[modelTableRows - 1].name, nullptr);
    EXPECT_EQ(ModelTable[modelTableRows - 1].displayName, nullptr);
}

TEST(ModelTable, LookupsTakeTheFirstRowOfACode)
{
    std::map<int, unsigned> firstRow;
    for (unsigned row = 0; ModelTable[row].name; ++row)
        firstRow.emplace(ModelTable[row].code, row);
    for (const auto& [code, row] : firstRow)
    {
        const auto productCode = static_cast<std::int16_t>(code);
        EXPECT_EQ(ModelIndex(productCode), static_cast<int>(row)) << code;
        EXPECT_STREQ(ModelName(productCode), ModelTable[row].name);
        EXPECT_STREQ(ModelDisplayName(productCode), ModelTable[row].displayName);
        EXPECT_EQ(ModelFamily(productCode), ModelTable[row].family);
    }
    // Code 55 stands in rows 51 and 61 with different names; the lookup must give that of row 51
    // and not "vyn32".
    EXPECT_STREQ(ModelName(55), "VYN32NX_B");
    EXPECT_STREQ(ModelDisplayName(0), "-");
    EXPECT_EQ(ModelFamily(10200), 0);
    EXPECT_EQ(ModelIndex(5600), 49);
    EXPECT_EQ(ModelIndex(0), 0);
}

TEST(ModelTable, UnknownCodes)
{
    for (const std::int16_t code : {std::int16_t{12345}, std::int16_t{-1}, std::int16_t{5100},
                                    std::int16_t{10203}, std::int16_t{32767}, std::int16_t{-32768}})
    {
        SCOPED_TRACE(code);
        // Only the index tells an unknown code from code 0: it is -1 here and 0 there, while both
        // have the name "invalid", the display name "-" and family 0. Code 5100 belongs to
        // ModelSetA and still counts as unknown, because it has no row in the model table.
        EXPECT_EQ(ModelIndex(code), -1);
        EXPECT_STREQ(ModelName(code), "invalid");
        EXPECT_STREQ(ModelDisplayName(code), "-");
        EXPECT_EQ(ModelFamily(code), 0);
    }
}

TEST(LimitsTable, EveryFamilyAsListed)
{
    const std::vector<std::string> lines = Lines(limitsGrid);
    ASSERT_GT(lines.size(), 2u);
    const std::vector<std::string> header = Split(lines[0], '|');
    // The first header cell is the word "class", so there is one column fewer than there are
    // cells.
    ASSERT_EQ(header.size() - 1, limitsTableRows);
    for (unsigned column = 1; column < header.size(); ++column)
    {
        const T_FamilyLimits& row = LimitsTable[column - 1];
        SCOPED_TRACE(header[column]);
        EXPECT_EQ(row.family, std::stoi(header[column]));
        // Counts the limits found in this family, which can fall behind the grid line. Family 110
        // has no limit for class 31, so its class 37 is pair 22, where the other families hold
        // class 31 and have class 37 as pair 23.
        unsigned pair = 0;
        for (unsigned line = 2; line < lines.size(); ++line)
        {
            const std::vector<std::string> cells = Split(lines[line], '|');
            if (cells[column] == "(absent)")
                continue;
            ASSERT_LT(pair, maxClassLimits);
            EXPECT_EQ(row.limits[pair].cls, std::stoi(cells[0]));
            EXPECT_EQ(row.limits[pair].maximum, std::stoi(cells[column]));
            ++pair;
        }
        // A list is closed by a pair with class 0, so the array needs room for one pair more than
        // the limits themselves.
        ASSERT_LT(pair, maxClassLimits);
        EXPECT_EQ(row.limits[pair].cls, 0) << "list not ended";
    }
    EXPECT_EQ(LimitsTable[limitsTableRows - 1].family, 0);
}

TEST(MaxEntities, FollowsTheFamilyOfEveryModel)
{
    const std::vector<std::string> lines = Lines(limitsGrid);
    const std::vector<std::string> header = Split(lines[0], '|');
    // limits[family][class], absent classes left out
    std::map<int, std::map<unsigned, std::int32_t>> limits;
    for (unsigned line = 2; line < lines.size(); ++line)
    {
        const std::vector<std::string> cells = Split(lines[line], '|');
        for (unsigned column = 1; column < header.size(); ++column)
        {
            // An absent limit and a listed -1 end up alike, as -1 in the expectation below;
            // leaving absent cells out keeps std::stoi away from text it would throw on.
            if (cells[column] != "(absent)")
                limits[std::stoi(header[column])][std::stoul(cells[0])] = std::stoi(cells[column]);
        }
    }

    for (unsigned row = 0; ModelTable[row].name; ++row)
    {
        const std::int16_t code = ModelTable[row].code;
        const auto found = limits.find(ModelFamily(code));
        // A family without a column of its own falls back on the limits of family 0.
        const std::map<unsigned, std::int32_t>& family = found == limits.end() ? limits.at(0) : found->second;
        // Runs over more classes than the grid lists, to show that the unlisted ones answer -1 and
        // not the limit of a neighbour.
        for (unsigned cls = 0; cls <= 255; ++cls)
        {
            const auto limit = family.find(cls);
            std::int32_t expected = limit == family.end() ? -1 : limit->second;
            // The family alone does not decide this class. Model 2630 is of family 44, whose
            // column lists 1, but the model is not in EthernetModels and so gets 0; model 2640 of
            // the same family gets 1.
            if (cls == VYN_CLASS_ETH && !EthernetModels.Contains(code))
                expected = 0;
            EXPECT_EQ(MaxEntities(static_cast<T_VynClass>(cls), code), expected)
                << "class " << cls << " code " << code;
        }
    }
}

TEST(MaxEntities, Cases)
{
    struct TCase
    {
        T_VynClass cls;
        std::int16_t code;
        std::int32_t expected;
    };
    // The codes without a model row show two steps working together. Both 12345 and 5100 fall back
    // on family 0, which allows 2 for Ethernet; 5100 is in EthernetModels and keeps the 2, whereas
    // 12345 is not and gets 0. For users the same fallback gives 12345 the limit 128.
    const TCase cases[] = {
        {VYN_CLASS_INPUT, 9100, 32},   {VYN_CLASS_INPUT, 9650, 1024},
        {VYN_CLASS_INPUT, 10200, 32}, // no family: the default row
        {VYN_CLASS_ETH, 2630, 0},     // no Ethernet on this model
        {VYN_CLASS_ETH, 2640, 1},      {VYN_CLASS_DOOR_CONTROLLER, 1800, -1},
        {VYN_CLASS_CARD, 10202, -1},   {VYN_CLASS_TAMPER, 9100, -1},
        {VYN_CLASS_TAMPER, 12345, -1}, {VYN_CLASS_USER, 12345, 128},
        {VYN_CLASS_ETH, 12345, 0},     {VYN_CLASS_ETH, 5100, 2}, // Ethernet model without a row of its own
        {VYN_CLASS_NONE, 9100, -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MaxEntities(c.cls, c.code), c.expected) << "class " << int{c.cls} << " code " << c.code;
}

TEST(MaxEntities, ForcedModelStandsInForTheCodeGiven)
{
    // Code 0 means that no model is forced, and the tests count on starting from it.
    EXPECT_EQ(ForcedModelCode(), 0);
    {
        const TForcedModel forced(9500);
        EXPECT_EQ(ForcedModelCode(), 9500);
        // Model 1800 is of family 110 and would allow 4 areas; the forced 9500 is of family 99 and
        // allows 64.
        EXPECT_EQ(MaxEntities(VYN_CLASS_AREA, 1800), 64);
        // The Ethernet check must use the forced code too, or 2630 would still give 0.
        EXPECT_EQ(MaxEntities(VYN_CLASS_ETH, 2630), 2);
        EXPECT_EQ(MaxEntries(VYN_CLASS_AREA, 1800), 64);
    }
    {
        const TForcedModel forced(2630);
        EXPECT_EQ(MaxEntities(VYN_CLASS_ETH, 9100), 0);
    }
    // Both inner scopes have ended, so each has put back the 0 it found.
    EXPECT_EQ(ForcedModelCode(), 0);
    EXPECT_EQ(MaxEntities(VYN_CLASS_AREA, 1800), 4);
}

TEST(CapabilitySets, MembersAsListed)
{
    const std::map<std::string, std::set<int>> expected = ExpectedSets();
    const std::map<std::string, const TModelSet*> sets = {
        {"ModelSetA", &ModelSetA},
        {"ModelSetB", &ModelSetB},
        {"ModelSetC", &ModelSetC},
        {"EthernetModels", &EthernetModels},
        {"GprsModels", &GprsModels},
        {"SetTimeModels", &SetTimeModels},
        {"DhcpServerModels", &DhcpServerModels},
        {"Ieee8021xModels", &Ieee8021xModels},
    };
    ASSERT_EQ(expected.size(), sets.size());
    for (const auto& [name, set] : sets)
    {
        SCOPED_TRACE(name);
        const std::set<int>& codes = expected.at(name);
        // The size catches members outside the span of codes tried below, which the loop alone
        // would miss.
        EXPECT_EQ(set->Count(), static_cast<int>(codes.size()));
        for (int code = -100; code <= 10300; ++code)
        {
            // Codes that are not members are tried as well, so a set that holds too much fails.
            // Reporting only on a difference names the code at once.
            if (Contains(*set, code) != (codes.count(code) == 1))
                ADD_FAILURE() << "code " << code;
        }
    }
}

TEST(CapabilitySets, SetTimeModelsAreTheFourDigitCodesOfTheModelTable)
{
    std::set<int> fourDigit;
    for (unsigned row = 0; ModelTable[row].name; ++row)
    {
        if (ModelTable[row].code >= 1000 && ModelTable[row].code <= 9999)
            fourDigit.insert(ModelTable[row].code);
    }
    // Equal sizes together with the loop below prove both sets the same: if all codes of the table
    // are in the set and the counts match, the set has no room for another.
    EXPECT_EQ(fourDigit.size(), static_cast<std::size_t>(SetTimeModels.Count()));
    for (int code : fourDigit)
        EXPECT_TRUE(Contains(SetTimeModels, code)) << code;
}

TEST(CapabilitySets, CodesOutsideTheRangeAreInNoSet)
{
    for (const TModelSet* set : {&ModelSetA, &ModelSetB, &ModelSetC, &EthernetModels, &GprsModels,
                                 &SetTimeModels, &DhcpServerModels, &Ieee8021xModels})
    {
        EXPECT_FALSE(Contains(*set, -1));
        EXPECT_FALSE(Contains(*set, 20000));
        // Lies just past 10202, the highest code in the documented sets; the last check of the
        // test shows that 10202 itself still counts.
        EXPECT_FALSE(Contains(*set, 10203));
        EXPECT_FALSE(Contains(*set, -32768));
    }
    EXPECT_TRUE(Contains(ModelSetA, 10202));
}
