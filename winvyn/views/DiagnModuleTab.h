#pragma once

#include "winvyn/views/DiagnosticsAnswers.h"

#include <cstdint>

// How a row of the module grid is drawn.
enum E_ModuleRowKind : std::uint8_t
{
    ROW_ACCU,
    ROW_AC_FUSE,
    ROW_PUMP_FUSE,
    ROW_VALUE,
    ROW_INPUT_RESISTANCE,
    ROW_TAMPER_RESISTANCE,
    ROW_OUTPUT,
    ROW_TAMPER,
    ROW_WIRELESS_INPUT,
    ROW_WIRELESS_OUTPUT,
    ROW_BITS,
    ROW_LEDS,
    ROW_RELAYS,
};

// One row of a module type's layout: its kind and parameter (a value key, an element index
// counted from 0, or a bits set).
struct T_ModuleRow
{
    E_ModuleRowKind kind;
    int parameter;
};

struct T_ModuleLayout
{
    std::uint8_t type; // 255 ends the table
    const T_ModuleRow* rows;
    int count;
};
extern const T_ModuleLayout ModuleDiagnosticsLayout[];
// The layout of the module type; the end row (no rows, count 1) for a type without one.
const T_ModuleLayout& FindModuleLayout(std::uint8_t type);

// A value row: what a key shows, in thousandths of its unit.
struct T_ValueRow
{
    std::uint8_t key; // 0 ends the table
    E_ExtField field;
    const char* label;
    const char* unit;
    std::int32_t normalLow;
    std::int32_t normalHigh;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t tickStep;
    std::int32_t labelStep;
};
extern const T_ValueRow DiagnosticsValueRows[];
const T_ValueRow* FindValueRow(std::uint8_t key);

// A named flag of a bits row.
struct T_FlagBit
{
    const char* text;
    std::uint8_t bit;
};
struct T_BitsRow
{
    const char* label;
    const T_FlagBit* flags;
    int count;
};
// Bits rows 1 to 5 of status bits 1; LEDs and relays of the shift register.
const T_BitsRow* FindBitsRow(int parameter);
extern const T_BitsRow LedsRow;
extern const T_BitsRow RelaysRow;

// The fixed name of an output of a module type, "" when it has none.
const char* OutputFixedName(std::uint8_t moduleType, int output);
// "%.2fk" of the resistance in kilo-ohms with the system's decimal separator, ">30k" above 30000.
std::string ResistanceText(std::uint32_t ohms);
// The name of a tamper state's low four bits, "???" for the rest.
const char* TamperStateName(std::uint8_t state);
