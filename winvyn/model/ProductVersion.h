#pragma once

#include <cstdint>
#include <string>

// A panel's firmware version: two bytes that take part in every test, and the raw text the
// panel or the database gave (at most 30 characters).
struct T_VynProductVersion
{
    static constexpr std::size_t textLength = 30;

    std::uint8_t major{0};
    std::uint8_t minor{0};
    char text[textLength + 1]{};
};

// Reads "V %X.%X" into major and minor (both 0 when the text does not match) and keeps up to
// 30 characters of the text. Leading blanks are skipped: a stored value may start a block.
T_VynProductVersion ReadProductVersion(const char* text);
// "V %02X.%02X".
std::string ProductVersionText(std::uint8_t major, std::uint8_t minor);
