/*
 * Checks the table of class display names and the rules by which TVynClass objects identify and
 * compare themselves. The expected names are kept as lines of text, which ClassRows parses into
 * records, and the first test walks ClassNames in step with them. ClassNames is one flat array:
 * the singular of class k stands at k and its plural at VYN_CLASS_COUNT + k. The TVynClass tests
 * build their objects directly from number, class and type, so no test depends on another.
 */
#include "winvyn/model/VynClass.h"
#include "winvyn/model/TextTables.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{
// The classes with their display names, as the panel's documentation lists them.
const char* const classList = R"t(
| 0 | no class (what an element token without a class maps to) | "Onbekend" | (none) |
| 1 | module on the panel bus | "Module" | "Modules" |
| 2 | system (the panel's global settings; one per configuration) | "Systeem" | "Systemen" |
| 3 | area | "Blok" | "Blokken" |
| 4 | user | "Gebruiker" | "Gebruikers" |
| 5 | keypad | "Bediendeel" | "Bediendeel configuratie" |
| 6 | input | "Zone" | "Ingangen" |
| 7 | output | "Uitgang" | "Uitgangen" |
| 8 | tamper | "Sab. sch." | "Sabotage sch." |
| 9 | schedule | "Rooster" | "Roosters" |
| 10 | task (named and tokened, but no entity of this class is ever created) | "Taak" | "Taken" |
| 11 | action | "Actie" | "Acties" |
| 12 | walk route | "Looproute" | "Looproutes" |
| 13 | PAC (alarm receiving centre connection) | "PAC" | "Pacs" |
| 14 | duty schedule (time schedule) | "Tijdschema" | "Tijd schema's" |
| 15 | fog generator | "Mistmachine" | "Mist configuratie" |
| 16 | alarm (run-time record) | "Alarm" | "Alarmen" |
| 17 | trouble (run-time record) | "Storing" | "Storingen" |
| 18 | log entry | "Log regel" | "Log entries" |
| 19 | holiday schedule | "Vak. rooster" | "Vakantie roosters" |
| 20 | key fob | "Keyfob" | "Keyfobs" |
| 21 | Ethernet interface | "Ethernet" | "Ethernet" |
| 22 | GPRS transmitter | "GPRS" | "GPRS" |
| 23 | RMS server | "RMS server" | "RMS servers" |
| 24 | VoP server | "VoP server" | "VoP servers" |
| 25 | GE module | "Ge module" | "Ge modules" |
| 26 | access card | "Toegangskaart" | "Toegangskaarten" |
| 27 | card reader | "Kaartlezer" | "Kaartlezers" |
| 28 | door | "Deur" | "Deuren" |
| 29 | door group | "Deurgroep" | "Deurgroepen" |
| 30 | user group | "Gebruikersgroep" | "Gebruikersgroepen" |
| 31 | door controller | "Deur controller" | "Deur controllers" |
| 32 | software update server | "Update server" | "Update servers" |
| 33 | NTP server | "NTP server" | "NTP servers" |
| 34 | UVS server | "UVS server" | "UVS servers" |
| 35 | Mobitex transmitter | "Mobitex" | "Mobitexs'" |
| 36 | LED tablet | "LED_tablet" | "Tablets config." |
| 37 | smoke device | "Smoke" | "Smoke config." |
| 38 | Inovonics button | "Inovonics button" | "Inovonics buttons" |
| 39 | Inovonics receiver | "Inovonics" | "Inovonics" |
)t";

struct TClassRow
{
    unsigned cls;
    std::string singular;
    // Tells a row that says (none) from one with an empty plural text; only the former calls for a
    // null pointer in ClassNames.
    bool hasPlural;
    std::string plural;
};

// Collects each match of the row pattern in classList, in text order. A line that does not fit the
// pattern is skipped without an error, so the caller has to check the number of rows.
std::vector<TClassRow> ClassRows()
{
    std::vector<TClassRow> rows;
    // The groups are number, singular and plural; the description is matched but not kept and may
    // hold no bar. The line for class 3 gives 3, Blok and Blokken. The raw string needs its own
    // delimiter because the pattern itself holds a parenthesis followed by a quote.
    const std::regex row(R"re(\| (\d+) \| [^|]+ \| "([^"]*)" \| (?:"([^"]*)"|\(none\)) \|)re");
    // The matches refer to the characters of this string, so it has to outlive the loop.
    const std::string text = classList;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back({static_cast<unsigned>(std::stoul((*it)[1])), (*it)[2], (*it)[3].matched, (*it)[3]});
    return rows;
}
} // namespace

TEST(ClassNames, SingularAndPluralOfEveryClass)
{
    const std::vector<TClassRow> rows = ClassRows();
    // Stops at a wrong count, because the loop below indexes rows by class number.
    ASSERT_EQ(rows.size(), VYN_CLASS_COUNT);
    for (unsigned k = 0; k < VYN_CLASS_COUNT; ++k)
    {
        SCOPED_TRACE(rows[k].singular);
        ASSERT_EQ(rows[k].cls, k);
        ASSERT_NE(ClassNames[k], nullptr);
        EXPECT_STREQ(ClassNames[k], rows[k].singular.c_str());
        if (rows[k].hasPlural)
        {
            // With 40 classes, the plural of class 3 is entry 43.
            ASSERT_NE(ClassNames[VYN_CLASS_COUNT + k], nullptr);
            EXPECT_STREQ(ClassNames[VYN_CLASS_COUNT + k], rows[k].plural.c_str());
        }
        else
        {
            EXPECT_EQ(ClassNames[VYN_CLASS_COUNT + k], nullptr);
        }
    }
}

TEST(ClassNames, TaskIsNamedAndClassZeroHasNoPlural)
{
    EXPECT_STREQ(ClassNames[VYN_CLASS_TASK], "Taak");
    EXPECT_STREQ(ClassNames[VYN_CLASS_COUNT + VYN_CLASS_TASK], "Taken");
    // Entry 40 is VYN_CLASS_COUNT + 0, the plural of class 0.
    EXPECT_EQ(ClassNames[40], nullptr);
    EXPECT_STREQ(ClassNames[VYN_CLASS_NONE], "Onbekend");
}

TEST(VynClass, IdentityIsClassTypeAndNumber)
{
    const TVynClass output(12, VYN_CLASS_OUTPUT, 6);
    EXPECT_EQ(output.Kind(), VYN_CLASS_OUTPUT);
    EXPECT_EQ(output.Type(), 6);
    EXPECT_EQ(output.Index(), 12u);
    EXPECT_STREQ(output.ClassName(), "TVynClass");
}

TEST(VynClass, SameClassComparesClassAndTypeNotNumber)
{
    const TVynClass area1(1, VYN_CLASS_AREA, 0);
    const TVynClass area9(9, VYN_CLASS_AREA, 0);
    const TVynClass output(1, VYN_CLASS_OUTPUT, 0);
    const TVynClass x10Output(1, VYN_CLASS_OUTPUT, 1);
    const TVynClass user(1, VYN_CLASS_USER, 0);

    EXPECT_TRUE(area1.IsSameClass(&area9));
    EXPECT_TRUE(area9.IsSameClass(&area1));
    // Class and number agree here; the types 0 and 1 alone make the difference.
    EXPECT_FALSE(output.IsSameClass(&x10Output));
    EXPECT_FALSE(area1.IsSameClass(&user));
    EXPECT_FALSE(area1.IsSameClass(nullptr));
    // An object compared with itself gives false although class and type agree, so this is no
    // plain equality test.
    EXPECT_FALSE(area1.IsSameClass(&area1));
}
