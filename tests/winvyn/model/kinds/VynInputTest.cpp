/*
 * Checks how an input entity is written as XML, read back, compared, copied and reported, and how
 * its output differs between the two models the fixture can open. Each test adds entities to the
 * fixture's db, links them with Connect or a role list, and calls OpenLocation before the steps
 * whose result depends on the model. The open location is shared state that lasts until the next
 * OpenLocation, so checks after a loop run under the model the loop opened last.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInput.h"

#include <climits>
#include <cstring>
#include <functional>

namespace
{
// Expected XML is split into four parts because the antimask codes go in the middle of the element
// order, not at the end. The full text for modelSetA is this part, the antimask part, the tail and
// the UVS part. Other models get only this part and the tail.
const std::string newInputXml = "<NAME>Zone 7</NAME><DEVICE_ID>0</DEVICE_ID><TERMINAL_NR>0</TERMINAL_NR>"
                                "<TYPE>0</TYPE><CONFIG>3</CONFIG><OPTIONS>0</OPTIONS>"
                                "<SIA_ALARM>BABR</SIA_ALARM><SIA_TAMPER>TATR</SIA_TAMPER>"
                                "<SIA_TROUBLE>BTBJ</SIA_TROUBLE><SIA_BYPASS>BBBU</SIA_BYPASS>";
const std::string newInputAntimaskXml =
    "<SIA_ARMED_ANTIMASK>BABR</SIA_ARMED_ANTIMASK><SIA_DISARMED_ANTIMASK>BTBJ</SIA_DISARMED_ANTIMASK>";
// The zone number 7 here and the name Zone 7 above both come from the entity number, so these
// texts fit only an input created as number 7.
const std::string newInputTailXml = "<SIA_ZONE_NR>7</SIA_ZONE_NR><BYPASS>0</BYPASS><AREAS/>";
const std::string newInputUvsXml = "<UVS_ALARM>BABR</UVS_ALARM><UVS_TAMPER>TATR</UVS_TAMPER>"
                                   "<UVS_TROUBLE>BTBJ</UVS_TROUBLE><UVS_BYPASS>BBBU</UVS_BYPASS>"
                                   "<UVS_DISARMED_ANTIMASK>BTBJ</UVS_DISARMED_ANTIMASK>"
                                   "<UVS_ARMED_ANTIMASK>BABR</UVS_ARMED_ANTIMASK>"
                                   "<UVS_INPUT_MODE>0</UVS_INPUT_MODE><BLOCKED_KEYPAD/>";

// Returns null when the added entity is not a TVynInput. The database gets the entity, so the
// tests never delete the pointer.
TVynInput* NewInput(TVynDB& db, std::uint32_t number, std::uint8_t type = 0)
{
    return dynamic_cast<TVynInput*>(AddEntity(db, VYN_CLASS_INPUT, number, type));
}

using Inputs = TKindTest;
} // namespace

TEST_F(Inputs, ANewInputWritesItsDefaultsAndTheNewerElementsOnlyForModelSetA)
{
    TVynInput* input = NewInput(db, 7);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->SiaZoneNr, 7);
    EXPECT_EQ(input->State(), 3);
    const std::string other = newInputXml + newInputTailXml;
    // Mask 0 writes the full set of elements. With no location open the result is the same as for
    // otherModel, so the newer elements need modelSetA to be open.
    EXPECT_EQ(EntityXml(input, 0), other) << "no location";
    OpenLocation(otherModel);
    EXPECT_EQ(EntityXml(input, 0), other);
    OpenLocation(modelSetA);
    EXPECT_EQ(EntityXml(input, 0), newInputXml + newInputAntimaskXml + newInputTailXml + newInputUvsXml);
}

TEST_F(Inputs, BypassIsWrittenWithEveryMask)
{
    TVynInput* input = NewInput(db, 2);
    // The low bits stay at 3, the state of a new input, and only the bypass bit is added. BYPASS
    // is written from that bit, which is why every expected text below has the value 1.
    input->SetState(3 | TVynInput::bypassedBit);
    input->Connect(AddEntity(db, VYN_CLASS_MODULE, 5));
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string setA;
    };
    // Elements follow the document order, and BYPASS keeps its place among them: after SIA_ZONE_NR
    // but before UVS_INPUT_MODE. The sign bit, INT_MIN, selects NAME, so INT_MIN | 4 gives the
    // name and the terminal number. Bits 1024, 524288 and 1048576 select elements that otherModel
    // leaves out, so only BYPASS remains there.
    const T_Case cases[] = {
        {1, "<DEVICE_ID>5</DEVICE_ID><BYPASS>1</BYPASS>", "<DEVICE_ID>5</DEVICE_ID><BYPASS>1</BYPASS>"},
        {2048, "<SIA_ZONE_NR>2</SIA_ZONE_NR><BYPASS>1</BYPASS>",
         "<SIA_ZONE_NR>2</SIA_ZONE_NR><BYPASS>1</BYPASS>"},
        {1024, "<BYPASS>1</BYPASS>", "<SIA_ARMED_ANTIMASK>BABR</SIA_ARMED_ANTIMASK><BYPASS>1</BYPASS>"},
        {524288, "<BYPASS>1</BYPASS>", "<BYPASS>1</BYPASS><UVS_INPUT_MODE>0</UVS_INPUT_MODE>"},
        {1048576, "<BYPASS>1</BYPASS>", "<BYPASS>1</BYPASS><BLOCKED_KEYPAD/>"},
        {INT_MIN | 4, "<NAME>Zone 2</NAME><TERMINAL_NR>0</TERMINAL_NR><BYPASS>1</BYPASS>",
         "<NAME>Zone 2</NAME><TERMINAL_NR>0</TERMINAL_NR><BYPASS>1</BYPASS>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        OpenLocation(otherModel);
        EXPECT_EQ(EntityXml(input, c.mask), c.other);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityXml(input, c.mask), c.setA);
    }
    // The location is still modelSetA from the last pass of the loop, without which BLOCKED_KEYPAD
    // would not be written at all. The keypad goes into the list of its role, and the element then
    // holds its id instead of being empty.
    input->Connections()->GetOrCreateList(VYN_ROLE_BLOCKED_KEYPAD)->Add(AddEntity(db, VYN_CLASS_KEYPAD, 3));
    EXPECT_EQ(EntityXml(input, 1048576),
              "<BYPASS>1</BYPASS><BLOCKED_KEYPAD><KEYPAD id=\"3\"/></BLOCKED_KEYPAD>");
}

TEST_F(Inputs, ReadingSetsEveryFieldAndTheBypassBit)
{
    // DEVICE_ID only links to a module that exists, so module 2 has to be there before the input
    // is read.
    AddEntity(db, VYN_CLASS_MODULE, 2);
    // No location is open here, yet the antimask and UVS elements are read all the same: the model
    // limits writing, not reading.
    auto* input =
        Read<TVynInput>(VYN_CLASS_INPUT, 4,
                        "<NAME>Voordeur</NAME><DEVICE_ID>2</DEVICE_ID><TERMINAL_NR>260</TERMINAL_NR>"
                        "<TYPE>25</TYPE><CONFIG>17</CONFIG><OPTIONS>4294967295</OPTIONS>"
                        "<SIA_ZONE_NR>70000</SIA_ZONE_NR><SIA_ALARM>XAXR</SIA_ALARM>"
                        "<SIA_TAMPER>Q</SIA_TAMPER><SIA_TROUBLE>ABCDEF</SIA_TROUBLE>"
                        "<SIA_ANTIMASK>MAMR</SIA_ANTIMASK><SIA_DISARMED_ANTIMASK>DADR"
                        "</SIA_DISARMED_ANTIMASK><UVS_INPUT_MODE>3</UVS_INPUT_MODE>"
                        "<UVS_ALARM>UAUR</UVS_ALARM><UVS_ARMED_ANTIMASK>VAVR</UVS_ARMED_ANTIMASK>"
                        "<AREAS><AREA id=\"1\"/></AREAS>"
                        "<BLOCKED_KEYPAD><KEYPAD id=\"9\"/></BLOCKED_KEYPAD>");
    ASSERT_NE(input, nullptr);
    EXPECT_STREQ(input->Name(), "Voordeur");
    EXPECT_EQ(FirstModuleNumber(input), 2);
    // The field keeps the low byte: 260 - 256 = 4.
    EXPECT_EQ(input->TerminalNr, 4);
    EXPECT_EQ(input->ZoneType(), 25);
    EXPECT_EQ(input->Config, 17);
    EXPECT_EQ(input->Options, 4294967295u);
    // The zone number keeps 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    EXPECT_EQ(input->SiaZoneNr, 70000 & 0xFFFF);
    EXPECT_EQ(input->SiaAlarm.Text(), "XAXR");
    EXPECT_EQ(input->SiaTamper, SiaCodes("Q\0", "\0\0")) << "a short text is padded with NUL";
    // A code field holds four characters, so the E and F of ABCDEF are dropped.
    EXPECT_EQ(input->SiaTrouble.Text(), "ABCD");
    // The value came from the SIA_ANTIMASK element. Reading accepts that name for the armed code,
    // while writing uses SIA_ARMED_ANTIMASK.
    EXPECT_EQ(input->SiaArmedAntimask.Text(), "MAMR");
    EXPECT_EQ(input->SiaDisarmedAntimask.Text(), "DADR");
    EXPECT_EQ(input->UvsInputMode, 3);
    EXPECT_EQ(input->UvsAlarm.Text(), "UAUR");
    EXPECT_EQ(input->UvsArmedAntimask.Text(), "VAVR");
    EXPECT_NE(input->Reference(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_NE(input->Reference(VYN_ROLE_BLOCKED_KEYPAD, 9), nullptr);

    struct T_Step
    {
        std::string children;
        std::uint8_t state;
    };
    // The steps build on each other, since each one reads into the same input 4. CURR_STATE sets
    // the whole state and BYPASS then sets or clears bit 128: 131 with BYPASS 0 gives 3, and any
    // nonzero number such as 4 brings back 131. Text that is not a number counts as 0 and clears
    // the bit.
    const T_Step steps[] = {
        {"<CURR_STATE>131</CURR_STATE><BYPASS>0</BYPASS>", 3},
        {"<BYPASS>4</BYPASS>", 131},
        {"<BYPASS>x</BYPASS>", 3},
        {"<CURR_STATE>2</CURR_STATE><BYPASS>1</BYPASS>", 130},
    };
    for (const T_Step& step : steps)
    {
        Read<TVynInput>(VYN_CLASS_INPUT, 4, step.children);
        EXPECT_EQ(input->State(), step.state) << step.children;
    }
}

TEST_F(Inputs, AssignCopiesTheCodesOnEveryModelAndIsEqualComparesUvsOnlyForModelSetA)
{
    TVynInput* a = NewInput(db, 1);
    TVynInput* b = NewInput(db, 2);
    // Name and zone number follow the entity number, so they are made equal first. Otherwise the
    // inputs would differ before any code is changed.
    b->SetName(a->Name());
    b->SiaZoneNr = a->SiaZoneNr;
    b->SiaBypass.Set("XXYY");
    b->UvsTamper.Set("ZZ");
    b->UvsInputMode = 2;
    EXPECT_FALSE(a->IsEqual(b)) << "the SIA codes are compared without a location";
    // Assign runs with no location open and still copies the UVS values, so only the comparison
    // depends on the model.
    ASSERT_TRUE(a->Assign(b));
    EXPECT_EQ(a->SiaBypass.Text(), "XXYY");
    EXPECT_EQ(a->UvsTamper.Text(), "ZZ");
    EXPECT_EQ(a->UvsInputMode, 2);
    OpenLocation(modelSetA);
    EXPECT_TRUE(a->IsEqual(b));
    b->UvsInputMode = 1;
    EXPECT_FALSE(a->IsEqual(b));
    OpenLocation(otherModel);
    EXPECT_TRUE(a->IsEqual(b)) << "UVS settings are not compared outside ModelSetA";

    // None of these fields is a UVS field, because otherModel is still open and IsEqual would not
    // see such a change.
    const std::function<void(TVynInput*)> changes[] = {
        [](TVynInput* i) { i->Options = 1; },
        [](TVynInput* i) { i->TerminalNr = 1; },
        [](TVynInput* i) { i->TVynInputData::Type = 1; },
        [](TVynInput* i) { i->Config = 1; },
        [](TVynInput* i) { i->SiaZoneNr = 99; },
        [](TVynInput* i) { i->SiaAlarm.Set("AAAA"); },
        [](TVynInput* i) { i->SiaTamper.Set("AAAA"); },
        [](TVynInput* i) { i->SiaTrouble.Set("AAAA"); },
        [](TVynInput* i) { i->SiaDisarmedAntimask.Set("AAAA"); },
        [](TVynInput* i) { i->SiaArmedAntimask.Set("AAAA"); },
    };
    for (const auto& change : changes)
    {
        change(b);
        EXPECT_FALSE(a->IsEqual(b));
        // Copying the change back makes the two equal again, so the next change is tested alone
        // although b keeps all earlier ones.
        a->Assign(b);
        EXPECT_TRUE(a->IsEqual(b));
    }
    b->SetState(0);
    EXPECT_TRUE(a->IsEqual(b)) << "the state is not in the record";
}

TEST_F(Inputs, ReportLinesAndTextsByModel)
{
    TVynInput* input = NewInput(db, 1);
    input->TVynInputData::Type = 25;
    input->Config = 17;
    // Four option bits are set, but the report names two of them for otherModel and three for
    // modelSetA.
    input->Options = 1 | 64 | 524288 | 2097152;
    input->UvsInputMode = 4;
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string setA;
    };
    // A selected value without a text for the model still gives its line break, hence the bare
    // newlines. Codes are shown in pairs with a space between, so BABR becomes BA BR.
    const T_Case cases[] = {
        {8, "\nGeen functie", "\nBlokkeer bediendeel"},
        {16, "\n", "\n5K6 DEOL 2K2 antimask"},
        {32, "\nBA BR", "\nBA BR"},
        {1024, "\n", "\nBA BR"},
        {524288, "\n", "\nDirecte zone"},
        {4096 | 1048576, "\n", "\n"},
        {2, "\n\n    Sirene Continue\n    Zoemer antimask",
         "\n\n    Sirene Continue\n    Antimask storing\n    Tx Ingeschakeld antimask"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        OpenLocation(otherModel);
        EXPECT_EQ(EntityReport(input, c.mask, false), c.other);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityReport(input, c.mask, false), c.setA);
    }
    input->TVynInputData::Type = 19;
    EXPECT_EQ(EntityReport(input, 8, false), "\n") << "a row without text";
    // A one-letter code leaves the second pair empty, but the space between the pairs is still
    // written.
    input->SiaTamper.Set("T");
    EXPECT_EQ(EntityReport(input, 64, false), "\nT ");
}

TEST_F(Inputs, ZoneTypeAndConfigDependOnTheTypeTerminalAndGeMode)
{
    for (std::uint8_t type = 0; type < 8; ++type)
    {
        // Create takes the type before the number, the reverse of AddEntity. The entity belongs to
        // no database, so the unique_ptr owns it.
        std::unique_ptr<TVynEntity> entity(TVynEntity::Create(VYN_CLASS_INPUT, type, 1));
        EXPECT_EQ(dynamic_cast<TVynInput*>(entity.get())->HasZoneConfig(),
                  type != 2 && type != 4 && type != 5)
            << int{type};
    }
    TVynEntity* module = AddEntity(db, VYN_CLASS_MODULE, 1);
    auto* ge = dynamic_cast<TVynGeDevice*>(AddEntity(db, VYN_CLASS_GE_DEVICE, 1));
    // Type 4 is the case where HasZoneType depends on the connections: it goes from the input to
    // its module and on to the GE device, and answers true when either link is absent.
    TVynInput* wireless = NewInput(db, 1, 4);
    EXPECT_TRUE(wireless->HasZoneType()) << "no module";
    wireless->Connect(module);
    EXPECT_TRUE(wireless->HasZoneType()) << "no GE module";
    module->Connect(ge);
    struct T_Case
    {
        std::uint8_t mode;
        std::uint8_t terminal;
        bool has;
    };
    // In mode 1 terminals 1 and 2 have no zone type but terminal 3 has one. Mode 3 has none at
    // terminal 0, while modes 0, 2 and 4 have one at the terminals tried.
    const T_Case cases[] = {{0, 1, true}, {1, 1, false}, {1, 2, false}, {1, 3, true},
                            {2, 0, true}, {3, 0, false}, {4, 2, true}};
    for (const T_Case& c : cases)
    {
        ge->Mode = c.mode;
        wireless->TerminalNr = c.terminal;
        EXPECT_EQ(wireless->HasZoneType(), c.has) << int{c.mode} << " " << int{c.terminal};
    }
    TVynInput* wired = NewInput(db, 2, 1);
    wired->Connect(module);
    ge->Mode = 1;
    EXPECT_TRUE(wired->HasZoneType());
}
