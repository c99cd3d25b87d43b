/*
 * Translates the raw key codes of the keypad family into keys and back, using one table for each
 * group of major versions. TranslateKeypadKey builds on KeypadTableKey, and KeypadKeyIndex inverts
 * it by searching.
 */
#include "kov/device/drivers/KeypadKeys.h"

#include <iterator>

namespace KovLibrary
{
namespace
{
constexpr std::uint8_t keyTables[3][25] = {
    // major 0 to 2
    {0, 18, 0, 14, 26, 1, 27, 19, 0, 13, 10, 9, 8, 20, 15, 12, 7, 6, 5, 29, 28, 11, 4, 3, 2},
    // major 3
    {0, 16, 17, 21, 22, 23, 24, 25, 10, 1, 5, 6, 7, 3, 2, 4, 9, 15, 14, 13, 12, 11, 28, 29, 8},
    // major 4
    {0, 18, 14, 13, 12, 11, 28, 29, 8, 1, 5, 6, 7, 3, 2, 4, 9, 20, 15, 21, 22, 23, 24, 25, 10},
};

constexpr const char* keyNames[] = {
    " ",    "0",       "1",     "2",      "3",      "4",     "5",  "6",  "7",     "8",
    "9",    "F1",      "F2",    "F3",     "F4",     "F5",    "F6", "F7", "PANIC", "MEDICAL",
    "FIRE", "TROUBLE", "ARMED", "STATUS", "ESCAPE", "ENTER", "#",  "*",  "<-",    "->"};
} // namespace

std::uint8_t KeypadTableKey(std::uint8_t code, std::uint8_t major)
{
    // Only the low five bits count, so 0x21 and 0x01 give the same key.
    const unsigned index = code & 0x1Fu;
    if (index >= 25 || major >= 5)
        return 0;
    // Majors 0 to 2 share row 0, major 3 takes row 1 and major 4 row 2.
    return keyTables[major <= 2 ? 0 : major - 2][index];
}

std::uint8_t TranslateKeypadKey(std::uint8_t code, std::uint8_t major)
{
    const std::uint8_t key = KeypadTableKey(code, major);
    return key == 24 ? 26 : key == 25 ? 27 : key;
}

unsigned KeypadLineLength(std::uint8_t major)
{
    return major < 3 ? 16 : 20;
}

std::uint8_t KeypadKeyIndex(std::uint8_t key, std::uint8_t major)
{
    // Index 0 is left out because 0 is the answer for no match. For key 26 on major 3 the search
    // stops at index 6, whose table entry 24 is translated to 26.
    for (std::uint8_t index = 1; index < 25; ++index)
        if (TranslateKeypadKey(index, major) == key)
            return index;
    return 0;
}

const char* KeypadKeyName(std::uint8_t key)
{
    // Pass the table key here: a translated ESCAPE, 26, would be named "#".
    return key < std::size(keyNames) ? keyNames[key] : "";
}

} // namespace KovLibrary
