/*
 * Checks the default names, functions and reader types given to modules and to the entities on
 * them, and how a module's terminals divide into runs by type, serial and output count. Each test
 * feeds fixed inputs to one free function, DefaultModuleName, SubEntityDefaults or ModuleRuns, and
 * compares what comes back. The tests share no state, so a case can be added or moved on its own.
 */
#include "winvyn/model/ModuleSubEntities.h"
#include "winvyn/model/VynClass.h"

#include <gtest/gtest.h>

TEST(ModuleSubEntities, DefaultModuleNames)
{
    const struct
    {
        std::uint8_t type;
        // The type decides which part of the serial shows: 30500417 gives its last six digits,
        // 500417, and 123 is padded to 000123. Type 135 shows the low hex digit as two decimals,
        // so 0x1234567A ends in 10, while type 136 adds one to it, so 7 gives Pyronix8.
        std::uint32_t serial;
        const char* name;
    } cases[] = {
        {1, 30500417, "Ing.Mod500417"},
        {1, 12300456, "Ing.Mod300456"},
        {135, 0x1234567A, "GE draadloos10"},
        {135, 0x12345673, "GE draadloos03"},
        {136, 0x12345677, "Pyronix8"},
        {128, 0x80000000, "Hoofd systeem"},
        {137, 0x89000000, "Hoofd systeem"},
        {17, 123, "Duzaz Odadidur000123"},
        {21, 7, "000007"}, // a type without a short name keeps the digits
    };
    // The cast makes the type print as a number, since a std::uint8_t streams as a character.
    for (const auto& c : cases)
        EXPECT_EQ(DefaultModuleName(c.type, c.serial), c.name) << int(c.type) << " " << c.serial;
}

TEST(ModuleSubEntities, SubEntityNamesAndFields)
{
    const struct
    {
        std::uint8_t kind;
        std::uint8_t moduleType;
        // Counts from 0, so terminal 31 becomes Z32. On type 136 serial 1 adds eight, 8 + 2 + 1 =
        // 11, and serial 2 adds nothing, 2 + 1 = 3.
        std::uint32_t terminal;
        // Names that show the serial take it modulo 100000 without padding: 100001 gives 1, and
        // 0x89000000, which is 2298478592 unsigned, gives 78592.
        std::uint32_t serial;
        const char* module;
        const char* name;
        int function;
        int readerType;
    } cases[] = {
        {VYN_CLASS_INPUT, 1, 0, 12300456, "Ing.Mod300456", "Z1 Mod456", -1, -1},
        {VYN_CLASS_INPUT, 13, 31, 12345, "", "Z32 PxMod12345", -1, -1},
        {VYN_CLASS_INPUT, 17, 0, 1, "SSM", "Z1 SSM", -1, -1},
        {VYN_CLASS_INPUT, 136, 2, 1, "", "PyronixZone11", -1, -1},
        {VYN_CLASS_INPUT, 136, 2, 2, "", "PyronixZone3", -1, -1},
        {VYN_CLASS_OUTPUT, 9, 3, 100001, "", "RelC4Mod1", -1, -1},
        {VYN_CLASS_OUTPUT, 12, 3, 7, "", "OC4Mod7", -1, -1},
        {VYN_CLASS_OUTPUT, 15, 15, 7, "", "LED16Mod7", -1, -1},
        {VYN_CLASS_OUTPUT, 4, 0, 5, "", "EXT1Mod5", 32, -1},
        {VYN_CLASS_OUTPUT, 4, 1, 5, "", "EXT2Mod5", -1, -1},
        {VYN_CLASS_OUTPUT, 4, 3, 5, "", "SW2Mod5", -1, -1},
        {VYN_CLASS_OUTPUT, 13, 1, 7, "", "Flash1Mod7", -1, -1},
        {VYN_CLASS_OUTPUT, 13, 4, 7, "", "PxOut5Mod7", -1, -1},
        {VYN_CLASS_OUTPUT, 16, 0, 7, "", "48VMod7", -1, -1},
        {VYN_CLASS_OUTPUT, 17, 2, 7, "", "PGM 3 SSM_7", -1, -1},
        {VYN_CLASS_OUTPUT, 17, 3, 7, "", "Out4SSM_7", -1, -1},
        {VYN_CLASS_OUTPUT, 20, 9, 99999, "", "Out10VYN1320K_99999", -1, -1},
        {VYN_CLASS_OUTPUT, 128, 2, 0, "", "FLITSLICHT", 1, -1},
        {VYN_CLASS_OUTPUT, 128, 3, 0, "", "SIRENE", 2, -1},
        {VYN_CLASS_OUTPUT, 134, 0, 0, "", "X10Uitgang1", -1, -1},
        {VYN_CLASS_OUTPUT, 137, 2, 0x89000000, "", "AuxArmBrd78592", 32, -1},
        {VYN_CLASS_OUTPUT, 5, 0, 1, "", "", -1, -1},
        {VYN_CLASS_TAMPER, 0, 0, 1, "M3 mist000001", "S1", -1, -1},
        {VYN_CLASS_TAMPER, 0, 1, 1, "M3 mist000001", "HY3", -1, -1},
        {VYN_CLASS_TAMPER, 8, 1, 1, "M", "M S1", -1, -1},
        {VYN_CLASS_TAMPER, 14, 1, 1, "Kiezer", "Kiezer LINE", -1, -1},
        {VYN_CLASS_TAMPER, 14, 0, 1, "Kiezer", "Kiezer S0", -1, -1},
        {VYN_CLASS_TAMPER, 1, 0, 1, "Ing.Mod300456", "Ing.Mod300456 S0", -1, -1},
        {VYN_CLASS_TAMPER, 1, 0, 1, "Duzaz Odadidur000123", "Duzaz Odadidur000123", -1, -1}, // cut at 20
        {VYN_CLASS_CARD_READER, 12, 1, 1, "Door", "Door CR2", -1, 3},
        {VYN_CLASS_CARD_READER, 3, 0, 1, "Bed", "Bed CR1", -1, -1},
        {VYN_CLASS_KEYPAD, 3, 0, 1, "Bediend000001", "Bediend000001", -1, -1},
        {VYN_CLASS_KEYFOB, 135, 0, 1, "GE", "", -1, -1},
        {VYN_CLASS_DOOR_CONTROLLER, 12, 0, 1, "Door", "", -1, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << int(c.kind) << " on " << int(c.moduleType) << " at " << c.terminal);
        const T_SubEntityDefaults defaults =
            SubEntityDefaults(c.kind, c.moduleType, c.terminal, c.serial, c.module);
        EXPECT_EQ(defaults.name, c.name);
        EXPECT_EQ(defaults.function, c.function);
        EXPECT_EQ(defaults.readerType, c.readerType);
    }
}

TEST(ModuleSubEntities, RunsThatDependOnSerialAndOutputs)
{
    // This serial and the next one tried are neighbours, so they fix the exact value from which
    // type 3 gains its card reader run.
    EXPECT_EQ(ModuleRuns(3, 0x037FFFFF, true).size(), 2u);
    const auto withReader = ModuleRuns(3, 0x03800000, true);
    ASSERT_EQ(withReader.size(), 3u);
    EXPECT_EQ(withReader[2].kind, VYN_CLASS_CARD_READER);
    for (const bool four : {true, false})
    {
        const auto runs = ModuleRuns(4, 1, four);
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[1].kind, VYN_CLASS_OUTPUT);
        // Both layouts end at terminal 3: four outputs start at 0, three start at 1 and leave
        // terminal 0 out.
        EXPECT_EQ(runs[1].firstTerminal, four ? 0 : 1);
        EXPECT_EQ(runs[1].count, four ? 4 : 3);
    }
    EXPECT_TRUE(ModuleRuns(5, 1, true).empty());
    EXPECT_TRUE(ModuleRuns(21, 1, true).empty());
}
