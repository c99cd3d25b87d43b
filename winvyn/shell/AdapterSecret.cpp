#include "winvyn/shell/AdapterSecret.h"

#include "winvyn/shell/ProgramKey.h"

#include <algorithm>
#include <cctype>

namespace
{
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

int FindAdapter(const TStrings& names, const std::string& name)
{
    const std::string wanted = Upper(name);
    for (int i = 0; i < names.Count(); ++i)
        if (Upper(names.Strings(i)) == wanted)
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
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high << 4 | low);
    }
    std::string text;
    if (InstallDerivedKey(cipher, mac, settings))
        text = DecipherText(cipher, bytes);
    InstallDefaultKey(cipher, settings);
    return text;
}
