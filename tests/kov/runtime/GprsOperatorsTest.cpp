/*
 * Checks the GPRS operator table against a second copy of its contents, written out as one text
 * per country. Rows turns such a text into id and name pairs, and the first test walks table and
 * texts side by side, putting each row through both lookups as well. The other two tests pin
 * single known rows and the arguments for which the lookups must return null. The order of the
 * texts matters: a text's position is the country number, and a row's place in it is the operator
 * index.
 */
#include "kov/runtime/GprsOperators.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// Each country's operators as the panels list them: mobile country code, then the rows.
const char* const expectedLists[] = {
    R"g(204: 20408 "KPN Telecom", 20404 "Vodafone", 20402 "Tele2", 20412 "Telfort (O2)", )g"
    R"g(20416 "T-Mobile (Ben)", 20420 "Orange")g",
    R"g(206: 20601 "Belgacom Mobile", 20620 "KPN Orange (BASE)", 20610 "Mobistar")g",
    R"g(724: 72424 "Amazonia Celular", 72416 "Brazil Telecom", 72405 "Claro", )g"
    R"g(72402 "TIM ID 72402", 72403 "TIM ID 72403", 72404 "TIM ID 72404", 72408 "TIM ID 72408", )g"
    R"g(72431 "TNL PCS (Oi)", 72406 "VIVO ID 72406", 72410 "VIVO ID 72410", )g"
    R"g(72411 "VIVO ID 72411", 72423 "VIVO ID 72423")g",
    R"g(230: 23002 "O2 (Eurotel)", 23001 "T-Mobile", 23003 "Vodafone")g",
    R"g(208: 20820 "Bouygues ID 20820", 20821 "Bouygues ID 20821", 20888 "Bouygues ID 20888", )g"
    R"g(20800 "Orange ID 20800", 20801 "Orange ID 20801", 20802 "Orange ID 20802", )g"
    R"g(20810 "SFR ID 20810", 20811 "SFR ID 20811", 20813 "SFR ID 20813")g",
    R"g(202: 20201 "Cosmote", 20209 "Q-TELECOM", 20205 "Vodafone/Panafone", 20210 "WIND Hellas")g",
    R"g(260: 26002 "Era/Heyah", 26003 "Orange/IDEA", 26006 "PLAY", 26001 "Plus")g",
    R"g(268: 26803 "Optimus/Sonaecom ", 26801 "Telecel/Vodafone", 26806 "TMN")g",
    R"g(226: 22603 "Cosmorom/Cosmote", 22610 "Orange/MobilRom", 22605 "RCS/RDS DigiMobil", )g"
    R"g(22601 "Vodafone")g",
    R"g(214: 21401 "Vodafone ID 21401", 21406 "Vodafone ID 21406", 21409 "Vodafone ID 21409", )g"
    R"g(21403 "France Tel. Esp.", 21407 "Telefonica", 21404 "Xfera Moviles")g",
    R"g(234: 23407 "Cable and Wireles", 23418 "Cloud 9", 23404 "FMS Solutions", )g"
    R"g(23455 "Guernsey", 23414 "Hay Systems Ltd", 23420 "Hutchison 3G UK", )g"
    R"g(23475 "Inquam Telecom", 23450 "Jersey Tel. Wave", 23403 "Jersey Telenet", )g"
    R"g(23426 "Lycamobile Ltd", 23458 "Manx", 23408 "OnePhone", 23416 "Opal", )g"
    R"g(23433 "Orange ID 23433", 23434 "Orange ID 23434", 23412 "Railtrack", )g"
    R"g(23422 "Routo Telecom Ltd", 23402 "O2 ID 23402", 23410 "O2 ID 23410", )g"
    R"g(23411 "O2 ID 23411", 23419 "Teleware", 23430 "T-Mobile", 23431 "T-Mob/Virg 23431", )g"
    R"g(23432 "T-Mob/Virg 23432", 23401 "UK01 - Mapesb.", 23415 "Vodafone")g",
};

struct TRow
{
    std::uint32_t id;
    std::string name;
};

// The country code at the head of a text yields no row, because a colon and not a space and quote
// follows it: "204: 20408 "KPN Telecom"" gives only 20408.
std::vector<TRow> Rows(const std::string& list)
{
    std::vector<TRow> rows;
    // The pattern itself contains a parenthesis followed by a quote, which would end a raw string
    // without the "re" delimiter. The regex must outlive the iterators that refer to it.
    const std::regex row(R"re((\d+) "([^"]*)")re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back({static_cast<std::uint32_t>(std::stoul((*it)[1])), (*it)[2]});
    return rows;
}
} // namespace

TEST(GprsOperators, TableHoldsEveryCountryListInOrder)
{
    // Keeps the loop below inside both arrays: a country added to only one of them stops the
    // build.
    static_assert(std::size(expectedLists) == GprsCountryCount);
    // Shared by all countries, so a code used twice is found across lists too.
    std::set<std::uint32_t> ids;
    for (unsigned country = 0; country < GprsCountryCount; ++country)
    {
        const std::string list = expectedLists[country];
        // stoul stops at the colon, so "204: ..." gives 204.
        const std::uint32_t mcc = static_cast<std::uint32_t>(std::stoul(list));
        const std::vector<TRow> rows = Rows(list);
        const T_GprsOperator* table = GprsOperators[country];
        ASSERT_NE(table, nullptr) << country;
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(table[i].country, country);
            EXPECT_EQ(table[i].index, i);
            EXPECT_EQ(table[i].id, rows[i].id);
            // The last two digits are the network's own: 20408 / 100 is 204.
            EXPECT_EQ(table[i].id / 100, mcc);
            ASSERT_NE(table[i].name, nullptr);
            EXPECT_EQ(std::string(table[i].name), rows[i].name);
            // Both lookups must return the address of the table's own row, not just an equal one.
            EXPECT_EQ(FindGprsOperator(static_cast<E_GprsCountry>(country), static_cast<unsigned short>(i)),
                      &table[i]);
            EXPECT_EQ(LookupGprsOperatorId(rows[i].id), &table[i]);
            EXPECT_TRUE(ids.insert(rows[i].id).second) << "network code twice: " << rows[i].id;
        }
        // Each list has one more row after its operators, marked by gprsListEnd in country; an
        // index equal to the row count must not return it.
        EXPECT_EQ(table[rows.size()].country, gprsListEnd) << country;
        EXPECT_EQ(
            FindGprsOperator(static_cast<E_GprsCountry>(country), static_cast<unsigned short>(rows.size())),
            nullptr);
    }
    // The outer array ends with a null pointer after the last country.
    EXPECT_EQ(GprsOperators[GprsCountryCount], nullptr);
    EXPECT_EQ(ids.size(), 80u);
}

TEST(GprsOperators, KnownRows)
{
    const T_GprsOperator* mobistar = FindGprsOperator(GprsBelgium, 2);
    ASSERT_NE(mobistar, nullptr);
    EXPECT_EQ(mobistar->id, 20610u);
    EXPECT_STREQ(mobistar->name, "Mobistar");

    const T_GprsOperator* vodafone = LookupGprsOperatorId(23415);
    ASSERT_NE(vodafone, nullptr);
    EXPECT_EQ(vodafone->country, GprsUnitedKingdom);
    // The United Kingdom has 26 rows, so 25 is its last index and 26 is refused below.
    EXPECT_EQ(vodafone->index, 25);
    EXPECT_STREQ(vodafone->name, "Vodafone");

    // The trailing space is part of the stored name.
    EXPECT_STREQ(FindGprsOperator(GprsPortugal, 0)->name, "Optimus/Sonaecom ");
}

TEST(GprsOperators, UnknownCountriesIndexesAndCodes)
{
    EXPECT_EQ(FindGprsOperator(GprsNetherlands, 6), nullptr);
    EXPECT_EQ(FindGprsOperator(GprsUnitedKingdom, 26), nullptr);
    EXPECT_EQ(FindGprsOperator(GprsBelgium, 65535), nullptr);
    EXPECT_EQ(FindGprsOperator(GprsCountryCount, 0), nullptr);
    EXPECT_EQ(FindGprsOperator(static_cast<E_GprsCountry>(255), 0), nullptr);
    EXPECT_EQ(LookupGprsOperatorId(0), nullptr); // the end rows are not operators
    EXPECT_EQ(LookupGprsOperatorId(99999), nullptr);
    // A country code alone is no operator id.
    EXPECT_EQ(LookupGprsOperatorId(204), nullptr);
}
