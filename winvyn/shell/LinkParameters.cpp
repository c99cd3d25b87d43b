/*
 * Parses a link once into upper-case lines and looks values up by a linear search, in which the
 * first line with the name wins.
 */
#include "winvyn/shell/LinkParameters.h"

#include <cctype>

namespace
{
constexpr std::string_view prefix = "winvyn:";
}

std::optional<TLinkParameters> TLinkParameters::Parse(const std::string& argument)
{
    if (argument.size() < prefix.size())
        return std::nullopt;
    // The cast matters: tolower is undefined for negative char values.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(argument[i])) != prefix[i])
            return std::nullopt;
    TLinkParameters parameters;
    std::string line;
    // Runs one step past the end so that the last text is stored too: "winvyn:ip=1/mac=2" gives
    // "IP=1" and "MAC=2".
    for (std::size_t i = prefix.size(); i <= argument.size(); ++i)
    {
        if (i == argument.size() || argument[i] == '/')
        {
            parameters.m_lines.push_back(line);
            line.clear();
        }
        else
            line += char(std::toupper(static_cast<unsigned char>(argument[i])));
    }
    // A string list's text ends its last line without adding an empty one.
    if (!parameters.m_lines.empty() && parameters.m_lines.back().empty())
        parameters.m_lines.pop_back();
    return parameters;
}

std::string TLinkParameters::Value(const std::string& name) const
{
    for (const std::string& line : m_lines)
    {
        const std::size_t equals = line.find('=');
        // The whole name must match, and only the first "=" splits: "A=B=C" has the value "B=C"
        // for "A".
        if (equals != std::string::npos && line.compare(0, equals, name) == 0 && equals == name.size())
            return line.substr(equals + 1);
    }
    return {};
}
