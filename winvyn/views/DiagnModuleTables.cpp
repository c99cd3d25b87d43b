/*
 * Turns a module type number into the description of its diagnostics grid, and raw numbers into
 * the texts shown there. FindModuleLayout gives the rows of a type; a row's parameter is then a
 * key for FindValueRow, a set number for FindBitsRow, or the index of an input, output or tamper.
 * The tables are constants set up before any code runs, so the lookups need no call order and the
 * pointers they return stay valid. Array lengths are repeated by hand as counts beside the arrays,
 * so the two must be changed together.
 */
#include "winvyn/views/DiagnModuleTab.h"

#include <QLocale>

#include <cstdio>

namespace
{
// clang-format off
constexpr T_ModuleRow rows1[] = {{ROW_VALUE, 8}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_TAMPER, 0}};
// The layout table repeats the number of entries: eight outputs and one tamper make the 9 of {2,
// rows2, 9}. An entry added here without raising that count leaves the last row outside it.
constexpr T_ModuleRow rows2[] = {{ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_OUTPUT, 4}, {ROW_OUTPUT, 5}, {ROW_OUTPUT, 6}, {ROW_OUTPUT, 7}, {ROW_TAMPER, 0}};
// Output 0 of this type is the one that OutputFixedName calls BUZZER.
constexpr T_ModuleRow rows3[] = {{ROW_OUTPUT, 0}, {ROW_TAMPER, 0}};
constexpr T_ModuleRow rows4[] = {{ROW_ACCU, 0}, {ROW_VALUE, 8}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}, {ROW_TAMPER, 2}};
constexpr T_ModuleRow rows9[] = {{ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_TAMPER, 0}};
constexpr T_ModuleRow rows10[] = {{ROW_VALUE, 8}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_TAMPER, 0}};
constexpr T_ModuleRow rows11[] = {{ROW_TAMPER, 0}};
// Outputs 0 to 7 take their names from module12Outputs by index. An output 8 added here would get
// the empty name.
constexpr T_ModuleRow rows12[] = {{ROW_VALUE, 8}, {ROW_VALUE, 10}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_OUTPUT, 4}, {ROW_OUTPUT, 5}, {ROW_OUTPUT, 6}, {ROW_OUTPUT, 7}, {ROW_TAMPER, 0}};
// One value, 32 wireless inputs, six output rows and two tamper rows make the 41 of the layout. A
// wireless output row stands before each pair of outputs and carries the index of the first of
// them: 0 before outputs 0 and 1, 2 before outputs 2 and 3.
constexpr T_ModuleRow rows13[] = {{ROW_VALUE, 8}, {ROW_WIRELESS_INPUT, 0}, {ROW_WIRELESS_INPUT, 1}, {ROW_WIRELESS_INPUT, 2}, {ROW_WIRELESS_INPUT, 3}, {ROW_WIRELESS_INPUT, 4}, {ROW_WIRELESS_INPUT, 5}, {ROW_WIRELESS_INPUT, 6}, {ROW_WIRELESS_INPUT, 7}, {ROW_WIRELESS_INPUT, 8}, {ROW_WIRELESS_INPUT, 9}, {ROW_WIRELESS_INPUT, 10}, {ROW_WIRELESS_INPUT, 11}, {ROW_WIRELESS_INPUT, 12}, {ROW_WIRELESS_INPUT, 13}, {ROW_WIRELESS_INPUT, 14}, {ROW_WIRELESS_INPUT, 15}, {ROW_WIRELESS_INPUT, 16}, {ROW_WIRELESS_INPUT, 17}, {ROW_WIRELESS_INPUT, 18}, {ROW_WIRELESS_INPUT, 19}, {ROW_WIRELESS_INPUT, 20}, {ROW_WIRELESS_INPUT, 21}, {ROW_WIRELESS_INPUT, 22}, {ROW_WIRELESS_INPUT, 23}, {ROW_WIRELESS_INPUT, 24}, {ROW_WIRELESS_INPUT, 25}, {ROW_WIRELESS_INPUT, 26}, {ROW_WIRELESS_INPUT, 27}, {ROW_WIRELESS_INPUT, 28}, {ROW_WIRELESS_INPUT, 29}, {ROW_WIRELESS_INPUT, 30}, {ROW_WIRELESS_INPUT, 31}, {ROW_WIRELESS_OUTPUT, 0}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_WIRELESS_OUTPUT, 2}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_TAMPER, 0}, {ROW_TAMPER_RESISTANCE, 0}};
constexpr T_ModuleRow rows14[] = {{ROW_VALUE, 8}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}};
constexpr T_ModuleRow rows15[] = {{ROW_VALUE, 8}, {ROW_TAMPER, 0}};
constexpr T_ModuleRow rows16[] = {{ROW_ACCU, 0}, {ROW_VALUE, 8}, {ROW_VALUE, 11}, {ROW_OUTPUT, 0}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}, {ROW_TAMPER, 2}};
// The order of the entries is the order of the rows, so value keys need not rise. LEDs and relays
// pass 0 because each has a single set, LedsRow and RelaysRow; FindBitsRow would give null for 0.
constexpr T_ModuleRow rows17[] = {{ROW_ACCU, 0}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}, {ROW_TAMPER, 2}, {ROW_TAMPER, 3}, {ROW_TAMPER, 4}, {ROW_AC_FUSE, 0}, {ROW_PUMP_FUSE, 0}, {ROW_VALUE, 13}, {ROW_VALUE, 20}, {ROW_VALUE, 24}, {ROW_VALUE, 23}, {ROW_VALUE, 27}, {ROW_VALUE, 28}, {ROW_BITS, 1}, {ROW_LEDS, 0}, {ROW_RELAYS, 0}, {ROW_VALUE, 15}, {ROW_VALUE, 18}, {ROW_VALUE, 22}};
// The outputs start at 2: the parameter is the element's own index, not its place among the rows.
constexpr T_ModuleRow rows18[] = {{ROW_VALUE, 8}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_OUTPUT, 4}, {ROW_OUTPUT, 5}, {ROW_TAMPER, 0}};
constexpr T_ModuleRow rows19[] = {{ROW_VALUE, 8}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_INPUT_RESISTANCE, 8}, {ROW_INPUT_RESISTANCE, 9}, {ROW_INPUT_RESISTANCE, 10}, {ROW_INPUT_RESISTANCE, 11}, {ROW_INPUT_RESISTANCE, 12}, {ROW_INPUT_RESISTANCE, 13}, {ROW_INPUT_RESISTANCE, 14}, {ROW_INPUT_RESISTANCE, 15}, {ROW_INPUT_RESISTANCE, 16}, {ROW_INPUT_RESISTANCE, 17}, {ROW_INPUT_RESISTANCE, 18}, {ROW_INPUT_RESISTANCE, 19}, {ROW_INPUT_RESISTANCE, 20}, {ROW_INPUT_RESISTANCE, 21}, {ROW_INPUT_RESISTANCE, 22}, {ROW_INPUT_RESISTANCE, 23}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_OUTPUT, 4}, {ROW_OUTPUT, 5}, {ROW_OUTPUT, 6}, {ROW_OUTPUT, 7}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}};
constexpr T_ModuleRow rows20[] = {{ROW_VALUE, 8}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}};
// Bits sets 3, 4 and 5 name different bits (2, 3 and 8, then 5 and 6, then 21 and 22), so one
// status word is spread over three rows.
constexpr T_ModuleRow rows22[] = {{ROW_ACCU, 22}, {ROW_BITS, 3}, {ROW_VALUE, 20}, {ROW_VALUE, 22}, {ROW_BITS, 4}, {ROW_BITS, 5}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_INPUT_RESISTANCE, 8}, {ROW_INPUT_RESISTANCE, 9}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_OUTPUT, 4}, {ROW_OUTPUT, 5}, {ROW_OUTPUT, 6}, {ROW_OUTPUT, 7}, {ROW_OUTPUT, 8}, {ROW_OUTPUT, 9}, {ROW_OUTPUT, 10}, {ROW_OUTPUT, 11}, {ROW_TAMPER, 0}, {ROW_TAMPER, 1}, {ROW_TAMPER, 2}, {ROW_VALUE, 35}, {ROW_VALUE, 36}, {ROW_VALUE, 37}, {ROW_VALUE, 30}, {ROW_VALUE, 14}};
constexpr T_ModuleRow rows128[] = {{ROW_ACCU, 0}, {ROW_VALUE, 8}, {ROW_VALUE, 9}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_TAMPER, 0}};
constexpr T_ModuleRow rows135[] = {{ROW_TAMPER, 0}};
constexpr T_ModuleRow rows136[] = {{ROW_TAMPER, 0}};
// Key 21 reads the same battery voltage field as key 20 of types 17 and 22, but with a normal
// range of 10.5 to 14 V instead of 21 to 28 V. Swapping the keys would judge the battery by the
// wrong limits.
constexpr T_ModuleRow rows137[] = {{ROW_ACCU, 0}, {ROW_VALUE, 8}, {ROW_VALUE, 9}, {ROW_INPUT_RESISTANCE, 0}, {ROW_INPUT_RESISTANCE, 1}, {ROW_INPUT_RESISTANCE, 2}, {ROW_INPUT_RESISTANCE, 3}, {ROW_INPUT_RESISTANCE, 4}, {ROW_INPUT_RESISTANCE, 5}, {ROW_INPUT_RESISTANCE, 6}, {ROW_INPUT_RESISTANCE, 7}, {ROW_OUTPUT, 0}, {ROW_OUTPUT, 1}, {ROW_OUTPUT, 2}, {ROW_OUTPUT, 3}, {ROW_OUTPUT, 4}, {ROW_TAMPER, 0}, {ROW_VALUE, 16}, {ROW_VALUE, 21}, {ROW_VALUE, 32}, {ROW_VALUE, 17}, {ROW_VALUE, 33}, {ROW_VALUE, 34}, {ROW_VALUE, 22}, {ROW_BITS, 2}};
// clang-format on
} // namespace

// clang-format off
constinit const T_ModuleLayout ModuleDiagnosticsLayout[] = {
    {1, rows1, 12},
    {2, rows2, 9},
    {3, rows3, 2},
    {4, rows4, 17},
    {9, rows9, 5},
    {10, rows10, 12},
    {11, rows11, 1},
    {12, rows12, 14},
    {13, rows13, 41},
    {14, rows14, 3},
    {15, rows15, 2},
    {16, rows16, 7},
    {17, rows17, 29},
    {18, rows18, 8},
    {19, rows19, 35},
    {20, rows20, 15},
    {22, rows22, 36},
    {128, rows128, 16},
    {135, rows135, 1},
    {136, rows136, 1},
    {137, rows137, 25},    {255, nullptr, 1},
};

// Limits and steps are in thousandths: the first row means 10.5 to 15 V normal on a scale of 0 to
// 30 V, with steps of 1 V for ticks and 5 V for labels. In each row the normal limits lie within
// minimum and maximum, and the label step is a whole multiple of the tick step. Several keys may
// share a field under other labels, as 15, 16 and 29 do. The row with key 0 must stay last,
// because FindValueRow stops there.
constinit const T_ValueRow DiagnosticsValueRows[] = {
    {8, EXT_REFERENCE, "Ing. spanning", "V", 10500, 15000, 0, 30000, 1000, 5000},
    {9, EXT_TEMPERATURE, "Temperature", "C", 0, 40000, -30000, 60000, 1000, 5000},
    {10, EXT_AUXILIARY, "Vin (12V-24V)", "V", 12000, 24000, 0, 30000, 1000, 5000},
    {11, EXT_AUXILIARY, "48V uitgang spanning", "V", 43000, 53000, 0, 60000, 1000, 5000},
    {12, EXT_AC_DETECT, "AC Detect", "V", 30000, 40000, 0, 50000, 1000, 5000},
    {13, EXT_AC_POWER, "AC Power", "V", 30000, 40000, 0, 50000, 1000, 5000},
    {14, EXT_BACKUP_POWER, "V backup", "V", 21000, 28000, 0, 35000, 1000, 5000},
    {15, EXT_13V3, "V rough", "V", 12000, 14500, 0, 20000, 1000, 5000},
    {16, EXT_13V3, "Vswitch", "V", 12000, 14500, 0, 20000, 1000, 5000},
    {17, EXT_3V3, "V 3.3V", "V", 3200, 3400, 0, 5000, 100, 1000},
    {18, EXT_24V_CHARGE, "V charge", "V", 21000, 28000, 0, 35000, 1000, 5000},
    {19, EXT_FUSE_DETECT, "V pump (after fuse)", "V", 30000, 40000, 0, 50000, 1000, 5000},
    {20, EXT_BATTERY_VOLTAGE, "V battery", "V", 21000, 28000, 0, 35000, 1000, 5000},
    {21, EXT_BATTERY_VOLTAGE, "V battery", "V", 10500, 14000, 0, 16000, 1000, 5000},
    {22, EXT_BATTERY_CURRENT, "I battery", "A", 0, 0, -2000, 5000, 200, 1000},
    {23, EXT_BLOCK_TEMPERATURE, "Block temp.", "C", 270000, 450000, 0, 500000, 10000, 100000},
    {24, EXT_BOARD_TEMPERATURE, "Board temp.", "C", 0, 0, -10000, 50000, 1000, 5000},
    {25, EXT_TEMPERATURE, "Board temp.", "C", 0, 0, -10000, 50000, 1000, 5000},
    {26, EXT_FAN_SPEED, "PWM (fan)", "%", 0, 0, 0, 100000, 5000, 25000},
    {27, EXT_HEATER_PWM, "PWM (heater)", "%", 0, 0, 0, 100000, 5000, 25000},
    {28, EXT_FLUID_LEVEL, "Fluid level", "%", 0, 0, 0, 100000, 5000, 25000},
    {29, EXT_13V3, "V Smps out", "V", 13000, 14000, 0, 20000, 1000, 5000},
    {30, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 3), "V Smps out", "V", 23000, 28000, 0, 35000, 1000, 5000},
    {31, EXT_AC_DETECT, "V DC in", "V", 13000, 14000, 0, 20000, 1000, 5000},
    {32, EXT_AC_DETECT, "V DC in", "V", 22000, 26000, 0, 35000, 1000, 5000},
    {33, EXT_DIAGNOSTIC_CURRENT_1, "I Aux", "A", 0, 0, 0, 2000, 200, 1000},
    {34, E_ExtField(EXT_DIAGNOSTIC_CURRENT_1 + 1), "I Mbus", "A", 0, 0, 0, 2000, 200, 1000},
    {35, EXT_DIAGNOSTIC_VOLTAGE_1, "36 V", "V", 33000, 39000, 0, 55000, 1000, 5000},
    {36, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 1), "19 V", "V", 18000, 21000, 0, 30000, 1000, 5000},
    {37, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 2), "12 V", "V", 11000, 13000, 0, 18000, 1000, 5000},
    {0, EXT_NONE, nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

namespace
{
// The numbers are bit positions, and their meaning depends on the module type: bit 0 is Fluid Hi
// here, for type 17, but MbusShort in bits2, for type 137.
constexpr T_FlagBit bits1[] = {{"Fluid Hi", 0}, {"Fluid Lo", 1}, {"Fan en.", 2}, {"MbusShort", 3}, {"Vout ovld", 4}};
constexpr T_FlagBit bits2[] = {{"MbusShort", 0}, {"AuxShort", 1}, {"SirenShort", 2}, {"StrShort", 3},
                               {"LT3652Fault", 4}, {"LT3652Chrg", 5}};
constexpr T_FlagBit bits3[] = {{"Voltage", 2}, {"Temperature", 3}, {"Resistance", 8}};
constexpr T_FlagBit bits4[] = {{"Mbus1", 5}, {"Mbus2", 6}};
constexpr T_FlagBit bits5[] = {{"Door", 21}, {"Aux", 22}};
// The LEDs use bits 0 to 3 and the relays bits 6 to 15, so the two rows do not overlap. Bits 4 and
// 5 have no name.
constexpr T_FlagBit leds[] = {{"Fault", 0}, {"Trig", 1}, {"Operation", 2}, {"Isolate", 3}};
// The list is not sorted by bit: it runs from 12 to 15 and then from 11 down to 6. A place in the
// list therefore says nothing about the bit.
constexpr T_FlagBit relays[] = {{"Act.", 12}, {"Tamp.", 13}, {"Bat.lo", 14}, {"AC.f.", 15}, {"Fl.lo", 11},
                                {"Fl.em", 10}, {"Smoke", 9}, {"Aux1", 8}, {"Aux2", 7}, {"Aux3", 6}};
// Entry 0 belongs to parameter 1. The first two sets can share a label because no layout uses
// both. Each count must equal the length of its flag array.
constexpr T_BitsRow bitsRows[] = {
    {"Bit values 1", bits1, 5}, {"Bit values 1", bits2, 6}, {"Bat. fails", bits3, 3},
    {"Mbus fails", bits4, 2},   {"Short circuit", bits5, 2},
};
// Indexed by output number in two groups of four, so output 4 is LED RED 2. OutputFixedName tests
// against 8, which must follow the length of this array.
constexpr const char* module12Outputs[] = {"LED RED 1", "LED GREEN 1", "BUZZER 1", "LOCK 1",
                                           "LED RED 2", "LED GREEN 2", "BUZZER 2", "LOCK 2"};
// Indexed by the state's low four bits. Entry 0 also serves the numbers above 7, so it has to
// remain the text for an unknown state.
constexpr const char* tamperStates[] = {"???", "SECURE", "SABOT.", "STORING", "ALARM", "OVERBRUGGEN", "MASK", "AL+MSK"};
} // namespace
// clang-format on

constinit const T_BitsRow LedsRow{"LEDS", leds, 4};
constinit const T_BitsRow RelaysRow{"Relays", relays, 10};

// Walks the table until it meets the type or the end row. The order of the types does not matter,
// but without the 255 row an unknown type such as 5 would carry the walk past the array.
const T_ModuleLayout& FindModuleLayout(std::uint8_t type)
{
    const T_ModuleLayout* row = ModuleDiagnosticsLayout;
    while (row->type != type && row->type != 255)
        ++row;
    // The end row has a null rows pointer together with a count of 1, so a caller has to look at
    // rows before it trusts the count.
    return *row;
}

// Searches by key instead of indexing, since the keys start at 8. Key 0 is the end mark, so asking
// for 0 gives null like any unknown key.
const T_ValueRow* FindValueRow(std::uint8_t key)
{
    for (const T_ValueRow* row = DiagnosticsValueRows; row->key != 0; ++row)
    {
        if (row->key == key)
            return row;
    }
    return nullptr;
}

const T_BitsRow* FindBitsRow(int parameter)
{
    // Parameters count from 1 and the array from 0: parameter 3 gives bitsRows[2], Bat. fails.
    // Both 0 and 6 give null. A sixth set needs the bound raised here too.
    return parameter >= 1 && parameter <= 5 ? &bitsRows[parameter - 1] : nullptr;
}

const char* OutputFixedName(std::uint8_t moduleType, int output)
{
    if (moduleType == 3 && output == 0)
        return "BUZZER";
    // The range is tested before the array is read, so a negative output or output 8 falls through
    // to the empty text.
    if (moduleType == 12 && output >= 0 && output < 8)
        return module12Outputs[output];
    // An empty text rather than null, so the result can be used as a string without a test.
    return "";
}

std::string ResistanceText(std::uint32_t ohms)
{
    // The limit itself is still printed as a number: 30000 gives 30.00k with a decimal point,
    // 30001 gives >30k.
    if (ohms > 30000)
        return ">30k";
    // 4700 becomes 4.70k, or 4,70k on a system with a decimal comma. The limit above keeps the
    // number too small for a thousands separator to appear.
    return QLocale::system().toString(ohms * 0.001, 'f', 2).toStdString() + "k";
}

const char* TamperStateName(std::uint8_t state)
{
    // The upper four bits are dropped, so 0x14 is looked up as 4, ALARM.
    const int low = state & 0x0F;
    // The masked number can be 0 to 15 while only 1 to 7 have names. The test sends 0 and 8 to 15
    // to entry 0 and keeps the index inside the array.
    return low >= 1 && low <= 7 ? tamperStates[low] : tamperStates[0];
}
