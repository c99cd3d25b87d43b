/*
 * Checks how a keypad is written, read, compared, copied and reported, and which parts depend on
 * the open model. NewKeypad gives the keypads the same name, so that two of them differ only in
 * what a test changes. Tests that compare models call OpenLocation before each check, and that
 * choice stays in force until the next call. The last test needs no keypad: it checks the tables
 * that the function texts come from.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynKeypad.h"

#include <climits>
#include <functional>

namespace
{
// Kept apart from the other defaults because these four elements appear in the output for every
// mask.
const std::string soundsXml = "<SND_COMM_FAIL><XML_FREQUENCY>1000</XML_FREQUENCY></SND_COMM_FAIL>"
                              "<XML_SND_BEEP_CMD><XML_FREQUENCY>1050</XML_FREQUENCY></XML_SND_BEEP_CMD>"
                              "<XML_SND_KEY><XML_FREQUENCY>950</XML_FREQUENCY></XML_SND_KEY>"
                              "<XML_SND_CARD><XML_FREQUENCY>577</XML_FREQUENCY></XML_SND_CARD>";
// Built from soundsXml, which must stay defined above it: strings at namespace scope in one source
// file are initialised in the order of their definitions.
const std::string newKeypadXml =
    "<NAME>K</NAME><DEVICE_ID>0</DEVICE_ID><KEY1_SIA>FAFH</KEY1_SIA><KEY2_SIA>MAMH</KEY2_SIA>"
    "<KEY3_SIA>PAPH</KEY3_SIA><KEY1_FNC>1</KEY1_FNC><KEY2_FNC>2</KEY2_FNC><KEY3_FNC>8</KEY3_FNC>"
    "<KEY4_FNC>14</KEY4_FNC><KEY5_FNC>10</KEY5_FNC><BACKLIGHT>0</BACKLIGHT><CONTRAST>100</CONTRAST>"
    "<BUZZER_FREQ>7</BUZZER_FREQ><CARDREADER>0</CARDREADER><OPTIONS>175767551</OPTIONS>"
    "<BLANK_DELAY>60</BLANK_DELAY>"
    "<COLOR_KEY_ACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>254</BLUE></COLOR_KEY_ACTIVE>"
    "<COLOR_KEY_DEACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>40</BLUE></COLOR_KEY_DEACTIVE>"
    "<COLOR_AMB_ACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>254</BLUE></COLOR_AMB_ACTIVE>"
    "<COLOR_AMB_DEACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>40</BLUE></COLOR_AMB_DEACTIVE>" +
    soundsXml + "<AREAS/><BUZZER_AREAS/><AUTO_BLOCK_TIME>0</AUTO_BLOCK_TIME>";

// Builds the elements that modelSetA appends for the five function keys. For key 1 that is
// F1KEY_DRIVEN_ENT, FNC_KEY1_AREAS and F1KEY_PULSE_TIME with value 0. The three elements are
// grouped by key, not by kind.
std::string FunctionKeysXml()
{
    std::string xml;
    for (int n = 1; n <= 5; ++n)
    {
        const std::string k = std::to_string(n);
        xml += "<F" + k + "KEY_DRIVEN_ENT/><FNC_KEY" + k + "_AREAS/><F" + k + "KEY_PULSE_TIME>0</F" + k +
               "KEY_PULSE_TIME>";
    }
    return xml;
}

TVynKeypad* NewKeypad(TVynDB& db, std::uint32_t number)
{
    auto* keypad = dynamic_cast<TVynKeypad*>(AddEntity(db, VYN_CLASS_KEYPAD, number));
    // Replaces the default name, so keypads with different numbers still compare equal.
    keypad->SetName("K");
    return keypad;
}

using Keypads = TKindTest;
} // namespace

TEST_F(Keypads, ANewKeypadWritesItsDefaultsAndTheFunctionKeyListsOnlyForModelSetA)
{
    TVynKeypad* keypad = NewKeypad(db, 1);
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(keypad->State(), 3);
    EXPECT_EQ(EntityXml(keypad, 0), newKeypadXml) << "no location";
    OpenLocation(otherModel);
    EXPECT_EQ(EntityXml(keypad, 0), newKeypadXml);
    OpenLocation(modelSetA);
    // The function key elements come after everything else, so the text for other models is a
    // plain prefix of this one.
    EXPECT_EQ(EntityXml(keypad, 0), newKeypadXml + FunctionKeysXml());
}

TEST_F(Keypads, TheSoundsAreWrittenWhateverTheMask)
{
    TVynKeypad* keypad = NewKeypad(db, 1);
    keypad->Connect(AddEntity(db, VYN_CLASS_MODULE, 3));
    // The buzzer areas are a list of their own under a role, separate from the AREAS element,
    // which mask 8192 leaves out.
    keypad->Connections()->GetOrCreateList(VYN_ROLE_BUZZER_AREAS)->Add(AddEntity(db, VYN_CLASS_AREA, 2));
    // A value other than the default 0 shows that the pulse time comes from key 2 and not from a
    // neighbour.
    keypad->F2KeyPulseTime = 9;
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string setA;
    };
    // The function key bits start at key 1 and move up one place for each key. 4194304 << 2 is
    // therefore the driven entities of key 3, and 134217728 << 1 the pulse time of key 2. Four
    // places up from 134217728 is the sign bit, so INT_MIN selects both NAME and the pulse time of
    // key 5. For otherModel the function key bits add nothing and only the sounds remain.
    const T_Case cases[] = {
        {INT_MIN, "<NAME>K</NAME>" + soundsXml,
         "<NAME>K</NAME>" + soundsXml + "<F5KEY_PULSE_TIME>0</F5KEY_PULSE_TIME>"},
        {1, "<DEVICE_ID>3</DEVICE_ID>" + soundsXml, "<DEVICE_ID>3</DEVICE_ID>" + soundsXml},
        {8192, soundsXml + "<BUZZER_AREAS><AREA id=\"2\"/></BUZZER_AREAS>",
         soundsXml + "<BUZZER_AREAS><AREA id=\"2\"/></BUZZER_AREAS>"},
        {262144 | 16,
         "<KEY3_SIA>PAPH</KEY3_SIA><COLOR_AMB_ACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>254</BLUE>"
         "</COLOR_AMB_ACTIVE>" +
             soundsXml,
         "<KEY3_SIA>PAPH</KEY3_SIA><COLOR_AMB_ACTIVE><RED>0</RED><GREEN>0</GREEN><BLUE>254</BLUE>"
         "</COLOR_AMB_ACTIVE>" +
             soundsXml},
        {(4194304 << 2) | (134217728 << 1), soundsXml,
         soundsXml + "<F2KEY_PULSE_TIME>9</F2KEY_PULSE_TIME><F3KEY_DRIVEN_ENT/>"},
        {2048 | 512, "<KEY5_FNC>10</KEY5_FNC><BACKLIGHT>0</BACKLIGHT>" + soundsXml,
         "<KEY5_FNC>10</KEY5_FNC><BACKLIGHT>0</BACKLIGHT>" + soundsXml},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        OpenLocation(otherModel);
        EXPECT_EQ(EntityXml(keypad, c.mask), c.other);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityXml(keypad, c.mask), c.setA);
    }
}

TEST_F(Keypads, ReadingSetsEveryFieldWithoutRegardToTheModel)
{
    // Module 2 must exist before the read for DEVICE_ID to connect to it.
    AddEntity(db, VYN_CLASS_MODULE, 2);
    // Chosen because otherModel never writes the function key elements; the checks below show that
    // they are read nevertheless.
    OpenLocation(otherModel);
    auto* keypad = Read<TVynKeypad>(
        VYN_CLASS_KEYPAD, 4,
        "<NAME>Bediendeel hal</NAME><DEVICE_ID>2</DEVICE_ID><KEY1_SIA>ABCD</KEY1_SIA><KEY2_SIA>XY</KEY2_SIA>"
        "<KEY3_SIA>Q</KEY3_SIA><KEY1_FNC>20</KEY1_FNC><KEY4_FNC>259</KEY4_FNC><OPTIONS>4294967295</OPTIONS>"
        "<BACKLIGHT>5</BACKLIGHT><CONTRAST>x</CONTRAST><BUZZER_FREQ>3</BUZZER_FREQ><BLANK_DELAY>9</"
        "BLANK_DELAY>"
        "<AUTO_BLOCK_TIME>11</AUTO_BLOCK_TIME><CARDREADER>2</CARDREADER>"
        "<COLOR_KEY_DEACTIVE><RED>1</RED><GREEN>258</GREEN><BLUE>3</BLUE></COLOR_KEY_DEACTIVE>"
        "<COLOR_AMB_ACTIVE><GREEN>7</GREEN></COLOR_AMB_ACTIVE>"
        "<XML_SND_KEY><XML_FREQUENCY>70000</XML_FREQUENCY></XML_SND_KEY>"
        "<SND_COMM_FAIL><XML_FREQUENCY>1200</XML_FREQUENCY></SND_COMM_FAIL>"
        "<AREAS><AREA id=\"1\"/></AREAS><BUZZER_AREAS><AREA id=\"5\"/></BUZZER_AREAS>"
        "<F2KEY_DRIVEN_ENT><OUTPUT id=\"6\"/></F2KEY_DRIVEN_ENT><FNC_KEY5_AREAS><AREA "
        "id=\"1\"/></FNC_KEY5_AREAS>"
        "<F3KEY_PULSE_TIME>12</F3KEY_PULSE_TIME><F5KEY_PULSE_TIME>13</F5KEY_PULSE_TIME>");
    ASSERT_NE(keypad, nullptr);
    EXPECT_STREQ(keypad->Name(), "Bediendeel hal");
    EXPECT_EQ(FirstModuleNumber(keypad), 2);
    EXPECT_EQ(keypad->Key1Sia, SiaCodes("AB", "CD"));
    // Two characters fill the first half of the code and the second half is padded with NUL.
    EXPECT_EQ(keypad->Key2Sia, SiaCodes("XY", "\0\0"));
    EXPECT_EQ(keypad->Key3Sia, SiaCodes("Q\0", "\0\0"));
    EXPECT_EQ(keypad->Key1Fnc, 20);
    // KEY2_FNC is not in the XML, so the default 2 stays.
    EXPECT_EQ(keypad->Key2Fnc, 2);
    // The low byte of 259 is 3.
    EXPECT_EQ(keypad->Key4Fnc, 3);
    EXPECT_EQ(keypad->Options, 4294967295u);
    EXPECT_EQ(keypad->Backlight, 5);
    // The text x is not a number, so the default contrast stays. The BYPASS of an input behaves
    // differently, as such a text clears it.
    EXPECT_EQ(keypad->Contrast, 100);
    EXPECT_EQ(keypad->BuzzerFreq, 3);
    EXPECT_EQ(keypad->BlankDelay, 9);
    EXPECT_EQ(keypad->AutoBlockTime, 11);
    EXPECT_EQ(keypad->Cardreader, 2);
    EXPECT_EQ(keypad->ColorKeyDeactive, (T_Rgb{1, 2, 3}));
    // Only GREEN was given. Red and blue keep their defaults 0 and 254, so a colour is read one
    // component at a time.
    EXPECT_EQ(keypad->ColorAmbActive, (T_Rgb{0, 7, 254}));
    EXPECT_EQ(keypad->ColorKeyActive, (T_Rgb{0, 0, 254}));
    // 70000 - 65536 = 4464, which is also the frequency in the XML expected at the end of this
    // test.
    EXPECT_EQ(keypad->SndKey, 70000 & 0xFFFF);
    EXPECT_EQ(keypad->SndCommFail, 1200);
    EXPECT_EQ(keypad->SndCard, 577);
    EXPECT_NE(keypad->Reference(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_NE(keypad->Reference(VYN_ROLE_BUZZER_AREAS, 5), nullptr);
    // The role numbers of the five keys are consecutive, so adding 1 to the role of key 1 gives
    // key 2, and adding 4 below gives key 5. Changing the order of those constants would break
    // this.
    EXPECT_NE(keypad->Reference(VYN_ROLE_F1KEY_DRIVEN_ENT + 1, 6), nullptr);
    EXPECT_NE(keypad->Reference(VYN_ROLE_FNC_KEY1_AREAS + 4, 1), nullptr);
    EXPECT_EQ(keypad->F3KeyPulseTime, 12);
    EXPECT_EQ(keypad->F5KeyPulseTime, 13);
    EXPECT_EQ(EntityXml(keypad, 4 | 8),
              "<KEY1_SIA>ABCD</KEY1_SIA><KEY2_SIA>XY</KEY2_SIA>"
              "<SND_COMM_FAIL><XML_FREQUENCY>1200</XML_FREQUENCY></SND_COMM_FAIL>"
              "<XML_SND_BEEP_CMD><XML_FREQUENCY>1050</XML_FREQUENCY></XML_SND_BEEP_CMD>"
              "<XML_SND_KEY><XML_FREQUENCY>4464</XML_FREQUENCY></XML_SND_KEY>"
              "<XML_SND_CARD><XML_FREQUENCY>577</XML_FREQUENCY></XML_SND_CARD>")
        << "the short code is written as it stands";
}

TEST_F(Keypads, ReportLinesFunctionTextsAndOptionsByModel)
{
    TVynKeypad* keypad = NewKeypad(db, 1);
    // Five option bits are set. The report names three of them for otherModel and four for
    // modelSetA, and one line has another text.
    keypad->Options = 1 | 1048576 | 33554432 | 134217728 | 67108864;
    // Function 6 has no text of its own, so mask 64 reports the unused text.
    keypad->Key2Fnc = 6;
    // Card reader 7 has no text either, but here the number itself is shown. Value 1 at the end of
    // the test does have a text.
    keypad->Cardreader = 7;
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string setA;
    };
    // Bit 8 selects KEY2_SIA in the XML but gives only an empty line in the report, unlike bits 4
    // and 16 for keys 1 and 3. A single value stands without a label, while contrast and buzzer
    // frequency selected together each get a labelled line.
    const T_Case cases[] = {
        {2, "\n\n    Overbruggen\n    AUTO IN INST.\n    Deurbel (bediendeel)",
         "\n\n    Overbruggen\n    Toets altijd verl.\n    Deurbel (bediendeel)\n"
         "    Uitstellen handmatig in/uitschakelen"},
        {4, "\nFA FH", "\nFA FH"},
        {8, "\n", "\n"},
        {16, "\nPA PH", "\nPA PH"},
        {32, "\nAanwezig inschakelen", "\nAanwezig inschakelen"},
        {64, "\nNiet gebruikt", "\nNiet gebruikt"},
        {128, "\nStoring menu", "\nStoring menu"},
        {256 | 512 | 8192 | 65536 | 1048576, "\n", "\n"},
        {4096, "\n7", "\n7"},
        {1024 | 16384, "\n\nContrast                      = 100\nZoemer frequentie             = 7",
         "\n\nContrast                      = 100\nZoemer frequentie             = 7"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        OpenLocation(otherModel);
        EXPECT_EQ(EntityReport(keypad, c.mask, false), c.other);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityReport(keypad, c.mask, false), c.setA);
    }
    // The text of a function depends on the model: 20 and 22 have one only for modelSetA, 18 has
    // one for both, and 19 falls back to the unused text in both.
    const std::pair<std::uint8_t, std::pair<std::string, std::string>> functions[] = {
        {19, {"Niet gebruikt", "Niet gebruikt"}},
        {20, {"Niet gebruikt", "Medisch alarm"}},
        {22, {"Niet gebruikt", "Puls uitgangen"}},
        {18, {"Deurbel (system)", "Deurbel (system)"}},
    };
    for (const auto& [value, texts] : functions)
    {
        keypad->Key1Fnc = value;
        OpenLocation(otherModel);
        // The int conversion makes a failure print the function number, since a std::uint8_t would
        // be streamed as a character.
        EXPECT_EQ(EntityReport(keypad, 32, false), "\n" + texts.first) << int{value};
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityReport(keypad, 32, false), "\n" + texts.second) << int{value};
    }
    keypad->Cardreader = 1;
    EXPECT_EQ(EntityReport(keypad, 4096, false), "\nType1");
}

TEST_F(Keypads, EqualityAndAssignmentCoverEveryField)
{
    TVynKeypad* a = NewKeypad(db, 1);
    TVynKeypad* b = NewKeypad(db, 2);
    // The numbers 1 and 2 differ, so the entity number takes no part in the comparison.
    EXPECT_TRUE(a->IsEqual(b));
    // No location is open, so the pulse times of the function keys are compared without regard to
    // the model. For each colour one component is changed.
    const std::function<void(TVynKeypad*)> changes[] = {
        [](TVynKeypad* k) { k->Options = 1; },
        [](TVynKeypad* k) { k->Key1Sia.Set("XXXX"); },
        [](TVynKeypad* k) { k->Key2Sia.Set("XXXX"); },
        [](TVynKeypad* k) { k->Key3Sia.Set("XXXX"); },
        [](TVynKeypad* k) { k->Key1Fnc = 0; },
        [](TVynKeypad* k) { k->Key5Fnc = 0; },
        [](TVynKeypad* k) { k->F1KeyPulseTime = 1; },
        [](TVynKeypad* k) { k->F5KeyPulseTime = 1; },
        [](TVynKeypad* k) { k->Contrast = 1; },
        [](TVynKeypad* k) { k->BuzzerFreq = 1; },
        [](TVynKeypad* k) { k->Backlight = 1; },
        [](TVynKeypad* k) { k->BlankDelay = 1; },
        [](TVynKeypad* k) { k->AutoBlockTime = 1; },
        [](TVynKeypad* k) { k->Cardreader = 1; },
        [](TVynKeypad* k) { k->ColorKeyActive.Red = 1; },
        [](TVynKeypad* k) { k->ColorKeyDeactive.Green = 1; },
        [](TVynKeypad* k) { k->ColorAmbActive.Blue = 1; },
        [](TVynKeypad* k) { k->ColorAmbDeactive.Red = 1; },
        [](TVynKeypad* k) { k->SndCommFail = 1; },
        [](TVynKeypad* k) { k->SndBeepCmd = 1; },
        [](TVynKeypad* k) { k->SndKey = 1; },
        [](TVynKeypad* k) { k->SndCard = 1; },
    };
    for (std::size_t n = 0; n < std::size(changes); ++n)
    {
        SCOPED_TRACE(n);
        // Changes add up in b, but the Assign of the previous pass has made a equal to it, so only
        // the new change can cause a difference.
        changes[n](b);
        EXPECT_FALSE(a->IsEqual(b));
        EXPECT_TRUE(a->Assign(b));
        EXPECT_TRUE(a->IsEqual(b));
    }
}

// The function tables list the functions with a text, "Niet gebruikt" last, and end in a row
// of their own: their unused row has a text, so a fill would otherwise read on past them.
TEST(KeypadFunctionTexts, ListTheFunctionsWithATextAndEndInARowOfTheirOwn)
{
    // The counts include the unused text, which is why it is expected at index functions - 1.
    const struct
    {
        const T_KeyedText* table;
        int functions;
    } tables[] = {{KeypadFunctionTextsA, 15}, {KeypadFunctionTexts, 12}};
    for (const auto& t : tables)
    {
        TStrings strings;
        std::uint32_t mask = 0;
        FillStringsFromTable(t.table, strings, &mask);
        ASSERT_EQ(strings.Count(), t.functions);
        EXPECT_EQ(strings.Strings(0), "Aanwezig inschakelen");
        EXPECT_EQ(strings.Strings(t.functions - 1), "Niet gebruikt");
        // Each string carries the key of its row as its object, and the unused row has key 0.
        EXPECT_EQ(strings.Objects(t.functions - 1), 0);
        int row = 0;
        // Relies on a row with key 0 being in the table, as nothing else stops the loop.
        while (t.table[row].key != 0)
            ++row;
        // The closing row has key -1 and no text. It cannot use key 0, because that key belongs to
        // the unused row.
        EXPECT_EQ(t.table[row + 1].key, -1);
        EXPECT_EQ(t.table[row + 1].text, nullptr);
        // A function without a text of its own or without a row still finds the unused text.
        EXPECT_STREQ(FindText(t.table, 19), "Niet gebruikt");
    }
}
