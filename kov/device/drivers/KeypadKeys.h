#pragma once

#include <cstdint>

namespace KovLibrary
{

enum : std::uint16_t
{
    // A key of a keypad or key module: param the translated key, sender the device.
    MSG_KEYPAD_KEY = 447,
};

// An LED colour as the keypad family programs it.
struct T_KeypadLedColor
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    bool operator==(const T_KeypadLedColor&) const = default;
};

// The key of a raw key code of the keypad family: the index (code & 0x1F) looked up in the
// table of the device's major version (0 for index 25 on, or major 5 on), then "ESCAPE" (24)
// given as 26 and "ENTER" (25) as 27.
std::uint8_t TranslateKeypadKey(std::uint8_t code, std::uint8_t major);
// The key of the table, before that last step.
std::uint8_t KeypadTableKey(std::uint8_t code, std::uint8_t major);
// What both ends of a keypad link go by, the driver and a viewer of its remote view: the
// characters of a display line of a keypad of this major version (16 before major 3, 20 on),
// and the index a key goes out as, the first whose key (after the last step) is this one; 0
// when there is none.
unsigned KeypadLineLength(std::uint8_t major);
std::uint8_t KeypadKeyIndex(std::uint8_t key, std::uint8_t major);
// The name of a key before that last step: " ", "0" to "9", "F1" to "F7", "PANIC", ...
const char* KeypadKeyName(std::uint8_t key);

} // namespace KovLibrary
