/*
 * Exercises module and tamper entities through their XML form, their links to each other, and
 * their equality and assignment. Entities are added to the fixture's database by NewModule or
 * AddEntity, or filled from child elements with Read, and the text from EntityXml is compared
 * whole, so element order counts as well as content. Several tests read the same entity number
 * repeatedly and go on using the first pointer, relying on a later read updating the entity in
 * place. Links are made with Connect or by reading reference elements, and are checked from both
 * ends where that matters.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/KindXml.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynTamper.h"

#include <climits>
#include <memory>

namespace
{
// Full output of module 1 for mask 0. The number is part of the default name, so other modules
// need their own literal.
const std::string newModuleXml = "<NAME>Module 1</NAME><SN>0</SN><TYPE>1</TYPE>"
                                 "<CONNECTION_TYPE>1</CONNECTION_TYPE><IP>127.0.0.1</IP>";

// The qualified name picks the data field, because a plain Type() call gives the identity's type
// instead, which stays 0 for a module of type 4.
TVynDevice* NewModule(TVynDB& db, std::uint32_t number, std::uint8_t moduleType = 1)
{
    auto* module = dynamic_cast<TVynDevice*>(AddEntity(db, VYN_CLASS_MODULE, number));
    module->TVynDeviceData::Type = moduleType;
    return module;
}

using Modules = TKindTest;
using Tampers = TKindTest;
} // namespace

TEST_F(Modules, ANewModuleWritesItsDefaultsAndTheTypeBoundElements)
{
    struct T_Case
    {
        std::uint8_t type;
        std::string extra;
    };
    const T_Case cases[] = {
        {1, ""},
        {4, "<MAX_CHARGE_CURRENT>3</MAX_CHARGE_CURRENT><GRADE>2</GRADE>"},
        {128, "<MAX_CHARGE_CURRENT>3</MAX_CHARGE_CURRENT><GRADE>2</GRADE>"},
        {136, "<SUPERVISION_TIME>12</SUPERVISION_TIME>"},
    };
    for (const T_Case& c : cases)
    {
        // Widened to int so that the trace prints a number; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(int{c.type});
        // A database per case lets every module be number 1 and start from untouched defaults.
        TVynDB fresh;
        TVynDevice* module = NewModule(fresh, 1, c.type);
        std::string expected = newModuleXml;
        // The seven characters replaced are "<TYPE>1", so the closing tag stays and type 128 gives
        // "<TYPE>128</TYPE>". The leading bracket keeps the search from hitting CONNECTION_TYPE,
        // which comes later anyway.
        expected.replace(expected.find("<TYPE>1"), 7, "<TYPE>" + std::to_string(c.type));
        EXPECT_EQ(EntityXml(module, 0), expected + c.extra);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityXml(module, 0), expected + c.extra) << "the model plays no part";
        // Without this the first export of the next case would already run with a model open.
        CloseLocation();
    }
    TVynDevice* psu = NewModule(db, 2, 4);
    // Bit 8 selects the address and bit 16 the two charger elements together. INT_MIN | 1 has the
    // sign bit set yet gives just what bit 1 selects, so a negative mask does not mean everything.
    // Selecting a type-bound element on a type that lacks it gives an empty text.
    EXPECT_EQ(EntityXml(psu, 8), "<IP>127.0.0.1</IP>");
    EXPECT_EQ(EntityXml(psu, 16), "<MAX_CHARGE_CURRENT>3</MAX_CHARGE_CURRENT><GRADE>2</GRADE>");
    EXPECT_EQ(EntityXml(psu, INT_MIN | 1), "<NAME>Module 2</NAME><SN>0</SN>");
    EXPECT_EQ(EntityXml(psu, 32), "") << "no supervision time for a power supply";
}

TEST_F(Modules, ReadingSetsTheFieldsTheVersionAndTheReferenceLists)
{
    // The values are chosen to overflow: 4000000000 does not fit a signed 32-bit number, 260 keeps
    // 260 - 256 = 4, and the last address part 300 keeps 300 - 256 = 44. The x in GRADE must leave
    // the default 2 standing.
    auto* module = Read<TVynDevice>(VYN_CLASS_MODULE, 3,
                                    "<NAME>Voeding kelder</NAME><SN>4000000000</SN><TYPE>260</TYPE>"
                                    "<CONNECTION_TYPE>3</CONNECTION_TYPE><IP>10.1.2.300</IP>"
                                    "<MAX_CHARGE_CURRENT>5</MAX_CHARGE_CURRENT><GRADE>x</GRADE>"
                                    "<SUPERVISION_TIME>30</SUPERVISION_TIME><SW_VERSION>02.41</SW_VERSION>"
                                    "<INPUTS><INPUT id=\"4\"/><INPUT id=\"2\"/></INPUTS><TAMPERS/>");
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->Name(), "Voeding kelder");
    EXPECT_EQ(module->Sn, 4000000000u);
    EXPECT_EQ(module->DeviceType(), 4) << "the low byte";
    EXPECT_EQ(module->Type(), 0) << "the identity's type is not the module type";
    EXPECT_EQ(module->ConnectionType, 3);
    EXPECT_EQ(std::vector<int>(module->Ip, module->Ip + 4), (std::vector<int>{10, 1, 2, 44}));
    EXPECT_EQ(module->MaxChargeCurrent, 5);
    EXPECT_EQ(module->Grade, 2) << "a value that does not parse leaves the field";
    EXPECT_EQ(module->SupervisionTime, 30);
    EXPECT_EQ(module->Connected, 1);
    EXPECT_STREQ(module->Version, "02.41");
    // The minor part is read as hexadecimal: "41" becomes 0x41 = 65 and just reaches the limit,
    // while "40" further on becomes 64 and falls short.
    EXPECT_TRUE(module->VersionAtLeast(2, 65));
    EXPECT_EQ(shell.posts.size(), 1u);
    // No input was added by this test, so input 2 comes from the reference list alone, and it must
    // point back at the module. The empty TAMPERS element still leaves a list behind.
    ASSERT_NE(module->ConnectedEntity(VYN_CLASS_INPUT, 2), nullptr);
    EXPECT_EQ(module->ConnectedEntity(VYN_CLASS_INPUT, 2)->ConnectedEntity(VYN_CLASS_MODULE, 0), module);
    EXPECT_NE(module->Connections()->GetList(VYN_CLASS_TAMPER), nullptr);

    // VERSION is accepted as well as SW_VERSION. The address has three parts, so not even its
    // first three bytes may be taken over.
    Read<TVynDevice>(VYN_CLASS_MODULE, 3, "<VERSION>02.40</VERSION><IP>1.2.3</IP>");
    EXPECT_FALSE(module->VersionAtLeast(2, 65));
    EXPECT_EQ(module->Ip[3], 44) << "an incomplete address changes nothing";
    // A version text of NC marks the module as not connected and clears the version numbers.
    Read<TVynDevice>(VYN_CLASS_MODULE, 3, "<VERSION>NC</VERSION>");
    EXPECT_EQ(module->Connected, 0);
    EXPECT_EQ(module->VersionMajor, 0);
}

TEST_F(Modules, ModulesDifferingOnlyInTheirVersionsAreEqual)
{
    TVynDevice* a = NewModule(db, 1);
    TVynDevice* b = NewModule(db, 2);
    // Default names contain the number, so without a shared name the two would differ before the
    // version is even involved.
    b->SetName(a->Name());
    a->ReadModuleVersion("03.10");
    EXPECT_TRUE(*a == *b);
    // Shows that the earlier equality was no accident: a real field does count, and Assign then
    // brings it level again.
    b->Grade = 1;
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(b->Assign(a));
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(b->Connected, 0) << "the version is not copied";
}

TEST_F(Modules, FindByTerminalMatchesTheTerminalOrTakesTheFirst)
{
    TVynDevice* module = NewModule(db, 1);
    for (std::uint32_t n : {1, 2, 3})
    {
        auto* input = dynamic_cast<TVynInput*>(AddEntity(db, VYN_CLASS_INPUT, n));
        // Inputs 1, 2 and 3 get terminals 11, 12 and 1. No terminal equals its input's own number,
        // so a lookup by number instead of terminal would give a wrong answer below.
        input->TerminalNr = static_cast<std::uint8_t>(n == 3 ? 1 : 10 + n);
        input->Connect(module);
    }
    auto* tamper = dynamic_cast<TVynTamper*>(AddEntity(db, VYN_CLASS_TAMPER, 5));
    tamper->TerminalNr = 1;
    tamper->Connect(module);
    TVynEntity* keypad = AddEntity(db, VYN_CLASS_KEYPAD, 7);
    keypad->Connect(module);

    // Terminal 12 is input 2 and terminal 1 is input 3, while terminal 2 finds nothing although an
    // input numbered 2 is connected.
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_INPUT, 12), db.FindEntity(VYN_CLASS_INPUT, 2));
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_INPUT, 1), db.FindEntity(VYN_CLASS_INPUT, 3));
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_INPUT, 2), nullptr);
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_TAMPER, 1), tamper);
    // For a keypad the terminal is not compared: 99 matches neither its number nor anything else
    // set here, and the first connected keypad is returned.
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_KEYPAD, 99), keypad);
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_OUTPUT, 1), nullptr) << "no list";
    EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_AREA, 0), nullptr) << "not a terminal class";
    EXPECT_EQ(TVynEntity::FindByTerminal(nullptr, VYN_CLASS_INPUT, 1), nullptr);
}

TEST_F(Tampers, ANewTamperWritesBypassAndCancelWhateverTheMask)
{
    TVynEntity* module = NewModule(db, 4);
    auto* tamper = dynamic_cast<TVynTamper*>(AddEntity(db, VYN_CLASS_TAMPER, 2));
    ASSERT_NE(tamper, nullptr);
    EXPECT_EQ(tamper->State(), 1);
    // These two elements follow every selection, even one that picks nothing else, such as mask 4
    // below.
    const std::string always = "<BYPASS>0</BYPASS><CANCEL_ALARM_AT_RESTORE>false</CANCEL_ALARM_AT_RESTORE>";
    for (std::int16_t model : {std::int16_t{0}, otherModel, modelSetA})
    {
        // Model 0 stands for no open location, so the first pass runs before any location is
        // opened.
        if (model)
            OpenLocation(model);
        EXPECT_EQ(EntityXml(tamper, 0),
                  "<NAME>Sab. sch. 2</NAME><DEVICE_ID>0</DEVICE_ID><TERMINAL_NR>0</TERMINAL_NR>" + always)
            << model;
    }
    tamper->Connect(module);
    tamper->TerminalNr = 3;
    // DEVICE_ID is taken from the connected module's number; it was 0 before the Connect call
    // above.
    EXPECT_EQ(EntityXml(tamper, 1), "<DEVICE_ID>4</DEVICE_ID>" + always);
    EXPECT_EQ(EntityXml(tamper, 2), "<TERMINAL_NR>3</TERMINAL_NR>" + always);
    EXPECT_EQ(EntityXml(tamper, 4), always);
    EXPECT_EQ(EntityReport(tamper, 2, false), "\n3");
    // The label is padded to 30 columns, 11 characters plus 19 spaces, before the equals sign.
    EXPECT_EQ(EntityReport(tamper, 0, false),
              " - Sab. sch. 2\n" + std::string("Aansluit nr") + std::string(19, ' ') + "= 3");
}

TEST_F(Tampers, BypassingRemembersAndRestoresTheStateBefore)
{
    struct T_Step
    {
        std::string children;
        std::uint8_t state;
    };
    struct T_Case
    {
        const char* name;
        std::vector<T_Step> steps;
    };
    // State 5 means bypassed, and bit 32 remembers that the state before was 2 rather than 1. So 2
    // becomes 5 | 32 = 37 and returns to 2, while 1 becomes 5 and returns to 1. The repeated
    // bypass must leave 37 alone, or the remembered state would be lost. Any nonzero number
    // bypasses, as 7 shows, and bit 64 passes through untouched: 66 = 64 + 2 becomes 64 + 32 + 5 =
    // 101.
    const T_Case cases[] = {
        {"from state 2",
         {{"<CURR_STATE>2</CURR_STATE>", 2},
          {"<BYPASS>1</BYPASS>", 5 | 32},
          {"<BYPASS>1</BYPASS>", 5 | 32},
          {"<BYPASS>0</BYPASS>", 2}}},
        {"from state 1",
         {{"<CURR_STATE>1</CURR_STATE>", 1}, {"<BYPASS>1</BYPASS>", 5}, {"<BYPASS>0</BYPASS>", 1}}},
        {"high bits kept", {{"<CURR_STATE>66</CURR_STATE>", 66}, {"<BYPASS>7</BYPASS>", 64 | 32 | 5}}},
        {"not bypassed", {{"<CURR_STATE>3</CURR_STATE>", 3}, {"<BYPASS>0</BYPASS>", 3}}},
        {"unparsed", {{"<CURR_STATE>5</CURR_STATE>", 5}, {"<BYPASS>x</BYPASS>", 5}}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const T_Step& step : c.steps)
        {
            // All cases share tamper 1, so each begins with a CURR_STATE that replaces the whole
            // state left by the case before, flags included.
            auto* tamper = Read<TVynTamper>(VYN_CLASS_TAMPER, 1, step.children);
            ASSERT_NE(tamper, nullptr);
            EXPECT_EQ(tamper->State(), step.state) << step.children;
        }
    }
    // The last case leaves state 5, and BYPASS is written from that state.
    EXPECT_NE(EntityXml(db.FindEntity(VYN_CLASS_TAMPER, 1), 2).find("<BYPASS>1</BYPASS>"), std::string::npos);
}

TEST_F(Tampers, ReadingSetsTheFieldsAndConnectsAKnownModuleOnly)
{
    TVynEntity* first = NewModule(db, 3);
    NewModule(db, 4);
    // Module 9 does not exist, so the reference is dropped without a placeholder being made.
    // Terminal 258 keeps its low byte, 258 - 256 = 2.
    auto* tamper =
        Read<TVynTamper>(VYN_CLASS_TAMPER, 1,
                         "<NAME>Deksel</NAME><DEVICE_ID>9</DEVICE_ID><TERMINAL_NR>258</TERMINAL_NR>"
                         "<CANCEL_ALARM_AT_RESTORE>true</CANCEL_ALARM_AT_RESTORE>");
    ASSERT_NE(tamper, nullptr);
    EXPECT_EQ(tamper->ConnectedEntity(VYN_CLASS_MODULE, 0), nullptr) << "no module 9";
    EXPECT_EQ(db.FindEntity(VYN_CLASS_MODULE, 9), nullptr) << "nor is one made";
    EXPECT_EQ(tamper->TerminalNr, 2);
    EXPECT_EQ(tamper->CancelAlarmAtRestore, 1);
    Read<TVynTamper>(VYN_CLASS_TAMPER, 1, "<DEVICE_ID>3</DEVICE_ID>");
    EXPECT_EQ(tamper->ConnectedEntity(VYN_CLASS_MODULE, 0), first);
    EXPECT_EQ(first->ConnectedEntity(VYN_CLASS_TAMPER, 1), tamper);
    // A second DEVICE_ID adds a link instead of moving the tamper, so afterwards it is connected
    // to both modules, with 3 still in front.
    Read<TVynTamper>(VYN_CLASS_TAMPER, 1, "<DEVICE_ID>4</DEVICE_ID>");
    EXPECT_EQ(FirstModuleNumber(tamper), 3) << "the module it had stays the first";
    EXPECT_NE(tamper->ConnectedEntity(VYN_CLASS_MODULE, 4), nullptr);
}

TEST_F(Tampers, EqualityAndAssignmentCoverBothFields)
{
    auto* a = dynamic_cast<TVynTamper*>(AddEntity(db, VYN_CLASS_TAMPER, 1));
    auto* b = dynamic_cast<TVynTamper*>(AddEntity(db, VYN_CLASS_TAMPER, 2));
    b->SetName(a->Name());
    EXPECT_TRUE(a->IsEqual(b));
    // The plus signs turn the lambdas into plain function pointers. Each lambda has a type of its
    // own, and the braced list needs one common type for the loop to compile.
    for (auto change :
         {+[](TVynTamper* t) { t->TerminalNr = 4; }, +[](TVynTamper* t) { t->CancelAlarmAtRestore = 1; },
          +[](TVynTamper* t) { t->SetName("x"); }})
    {
        change(b);
        EXPECT_FALSE(a->IsEqual(b));
        // Brings a level with b again, so that the next change is the only difference between
        // them.
        EXPECT_TRUE(a->Assign(b));
        EXPECT_TRUE(a->IsEqual(b));
    }
    b->SetState(5);
    EXPECT_TRUE(a->IsEqual(b)) << "the state is not in the record";
}
