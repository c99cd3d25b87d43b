#pragma once

#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"

#include <cstdint>

class TVynEntity;

// The check of a configuration against the option values that the connected panel's firmware,
// or the firmware of the module an entity sits on, supports. For every unsupported value in
// use it names the entities using it and asks the user (the shell's question dialog, a warning
// with Yes and Abort) to remove the value (option bits) or to replace it by a fallback (single
// values). It asks only while the panel link is up; without one every value is supported.
//
// Some rows are kept as the panels' tables have them although they can never ask: the older
// panels' output-function and function-key rows (their value names lack the values listed)
// and the time-zone rows (their value names start with the entry that ends a walk).

// A list of version entries ends with this major byte; a minimum of fe.fe is never reached.
inline constexpr std::uint8_t verifyVersionEnd = 255;
inline constexpr T_FirmwareVersion verifyVersionNever{0xFE, 0xFE};

// A value that needs a minimum panel firmware, and the value that replaces it.
struct T_VerifyVersion
{
    std::int32_t value;
    std::int32_t fallback;
    T_FirmwareVersion minimum;
};

// The module type of an entry that stands for every module type.
inline constexpr std::int32_t verifyAnyModuleType = -2147483647 - 1;
// A module version list ends with this module type.
inline constexpr std::int32_t verifyModuleListEnd = -1;

// A value that needs a minimum module firmware on modules of a type.
struct T_VerifyModuleVersion
{
    std::int32_t moduleType;
    std::int32_t value;
    std::int32_t fallback;
    T_FirmwareVersion minimum;
};

// The names of a row's values, in the order the check takes them. A walk stops at key -1, at
// key 0 without a text, or at the table's end key (that row not taken), whichever comes first:
// some kinds' tables end on a named row, and a walk must not run past it.
struct T_VerifyValueNames
{
    const T_KeyedText* rows;
    std::int32_t endKey;
};

// How a row tests its field: one value, or a set of bits.
enum T_VerifyTestMode : std::uint8_t
{
    VERIFY_VALUE = 0,
    VERIFY_BITS = 1,
};

// Reads a row's field; 0 for an entity of another class or null (the PAC connection, 9).
using TVerifyGetter = std::int32_t (*)(const TVynEntity* entity);
// Writes a row's field; nothing for an entity of another class.
using TVerifySetter = void (*)(TVynEntity* entity, std::int32_t value);

// One row of a table, over the version entries of its kind; class 0 ends a table.
template <typename TVersion> struct T_VerifyRow
{
    std::uint8_t cls;
    const char* optionName;
    TVerifyGetter getter;
    TVerifySetter setter;
    T_VerifyTestMode testMode;
    const TVersion* versions;
    T_VerifyValueNames valueNames;
};

// A row of an option table, against the panel's firmware.
using TVerifyFunctParams = T_VerifyRow<T_VerifyVersion>;
// A row of the module table, against the firmware of the entity's module; every module row
// tests a single value.
using TVerifyFunctParams_Modules = T_VerifyRow<T_VerifyModuleVersion>;

// Panels outside the newer generation (6 rows), the newer generation (26) and its range-2
// documents (25: no card-reader row, its own PAC connection names), and the module versions
// that every panel is checked against (4). Each ends with a row of class 0.
extern const TVerifyFunctParams VerifyParamsBasic[];
extern const TVerifyFunctParams VerifyParams[];
extern const TVerifyFunctParams VerifyParamsRange2[];
extern const TVerifyFunctParams_Modules VerifyParamsModules[];

// The questions, with the option name, the value's name, the plural class name in lower case,
// the entities' lines and (replacing) the fallback's name in that order.
extern const char* const VerifyQuestionReplace;
extern const char* const VerifyQuestionRemove;
extern const char* const VerifyQuestionModuleReplace;

// Checks one entity (its class's rows only) or, with null, every entity of the open location's
// configuration against the option table that fits the location, then against the module
// versions. changed (may be null) is set to false first and to true once the user let a value
// change. False as soon as the user refuses a change; true otherwise, and always while not
// connected or without an open location.
bool VerifyFunctionSupport(TVynEntity* entity, bool* changed);
// One option row of that check.
bool VerifyFunctionOption(TVynEntity* entity, bool* changed, const TVerifyFunctParams& row);
// One module row of that check.
bool VerifyModuleOption(TVynEntity* entity, bool* changed, const TVerifyFunctParams_Modules& row);

// True when not connected; else the first entry with the value decides whether the open
// location's firmware reached its minimum; true when no entry has it.
bool OptionVersionSupported(std::int32_t value, const T_VerifyVersion* versions, bool connected);
// True when not connected or without a module; else the first entry for the module's type (or
// every type) and the value decides whether the module's version reached its minimum; true
// when no entry matches.
bool ModuleVersionSupported(const TVynEntity* module, std::int32_t value,
                            const T_VerifyModuleVersion* versions, bool connected);
