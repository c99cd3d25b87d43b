/*
 * Turns the text of a masked address edit into its stored form and into bytes. CleanIpText pads
 * each part to three digits and then strips the zeros, and SetIpText stores that result only when
 * it differs. ParseIpText works apart from these and accepts both padded and stripped text.
 */
#include "winvyn/shell/IpText.h"

namespace
{
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos)
    {
        text.replace(position, from.size(), to);
        // Goes on after the inserted text, so one pass takes one zero from each part: ".000"
        // becomes ".00".
        position += to.size();
    }
    return text;
}
} // namespace

std::string StripIpLeadingZeros(std::string_view text)
{
    std::string result = ReplaceAll(ReplaceAll(std::string(text), ".0", "."), ".0", ".");
    result = ReplaceAll(result, "..", ".0.");
    while (!result.empty() && result[0] == '0')
    {
        const std::size_t dot = result.find('.');
        // Stops at a single digit before the dot, so "000." ends as "0." and not as an empty part.
        if (dot == std::string::npos || dot < 2)
            break;
        result.erase(0, 1);
    }
    return result;
}

std::string PadIpOctets(std::string_view text)
{
    std::string padded;
    std::string part;
    auto flush = [&]
    {
        while (part.size() < 3)
            part.insert(part.begin(), '0');
        padded += part;
        part.clear();
    };
    for (char c : text)
    {
        if (c == ' ' || c == '_')
            continue;
        if (c == '.')
        {
            flush();
            padded += '.';
        }
        else
            part += c;
    }
    // The last part has no dot after it to flush it.
    flush();
    return padded;
}

std::string CleanIpText(std::string_view text)
{
    bool blank = true;
    for (char c : text)
        blank = blank && (c == ' ' || c == '_' || c == '.');
    return blank ? std::string() : StripIpLeadingZeros(PadIpOctets(text));
}

bool SetHeapText(std::string& field, std::string_view text)
{
    if (field == text)
        return false;
    field = text;
    return true;
}

bool SetIpText(std::string& field, std::string_view text)
{
    return SetHeapText(field, CleanIpText(text));
}

bool ParseIpText(std::string_view text, std::uint8_t address[4])
{
    // Filled here first, so the caller's address stays unchanged when parsing fails; a group
    // without digits keeps its 0.
    std::uint8_t bytes[4]{};
    unsigned group = 0;
    unsigned value = 0;
    for (char c : text)
    {
        if (c == ' ' || c == '_')
            continue;
        if (c == '.')
        {
            if (++group > 3)
                return false;
            value = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so the value cannot pass 2559 and never overflows.
        if (value > 255)
            return false;
        bytes[group] = static_cast<std::uint8_t>(value);
    }
    if (group != 3)
        return false;
    for (unsigned i = 0; i < 4; ++i)
        address[i] = bytes[i];
    return true;
}
