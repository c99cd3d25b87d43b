/*
 * Works out from a module's type and serial number which sub-entities belong to it and what names
 * and presets they start with. ModuleRuns filters a constant table into the runs of a module.
 * DefaultModuleName builds the module's own name, and a caller hands the module name to
 * SubEntityDefaults, which builds the names below it. That result changes nothing until
 * ApplySubEntityDefaults writes it into an entity; SetSubEntityTerminal stores the terminal number
 * separately. The tables are constant and no state is kept between calls, so equal arguments give
 * equal results.
 */
#include "winvyn/model/ModuleSubEntities.h"

#include "winvyn/model/VynClass.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeyfob.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynTamper.h"

#include <cstdarg>
#include <cstdio>

// The row with key 255 ends the table and matches the end key that ShortName passes to FindText,
// so it must stay last and no module type may use 255. Each text below type 128 has at most 14
// characters, which leaves room for six serial digits within nameLength.
constinit const T_KeyedText ModuleShortNames[] = {
    {0, "M3 mist"},         {1, "Ing.Mod"},    {2, "8Uitg.Mod"},       {3, "Bediend"},
    {4, "Voeding"},         {6, "Sia melder"}, {9, "4Uitg.Mod"},       {10, "6Ing 4Uitg"},
    {128, "Hoofd systeem"}, {136, "Pyronix"},  {134, "X.10"},          {135, "GE draadloos"},
    {11, "Kaartlezer"},     {12, "Door Ctrl"}, {13, "Pyronix Mbus"},   {14, "Mbus kiezer"},
    {15, "Indicatiepnl"},   {16, "Vyn1460_"},  {17, "Duzaz Odadidur"}, {18, "VYN8890_"},
    {19, "VYN8830K_"},      {20, "VYN1320K_"}, {22, "VYN1490_"},       {137, "Hoofd systeem"},
    {255, nullptr},
};

namespace
{
// The bound is inclusive: serial 58720256 (0x03800000) gets the reader run, 58720255 does not.
constexpr std::uint32_t keypadReaderSerial = 0x03800000;
// Counted in bytes; Format and the names taken over from a module are both cut to it.
constexpr std::size_t nameLength = 20;

// Which runs depend on more than the module type.
enum E_RunCondition : std::uint8_t
{
    ALWAYS,
    READER_SERIAL, // keypad modules from keypadReaderSerial on
    FOUR_OUTPUTS,  // power supplies with four outputs
    THREE_OUTPUTS, // power supplies with three
};

// One run of a module type with the condition under which it counts. A type has as many rows as it
// has runs.
struct T_RunRow
{
    std::uint8_t moduleType;
    T_SubEntityRun run;
    E_RunCondition condition;
};

constexpr std::uint8_t INPUT = VYN_CLASS_INPUT;
constexpr std::uint8_t OUTPUT = VYN_CLASS_OUTPUT;
constexpr std::uint8_t TAMPER = VYN_CLASS_TAMPER;
constexpr std::uint8_t READER = VYN_CLASS_CARD_READER;
constexpr std::uint8_t DOOR_CONTROLLER = VYN_CLASS_DOOR_CONTROLLER;

// ModuleRuns reads the table to its end, so it needs no end row and no sorting by type. The order
// of the rows within one type is the order in which its runs are returned. The two conditional
// output rows of type 4 exclude each other.
constexpr T_RunRow runRows[] = {
    {0, {VYN_CLASS_BANDIT, 0, 0, 1}, ALWAYS},
    {0, {TAMPER, 0, 0, 2}, ALWAYS},
    {8, {VYN_CLASS_BANDIT, 0, 0, 1}, ALWAYS},
    {8, {TAMPER, 0, 0, 2}, ALWAYS},
    {1, {INPUT, 0, 0, 8}, ALWAYS},
    {1, {OUTPUT, 0, 0, 2}, ALWAYS},
    {1, {TAMPER, 0, 0, 1}, ALWAYS},
    {2, {OUTPUT, 0, 0, 8}, ALWAYS},
    {2, {TAMPER, 0, 0, 1}, ALWAYS},
    {3, {VYN_CLASS_KEYPAD, 0, 0, 1}, ALWAYS},
    {3, {TAMPER, 0, 0, 1}, ALWAYS},
    {3, {READER, 0, 0, 1}, READER_SERIAL},
    {4, {INPUT, 0, 0, 8}, ALWAYS},
    {4, {OUTPUT, 0, 0, 4}, FOUR_OUTPUTS},
    {4, {OUTPUT, 0, 1, 3}, THREE_OUTPUTS},
    {4, {TAMPER, 0, 0, 3}, ALWAYS},
    {9, {OUTPUT, 0, 0, 4}, ALWAYS},
    {9, {TAMPER, 0, 0, 1}, ALWAYS},
    {10, {INPUT, 0, 0, 6}, ALWAYS},
    {10, {OUTPUT, 0, 0, 4}, ALWAYS},
    {10, {TAMPER, 0, 0, 1}, ALWAYS},
    {11, {TAMPER, 0, 0, 1}, ALWAYS},
    {11, {READER, 0, 0, 1}, ALWAYS},
    {12, {DOOR_CONTROLLER, 0, 0, 1}, ALWAYS},
    {12, {INPUT, 0, 0, 3}, ALWAYS},
    {12, {OUTPUT, 0, 3, 1}, ALWAYS},
    {12, {OUTPUT, 0, 7, 1}, ALWAYS},
    {12, {TAMPER, 0, 0, 1}, ALWAYS},
    {12, {READER, 0, 0, 2}, ALWAYS},
    {13, {INPUT, 2, 0, 32}, ALWAYS},
    {13, {OUTPUT, 2, 0, 4}, ALWAYS},
    {13, {TAMPER, 2, 0, 1}, ALWAYS},
    {14, {TAMPER, 0, 0, 2}, ALWAYS},
    {15, {VYN_CLASS_LED_TABLET, 0, 0, 1}, ALWAYS},
    {15, {TAMPER, 0, 0, 1}, ALWAYS},
    {15, {OUTPUT, 6, 0, 16}, ALWAYS},
    {16, {OUTPUT, 0, 0, 1}, ALWAYS},
    {16, {TAMPER, 0, 0, 3}, ALWAYS},
    {17, {VYN_CLASS_SMOKE, 0, 0, 1}, ALWAYS},
    {17, {TAMPER, 0, 0, 5}, ALWAYS},
    {17, {INPUT, 0, 0, 6}, ALWAYS},
    {17, {OUTPUT, 0, 0, 3}, ALWAYS},
    {18, {TAMPER, 0, 0, 1}, ALWAYS},
    {18, {INPUT, 0, 0, 2}, ALWAYS},
    {18, {OUTPUT, 0, 0, 4}, ALWAYS},
    {19, {TAMPER, 0, 0, 2}, ALWAYS},
    {19, {INPUT, 0, 0, 24}, ALWAYS},
    {19, {OUTPUT, 0, 0, 8}, ALWAYS},
    {20, {TAMPER, 0, 0, 2}, ALWAYS},
    {20, {INPUT, 0, 0, 8}, ALWAYS},
    {20, {OUTPUT, 0, 0, 4}, ALWAYS},
    {22, {DOOR_CONTROLLER, 0, 0, 1}, ALWAYS},
    {22, {INPUT, 0, 0, 10}, ALWAYS},
    {22, {OUTPUT, 0, 0, 12}, ALWAYS},
    {22, {TAMPER, 0, 0, 3}, ALWAYS},
    {22, {READER, 0, 0, 2}, ALWAYS},
    {128, {INPUT, 3, 0, 8}, ALWAYS},
    {128, {OUTPUT, 3, 2, 4}, ALWAYS},
    {128, {TAMPER, 3, 0, 1}, ALWAYS},
    {134, {OUTPUT, 1, 0, 8}, ALWAYS},
    {135, {INPUT, 4, 0, 32}, ALWAYS},
    {135, {TAMPER, 4, 0, 1}, ALWAYS},
    {135, {VYN_CLASS_GE_DEVICE, 0, 0, 1}, ALWAYS},
    {136, {INPUT, 2, 0, 8}, ALWAYS},
    {136, {TAMPER, 2, 0, 1}, ALWAYS},
    {137, {INPUT, 0, 0, 8}, ALWAYS},
    {137, {OUTPUT, 0, 0, 5}, ALWAYS},
    {137, {TAMPER, 0, 0, 1}, ALWAYS},
};

// Declared apart from its definition because GCC does not accept the attribute after the
// declarator of a definition. The attribute has the compiler check arguments against literal
// formats.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts a longer text and still ends it with a zero, and as only the first 20 bytes
    // are kept, a cut at 127 loses nothing more.
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return std::string(text).substr(0, nameLength);
}

// Turns a missing text into an empty one, since the result is passed on to a %s. Type 8 has runs
// but no row in ModuleShortNames, so its default name is the serial digits alone.
const char* ShortName(std::uint8_t moduleType)
{
    const char* text = FindText(ModuleShortNames, moduleType, 255);
    return text ? text : "";
}

std::string InputName(std::uint8_t moduleType, unsigned terminal, unsigned sn5, std::uint32_t serial,
                      const std::string& moduleName)
{
    switch (moduleType)
    {
    case 13:
        return Format("Z%u PxMod%u", terminal + 1, sn5);
    case 17:
    case 18:
    case 19:
    case 20:
    // The terminal comes before the module name so that the cut to 20 bytes takes the end of the
    // name: terminal 0 of "Duzaz Odadidur234567" becomes "Z1 Duzaz Odadidur234".
    case 128:
        return Format("Z%u %s", terminal + 1, moduleName.c_str());
    case 136:
        // An odd serial continues the numbering of an even one: terminal 2 gets number 3 with an
        // even serial and 11 with an odd one, so eight terminals give 1 to 8 or 9 to 16.
        return Format("Pyronix%s%u", ClassNames[VYN_CLASS_INPUT], terminal + 1 + ((serial & 1) ? 8 : 0));
    default:
        return Format("Z%u Mod%u", terminal + 1, sn5);
    }
}

// Outputs named by terminal + 1 and the serial's last five digits alone (ended by key 255).
constexpr T_KeyedText numberedOutputNames[] = {
    {1, "OC%uMod%u"},         {2, "OC%uMod%u"},        {10, "OC%uMod%u"},       {12, "OC%uMod%u"},
    {9, "RelC%uMod%u"},       {15, "LED%uMod%u"},      {18, "Out%uVYN8890_%u"}, {19, "Out%uVYN8830_%u"},
    {20, "Out%uVYN1320K_%u"}, {22, "Out%uVYN1490_%u"}, {255, nullptr},
};

// Fills in the name and, for a few terminals, the function. Types in numberedOutputNames return
// early and never reach the switch. A type or terminal that nothing covers keeps the name defaults
// came with.
void OutputDefaults(T_SubEntityDefaults& defaults, std::uint8_t moduleType, unsigned terminal, unsigned sn5)
{
    static const char* const mainBoardNames[] = {"AUX MBUS", "AUX", "FLITSLICHT", "SIRENE", "OC1", "OC2"};
    static const char* const mbusNames[] = {"Bell1Mod%u", "Flash1Mod%u", "Bell2Mod%u", "Flash2Mod%u"};
    static const char* const smokeNames[] = {"PGM 1 SSM_%u", "PGM 2 SSM_%u", "PGM 3 SSM_%u"};
    static const char* const armBoardNames[] = {"Rel1ArmBrd%u", "Rel2ArmBrd%u", "AuxArmBrd%u", "StrArmBrd%u",
                                                "BellArmBrd%u"};
    // The format texts come from the tables above, never from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (const char* format = FindText(numberedOutputNames, moduleType, 255))
    {
        // For type 12, terminal 3 and a serial ending in 34567 this gives "OC4Mod34567".
        defaults.name = Format(format, terminal + 1, sn5);
        return;
    }
    switch (moduleType)
    {
    case 4:
        // Terminals 0 and 1 become EXT1 and EXT2, terminals 2 and 3 become SW1 and SW2: for
        // terminal 2, (2 & 1) + 1 is 1.
        defaults.name = Format(terminal < 2 ? "EXT%uMod%u" : "SW%uMod%u", (terminal & 1) + 1, sn5);
        if (terminal == 0)
            defaults.function = 32; // permanently on
        break;
    case 13:
        // The bound keeps the index inside mbusNames; from terminal 4 on the name is numbered
        // instead, starting with "PxOut5".
        defaults.name =
            terminal < 4 ? Format(mbusNames[terminal], sn5) : Format("PxOut%uMod%u", terminal + 1, sn5);
        break;
    case 16:
        defaults.name = Format("48VMod%u", sn5);
        break;
    case 17:
        defaults.name =
            terminal < 3 ? Format(smokeNames[terminal], sn5) : Format("Out%uSSM_%u", terminal + 1, sn5);
        break;
    case 128:
        // The table is indexed by terminal, so its order is fixed: the functions set below for
        // terminals 2 and 3 belong to "FLITSLICHT" and "SIRENE".
        if (terminal < std::size(mainBoardNames))
            defaults.name = mainBoardNames[terminal];
        if (terminal == 2)
            defaults.function = 1; // flash light
        else if (terminal == 3)
            defaults.function = 2; // siren
        break;
    case 134:
        defaults.name = Format("X10%s%u", ClassNames[VYN_CLASS_OUTPUT], terminal + 1);
        break;
    case 137:
        if (terminal < std::size(armBoardNames))
            defaults.name = Format(armBoardNames[terminal], sn5);
        // Terminal 2 is the "AuxArmBrd" output, which gets the same permanently-on function as the
        // first output of type 4.
        if (terminal == 2)
            defaults.function = 32;
        break;
    default:
        break;
    }
#pragma GCC diagnostic pop
}
} // namespace

// A type without rows, such as 6, gives an empty list. The serial matters only for type 3 and
// fourSupplyOutputs only for type 4.
std::vector<T_SubEntityRun> ModuleRuns(std::uint8_t moduleType, std::uint32_t serial, bool fourSupplyOutputs)
{
    std::vector<T_SubEntityRun> runs;
    for (const T_RunRow& row : runRows)
    {
        if (row.moduleType != moduleType)
            continue;
        const bool wanted = row.condition == ALWAYS ||
                            (row.condition == READER_SERIAL && serial >= keypadReaderSerial) ||
                            (row.condition == FOUR_OUTPUTS && fourSupplyOutputs) ||
                            (row.condition == THREE_OUTPUTS && !fourSupplyOutputs);
        if (wanted)
            runs.push_back(row.run);
    }
    return runs;
}

std::string DefaultModuleName(std::uint8_t moduleType, std::uint32_t serial)
{
    const char* text = ShortName(moduleType);
    // The last six serial digits, padded with zeros: type 4 with serial 42 is "Voeding000042".
    if (moduleType < 128)
        return Format("%s%06u", text, serial % 1000000);
    if (moduleType == 135)
        return Format("%s%02u", text, serial & 15);
    // The low four bits count from 1 here, unlike type 135 above: serial 9 gives "Pyronix10".
    if (moduleType == 136)
        return Format("%s%u", text, (serial & 15) + 1);
    // The remaining types carry no number, so types 128 and 137 both come out as "Hoofd systeem".
    return Format("%s", text);
}

// Chooses by kind first, then by module type. moduleName should be the module's final name,
// because several kinds build their own name from it.
T_SubEntityDefaults SubEntityDefaults(std::uint8_t kind, std::uint8_t moduleType, std::uint32_t terminal,
                                      std::uint32_t serial, const std::string& moduleName)
{
    T_SubEntityDefaults defaults;
    // The last five digits: serial 1234567 gives 34567, and leading zeros are not printed.
    const unsigned sn5 = serial % 100000;
    const char* module = moduleName.c_str();
    switch (kind)
    {
    case VYN_CLASS_INPUT:
        defaults.name = InputName(moduleType, terminal, sn5, serial, moduleName);
        break;
    case VYN_CLASS_OUTPUT:
        OutputDefaults(defaults, moduleType, terminal, sn5);
        break;
    // Tampers are numbered from 0, whereas inputs and readers print terminal + 1: the first tamper
    // of most types ends in "S0".
    case VYN_CLASS_TAMPER:
        if (moduleType == 0 && terminal < 2)
            defaults.name = terminal == 0 ? "S1" : "HY3";
        else if (moduleType == 14 && terminal == 1)
            defaults.name = Format("%s LINE", module);
        else
            defaults.name = Format("%s S%u", module, terminal);
        break;
    case VYN_CLASS_CARD_READER:
        defaults.name = Format("%s CR%u", module, terminal + 1);
        if (moduleType == 12)
            defaults.readerType = 3;
        break;
    case VYN_CLASS_KEYPAD:
    case VYN_CLASS_BANDIT:
    case VYN_CLASS_GE_DEVICE:
    case VYN_CLASS_LED_TABLET:
    case VYN_CLASS_SMOKE:
        // These kinds take the module's name without a terminal, so several of them under one
        // module would share it.
        defaults.name = moduleName.substr(0, nameLength);
        break;
    // A door controller ends here too: its name stays empty, and ApplySubEntityDefaults then
    // leaves the entity's own name alone.
    default:
        break;
    }
    return defaults;
}

// Finds the entity's class by dynamic_cast and sets the matching field; a keyfob holds the number
// in DeviceNr. A null entity or one of another class is left as it is. Only the low eight bits are
// kept, so terminal 256 would be stored as 0.
void SetSubEntityTerminal(TVynEntity* entity, std::uint32_t terminal)
{
    const auto value = static_cast<std::uint8_t>(terminal);
    if (auto* input = dynamic_cast<TVynInputData*>(entity))
        input->TerminalNr = value;
    else if (auto* output = dynamic_cast<TVynOutputData*>(entity))
        output->TerminalNr = value;
    else if (auto* tamper = dynamic_cast<TVynTamperData*>(entity))
        tamper->TerminalNr = value;
    else if (auto* reader = dynamic_cast<TVynCardReaderData*>(entity))
        reader->TerminalNr = value;
    else if (auto* keyfob = dynamic_cast<TVynKeyfobData*>(entity))
        keyfob->DeviceNr = value;
}

// An empty name or a negative number means that the entity keeps what it has. The casts make a
// function count for outputs only and a reader type for card readers only. The entity must not be
// null when there is a name to set.
void ApplySubEntityDefaults(TVynEntity* entity, const T_SubEntityDefaults& defaults)
{
    if (!defaults.name.empty())
        entity->SetName(defaults.name.c_str());
    if (defaults.function >= 0)
        if (auto* output = dynamic_cast<TVynOutputData*>(entity))
            output->Function = static_cast<std::uint8_t>(defaults.function);
    if (defaults.readerType >= 0)
        if (auto* reader = dynamic_cast<TVynCardReaderData*>(entity))
            reader->Type = static_cast<E_CardReaderType>(defaults.readerType);
}

// Module numbers fall into three ranges with their own first number: 7999 gives 1, 8000 to 8999
// give 8001, and 9000 and above give 9001.
std::uint32_t FirstSubEntityNumber(std::uint32_t moduleNumber)
{
    if (moduleNumber < 8000)
        return 1;
    return moduleNumber < 9000 ? 8001 : 9001;
}
