/*
 * Converts between a version's text and its two bytes, both written in hexadecimal: "V 10.2A"
 * reads as major 16, minor 42.
 */
#include "winvyn/model/ProductVersion.h"

#include <cstdio>
#include <cstring>

T_VynProductVersion ReadProductVersion(const char* text)
{
    T_VynProductVersion version;
    if (!text)
        return version;
    while (*text == ' ')
        ++text;
    // The zero-filled 31st byte stays the terminator, which strncpy doesn't write when the text
    // has 30 or more characters.
    std::strncpy(version.text, text, T_VynProductVersion::textLength);
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text, "V %X.%X", &major, &minor) == 2)
    {
        version.major = static_cast<std::uint8_t>(major);
        version.minor = static_cast<std::uint8_t>(minor);
    }
    return version;
}

std::string ProductVersionText(std::uint8_t major, std::uint8_t minor)
{
    char text[16];
    std::snprintf(text, sizeof text, "V %02X.%02X", major, minor);
    return text;
}
