/*
 * Turns a secret into hexadecimal text and back with a key derived from an adapter's MAC text.
 * Both directions install that key on the caller's cipher, use it and then put the default key
 * back, so the cipher must not be in use elsewhere meanwhile.
 */
#include "winvyn/shell/AdapterSecret.h"

#include "winvyn/shell/ProgramKey.h"

#include <cctype>
#include <charconv>
#include <strings.h>

int FindAdapter(const TStrings& names, const std::string& name)
{
    for (int i = 0; i < names.Count(); ++i)
        if (strcasecmp(names.Strings(i).c_str(), name.c_str()) == 0)
            return i;
    return -1;
}

std::string EncipherForAdapter(KovLibrary::TEncryption& cipher, const std::string& mac,
                               const std::string& text, const T_ProgramSettings& settings)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    if (InstallDerivedKey(cipher, mac, settings))
        for (unsigned char c : EncipherText(cipher, text))
        {
            // The character is unsigned so that the shift gives an index from 0 to 15: 0xA7
            // becomes "A7".
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
    InstallDefaultKey(cipher, settings);
    return hex;
}

std::optional<std::string> DecipherForAdapter(KovLibrary::TEncryption& cipher, const std::string& mac,
                                              const std::string& hex, const T_ProgramSettings& settings)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        unsigned value = 0;
        const char* pair = hex.data() + i;
        // Parsing must consume both characters: "4G" stops after the 4 and is refused, before the
        // cipher has been touched.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            std::from_chars(pair, pair + 2, value, 16).ptr != pair + 2)
            return std::nullopt;
        bytes += static_cast<char>(value);
    }
    std::string text;
    if (InstallDerivedKey(cipher, mac, settings))
        text = DecipherText(cipher, bytes);
    InstallDefaultKey(cipher, settings);
    return text;
}
