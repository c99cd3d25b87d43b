#pragma once

#include "kov/runtime/BaseClass.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace KovLibrary
{

class TConsoleList;

// One typed value of a command. Types (read form / written form after a tab):
//  1 char array, one word (at most 100)         2 std::string, one word (at most 100)
//  3 4 bytes IPv4 "%u.%u.%u.%u"                 4 char array, a word of characters 33..126 (255)
//  5 bool from "%u" 0..255                      6 uint8_t "%u"        7 uint16_t "%u"
//  8 uint32_t "%lu"                             9 uint8_t "%x"       10 uint16_t "%x"
// 11 uint32_t "%lx"                            12 6 bytes MAC "%x.%x.%x.%x.%x.%x"
// 13 char array, one word (at most 256)        14 char array, the rest of the line (at most 99)
// Type 0 ends a command's list; a null value is skipped in reading and writing.
struct T_Parameter
{
    std::uint8_t type;
    void* value;
    // Capacity of a character array in bytes, its NUL included. Reads are cut to it. 0
    // stands for the type's own maximum plus one: give the size for any smaller array.
    std::uint16_t size;
};

// A character-array parameter bounded to its array.
template <std::size_t N> constexpr T_Parameter TextParameter(std::uint8_t type, char (&array)[N])
{
    static_assert(N <= 65535);
    return T_Parameter{type, array, static_cast<std::uint16_t>(N)};
}

// A command word (case sensitive) and up to five parameters. A table ends with a null name.
struct T_Command
{
    const char* name;
    T_Parameter parameters[5];
};

// Product data the library keeps for the device builds; the program leaves it empty.
struct T_ProductInfo
{
    unsigned char area[48]{};
    std::string text[11];
};

// The library's text configuration file: one command a line, its values after it. Each
// user reads only its own commands; saving keeps the lines of the others. A null path
// means the configuration file (default "config.txt" in the working directory).
class TConfig
{
public:
    using T_RenameFunction = int (*)(const char* from, const char* to);

    static std::atomic<const char*> pConfigFile;
    static T_ProductInfo productInfo;

    // The text is not copied; null is ignored.
    static void SetConfigFile(const char* path);
    static const char* ConfigFile() { return pConfigFile.load(); }

    // Fills the table's variables from the file; a missing file is created first with
    // the variables' current values. A command on several lines is read each time.
    static void Load(const T_Command* table, const char* path = nullptr);
    // Rewrites the table's lines with the current values in place and appends those not
    // yet in the file; other lines are kept (without leading blanks; blank lines go).
    // The new text is written to a temporary file beside the old one and renamed over
    // it, so an interrupted save leaves the old file whole. False when nothing was saved.
    [[nodiscard]] static bool Save(const T_Command* table, const char* path = nullptr);
    static const T_Command* LookupCommand(const T_Command* table, const char* name);
    // Reads one value from the current position; false when the line ended before it
    // (the line end is consumed), the variable is null, the type unknown, or the value
    // unreadable or refused.
    static bool GetParameter(FILE* file, const T_Parameter* parameter);
    // The command's line: the name in 30 columns, each value after a tab, a line end.
    // Cut to the buffer's size; false for a null command or buffer.
    static bool GetConfiguration(const T_Command* command, char* line, std::size_t size);
    static std::string GetConfiguration(const T_Command* command);

    // The two "DEBUG" line operations are defined with the consoles (kov/console/DebugLevels.cpp).
    // Sets the levels of the named console from the first "DEBUG" line of its name.
    static void LoadDebugLevels(const char* console, const char* path = nullptr);
    // Replaces every "DEBUG" line by one line per console of the list, in its order.
    [[nodiscard]] static bool SaveDebugLevels(TConsoleList* list, const char* path = nullptr);

    // Test seam: the call that puts a saved file in place (default std::rename); null
    // restores the default.
    static void SetRenameFunction(T_RenameFunction rename);

    // The console "TConfig", where Load reports a file it creates or cannot open.
    static TClassStatics statics;
};

} // namespace KovLibrary
